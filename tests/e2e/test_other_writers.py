"""Other programs writing the file while the user types: nothing of
either is lost."""
import time

from appender import Appender
from opening import open_at_its_end
from waits import assert_file_holds, assert_until, file_bytes

# The warning colour of the content box's frame, and a point on its top
# border at 96 dpi.
UNSAVED_FRAME = "#d83b01"
TOP_BORDER = "200,32"


def test_25_lines_appended_while_25_keys_are_typed_all_land_in_order(
        files, start_program, keyboard):
    log = files / "app.log"
    open_at_its_end(log, b"started\n", start_program, keyboard)
    appender = Appender(log, "log line", 25)
    typed = "abcdefghijklmnopqrstuvwxy"
    keyboard.type(typed, delay=200)
    appender.join()
    assert_until(lambda: appender.all_in_order(file_bytes(log), "started" + typed),
                 lambda: f"the lines and keys are not all there once, in order:\n"
                         f"{file_bytes(log).decode(errors='replace')}")


def test_a_file_replaced_by_rename_keeps_the_other_programs_text_and_the_key(
        files, start_program, keyboard):
    log = files / "app.log"
    open_at_its_end(log, b"started\nlog line 1\n", start_program, keyboard)
    # An editor's save: a new file renamed over the old one.
    renamed = b"Put first by a rename.\nstarted\nlog line 1\n"
    new = files / "app.log.new"
    new.write_bytes(renamed)
    new.rename(log)
    keyboard.type("?")
    assert_file_holds(log, renamed + b"?")


def test_a_hidden_file_is_neither_loaded_nor_written_and_the_box_says_so(
        files, start_program, keyboard, pictures):
    hidden = files / ".hidden"
    hidden.write_bytes(b"secret")
    program = start_program()
    keyboard.type(str(hidden))
    # Nothing to wait on: the file is not loaded, and a tick must pass for
    # that to show.
    time.sleep(2)
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("Z")
    shot = pictures.scratch / "unsaved.png"
    assert_until(lambda: (pictures.grab(program.window, shot, [TOP_BORDER]) or [None])[0]
                 == UNSAVED_FRAME,
                 lambda: "the content box's frame is not in the warning colour")
    assert hidden.read_bytes() == b"secret"
    pictures.screenshot(program.window, "sablewick-unsaved.png")
