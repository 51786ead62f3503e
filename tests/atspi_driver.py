#!/usr/bin/python3
"""Drives the running window over the accessibility bus, as a screen reader does.

Usage: atspi_driver.py STEP...
Steps, run in order:
  describe          print the drop-down list's name and description: "NAME: DESCRIPTION"
  type TEXT         put TEXT into the count field
  press NAME        press the button with that accessible name
  count             print how many characters the output area holds
  read              print the output area's whole text
  length FROM       print how many characters one request for the text from FROM on returns
  until COUNT       wait, a minute at most, until the output area holds COUNT characters
  edit TEXT         insert TEXT at the start of the output area
  caret             print the caret's offset in the output area
  size              print the size of the program's window: "WIDTHxHEIGHT"
  field             print the count field's text
  listen COMMAND    run the shell COMMAND and print what a screen reader hears meanwhile:
                    "notification: TEXT" for each notification shown, "inserted into NAME:
                    COUNT" for each text inserted into a control
  hear KEY          press KEY (an xdotool key name) in the focused window and print, a line
                    each, what Orca 43 would speak of the events that follow
  wait SECONDS      wait
Exits 1, saying why, when the window or a control cannot be found.
"""
import shlex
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


def record(types, on_event, command):
    """Passes the events of `types` to `on_event` while the shell COMMAND runs and until they
    stop coming for a second (at most ten seconds after it), however slow the program is."""
    ran = [None]
    last_event = [0.0]

    def on_any_event(event):
        last_event[0] = time.monotonic()
        on_event(event)

    def run():
        subprocess.run(command, shell=True, check=False)
        ran[0] = time.monotonic()
        return False

    def check_done():
        if ran[0] is None:
            return True
        now = time.monotonic()
        if now - max(ran[0], last_event[0]) > 1.0 or now - ran[0] > 10:
            pyatspi.Registry.stop()
            return False
        return True

    pyatspi.Registry.registerEventListener(on_any_event, *types)
    # The program sends events only once it has learnt that someone listens.
    GLib.timeout_add(500, run)
    GLib.timeout_add(100, check_done)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_any_event, *types)


def listen(command):
    heard = []

    def on_event(event):
        source = event.source
        if event.type.startswith("object:state-changed:showing"):
            if event.detail1 == 1 and source.getRole() == pyatspi.ROLE_NOTIFICATION:
                heard.append(f"notification: {source.name}")
        elif event.type.startswith("object:text-changed:insert"):
            heard.append(f"inserted into {source.name}: {event.detail2}")

    record(["object:state-changed:showing", "object:text-changed:insert"], on_event, command)
    for line in heard:
        print(line, flush=True)


def hear(application, key):
    """What Orca 43 speaks after KEY, by the rules of its default and Qt scripts: it follows the
    focus and reads the focused object's name and description, unless it already followed that
    object; it reads a description change, if a string, of the object it follows; it ignores a
    combo box's name change, and a selection change of a container without the AT-SPI selection
    interface."""
    focus = [pyatspi.findDescendant(
        application, lambda node: node.getState().contains(pyatspi.STATE_FOCUSED))]
    spoken = []

    def on_event(event):
        if event.host_application != application:
            return
        if event.type.startswith("object:state-changed:focused"):
            if event.detail1 and event.source != focus[0]:
                focus[0] = event.source
                spoken.extend(text for text in (event.source.name, event.source.description)
                              if text)
        elif event.type == "object:property-change:accessible-description":
            if event.source == focus[0]:
                if isinstance(event.any_data, str):
                    spoken.append(event.any_data)
                else:
                    spoken.append("(bad content sent to speak())")
        elif event.type == "object:selection-changed" and event.source == focus[0]:
            try:
                selection = event.source.querySelection()
            except NotImplementedError:
                return
            spoken.extend(selection.getSelectedChild(i).name
                          for i in range(selection.nSelectedChildren))

    record(["object:state-changed:focused", "object:property-change:accessible-description",
            "object:selection-changed"], on_event, f"xdotool key {shlex.quote(key)}")
    for text in spoken:
        print(text, flush=True)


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
        elif step == "length":
            area = find(application, pyatspi.ROLE_TEXT, "Текст").queryText()
            print(len(area.getText(int(steps.pop(0)), -1)), flush=True)
        elif step == "until":
            area = find(application, pyatspi.ROLE_TEXT, "Текст").queryText()
            wanted = int(steps.pop(0))
            for _ in range(600):
                if area.characterCount == wanted:
                    break
                time.sleep(0.1)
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
        elif step == "listen":
            listen(steps.pop(0))
        elif step == "hear":
            hear(application, steps.pop(0))
        elif step == "wait":
            time.sleep(float(steps.pop(0)))
        else:
            sys.exit(f"unknown step {step!r}")


if __name__ == "__main__":
    main(sys.argv[1:])
