"""A file of about 50 MB: its text goes into the box a slice at a time while
the window goes on answering."""
import pytest

from appender import Appender
from waits import assert_file_holds, assert_until, file_bytes, until

BIG = (b"A line of a big log, of ordinary words, that nobody typed in by hand.\n"
       * 720000)[:50_000_000]

# At 96 dpi the content box's top border is at y = 32 and the load's bar
# fills the rows below it from the left. At 640x420 the box reaches x = 631;
# the lines of text end near x = 420, so at y = 200 both x = 440 and x = 620
# show the box's background once it is painted at the new width, which only
# a layout run during the load can do before the load ends.
BAR, PAST_TEXT, PAST_OLD_EDGE = "20,34", "440,200", "620,200"

# A load of 50 MB on a machine busy with other builds.
LOAD_TIMEOUT = 120


@pytest.fixture
def big_load(files, start_program, keyboard):
    """The program loading the big file, resized while it loads."""
    path = files / "big.txt"
    path.write_bytes(BIG)
    program = start_program()
    program.assert_size(479, 323)
    keyboard.type(str(path))
    # The path box's offer to complete the name would cover the bar.
    keyboard.keys("Escape")
    program.resize(640, 420)
    yield program, path
    path.unlink()


def load_bar_at_new_width(pictures, window, picture):
    """The bar's colour while the window shows a load under way at its new
    width, else None."""
    colours = pictures.grab(window, picture, [BAR, PAST_TEXT, PAST_OLD_EDGE])
    if colours and colours[2] == colours[1] != colours[0]:
        return colours[0]
    return None


def wait_for_the_whole_load(pictures, window):
    picture = pictures.scratch / "loading.png"
    assert_until(lambda: load_bar_at_new_width(pictures, window, picture),
                 lambda: "no load bar in the resized window", interval=0.2)
    assert_until(lambda: not load_bar_at_new_width(pictures, window, picture)
                 and pictures.text_drawn_enabled(window),
                 lambda: f"still loading after {LOAD_TIMEOUT} s", LOAD_TIMEOUT, interval=0.5)


def test_50_mb_the_window_resizes_and_shows_the_load_bar_while_the_text_goes_in(
        big_load, pictures):
    program, _ = big_load
    pictures.shots.mkdir(parents=True, exist_ok=True)
    picture = pictures.shots / "sablewick-loading.png"
    bar = until(lambda: load_bar_at_new_width(pictures, program.window, picture), 30, 0.2)
    assert bar, "no load bar in the resized window within 30 s"
    print(f"screenshot: {picture} (load bar {bar})")


def test_50_mb_once_loaded_a_key_typed_at_the_end_reaches_the_file(big_load, pictures, keyboard):
    program, path = big_load
    wait_for_the_whole_load(pictures, program.window)
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("x")
    assert_file_holds(path, BIG + b"x", LOAD_TIMEOUT)


def test_50_mb_15_lines_appended_while_15_keys_are_typed_all_land_in_order(
        big_load, pictures, keyboard):
    # Ticks take only the new lines, saves merge them, and nothing is lost.
    program, path = big_load
    wait_for_the_whole_load(pictures, program.window)
    keyboard.keys("Tab", "ctrl+End")
    appender = Appender(path, "big line", 15)
    typed = "ABCDEFGHIJKLMNO"
    keyboard.type(typed, delay=200)
    appender.join()

    def settled():
        data = file_bytes(path)
        return data[:len(BIG)] == BIG and appender.all_in_order(data[len(BIG):], typed)
    assert_until(settled, lambda: "what follows the 50 MB: "
                 + file_bytes(path)[len(BIG):].decode(errors="replace"),
                 LOAD_TIMEOUT, interval=0.5)


def test_50_mb_keys_typed_while_it_loads_go_into_the_box_not_the_path(
        big_load, pictures, keyboard):
    # The box keeps the keyboard while it loads, and puts the keys in once
    # the text is there, where the caret stood: at the start of the box.
    program, path = big_load
    keyboard.keys("Tab")
    picture = pictures.scratch / "loading.png"
    assert_until(lambda: load_bar_at_new_width(pictures, program.window, picture),
                 lambda: "no load bar in the resized window", interval=0.2)
    keyboard.type("qwerty")
    assert_file_holds(path, b"qwerty" + BIG, LOAD_TIMEOUT)


def test_100_mb_named_at_start_keys_typed_at_once_land_in_its_text_not_the_path(
        files, start_program, keyboard):
    # Started on the file, the window has looked at it before it shows: a
    # click into the box and keys typed at once wait for the text and go
    # in where the caret then stands, at its start. Had the box taken them
    # before the file, the file's text would have come first, and had the
    # path box taken them, the file would never hold them.
    path = files / "big.txt"
    hundred = BIG * 2
    path.write_bytes(hundred)
    program = start_program(path)
    program.xdotool("mousemove", "--window", program.window, 200, 150, "click", 1)
    keyboard.type("qwerty")
    assert_file_holds(path, b"qwerty" + hundred, LOAD_TIMEOUT)
    path.unlink()


def test_a_note_typed_at_a_100_mb_logs_end_as_it_opens_stays_whole_after_the_logged_lines(
        files, start_program, keyboard):
    # A growing log named at the start, typed into at its end at once: the
    # box takes the keys at the end while the rest of the text goes in, and
    # another program's lines logged meanwhile stay whole and in order,
    # before the user's unfinished line.
    path = files / "big.log"
    hundred = BIG * 2 + b"\n"
    path.write_bytes(hundred)
    program = start_program(path)
    logger = Appender(path, "LOG", 40, interval=0.05)
    program.xdotool("mousemove", "--window", program.window, 200, 150, "click", 1)
    keyboard.keys("ctrl+End")
    keyboard.type("note", delay=200)
    logger.join()
    logged = [f"LOG {n}".encode() for n in range(1, 41)]

    def whole():
        data = file_bytes(path) or b""
        if not data.startswith(hundred):
            return False
        lines = data[len(hundred):].split(b"\n")
        return lines[:-1] == logged and lines[-1] == b"note"
    assert_until(whole, lambda: "a logged line or the note is torn, or not last: "
                                f"{(file_bytes(path) or b'')[len(hundred):]!r}", LOAD_TIMEOUT)
    path.unlink()
