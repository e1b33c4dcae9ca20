"""Opening a file as a user does: its path typed into the path box."""
import time

from waits import assert_until, wait_until_loaded

# CRLF line ends: a typed new line must come out in the file's own style.
STORY = b"Sablewick keeps this file\r\nand the box below in step.\r\n"


def open_in_path_box(path, start_program, keyboard, **program_options):
    """The program started (with the options given), the path typed into its
    path box and the file loaded. The keyboard is still in the path box."""
    program = start_program(**program_options)
    keyboard.type(str(path))
    wait_until_loaded(path)
    return program


def open_at_its_end(path, data, start_program, keyboard, **program_options):
    """open_in_path_box on a new file holding data, with the keyboard then
    at the end of the content box."""
    path.write_bytes(data)
    program = open_in_path_box(path, start_program, keyboard, **program_options)
    keyboard.keys("Tab", "ctrl+End")
    return program


def open_story(files, start_program, keyboard, **program_options):
    """open_in_path_box on a new story.txt holding STORY."""
    story = files / "story.txt"
    story.write_bytes(STORY)
    return open_in_path_box(story, start_program, keyboard, **program_options), story


def name_another_file(path, keyboard):
    """From the content box, the path box's text replaced with path; the
    keyboard stays in the path box."""
    keyboard.keys("shift+Tab", "ctrl+a")
    keyboard.type(str(path))


def wait_until_drawn(program, pictures, timeout=180):
    """Waits until a large file's text is in the box and the box takes keys
    again: it loads apart from the window, slice by slice."""
    assert_until(lambda: pictures.text_drawn_enabled(program.window),
                 lambda: "the file's text is not in the box", timeout=timeout, interval=0.3)


def letters_at_line_starts(keyboard, keys):
    """Starts typing each key at the start of a line of its own, from the
    caret's line down, a key every 100 ms, and returns the typist. A line
    each: a second key in one line of a text of a hundred megabytes has the
    toolkit measure the width of every line again, for seconds."""
    presses = [name for key in keys for name in (key, "Down", "Home")]
    return keyboard.keys_in_background(*presses, delay=33)


def keys_typed_at_line_starts(data, old, keys):
    """How many of the keys stand at the starts of the first lines of data,
    one a line, with the rest of old unchanged after them; None when data is
    neither. A key may be missing (a press lost on the way), never out of
    its line."""
    lines = data.splitlines(keepends=True)
    old_lines = old.splitlines(keepends=True)
    if len(lines) != len(old_lines) or lines[len(keys):] != old_lines[len(keys):]:
        return None
    typed = 0
    for key, line, old_line in zip(keys, lines, old_lines):
        if line == key.encode() + old_line:
            typed += 1
        elif line != old_line:
            return None
    return typed


def signal_among_keys_at_line_starts(path, data, keys, sent, wait, start_program, keyboard,
                                     pictures):
    """The program started on path, made to hold data, keys typed at the
    starts of its first lines (letters_at_line_starts) and, `wait` seconds
    into them, the signal sent: returns the program's exit status and how
    many seconds after the signal it ended. The typist has ended and let go
    of its keys by then: one cut between a press and its release would
    leave the key held, and its next press lost."""
    path.write_bytes(data)
    program = start_program(str(path))
    wait_until_drawn(program, pictures)
    keyboard.keys("Tab", "ctrl+Home")
    typist = letters_at_line_starts(keyboard, keys)
    try:
        time.sleep(wait)
        sent_at = time.monotonic()
        program.process.send_signal(sent)
        status = program.wait_for_exit()
        took = time.monotonic() - sent_at
    finally:
        typist.wait()
        keyboard.release(*keys, "Down", "Home")
    return status, took
