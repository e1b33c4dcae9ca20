"""Ended by a signal while the user types into a large file: SIGTERM closes
the window as closing it does and the program exits normally; SIGQUIT ends
it at once, but never in the middle of a save."""
import random
import signal
import time

import pytest

from opening import keys_typed_at_line_starts, signal_among_keys_at_line_starts
from waits import assert_until

OLD = b"".join(b"line %07d of a log that the program is told to end in the middle of\n" % i
               for i in range(1, 40001))
KEYS = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


@pytest.mark.parametrize("sent, status", [(signal.SIGTERM, 0), (signal.SIGQUIT, -signal.SIGQUIT)],
                         ids=["SIGTERM-exits-normally", "SIGQUIT-ends-at-once"])
def test_ended_by_a_signal_while_typing_the_file_is_old_or_whole_new(
        files, start_program, keyboard, pictures, sent, status):
    path = files / "big.log"
    path.write_bytes(OLD)
    program = start_program()
    keyboard.type(str(path))
    # The path box's offer to complete the name would cover the box's text.
    keyboard.keys("Escape")
    # More than a megabyte loads apart from the window, which takes keys
    # again once the whole text is in.
    assert_until(lambda: pictures.text_drawn_enabled(program.window),
                 lambda: "the file's text is not in the box", interval=0.3)
    keyboard.keys("Tab", "ctrl+Home")
    typist = keyboard.type_in_background(KEYS, delay=15)
    try:
        # The signal comes at a random moment among the keys and their saves.
        time.sleep(random.uniform(0.1, 0.9))
        program.process.send_signal(sent)
        ended = program.wait_for_exit()
    finally:
        # The rest of the keys go nowhere. Killed between a key's press and
        # its release, the typist would leave the key held down, and the
        # next test's first press of it would be lost.
        typist.wait()
    assert ended is not None, f"still running after {sent.name}"
    assert ended == status
    # The old text, or the old text after the first keys typed at its start.
    data = path.read_bytes()
    typed = data[:len(data) - len(OLD)]
    assert data.endswith(OLD) and KEYS.encode().startswith(typed), \
        f"{path}: {len(data)} bytes, neither the old text nor a new one"


HUNDRED_MB = b"".join(b"line %08d of a hundred megabytes that keys at the start move along\n" % i
                      for i in range(1, 1_500_001))
TEN_KEYS = "abcdefghij"


def test_sigterm_while_keys_rewrite_a_hundred_megabytes_ends_within_a_second(
        files, start_program, keyboard, pictures):
    path = files / "hundred.log"
    # Ten keys a second at the starts of the first lines, each of which
    # moves the whole text after it in the file.
    ended, took = signal_among_keys_at_line_starts(path, HUNDRED_MB, TEN_KEYS, signal.SIGTERM,
                                                   random.uniform(0.3, 0.9), start_program, keyboard,
                                                   pictures)
    assert ended == 0
    assert took <= 1.0, f"the program ended {took:.2f} s after SIGTERM"
    assert keys_typed_at_line_starts(path.read_bytes(), HUNDRED_MB, TEN_KEYS) is not None, \
        f"{path}: neither the old text nor the old text after the first keys"
