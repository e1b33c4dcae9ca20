"""An X server of the tests' own, on a display nobody else uses."""
import os
import select
import subprocess


class XServer:
    """Xvfb started with -displayfd: the server itself picks a free display,
    and writing its number is the sign that it takes connections. Without
    -noreset it would reset whenever its last client leaves, as between two
    tests, and refuse the next program that connects meanwhile. Without -r
    a key xdotool holds down longer than the repeat delay, as when it waits
    for a core on a busy machine between a press and its release, would be
    pressed again by the server, a key the test never typed."""

    def __init__(self, log_path, timeout=30):
        read_end, write_end = os.pipe()
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", "-noreset", "-r"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                pass_fds=[write_end])
        os.close(write_end)
        try:
            number = self._read_display(read_end, timeout)
        finally:
            os.close(read_end)
        if number is None:
            self.stop()
            with open(log_path, errors="replace") as log:
                raise RuntimeError(f"Xvfb did not start:\n{log.read()}")
        self.display = f":{number}"

    @staticmethod
    def _read_display(fd, timeout):
        text = b""
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([fd], [], [], timeout)
            chunk = os.read(fd, 16) if ready else b""
            if not chunk:
                return None
            text += chunk
        return int(text)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
