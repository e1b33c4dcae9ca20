"""Opening a file as a user does: its path typed into the path box."""
from waits import wait_until_loaded

# CRLF line ends: a typed new line must come out in the file's own style.
STORY = b"Sablewick keeps this file\r\nand the box below in step.\r\n"


def open_in_path_box(path, start_program, keyboard, **program_options):
    """The program started (with the options given), the path typed into its
    path box and the file loaded. The keyboard is still in the path box."""
    program = start_program(**program_options)
    keyboard.type(str(path))
    wait_until_loaded(path)
    return program


def open_at_its_end(path, data, start_program, keyboard, **program_options):
    """open_in_path_box on a new file holding data, with the keyboard then
    at the end of the content box."""
    path.write_bytes(data)
    program = open_in_path_box(path, start_program, keyboard, **program_options)
    keyboard.keys("Tab", "ctrl+End")
    return program


def open_story(files, start_program, keyboard, **program_options):
    """open_in_path_box on a new story.txt holding STORY."""
    story = files / "story.txt"
    story.write_bytes(STORY)
    return open_in_path_box(story, start_program, keyboard, **program_options), story


def name_another_file(path, keyboard):
    """From the content box, the path box's text replaced with path; the
    keyboard stays in the path box."""
    keyboard.keys("shift+Tab", "ctrl+a")
    keyboard.type(str(path))
