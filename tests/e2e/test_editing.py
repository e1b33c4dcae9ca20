"""Loading, typing and saving in a UTF-8 locale: the road a user takes."""
import time

from opening import STORY, open_story
from waits import assert_file_holds, wait_until_loaded


def test_window_opens_at_its_created_size_479x323_at_96_dpi(start_program):
    start_program().assert_size(479, 323)


def test_loading_an_existing_file_leaves_it_untouched(files, start_program, keyboard):
    _, story = open_story(files, start_program, keyboard)
    assert story.read_bytes() == STORY


def test_text_typed_at_the_end_follows_the_files_bytes_and_line_ends(
        files, start_program, keyboard, pictures):
    program, story = open_story(files, start_program, keyboard)
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("Typed in the box.")
    keyboard.keys("Return")
    assert_file_holds(story, STORY + b"Typed in the box.\r\n")
    pictures.screenshot(program.window, "sablewick-created.png")


def test_another_programs_append_is_reloaded_before_the_next_key(files, start_program, keyboard):
    _, story = open_story(files, start_program, keyboard)
    appended = STORY + b"Appended by another process.\r\n"
    story.write_bytes(appended)
    wait_until_loaded(story)
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("!")
    assert_file_holds(story, appended + b"!")


def test_a_new_path_creates_nothing_until_the_first_edit_writes_the_whole_box(
        files, start_program, keyboard):
    _, story = open_story(files, start_program, keyboard)
    fresh = files / "fresh.txt"
    keyboard.keys("ctrl+a")
    keyboard.type(str(fresh))
    # Nothing to wait on: the file must still not exist after a tick and more.
    time.sleep(2)
    assert not fresh.exists()
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("New file.")
    assert_file_holds(fresh, STORY + b"New file.")


def test_sixty_keys_typed_across_reloads_all_land_in_order(files, start_program, keyboard):
    _, story = open_story(files, start_program, keyboard)
    # Every key changes the size, so each tick in between reloads.
    burst = " sixty keys, typed across four ticks: 0123456789 ABCDEFGHIJ."
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type(burst, delay=60)
    assert_file_holds(story, STORY + burst.encode())


def test_window_resized_to_720x480_with_a_file_loaded(files, start_program, keyboard, pictures):
    program, _ = open_story(files, start_program, keyboard)
    # Out of the path box, whose offer to complete the name would cover the
    # text.
    keyboard.keys("Tab", "ctrl+End")
    program.resize(720, 480)
    pictures.screenshot(program.window, "sablewick-resized.png")
