"""Opened by name, as from a terminal or a file manager's "Open With"."""
import os

import pytest

from waits import assert_file_holds, wait_until_loaded


@pytest.mark.parametrize("name", [
    b"named.txt",
    # Latin-1's é, which is no character in the UTF-8 locale: the name is
    # its bytes, whatever the locale makes of them.
    b"caf\xe9.txt",
], ids=["plain name", "a byte that is no character"])
def test_a_relative_file_on_the_command_line_is_loaded_at_the_first_tick_and_saved(
        files, start_program, keyboard, name):
    named = files / os.fsdecode(name)
    named.write_bytes(b"Opened by name.\n")
    start_program(os.fsdecode(name), cwd=files)
    wait_until_loaded(named)
    # Had the file not been loaded, the save would write the typed text
    # alone; had no path stood in the path box, nothing would be saved.
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("Saved.")
    assert_file_holds(named, b"Opened by name.\nSaved.")
    # Saved under its own name, and under no other.
    assert os.listdir(os.fsencode(files)) == [name]
