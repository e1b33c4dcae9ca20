"""Opened by name, as from a terminal or a file manager's "Open With"."""
from waits import assert_file_holds, wait_until_loaded


def test_a_relative_file_on_the_command_line_is_loaded_at_the_first_tick_and_saved(
        files, start_program, keyboard):
    named = files / "named.txt"
    named.write_bytes(b"Opened by name.\n")
    start_program("named.txt", cwd=files)
    wait_until_loaded(named)
    # Had the file not been loaded, the save would write the typed text
    # alone; had no path stood in the path box, nothing would be saved.
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("Saved.")
    assert_file_holds(named, b"Opened by name.\nSaved.")
