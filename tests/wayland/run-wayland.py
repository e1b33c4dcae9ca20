#!/usr/bin/python3
"""Runs the real Sablewick window as a native Wayland client on a headless
weston of the test's own, and reads and edits it over AT-SPI on buses of the
test's own, as a screen reader would.

    run-wayland.py SABLEWICK ATSPI_CLIENT DESKTOP_ENTRY SCALE

ATSPI_CLIENT is tests/e2e/atspi-client.py, which finds the window, inserts
text and checks the file's bytes; DESKTOP_ENTRY is the entry the window must
name as its app_id; SCALE is the output's scale. Prints one line per check,
"ok ..." or "FAIL ...", and exits 1 when any check failed. Needs weston,
qt6-wayland, dbus-daemon, at-spi2-core and python3-pyatspi (scripts/install-deps
installs them). Leaves nothing running.

A headless weston has no seat: no keyboard, no pointer and no clipboard, and
no client can send the window keys, a drop or a paste. Those stay with the
X11 tests; what Wayland changes (the platform, the surface's scale, the
app_id, the layout in logical pixels, ending on a signal) is checked here.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import checklines  # noqa: E402
from checklines import check, descendants, until  # noqa: E402

# The window's created client area, 7185 x 4845 twips, at 15 twips a
# logical pixel, and the 120 twips the boxes keep from its edges.
CLIENT_SIZE = (479, 323)
MARGIN = 8


class Processes:
    """What the test starts, stopped in reverse order however it ends."""

    def __init__(self):
        self.started = []
        self.bus_address = None

    def start(self, command, log_path, env, **kwargs):
        with open(log_path, "wb") as log:
            process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT, **kwargs)
        self.started.append(process)
        return process

    def started_by_bus(self):
        """What the session bus started for the test (the accessibility bus
        and its registry): they carry its address, which no other process has."""
        if not self.bus_address:
            return []
        mark = f"DBUS_SESSION_BUS_ADDRESS={self.bus_address}".encode()
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    def stop_all(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        # The launcher, stopped, leaves the accessibility bus and its
        # registry running.
        for pid in self.started_by_bus():
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass


def start_weston(processes, scratch, env, scale):
    socket = "wayland-sablewick-test"
    processes.start(["weston", "--backend=headless-backend.so", f"--socket={socket}",
                     "--no-config", "--idle-time=0", f"--scale={scale}",
                     "--width=1024", "--height=768"], f"{scratch}/weston.log", env)
    if not until(lambda: os.path.exists(f"{env['XDG_RUNTIME_DIR']}/{socket}")):
        return None
    return socket


def start_buses(processes, scratch, env):
    """A session bus of the test's own, in env; the accessibility bus is
    found through it."""
    read_end, write_end = os.pipe()
    processes.start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                     f"--print-address={write_end}"], f"{scratch}/bus.log", env,
                    pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as addresses:
        address = addresses.readline().strip()
    if not address:
        return False
    processes.bus_address = address
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    processes.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    f"{scratch}/launcher.log", env)
    return True


def find_frame(pyatspi):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for child in app:
            if child is not None and child.name == "Sablewick":
                return child
    return None


def extents(pyatspi, accessible):
    box = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return box.x, box.y, box.width, box.height


def check_layout(pyatspi, frame, scale):
    """The client area and the boxes in logical pixels, whatever the scale."""
    boxes = {box.name: box for box in descendants(frame) if box.name in ("File path", "File text")}
    _, _, width, height = extents(pyatspi, frame)
    check((width, height) == CLIENT_SIZE, f"at scale {scale} the client area is "
          f"{CLIENT_SIZE[0]}x{CLIENT_SIZE[1]} logical pixels", f"{width}x{height}")
    if "File path" not in boxes or "File text" not in boxes:
        check(False, "the frame holds both boxes", ", ".join(boxes))
        return
    px, py, pw, _ = extents(pyatspi, boxes["File path"])
    cx, cy, cw, ch = extents(pyatspi, boxes["File text"])
    margins = {"path box left": px, "path box top": py, "path box right": width - px - pw,
               "content box left": cx, "content box right": width - cx - cw,
               "content box bottom": height - cy - ch}
    check(all(m == MARGIN for m in margins.values()),
          f"at scale {scale} the boxes keep {MARGIN} logical pixels from the edges", str(margins))


def main():
    if len(sys.argv) != 5:
        print(f"usage: {sys.argv[0]} SABLEWICK ATSPI_CLIENT DESKTOP_ENTRY SCALE", file=sys.stderr)
        return 2
    sablewick, atspi_client, desktop_entry, scale = sys.argv[1:]
    app_id = os.path.basename(desktop_entry).removesuffix(".desktop")
    for needed in ("weston", "dbus-daemon", "/usr/libexec/at-spi-bus-launcher"):
        if not shutil.which(needed):
            print(f"wayland: {needed} is missing (scripts/install-deps installs it)", file=sys.stderr)
            return 1

    scratch = tempfile.mkdtemp()
    processes = Processes()
    try:
        os.mkdir(f"{scratch}/run", 0o700)
        os.mkdir(f"{scratch}/home")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                            "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM")}
        env.update(HOME=f"{scratch}/home", XDG_RUNTIME_DIR=f"{scratch}/run", LC_ALL="C.UTF-8")
        socket = start_weston(processes, scratch, env, scale)
        if not check(socket is not None, f"a headless weston runs at scale {scale}"):
            return 1
        if not check(start_buses(processes, scratch, env), "a session bus runs"):
            return 1
        # pyatspi finds the accessibility bus through the session bus it
        # sees as it is imported.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        import pyatspi

        path = f"{scratch}/notes.txt"
        with open(path, "wb") as f:
            f.write(b"Read on Wayland.\nSecond line.\n")
        # No DISPLAY: the window cannot fall back to XWayland. The client's
        # protocol log tells what the window asked of the compositor; Qt's
        # bridge serves AT-SPI when told to, with no screen reader to ask.
        app_env = dict(env, QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=socket,
                       WAYLAND_DEBUG="client", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        app = processes.start([sablewick, path], f"{scratch}/app.log", app_env)

        client = subprocess.run(["/usr/bin/python3", atspi_client, path], env=env)
        check(client.returncode == 0, "the AT-SPI client's checks pass on Wayland")

        with open(f"{scratch}/app.log", errors="replace") as f:
            protocol = f.read()
        check(f'set_app_id("{app_id}")' in protocol,
              f"the window is a Wayland surface whose app_id is the desktop entry's {app_id}")
        scales = set(re.findall(r"wl_surface@\d+\.set_buffer_scale\((\d+)\)", protocol))
        check(scales == {scale}, f"the window draws at the output's scale {scale}",
              f"buffer scales {sorted(scales)}")

        frame = until(lambda: find_frame(pyatspi))
        if check(frame is not None, "the window is found over AT-SPI"):
            check_layout(pyatspi, frame, scale)
            boxes = [b for b in descendants(frame) if b.name == "File text"]
            if check(len(boxes) == 1, "the content box is found"):
                box = boxes[0]
                with open(path, "rb") as f:
                    before = f.read()
                last = "The last edit. "
                box.queryEditableText().insertText(0, last, len(last))
                app.send_signal(signal.SIGTERM)
                try:
                    status = app.wait(10)
                except subprocess.TimeoutExpired:
                    status = None
                check(status == 0, "SIGTERM ends the program at once and cleanly",
                      f"exit status {status}")
                with open(path, "rb") as f:
                    after = f.read()
                check(after == last.encode() + before, "the file holds the last edit", repr(after))
        # Besides its protocol log, anything the program said on Wayland is a
        # warning of the platform's: an X11 habit the compositor refuses, say.
        with open(f"{scratch}/app.log", errors="replace") as f:
            said = [line.strip() for line in f if line.strip() and not line.startswith("[")]
        check(not said, "the program runs and ends on Wayland without a warning", "; ".join(said))
    finally:
        processes.stop_all()
        if checklines.failures:
            for log in ("app", "weston", "launcher", "bus"):
                try:
                    with open(f"{scratch}/{log}.log", errors="replace") as f:
                        lines = [line for line in f if "wl_" not in line and "xdg_" not in line
                                 and "zwp_" not in line and "zxdg_" not in line]
                except OSError:
                    continue
                if lines:
                    print(f"     {log} output:")
                    sys.stdout.writelines("       " + line for line in lines[-40:])
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if checklines.failures else 0


sys.exit(main())
