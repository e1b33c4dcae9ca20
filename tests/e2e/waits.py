"""Waiting on what the program gives to see: a condition polled until it
holds or time runs out. The times leave room for a machine busy with other
builds; a condition that holds returns at once."""
import os
import time

# A second's reload tick, a save and an X round trip take well under this
# even on a loaded machine.
TIMEOUT = 20


def until(condition, timeout=TIMEOUT, interval=0.1):
    """The condition's first true value within the time, else its last one."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def file_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def _excerpt(data):
    if data is None:
        return "no file"
    shown = data if len(data) <= 160 else b"..." + data[-160:]
    return f"{len(data)} bytes: {shown!r}"


def _holds(path, expected):
    # A size first: the files run to 50 MB, and most polls come too early.
    try:
        if os.stat(path).st_size != len(expected):
            return False
    except FileNotFoundError:
        return False
    return file_bytes(path) == expected


def assert_file_holds(path, expected, timeout=TIMEOUT):
    """Waits for the file to hold exactly the bytes expected."""
    if until(lambda: _holds(path, expected), timeout):
        return
    data = file_bytes(path)
    message = f"{path} holds {_excerpt(data)}\nexpected {_excerpt(expected)}"
    if data is not None:
        at = next((i for i, (a, b) in enumerate(zip(data, expected)) if a != b),
                  min(len(data), len(expected)))
        message += f"\nfirst difference at byte {at}: {data[at:at + 40]!r}"
    raise AssertionError(message)


def assert_until(condition, describe, timeout=TIMEOUT, interval=0.1):
    """Waits for the condition; describe() tells what stands instead."""
    if not until(condition, timeout, interval):
        raise AssertionError(describe())


def read_since_written(path):
    """Whether anyone has read the file since it was last written. Reading
    sets a file's access time past its modification time (relatime records
    the first read after a write), which is how a load shows from outside:
    the tick reads a small file and fills the box in one go."""
    status = os.stat(path)
    return status.st_atime_ns > status.st_mtime_ns


def ticked_since_written(path):
    """Whether a tick has come since the file was last written: the program
    looks at it every second, and reads it again only when it is no longer
    as the program itself wrote it."""
    return time.time_ns() - os.stat(path).st_mtime_ns > 1_500_000_000


def assert_saved_and_read_back(path, expected, timeout=TIMEOUT):
    """Waits for the file to take the size of the bytes expected and for a
    tick to have looked at it since, reading it back when another program
    wrote it; only then reads it, since the test's own read would hide the
    program's."""
    assert_until(lambda: os.stat(path).st_size == len(expected)
                 and (read_since_written(path) or ticked_since_written(path)),
                 lambda: f"{path} holds {_excerpt(file_bytes(path))}, read since written: "
                         f"{read_since_written(path)}\nexpected {_excerpt(expected)}", timeout)
    assert file_bytes(path) == expected


def wait_until_loaded(path, timeout=TIMEOUT):
    """Waits for the program to read the file the test last wrote. The test
    must not read it itself in between."""
    assert_until(lambda: read_since_written(path),
                 lambda: f"{path} was not read within {timeout} s", timeout)
