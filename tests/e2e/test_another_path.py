"""Naming another file in the path box: the box shows it at the next tick,
and an edit goes only into the file whose text the box shows, or stays
pending for its own."""
import os
import stat
import subprocess
from contextlib import contextmanager

import pytest

from opening import name_another_file, open_in_path_box
from waits import TIMEOUT, assert_file_holds, wait_until_loaded


def test_a_file_of_the_same_size_is_shown_and_takes_the_next_key(
        files, start_program, keyboard):
    first, second = files / "first.txt", files / "second.txt"
    first.write_bytes(b"first\n")
    second.write_bytes(b"other\n")
    open_in_path_box(first, start_program, keyboard)
    keyboard.keys("Tab")
    name_another_file(second, keyboard)
    wait_until_loaded(second)
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("?")
    assert_file_holds(second, b"other\n?")
    assert first.read_bytes() == b"first\n"


def opened_by(pid, path):
    """Whether the process holds the path open."""
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            if os.readlink(f"{fds}/{fd}") == str(path):
                return True
        except FileNotFoundError:
            pass  # closed meanwhile
    return False


def test_a_key_typed_for_a_fifo_joins_the_real_file_named_next(
        files, start_program, keyboard, pictures):
    fifo, real = files / "pipe.log", files / "real.txt"
    os.mkfifo(fifo)
    real.write_bytes(b"12345")
    program = start_program()
    keyboard.type(str(fifo))
    keyboard.keys("Tab")
    keyboard.type("q")
    pictures.assert_frame_warns(program.window)
    name_another_file(real, keyboard)
    assert_file_holds(real, b"12345q")
    # No ctrl+End: the caret is still after the joined key.
    keyboard.keys("Tab")
    keyboard.type("W")
    assert_file_holds(real, b"12345qW")
    pictures.assert_frame_warns(program.window, warns=False)
    # A FIFO opened for writing with no reader would have held the window
    # before any of the keys above landed.
    assert stat.S_ISFIFO(fifo.lstat().st_mode)
    assert not opened_by(program.pid, fifo)


@contextmanager
def small_disk(mount_point):
    """A 64 KiB tmpfs at mount_point, unmounted when done, even while the
    program still holds a file on it."""
    mount_point.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount_point],
                             capture_output=True, text=True, timeout=TIMEOUT)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a small tmpfs here: {mounted.stderr.strip()}")
    try:
        yield mount_point
    finally:
        subprocess.run(["umount", "--lazy", mount_point], timeout=TIMEOUT)


def fill_up(path):
    """A file that takes whatever room the file system has left."""
    with open(path, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"f" * 512)
        except OSError:
            pass


def type_on_a_full_disk(disk, start_program, keyboard, pictures):
    """A file on the full disk opened, "!" typed at its end and refused: the
    program, the file, the filler that takes the disk's room, and the file's
    text."""
    notes, filler = disk / "notes.txt", disk / "filler"
    # Two whole pages: any byte more needs a third.
    original = b"a" * 8191 + b"\n"
    notes.write_bytes(original)
    fill_up(filler)
    program = open_in_path_box(notes, start_program, keyboard)
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("!")
    pictures.assert_frame_warns(program.window)
    assert notes.read_bytes() == original
    return program, notes, filler, original


def test_a_full_disks_pending_edit_is_written_after_the_user_moved_on(
        files, start_program, keyboard, pictures):
    with small_disk(files / "small") as disk:
        program, notes, filler, original = type_on_a_full_disk(disk, start_program, keyboard, pictures)

        other = files / "other.txt"
        other.write_bytes(b"other text\n")
        name_another_file(other, keyboard)
        wait_until_loaded(other)
        keyboard.keys("Tab", "ctrl+End")
        keyboard.type("?")
        assert_file_holds(other, b"other text\n?")

        filler.unlink()
        assert_file_holds(notes, original + b"!")
        pictures.assert_frame_warns(program.window, warns=False)
        assert other.read_bytes() == b"other text\n?"
