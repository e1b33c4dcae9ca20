"""The program under test, started as from a desktop, and its window."""
import ctypes
import os
import resource
import signal
import subprocess

import waits


def _as_from_a_desktop():
    # A background job of a shell ignores SIGINT and SIGQUIT, and an ignored
    # signal stays ignored across exec: the program gets neither ignored, as
    # from a desktop. It is sent SIGQUIT on purpose: no core files.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGQUIT, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


# Linux's numbers for the request that drops a capability from the set a
# process and its children may ever have, and for the rights to read and
# write any file whatever its mode bits say.
_PR_CAPBSET_DROP = 24
_CAP_DAC_OVERRIDE, _CAP_DAC_READ_SEARCH = 1, 2


def may_give_up_access_override():
    """Whether a program started from here can be made to read and write
    files only as their mode bits let it: any user but root is, and root
    can give the rights up while it holds the right to drop capabilities."""
    if os.geteuid() != 0:
        return True
    with open("/proc/self/status") as status:
        effective = next(line for line in status if line.startswith("CapEff:"))
    return bool(int(effective.split()[1], 16) & (1 << 8))


def _without_access_override():
    _as_from_a_desktop()
    libc = ctypes.CDLL(None, use_errno=True)
    for capability in (_CAP_DAC_OVERRIDE, _CAP_DAC_READ_SEARCH):
        if os.geteuid() == 0 and libc.prctl(_PR_CAPBSET_DROP, capability, 0, 0, 0) != 0:
            os._exit(126)


def xdotool(*args, env, timeout=waits.TIMEOUT):
    return subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True,
                          text=True, timeout=timeout)


class Program:
    """One run of the program: started in the environment given (and
    nothing else), with its output kept in a log for a failing test."""

    def __init__(self, executable, env, cwd, args, log_path, access_override=True):
        self.env = env
        self.log_path = log_path
        self.window = None
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                [str(executable), *map(str, args)], env=env, cwd=cwd,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                preexec_fn=_as_from_a_desktop if access_override else _without_access_override)

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def log(self):
        return self.log_path.read_text(errors="replace")

    def xdotool(self, *args, timeout=waits.TIMEOUT):
        return xdotool(*args, env=self.env, timeout=timeout)

    def wait_for_window(self):
        """Waits for the program's window to show, and gives it the keyboard:
        with no window manager nobody else would."""
        def shown():
            if not self.running():
                raise AssertionError(f"the program ended with {self.process.returncode} "
                                     "before its window showed")
            found = self.xdotool("search", "--onlyvisible", "--pid", self.pid,
                                 "--name", "^Sablewick$").stdout.split()
            return found[0] if found else None
        self.window = waits.until(shown)
        assert self.window, "no Sablewick window showed"
        self.xdotool("windowfocus", "--sync", self.window)
        focused = self.xdotool("getwindowfocus").stdout.strip()
        assert focused == self.window, f"the keyboard is on window {focused}, not the program's"

    def size(self):
        out = self.xdotool("getwindowgeometry", "--shell", self.window).stdout
        fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(fields.get("WIDTH", -1)), int(fields.get("HEIGHT", -1))

    def assert_size(self, width, height):
        waits.assert_until(lambda: self.size() == (width, height),
                           lambda: "window is {}x{}, not {width}x{height}".format(
                               *self.size(), width=width, height=height))

    def resize(self, width, height):
        self.xdotool("windowsize", self.window, width, height)
        self.assert_size(width, height)

    def wait_for_exit(self, timeout=waits.TIMEOUT):
        """The exit status, or None while it still runs after the time."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.running():
            self.process.terminate()
            if self.wait_for_exit() is None:
                self.process.kill()
                self.process.wait()
