"""Killed with SIGKILL, as a crash, an OOM kill or a power cut ends it: the
file is never left torn once the program starts again on it, and an edit
the file could not take is still there to be written."""
import random
import signal
import time

from opening import open_in_path_box
from test_another_path import fill_up, small_disk
from waits import assert_file_holds, assert_until

FIFTY_MB = b"".join(b"line %08d of fifty megabytes that a key at the start of a line moves\n" % i
                    for i in range(1, 690_001))
KEYS = "abcdefghij"
RUNS = 20


def typed_at_line_starts(data, old, keys):
    """How many of the keys stand at the starts of the first lines of data,
    one a line, with the rest of old unchanged after them; None when data
    is neither."""
    lines = data.splitlines(keepends=True)
    old_lines = old.splitlines(keepends=True)
    typed = 0
    while typed < len(keys) and lines[typed] == keys[typed].encode() + old_lines[typed]:
        typed += 1
    return typed if lines[typed:] == old_lines[typed:] else None


def test_sigkill_while_keys_rewrite_fifty_megabytes_never_leaves_it_torn(
        files, start_program, keyboard, pictures):
    path = files / "fifty.log"
    torn = []
    for run in range(RUNS):
        path.write_bytes(FIFTY_MB)
        program = start_program(str(path))
        assert_until(lambda: pictures.text_drawn_enabled(program.window),
                     lambda: "the file's text is not in the box", timeout=120, interval=0.3)
        keyboard.keys("ctrl+Home")
        # A key at the start of each of the first lines: each rewrites all
        # that follows it, and one of those writes is under way at the kill.
        presses = [name for key in KEYS for name in (key, "Down", "Home")]
        typist = keyboard.keys_in_background(*presses, delay=33)
        try:
            time.sleep(random.uniform(0.1, 1.2))
            program.process.send_signal(signal.SIGKILL)
            program.wait_for_exit()
        finally:
            typist.wait()
        # The next start on the file makes it whole before it shows it.
        again = start_program(str(path))
        assert_until(lambda: pictures.text_drawn_enabled(again.window),
                     lambda: "the file's text is not in the box", timeout=120, interval=0.3)
        again.stop()
        if typed_at_line_starts(path.read_bytes(), FIFTY_MB, KEYS) is None:
            torn.append(run)
    assert not torn, f"torn after the kill in runs {torn} of {RUNS}"


def test_an_edit_the_full_disk_refused_outlives_a_sigkill(files, start_program, keyboard, pictures):
    with small_disk(files / "small") as disk:
        notes, filler = disk / "notes.txt", disk / "filler"
        # Two whole pages: any byte more needs a third.
        original = b"a" * 8191 + b"\n"
        notes.write_bytes(original)
        fill_up(filler)
        program = open_in_path_box(notes, start_program, keyboard)
        keyboard.keys("Tab", "ctrl+End")
        keyboard.type("!")
        pictures.assert_frame_warns(program.window)
        # Kept in the state folder at the next tick.
        records = files.parent / "home" / ".local" / "state" / "sablewick"
        assert_until(lambda: any(records.glob("*.edit")), lambda: f"no edit recorded in {records}")
        program.process.send_signal(signal.SIGKILL)
        program.wait_for_exit()
        assert notes.read_bytes() == original

        filler.unlink()
        start_program(str(notes))
        assert_file_holds(notes, original + b"!")
        assert_until(lambda: not any(records.glob("*.edit")), lambda: "the record outlived its edit")
