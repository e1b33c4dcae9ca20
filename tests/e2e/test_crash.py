"""Killed with SIGKILL, as a crash, an OOM kill or a power cut ends it: the
file is never left torn once the program starts again on it, and an edit
the file could not take is still there to be written."""
import random
import signal

from opening import keys_typed_at_line_starts, signal_among_keys_at_line_starts, wait_until_drawn
from test_another_path import small_disk, type_on_a_full_disk
from waits import assert_file_holds, assert_until

FIFTY_MB = b"".join(b"line %08d of fifty megabytes that a key at the start of a line moves\n" % i
                    for i in range(1, 690_001))
KEYS = "abcdefghij"
RUNS = 20


def where_torn(data, old):
    """Where data first parts from old, its size and the lines there."""
    at = next((i for i, (a, b) in enumerate(zip(data, old)) if a != b), min(len(data), len(old)))
    same_end = next((i for i, (a, b) in enumerate(zip(reversed(data), reversed(old))) if a != b),
                    min(len(data), len(old)))
    line = old.count(b"\n", 0, at) + 1
    return (f"{len(data)} bytes for {len(old)}; apart from byte {at} (line {line}) "
            f"to {same_end} bytes before the end: {data[max(at - 40, 0):at + 80]!r} "
            f"for {old[max(at - 40, 0):at + 80]!r}")


def test_sigkill_while_keys_rewrite_fifty_megabytes_never_leaves_it_torn(
        files, start_program, keyboard, pictures):
    path = files / "fifty.log"
    torn = []
    landed = 0
    for run in range(RUNS):
        # A key at the start of each of the first lines: each rewrites all
        # that follows it, and one of those writes is under way at the kill.
        signal_among_keys_at_line_starts(path, FIFTY_MB, KEYS, signal.SIGKILL, random.uniform(0.1, 1.2),
                                         start_program, keyboard, pictures)
        # The next start on the file makes it whole before it shows it.
        again = start_program(str(path))
        wait_until_drawn(again, pictures)
        again.stop()
        data = path.read_bytes()
        typed = keys_typed_at_line_starts(data, FIFTY_MB, KEYS)
        if typed is None:
            torn.append(f"run {run}: {where_torn(data, FIFTY_MB)}")
            path.rename(files / f"torn-{run}.log")
        else:
            landed += typed
    assert not torn, f"torn after the kill in {len(torn)} of {RUNS} runs:\n" + "\n".join(torn)
    # Keys did reach the file before some of the kills: the writes ran.
    assert landed > 0


def test_an_edit_the_full_disk_refused_outlives_a_sigkill(files, start_program, keyboard, pictures):
    with small_disk(files / "small") as disk:
        program, notes, filler, original = type_on_a_full_disk(disk, start_program, keyboard, pictures)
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
