"""The program under test, started as from a desktop, and its window."""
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


def xdotool(*args, env, timeout=waits.TIMEOUT):
    return subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True,
                          text=True, timeout=timeout)


class Program:
    """One run of the program: started in the environment given (and
    nothing else), with its output kept in a log for a failing test."""

    def __init__(self, executable, env, cwd, args, log_path):
        self.env = env
        self.log_path = log_path
        self.window = None
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                [str(executable), *map(str, args)], env=env, cwd=cwd,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                preexec_fn=_as_from_a_desktop)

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
