"""Other programs writing the file while the user types: nothing of
either is lost."""
import os
import shutil
import subprocess
import time

import pytest

from appender import Appender
from opening import open_at_its_end, open_in_path_box
from waits import (TIMEOUT, assert_file_holds, assert_saved_and_read_back, assert_until,
                   file_bytes, read_since_written, wait_until_loaded)


def assert_logged_and_typed(logger, log, typed):
    """Waits for the log, which held one line, "started", to hold every
    line the logger logged once, in order, and the keys typed."""
    assert_until(lambda: logger.all_in_order(file_bytes(log), "started" + typed),
                 lambda: f"{logger.kept_once(file_bytes(log))} of {logger.count} logged lines "
                         f"kept once; the lines and keys are not all there once, in order:\n"
                         f"{file_bytes(log).decode(errors='replace')}")


def test_25_lines_appended_while_25_keys_are_typed_all_land_in_order(
        files, start_program, keyboard):
    log = files / "app.log"
    open_at_its_end(log, b"started\n", start_program, keyboard)
    appender = Appender(log, "log line", 25)
    typed = "abcdefghijklmnopqrstuvwxy"
    keyboard.type(typed, delay=200)
    appender.join()
    assert_logged_and_typed(appender, log, typed)


def test_a_file_replaced_by_rename_keeps_the_other_programs_text_and_the_key(
        files, start_program, keyboard):
    log = files / "app.log"
    open_at_its_end(log, b"started\nlog line 1\n", start_program, keyboard)
    # An editor's save: a new file renamed over the old one.
    renamed = b"Put first by a rename.\nstarted\nlog line 1\n"
    new = files / "app.log.new"
    new.write_bytes(renamed)
    new.rename(log)
    keyboard.type("?")
    assert_file_holds(log, renamed + b"?")


def test_a_hidden_file_is_neither_loaded_nor_written_and_the_box_says_so(
        files, start_program, keyboard, pictures):
    hidden = files / ".hidden"
    hidden.write_bytes(b"secret")
    program = start_program()
    keyboard.type(str(hidden))
    # Nothing to wait on: the file is not loaded, and a tick must pass for
    # that to show.
    time.sleep(2)
    keyboard.keys("Tab", "ctrl+End")
    keyboard.type("Z")
    pictures.assert_frame_warns(program.window)
    assert hidden.read_bytes() == b"secret"
    pictures.screenshot(program.window, "sablewick-unwritten.png")


def lines(count, text):
    """count numbered lines; text(n) gives line n's text (from 1)."""
    return b"".join(f"{text(n)}\n".encode() for n in range(1, count + 1))


def at_line(keyboard, number):
    """From the path box to the end of the content box's line number."""
    keyboard.keys("Tab", "ctrl+Home", *["Down"] * (number - 1), "End")


def test_sed_rewriting_two_lines_around_the_typed_line_keeps_every_change(
        files, start_program, keyboard):
    config = files / "app.conf.txt"

    def setting(n, timeout):
        return f"timeout={timeout}" if n in (10, 90) else f"key{n}=value{n}"
    config.write_bytes(lines(100, lambda n: setting(n, 30)))
    open_in_path_box(config, start_program, keyboard)
    at_line(keyboard, 50)
    keyboard.type(" # kept")

    def expected(timeout, typed):
        return lines(100, lambda n: setting(n, timeout) + (typed if n == 50 else ""))
    # Read back by a tick: the next is a second away, so the key typed
    # right after sed's rewrite is merged with it by the save, not the tick.
    assert_saved_and_read_back(config, expected(30, " # kept"))
    subprocess.run(["sed", "-i", "s/^timeout=30$/timeout=120/", config], check=True,
                   timeout=TIMEOUT)
    keyboard.type("!?")
    assert_saved_and_read_back(config, expected(120, " # kept!?"))


def test_a_log_rotated_by_copy_and_truncate_keeps_the_new_lines_and_the_edit(
        files, start_program, keyboard):
    log = files / "app.log"
    log.write_bytes(lines(200, lambda n: f"old {n}"))
    open_in_path_box(log, start_program, keyboard)
    at_line(keyboard, 5)
    keyboard.type(" seen")
    seen = lines(200, lambda n: f"old {n}" + (" seen" if n == 5 else ""))
    assert_saved_and_read_back(log, seen)
    # Right after a tick, so that the rotation and the key after it both
    # come before the next.
    subprocess.run(["sh", "-c", 'cp "$1" "$1.1" && : > "$1"', "sh", log], check=True,
                   timeout=TIMEOUT)
    logger = Appender(log, "new", 15, interval=0.1)
    keyboard.type(" and")
    keyboard.type(" noted", delay=150)
    logger.join()
    assert_until(lambda: logger.all_in_order(file_bytes(log), "old 5 seen and noted"),
                 lambda: f"the new lines and the edited line are not all there once, and "
                         f"alone:\n{file_bytes(log).decode(errors='replace')}")
    assert (files / "app.log.1").read_bytes() == seen


@pytest.mark.parametrize("how", ["mv", "ln -sfn"])
def test_another_file_of_the_same_size_put_at_the_path_is_shown_not_written_over(
        files, start_program, keyboard, how):
    shown = files / "f.txt"
    (files / "old.txt").write_bytes(b"alpha\n")
    (files / "other.txt").write_bytes(b"omega\n")
    if how == "mv":
        (files / "old.txt").rename(shown)
    else:
        shown.symlink_to("old.txt")
    open_in_path_box(shown, start_program, keyboard)
    keyboard.keys("Tab", "ctrl+End")
    subprocess.run([*how.split(), "other.txt", "f.txt"], cwd=files, check=True, timeout=TIMEOUT)
    keyboard.type("!")
    assert_file_holds(shown, b"omega\n!")
    if how != "mv":
        assert (files / "old.txt").read_bytes() == b"alpha\n"


@pytest.mark.parametrize("change", [
    ["sed", "-i", "s/^alpha=1$/alpha=9/"],
    ["sh", "-c", 'printf alpha=9 | dd of="$0" conv=notrunc status=none'],
], ids=["sed -i", "dd conv=notrunc"])
def test_a_same_size_change_by_another_program_is_kept_by_the_next_keys(
        files, start_program, keyboard, change):
    config = files / "app.conf.txt"
    open_at_its_end(config, b"alpha=1\nbeta=2\n", start_program, keyboard)
    subprocess.run([*change, config], check=True, timeout=TIMEOUT)
    keyboard.type("gamma=3")
    assert_file_holds(config, b"alpha=9\nbeta=2\ngamma=3")


def test_git_stash_while_keys_are_typed_never_finds_the_file_made_before_it(
        files, start_program, keyboard):
    # git puts a file back by deleting it and making it anew with O_EXCL: a
    # key in that instant must not make it first.
    def git(*args):
        return subprocess.run(["git", "-C", files, *args], capture_output=True, text=True,
                              timeout=TIMEOUT)
    notes = files / "notes.txt"
    notes.write_bytes(b"".join(b"line %d\n" % n for n in range(1, 2001)))
    for args in (["init", "-q"], ["add", "notes.txt"],
                 ["-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "notes"]):
        assert git(*args).returncode == 0
    open_at_its_end(notes, notes.read_bytes(), start_program, keyboard)
    typist = keyboard.type_in_background("x" * 400, delay=5)
    failed = None
    try:
        while typist.poll() is None and not failed:
            # Each puts the committed file back over the keys typed since.
            done = git("stash", "-q")
            if done.returncode != 0:
                failed = done.stderr
    finally:
        typist.wait()
    assert not failed, failed


@pytest.mark.parametrize("typed", [["note"], ["note", "Return", "more"]],
                         ids=["a word", "a line and a word"])
def test_notes_typed_at_a_growing_logs_end_stay_whole_after_the_logged_lines(
        files, start_program, keyboard, typed):
    log = files / "app.log"
    open_at_its_end(log, b"started\n", start_program, keyboard)
    # A line every 50 ms: each key of a word lands after another one.
    logger = Appender(log, "LOG", 25, interval=0.05)
    for piece in typed:
        if piece == "Return":
            keyboard.keys(piece)
        else:
            keyboard.type(piece, delay=120)
    logger.join()
    logged = [f"LOG {n}".encode() for n in range(1, 26)]
    notes = [piece.encode() for piece in typed if piece != "Return"]

    def all_whole():
        lines = (file_bytes(log) or b"").split(b"\n")
        return (lines[0] == b"started" and [line for line in lines if line in logged] == logged
                and [line for line in lines[1:] if line not in logged] == notes
                and lines[-1] == notes[-1])
    assert_until(all_whole, lambda: f"a logged line or a note is torn, or not last:\n"
                                    f"{file_bytes(log).decode(errors='replace')}")


def test_a_line_logged_in_two_writes_goes_before_the_note_once_it_is_ended(
        files, start_program, keyboard):
    log = files / "app.log"
    open_at_its_end(log, b"started\n", start_program, keyboard)
    keyboard.type("note")
    assert_file_holds(log, b"started\nnote")
    with open(log, "ab", buffering=0) as logger:
        # Its start, without a line end, stays where the kernel put it:
        # the ticks meanwhile show it and move nothing.
        logger.write(b"LOG 1")
        time.sleep(2.5)
        assert file_bytes(log) == b"started\nnoteLOG 1"
        logger.write(b" done\n")
    assert_file_holds(log, b"started\nLOG 1 done\nnote")
    keyboard.type("!")
    assert_file_holds(log, b"started\nLOG 1 done\nnote!")


def emptied(log):
    subprocess.run(["truncate", "-s", "0", log], check=True, timeout=TIMEOUT)


def rotated_by_logrotate(log):
    logrotate = shutil.which("logrotate", path=os.environ["PATH"] + ":/usr/sbin")
    if logrotate is None:
        pytest.skip("logrotate is not installed (scripts/install-deps installs it)")
    config = log.with_name("logrotate.conf")
    config.write_text(f"{log} {{\n    copytruncate\n    rotate 1\n}}\n")
    subprocess.run([logrotate, "--force", "--state", log.with_name("logrotate.state"), config],
                   check=True, timeout=TIMEOUT)
    assert log.with_name(log.name + ".1").read_bytes() == b"one\ntwo\nthree\nnewline"


def replaced_by_rename(log):
    new = log.with_name(log.name + ".new")
    new.write_bytes(b"a new log\n")
    new.rename(log)


def sed(*script):
    return lambda log: subprocess.run(["sed", "-i", *script, log], check=True, timeout=TIMEOUT)


def cut_in_place(log):
    """An editor's save in place, without the line."""
    with open(log, "r+b") as file:
        file.truncate(len(b"one\ntwo\nthree\n"))


@pytest.mark.parametrize("change, ticks_first, kept", [
    (emptied, False, b"newline"),
    (rotated_by_logrotate, False, b"newline"),
    (replaced_by_rename, False, b"a new log\nnewline"),
    # The text before the line kept, the line itself removed or changed: on
    # purpose. The ticks after it show it and never put the line back.
    (sed("$d"), True, b"one\ntwo\nthree\n"),
    (sed("s/newline$/done/"), True, b"one\ntwo\nthree\ndone"),
    (cut_in_place, True, b"one\ntwo\nthree\n"),
], ids=["truncate", "logrotate copytruncate", "rename", "sed -i '$d'", "sed -i s/newline$/done/",
        "cut in place"])
def test_an_unfinished_last_line_outlives_the_file_emptied_or_replaced_not_its_removal(
        files, start_program, keyboard, change, ticks_first, kept):
    log = files / "app.log"
    open_at_its_end(log, b"one\ntwo\nthree\n", start_program, keyboard)
    keyboard.type("newline")
    assert_file_holds(log, b"one\ntwo\nthree\nnewline")
    change(log)
    if ticks_first:
        time.sleep(2.5)
        assert file_bytes(log) == kept
    keyboard.type("M")
    assert_file_holds(log, kept + b"M")


@pytest.mark.parametrize("logger_writes", ["through a mount of its own", "in the folder itself"])
def test_a_log_on_a_shared_folder_keeps_every_line_logged_on_the_other_side_and_every_key(
        shared_folder, start_program, keyboard, logger_writes):
    # The program edits the log through an sshfs mount, with the mount's
    # caches as they come, while another machine's logger appends to it.
    log = shared_folder.folder / "app.log"
    mine = shared_folder.mount("mine") / log.name
    theirs = (shared_folder.mount("theirs") if logger_writes == "through a mount of its own"
              else shared_folder.folder) / log.name
    log.write_bytes(b"started\n")
    start_program()
    keyboard.type(str(mine))
    wait_until_loaded(log)
    keyboard.keys("Tab", "ctrl+End")
    logger = Appender(theirs, "log line", 40)
    typed = "abcdefghijklmnopqrst"
    keyboard.type(typed, delay=300)
    logger.join()
    # The lines logged after the last key show at the next tick, as any
    # program's do; the mount's cache would hide them for twenty seconds.
    assert_until(lambda: read_since_written(log),
                 lambda: "the lines logged after the last key were not read", timeout=5)
    assert_logged_and_typed(logger, log, typed)
