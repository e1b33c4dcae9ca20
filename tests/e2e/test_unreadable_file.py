"""A path that names something the program cannot read: the content box's
frame warns at the first tick, before any key is typed into the box. The
path comes on the command line: typed, /proc/ would have the path box's
offer to complete it read /proc/kmsg, which never ends, as root."""
import pytest

from program import may_give_up_access_override


@pytest.mark.parametrize("name", ["locked.txt", "/proc/self/status", "/dev/zero"])
def test_a_file_that_cannot_be_read_is_said_before_any_key(name, files, start_program, pictures):
    path = files / name
    if name == "locked.txt":
        if not may_give_up_access_override():
            pytest.skip("root here cannot give up its right to read any file")
        path.write_bytes(b"nobody may read this\n")
        path.chmod(0)
    program = start_program(str(path), access_override=False)
    pictures.assert_frame_warns(program.window)
