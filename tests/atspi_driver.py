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
  wait SECONDS      wait
Exits 1, saying why, when the window or a control cannot be found.
"""
import sys
import time

import pyatspi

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
        elif step == "wait":
            time.sleep(float(steps.pop(0)))
        else:
            sys.exit(f"unknown step {step!r}")


if __name__ == "__main__":
    main(sys.argv[1:])
