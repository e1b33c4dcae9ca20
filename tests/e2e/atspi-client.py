#!/usr/bin/python3
"""Reads the running Sablewick window over AT-SPI, as a screen reader does.

    atspi-client.py FILE

FILE is the file the program was started with; a second file, with a long
line, is written beside it and named in the path box. Prints one line per check,
"ok ..." or "FAIL ...", and exits 1 when any check failed.
"""
import os
import sys
import time

import pyatspi
from gi.repository import GLib

import checklines
from checklines import check, descendants, until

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


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def file_text(path):
    return file_bytes(path).decode("utf-8")


def long_line_file(directory):
    """A file whose middle line is 100 KB of numbered words, which the box
    holds in pieces; returns its path and its text."""
    line = "".join(f"word{i:05d} " for i in range(10_000))
    text = "A short line.\n" + line + "\nThe last line.\n"
    path = os.path.join(directory, "long-line.txt")
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))
    return path, text


def check_long_line(path_box, content_box, directory):
    """A line of 100 KB reads as one line, and text inserted in its middle
    through EditableText lands in the file at that character's byte: the
    offsets there are past a hundred joins between the box's pieces."""
    path, loaded = long_line_file(directory)
    path_box.queryEditableText().setTextContents(path)
    shown = until(lambda: box_text(content_box) == loaded, seconds=20)
    if not check(shown, "the content box reads a 100 KB line as one line, as the file holds it",
                 f"{len(box_text(content_box))} characters, "
                 f"{box_text(content_box).count(chr(10))} line breaks"):
        return
    text = content_box.queryText()
    middle = loaded.index("word05000")
    text.setCaretOffset(middle)
    check(until(lambda: text.caretOffset == middle), "the caret set in the middle of the long line stands there",
          f"at {text.caretOffset}, not {middle}")

    inserted = "Ωmega inserted in the middle. "
    told = []

    def heard(event):
        if event.source == content_box:
            told.append((event.detail1, event.any_data))

    pyatspi.Registry.registerEventListener(heard, "object:text-changed:insert")
    content_box.queryEditableText().insertText(middle, inserted, len(inserted))
    expected = (loaded[:middle] + inserted + loaded[middle:]).encode("utf-8")
    saved = until(lambda: file_bytes(path) == expected)
    got = file_bytes(path)
    check(saved, "text inserted in the middle of the long line is saved at its byte",
          f"file differs from byte {next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))}")
    context = GLib.MainContext.default()
    until(lambda: [context.iteration(False) for _ in range(100)] and told)
    pyatspi.Registry.deregisterEventListener(heard, "object:text-changed:insert")
    check(told == [(middle, inserted)], "the insertion is told at its offset in the line", repr(told))
    check(text.getText(middle, middle + len(inserted)) == inserted,
          "the box reads the insertion at the offset it was made at",
          repr(text.getText(middle - 5, middle + len(inserted) + 5)))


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

    check_long_line(path_box, content_box, os.path.dirname(path))

    # The FILE is named again and shown at the next tick, so that whoever
    # runs this client goes on with the window on the FILE.
    path_box.queryEditableText().setTextContents(path)
    back = file_text(path)
    check(until(lambda: box_text(content_box) == back, seconds=20),
          "the FILE named again is shown again", repr(box_text(content_box)[:80]))


main()
sys.exit(1 if checklines.failures else 0)
