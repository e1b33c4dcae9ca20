"""A line of a megabyte, which the box holds in pieces: typing at its end
and inside it writes the bytes typed, at the caret, and nothing else."""
import pytest

from opening import open_in_path_box
from waits import assert_file_holds, assert_until, file_bytes

# Just under the size from which a file is read apart from the window.
LONG_LINE = (b"words of one long line, \n" * 41944)[:1024 * 1024].replace(b"\n", b"")


@pytest.fixture
def long_line(files, start_program, keyboard):
    path = files / "long.txt"
    path.write_bytes(LONG_LINE)
    open_in_path_box(path, start_program, keyboard)
    keyboard.keys("Tab")
    return path


def inserted_inside(data, original, mark):
    """Whether data is the original with mark inserted once, after its first
    byte and before its last."""
    at = data.find(mark) if data else -1
    return 0 < at < len(original) and data[:at] + data[at + len(mark):] == original


def test_a_1_mb_line_text_typed_at_its_end_follows_its_bytes(long_line, keyboard):
    keyboard.keys("ctrl+End")
    keyboard.type("END")
    assert_file_holds(long_line, LONG_LINE + b"END")


def test_a_1_mb_line_text_typed_inside_it_lands_there_the_rest_unchanged(long_line, keyboard):
    keyboard.keys("ctrl+Home", "Page_Down", "Page_Down", "Page_Down", "End")
    keyboard.type("MID")
    assert_until(lambda: inserted_inside(file_bytes(long_line), LONG_LINE, b"MID"),
                 lambda: f"{long_line} does not hold the line with MID inserted inside it "
                         f"(found at {file_bytes(long_line).find(b'MID')})", interval=0.2)
