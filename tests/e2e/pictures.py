"""Pictures of the window as the X server shows it (grabwindow), the colours
at points of them, and the margins the content box leaves (margins)."""
import subprocess

import waits

# The warning colour of the content box's frame while an edit is unwritten,
# and a point on its top border at 96 dpi.
UNWRITTEN_FRAME = "#d83b01"
TOP_BORDER = "200,32"


class Pictures:
    def __init__(self, grabwindow, margins, shots, scratch, env):
        self.grabwindow = grabwindow
        self.margins_tool = margins
        self.shots = shots
        self.scratch = scratch
        self.env = env

    def grab(self, window, path, points=()):
        """Saves the window's picture; the colours at the points given, or
        None when it could not be grabbed."""
        done = subprocess.run([str(self.grabwindow), str(window), str(path), *points],
                              env=self.env, capture_output=True, text=True,
                              timeout=waits.TIMEOUT)
        if done.returncode != 0:
            print(f"grabwindow: {done.stderr.strip()}")
            return None
        return done.stdout.split()

    def frame_colour(self, window):
        """The colour of the content box's top border, or None when the
        window could not be grabbed."""
        colours = self.grab(window, self.scratch / "frame.png", [TOP_BORDER])
        return colours[0] if colours else None

    def assert_frame_warns(self, window, warns=True):
        """Waits for the content box's frame to take the warning colour, or
        with warns=False to lose it."""
        def as_asked():
            colour = self.frame_colour(window)
            return colour is not None and (colour == UNWRITTEN_FRAME) == warns
        waits.assert_until(as_asked,
                           lambda: f"the content box's frame is {self.frame_colour(window)}, "
                                   f"{'not' if warns else 'still'} the warning colour")

    def settled(self, window, path):
        """Grabs until two pictures in a row are the same: the repaint after
        the last key or resize is done. The caret's blinking only delays
        the pair."""
        previous = None

        def same_as_before():
            nonlocal previous
            if self.grab(window, path) is None:
                return False
            picture = path.read_bytes()
            same, previous = picture == previous, picture
            return same
        return waits.until(same_as_before, interval=0.2)

    def screenshot(self, window, name):
        """Keeps a picture of the window among the screenshots, for a person to
        look at; nothing is checked on it."""
        self.shots.mkdir(parents=True, exist_ok=True)
        path = self.shots / name
        if self.settled(window, path):
            print(f"screenshot: {path}")

    def text_drawn_enabled(self, window):
        """Whether the content box draws text in the enabled colour: dark
        pixels among its first lines at 96 dpi. A load greys the text out
        until the whole of it is in and the box takes keys again."""
        patch = [f"{x},{y}" for y in range(50, 80, 2) for x in range(12, 300, 3)]
        colours = self.grab(window, self.scratch / "text.png", patch) or []
        return any(int(c[1:3], 16) < 0x60 for c in colours if c.startswith("#"))

    def margins(self, window):
        """The left, right and bottom margins of the content box, in device
        pixels, on a settled picture."""
        path = self.scratch / "margins.png"
        if not self.settled(window, path):
            return None
        done = subprocess.run([str(self.margins_tool), str(path)], env=self.env,
                              capture_output=True, text=True, timeout=waits.TIMEOUT)
        return tuple(map(int, done.stdout.split())) if done.returncode == 0 else None
