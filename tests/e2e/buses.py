"""A D-Bus session bus of the tests' own and the accessibility bus found
through it, as a desktop session has them for a screen reader."""
import os
import select
import signal
import subprocess
import time
from pathlib import Path

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class AccessibilityBuses:
    def __init__(self, env, log_dir, timeout=30):
        self.address = None
        self.processes = []
        read_end, write_end = os.pipe()
        with open(log_dir / "bus.log", "wb") as log:
            self.processes.append(subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--print-address={write_end}"],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                pass_fds=[write_end]))
        os.close(write_end)
        try:
            ready, _, _ = select.select([read_end], [], [], timeout)
            line = os.read(read_end, 4096).decode() if ready else ""
        finally:
            os.close(read_end)
        self.address = line.strip()
        if not self.address:
            self.stop()
            raise RuntimeError("the session bus did not start:\n"
                               + (log_dir / "bus.log").read_text(errors="replace"))
        self.env = dict(env, DBUS_SESSION_BUS_ADDRESS=self.address)
        with open(log_dir / "launcher.log", "wb") as log:
            self.processes.append(subprocess.Popen(
                [LAUNCHER, "--launch-immediately"], env=self.env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))

    def _started_for_us(self):
        """What the buses started on their own (the accessibility bus and its
        registry) carries our session bus's address, which no other process
        has."""
        marker = f"DBUS_SESSION_BUS_ADDRESS={self.address}".encode()
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if marker in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except OSError:
                pass
        return found

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if not self.address:
            return
        # The launcher, stopped, leaves the accessibility bus and its registry
        # running; given a moment they may still go of themselves.
        deadline = time.monotonic() + 5
        while (left := self._started_for_us()) and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in left:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
