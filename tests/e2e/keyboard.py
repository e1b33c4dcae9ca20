"""Keys as a user's: real X key events, sent wherever the keyboard focus is
(xdotool without --window, which would send synthetic events a program may
treat differently)."""
import subprocess

import waits


def add_to_keymap(env, *keysyms):
    """Puts the keysyms on a key that has none, as a keyboard layout with
    them would, before any program reads the map. xdotool types a character
    missing from the map through a key it maps for the moment and maps back
    after its delay: a busy program that reads the map or the key after
    that finds another character on it, or none."""
    listing = subprocess.run(["xmodmap", "-pke"], env=env, capture_output=True, text=True,
                             check=True, timeout=waits.TIMEOUT).stdout
    free = [line.split()[1] for line in listing.splitlines() if line.rstrip().endswith("=")]
    subprocess.run(["xmodmap", "-e", f"keycode {free[-1]} = {' '.join(keysyms)}"], env=env,
                   check=True, timeout=waits.TIMEOUT)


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

    def keys_in_background(self, *names, delay=30):
        """Starts pressing the keys and returns the typist, the caller's to end."""
        return subprocess.Popen(["xdotool", "key", "--delay", str(delay), *names], env=self.env)

    def release(self, *names):
        """Lets go of keys a typist may have left held down: one killed
        between a key's press and its release leaves the key down, and the
        next press of it is lost."""
        subprocess.run(["xdotool", "keyup", *names], env=self.env, check=True, timeout=waits.TIMEOUT)

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "30", *names], env=self.env, check=True,
                       timeout=waits.TIMEOUT)
