"""The window at device pixel ratios other than one."""
import pytest

from opening import STORY, open_story
from waits import assert_file_holds


def test_at_scale_factor_2_the_window_doubles_and_still_loads_and_saves(
        files, start_program, keyboard, pictures):
    program, story = open_story(files, start_program, keyboard, QT_SCALE_FACTOR="2")
    program.assert_size(958, 646)
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("At scale 2.")
    assert_file_holds(story, STORY + b"At scale 2.")
    pictures.screenshot(program.window, "sablewick-scale2.png")


# A window manager may give the window a size that is no whole number of
# logical pixels (302 device pixels at 1.25 are 241.6). At scale 2 every edge
# falls on an even pixel: an odd size cannot have even margins.
SIZES = ["302x207", "777x555", "601x401", "778x554"]
MARGIN_CASES = [(scale, size) for scale in ("1.25", "1.5", "2") for size in SIZES
                if scale != "2" or all(int(n) % 2 == 0 for n in size.split("x"))]


@pytest.mark.parametrize("scale, size", MARGIN_CASES,
                         ids=[f"scale{scale}-{size}" for scale, size in MARGIN_CASES])
def test_margins_left_right_and_bottom_are_equal_at_fractional_scales(
        start_program, pictures, scale, size):
    program = start_program(QT_SCALE_FACTOR=scale)
    program.resize(*map(int, size.split("x")))
    # Measured on the screen's own picture of the window.
    margins = pictures.margins(program.window)
    assert margins is not None, "the window's picture could not be measured"
    left, right, bottom = margins
    assert left == right == bottom, \
        f"left {left}, right {right}, bottom {bottom} device pixels"
