"""The checks of the scripts that print one line per check, "ok ..." or
"FAIL ...", and exit 1 when any failed (atspi-client.py, run-wayland.py)."""
import time

failures = 0


def check(passed, name, detail=""):
    global failures
    if passed:
        print(f"ok   {name}")
    else:
        failures += 1
        print(f"FAIL {name}" + (f": {detail}" if detail else ""))
    return passed


def until(condition, seconds=10):
    """The condition's first true value within the time, else its last one."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.1)


def descendants(accessible):
    """Every accessible object below this one, depth first."""
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)
