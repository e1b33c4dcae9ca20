#!/usr/bin/python3
"""Reads the running Sablewick window over AT-SPI, as a screen reader does.

    atspi-client.py FILE

FILE is the file the program was started with. Prints one line per check,
"ok ..." or "FAIL ...", and exits 1 when any check failed.
"""
import sys
import time

import pyatspi

failures = 0


def check(passed, name, detail=""):
    global failures
    if passed:
        print(f"ok   {name}")
    else:
        failures += 1
        print(f"FAIL {name}" + (f": {detail}" if detail else ""))
    return passed


def until(condition, seconds=10):
    """The condition's first true value within the time, else its last one."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.2)


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find_frame():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for child in app:
            if child is not None and child.getRole() == pyatspi.ROLE_FRAME \
                    and child.name == "Sablewick":
                return child
    return None


def box_text(box):
    text = box.queryText()
    return text.getText(0, text.characterCount)


def file_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def main():
    path = sys.argv[1]
    frame = until(find_frame)
    if not check(frame is not None, 'an application has a frame named "Sablewick"'):
        return
    boxes = {box.name: box for box in descendants(frame)
             if box.name in ("File path", "File text")}
    for name in ("File path", "File text"):
        box = boxes.get(name)
        if check(box is not None and box.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY),
                 f'the frame holds a text object named "{name}"',
                 box.getRoleName() if box is not None else "none"):
            interfaces = pyatspi.listInterfaces(box)
            check("Text" in interfaces, f'"{name}" offers the Text interface',
                  f"role {box.getRoleName()}, interfaces {interfaces}")
    path_box = boxes.get("File path")
    content_box = boxes.get("File text")
    if path_box is None or content_box is None:
        return

    check(box_text(path_box) == path, "the path box reads as the FILE's path",
          repr(box_text(path_box)))
    loaded = file_text(path)
    shown = until(lambda: box_text(content_box) == loaded)
    check(shown, "the content box reads as the loaded file's text",
          repr(box_text(content_box)))

    interfaces = pyatspi.listInterfaces(content_box)
    if not check("EditableText" in interfaces, "the content box offers EditableText",
                 f"interfaces {interfaces}"):
        return
    inserted = "Inserted by a screen reader. "
    content_box.queryEditableText().insertText(0, inserted, len(inserted))
    saved = until(lambda: file_text(path) == inserted + loaded)
    check(saved, "text inserted through EditableText is saved to the file",
          repr(file_text(path)))


main()
sys.exit(1 if failures else 0)
