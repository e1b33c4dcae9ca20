"""The window read over AT-SPI as a screen reader reads it: atspi-client.py,
run against the program on buses of the session's own."""
import subprocess
from pathlib import Path

from waits import TIMEOUT

CLIENT = Path(__file__).with_name("atspi-client.py")


def test_a_screen_reader_reads_both_boxes_and_its_insert_is_saved(
        files, start_program, accessibility_buses):
    notes = files / "notes.txt"
    notes.write_bytes(b"Read aloud by a screen reader.\nSecond line.\n")
    # Qt's bridge serves AT-SPI when a screen reader says it runs; there is
    # none to say so here.
    start_program(notes, DBUS_SESSION_BUS_ADDRESS=accessibility_buses.address,
                  QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    client = subprocess.run(["/usr/bin/python3", CLIENT, notes],
                            env=dict(accessibility_buses.env, LC_ALL="C.UTF-8"),
                            capture_output=True, text=True, timeout=6 * TIMEOUT)
    assert client.returncode == 0, client.stdout + client.stderr
