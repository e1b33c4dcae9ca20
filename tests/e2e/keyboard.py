"""Keys as a user's: real X key events, sent wherever the keyboard focus is
(xdotool without --window, which would send synthetic events a program may
treat differently)."""
import subprocess

import waits


class Keyboard:
    def __init__(self, env):
        self.env = env

    def _command(self, text, delay):
        return ["xdotool", "type", "--delay", str(delay), "--", text]

    def type(self, text, delay=20):
        """Types the text key by key. xdotool types a new line as Linefeed,
        which no text box takes: Return is a key of its own."""
        subprocess.run(self._command(text, delay), env=self.env, check=True,
                       timeout=waits.TIMEOUT + len(text) * delay / 1000)

    def type_in_background(self, text, delay=20):
        """Starts typing and returns the typist, the caller's to end."""
        return subprocess.Popen(self._command(text, delay), env=self.env)

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "30", *names], env=self.env, check=True,
                       timeout=waits.TIMEOUT)
