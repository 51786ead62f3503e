#!/usr/bin/python3
"""Drives the running window over the accessibility bus, as a screen reader does.

Usage: atspi_driver.py STEP...
Steps, run in order:
  describe          print the drop-down list's name and description: "NAME: DESCRIPTION"
  type TEXT         put TEXT into the count field
  press NAME        press the button with that accessible name
  count             print how many characters the output area holds
  read              print the output area's whole text
  edit TEXT         insert TEXT at the start of the output area
  caret             print the caret's offset in the output area
  size              print the size of the program's window: "WIDTHxHEIGHT"
  field             print the count field's text
  hear COMMAND      run the shell COMMAND and print what a screen reader hears meanwhile:
                    "notification: TEXT" for each notification shown, "inserted into NAME:
                    COUNT" for each text inserted into a control
  wait SECONDS      wait
Exits 1, saying why, when the window or a control cannot be found.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PROGRAM = "random-text-generator"


def find_application():
    for _ in range(200):
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.name == PROGRAM:
                return application
        time.sleep(0.05)
    sys.exit(f"{PROGRAM} is not on the accessibility bus")


def find(root, role, name=None):
    found = pyatspi.findDescendant(
        root, lambda node: node.getRole() == role and (name is None or node.name == name))
    if found is None:
        sys.exit(f"no {pyatspi.Role(role)} named {name!r}")
    return found


def press(node):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) in ("Press", "press", "click", "Toggle"):
            actions.doAction(i)
            return
    actions.doAction(0)


def hear(command):
    heard = []

    def on_event(event):
        source = event.source
        if event.type.startswith("object:state-changed:showing"):
            if event.detail1 == 1 and source.getRole() == pyatspi.ROLE_NOTIFICATION:
                heard.append(f"notification: {source.name}")
        elif event.type.startswith("object:text-changed:insert"):
            heard.append(f"inserted into {source.name}: {event.detail2}")

    events = ("object:state-changed:showing", "object:text-changed:insert")
    pyatspi.Registry.registerEventListener(on_event, *events)
    running = []

    def start():
        running.append(subprocess.Popen(command, shell=True))
        return False

    def poll():
        if running and running[0].poll() is not None:
            # Events of the command's last moments may still be on their way.
            GLib.timeout_add(1000, pyatspi.Registry.stop)
            return False
        return True

    # The program sends events only once it has learnt that someone listens.
    GLib.timeout_add(500, start)
    GLib.timeout_add(100, poll)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *events)
    for line in heard:
        print(line, flush=True)


def main(steps):
    application = find_application()
    while steps:
        step = steps.pop(0)
        if step == "describe":
            menu = find(application, pyatspi.ROLE_COMBO_BOX)
            print(menu.name, menu.description, sep=": ", flush=True)
        elif step == "type":
            field = find(application, pyatspi.ROLE_TEXT, "Количество символов")
            field.queryEditableText().setTextContents(steps.pop(0))
        elif step == "press":
            press(find(application, pyatspi.ROLE_PUSH_BUTTON, steps.pop(0)))
        elif step == "count":
            area = find(application, pyatspi.ROLE_TEXT, "Текст").queryText()
            print(area.characterCount, flush=True)
        elif step == "read":
            area = find(application, pyatspi.ROLE_TEXT, "Текст").queryText()
            print(area.getText(0, -1), flush=True)
        elif step == "edit":
            area = find(application, pyatspi.ROLE_TEXT, "Текст")
            text = steps.pop(0)
            area.queryEditableText().insertText(0, text, len(text))
        elif step == "caret":
            print(find(application, pyatspi.ROLE_TEXT, "Текст").queryText().caretOffset, flush=True)
        elif step == "size":
            extents = application[0].queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            print(f"{extents.width}x{extents.height}", flush=True)
        elif step == "field":
            field = find(application, pyatspi.ROLE_TEXT, "Количество символов").queryText()
            print(field.getText(0, -1), flush=True)
        elif step == "hear":
            hear(steps.pop(0))
        elif step == "wait":
            time.sleep(float(steps.pop(0)))
        else:
            sys.exit(f"unknown step {step!r}")


if __name__ == "__main__":
    main(sys.argv[1:])
