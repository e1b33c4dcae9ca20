"""Keys with something to prove beyond the text they type: pastes from an
empty clipboard, and characters the box shows for itself."""
from opening import STORY, open_story
from waits import assert_file_holds, assert_saved_and_read_back

# What the box shows for a stray CR and LF; typed, they are those
# characters.
PICTURES = "␍␊"


def type_pictures_and_shift_return(keyboard):
    keyboard.type(PICTURES)
    keyboard.keys("shift+Return")
    return PICTURES.encode() + b"\r\n"


def test_pasting_from_an_empty_clipboard_in_either_box_keeps_the_program_and_the_file(
        files, start_program, keyboard):
    # A program just started owns no clipboard, and nobody else on this X
    # server does: every paste finds nothing.
    program, story = open_story(files, start_program, keyboard)
    keyboard.keys("Tab", "ctrl+End", "ctrl+v", "shift+Insert")
    program.xdotool("mousemove", "--window", program.window, 200, 150, "click", 2)
    keyboard.keys("shift+Tab", "End", "ctrl+v", "shift+Insert", "Tab", "ctrl+End")
    # A key after the pastes shows they have all been handled.
    keyboard.type(".")
    assert_file_holds(story, STORY + b".")
    assert program.running()


def test_typed_cr_and_lf_pictures_are_written_as_themselves_shift_return_as_a_line_end(
        files, start_program, keyboard):
    _, story = open_story(files, start_program, keyboard)
    keyboard.keys("Tab", "ctrl+End")
    typed = type_pictures_and_shift_return(keyboard)
    assert_file_holds(story, STORY + typed)


def test_typed_cr_and_lf_pictures_stay_as_typed_after_a_tick(files, start_program, keyboard):
    _, story = open_story(files, start_program, keyboard)
    keyboard.keys("Tab", "ctrl+End")
    typed = type_pictures_and_shift_return(keyboard)
    # The next save writes the box as the tick that read the file back left
    # it.
    assert_saved_and_read_back(story, STORY + typed)
    keyboard.keys("ctrl+End")
    keyboard.type("!")
    assert_file_holds(story, STORY + typed + b"!")
