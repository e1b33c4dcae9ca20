"""Fixtures of the end-to-end tests: an X server for the session, and for
each test its own files and its own run of the program, always ended.

The programs under test come from environment variables, which CTest sets;
run by hand, they default to the default preset's build tree:
    SABLEWICK, GRABWINDOW, MARGINS   the executables
    E2E_SCREENSHOTS                  where the screenshots go
"""
import os
import subprocess
import time
from pathlib import Path

import pytest

from buses import AccessibilityBuses
from keyboard import Keyboard, add_to_keymap
from pictures import Pictures
from program import Program
from sharedfolder import SharedFolder, cannot_share
from xserver import XServer

BUILD = Path(__file__).resolve().parents[2] / "build"


def _executable(variable, default):
    path = Path(os.environ.get(variable, BUILD / default))
    if not os.access(path, os.X_OK):
        pytest.exit(f"{path} is not an executable: build first, or set {variable}", 2)
    return path


@pytest.fixture(scope="session")
def tools():
    return {
        "sablewick": _executable("SABLEWICK", "sablewick"),
        "grabwindow": _executable("GRABWINDOW", "tests/e2e/grabwindow"),
        "margins": _executable("MARGINS", "tests/e2e/margins"),
        "shots": Path(os.environ.get("E2E_SCREENSHOTS", BUILD / "tests/e2e/screenshots")),
    }


@pytest.fixture(scope="session")
def x_env(tmp_path_factory):
    """The environment of a client of the session's X server, and nothing
    else of the caller's but PATH. The server's keyboard has keys for the
    characters the box shows for a CR and an LF, which the tests type."""
    server = XServer(tmp_path_factory.mktemp("xserver") / "xvfb.log")
    env = {"PATH": os.environ["PATH"], "DISPLAY": server.display}
    add_to_keymap(env, "U240D", "U240A")
    yield env
    server.stop()


@pytest.fixture(scope="session")
def reads_recorded(tmp_path_factory):
    """The waits for a load watch the file's access time: the file system
    under the tests must record the first read after a write."""
    probe = tmp_path_factory.mktemp("atime") / "probe"
    probe.write_bytes(b"x")
    time.sleep(0.05)
    probe.read_bytes()
    status = probe.stat()
    if status.st_atime_ns <= status.st_mtime_ns:
        pytest.exit(f"{probe.parent} does not record reads (mounted noatime?): "
                    "give pytest a --basetemp elsewhere", 2)


@pytest.fixture
def files(tmp_path, reads_recorded):
    """The test's own folder for the files the program opens."""
    path = tmp_path / "files"
    path.mkdir()
    return path


@pytest.fixture
def shared_folder(tmp_path, reads_recorded):
    """A folder of the test's own shared over SSH (sharedfolder.py), ended
    with the test: asked for before the program, it outlives it."""
    why = cannot_share()
    if why:
        pytest.skip(why)
    scratch = tmp_path / "ssh"
    scratch.mkdir()
    shared = SharedFolder(scratch)
    yield shared
    shared.stop()


@pytest.fixture
def keyboard(x_env):
    # xdotool reads the text it types in the locale's encoding.
    return Keyboard(dict(x_env, LC_ALL="C.UTF-8"))


@pytest.fixture
def pictures(tools, tmp_path, x_env):
    return Pictures(tools["grabwindow"], tools["margins"], tools["shots"], tmp_path, x_env)


@pytest.fixture
def program_env(tmp_path, x_env):
    """A bare environment with a home, XDG folders and runtime folder of the
    test's own."""
    home = tmp_path / "home"
    runtime = tmp_path / "run"
    home.mkdir()
    runtime.mkdir(mode=0o700)
    return dict(x_env, HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
                XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
                XDG_DATA_HOME=str(home / ".local/share"), QT_QPA_PLATFORM="xcb")


@pytest.fixture
def start_program(tools, tmp_path, program_env):
    """Starts the program, LC_ALL=locale plus the variables given, in the
    test's folder unless told another, and waits for its window to take
    the keyboard. With access_override=False it reads and writes files
    only as their mode bits let it, even as root. Every program started is ended when the test ends; a
    failing test shows what each wrote."""
    started = []

    def start(*args, locale="C.UTF-8", cwd=None, access_override=True, **variables):
        env = dict(program_env, LC_ALL=locale, **variables)
        program = Program(tools["sablewick"], env, cwd or tmp_path, args,
                          tmp_path / f"program-{len(started)}.log", access_override)
        started.append(program)
        program.wait_for_window()
        return program

    yield start
    for program in started:
        program.stop()
        output = program.log()
        if output:
            print(f"program {program.pid} wrote:\n{output}")


@pytest.fixture(scope="session")
def accessibility_buses(tmp_path_factory, x_env):
    scratch = tmp_path_factory.mktemp("buses")
    runtime = scratch / "run"
    runtime.mkdir(mode=0o700)
    buses = AccessibilityBuses(dict(x_env, HOME=str(scratch), XDG_RUNTIME_DIR=str(runtime)),
                               scratch)
    yield buses
    buses.stop()


def _made_locale(tmp_path_factory, source, charmap):
    """LOCPATH of the locale source.charmap made from Debian's locale
    sources; localedef's warnings about a charmap's odd entries aside, what
    counts is that the locale then names the charmap."""
    locales = tmp_path_factory.mktemp("locale")
    name = f"{source}.{charmap}"
    made = subprocess.run(["localedef", "-f", charmap, "-i", source, locales / name],
                          capture_output=True, text=True)
    answer = subprocess.run(["locale", "charmap"], capture_output=True, text=True,
                            env={"LOCPATH": str(locales), "LC_ALL": name})
    assert answer.stdout.strip() == charmap, \
        f"could not make the {name} locale:\n{made.stdout}{made.stderr}"
    return str(locales)


@pytest.fixture(scope="session")
def gbk_locale(tmp_path_factory):
    """LOCPATH of a zh_CN.GBK locale."""
    return _made_locale(tmp_path_factory, "zh_CN", "GBK")


@pytest.fixture(scope="session")
def tscii_locale(tmp_path_factory):
    """LOCPATH of a ta_IN.TSCII locale: a code page that writes a letter and
    a following sign as one code, so a line whose characters come back
    otherwise side by side is held as escapes, byte for byte."""
    return _made_locale(tmp_path_factory, "ta_IN", "TSCII")
