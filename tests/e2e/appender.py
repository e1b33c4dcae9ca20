"""Another program that appends numbered lines to a file while the test
types into it."""
import re
import threading
import time


class Appender:
    def __init__(self, path, label, count, interval=0.2):
        self.label = label
        self.count = count
        self._thread = threading.Thread(target=self._run, args=(path, interval))
        self._thread.start()

    def _run(self, path, interval):
        for i in range(1, self.count + 1):
            with open(path, "ab") as f:
                f.write(f"{self.label} {i}\n".encode())
            time.sleep(interval)

    def join(self):
        self._thread.join()

    def _numbers(self, data):
        text = data.decode(errors="replace")
        return [int(n) for n in re.findall(re.escape(self.label) + r" (\d+)", text)]

    def kept_once(self, data):
        """How many of the lines data holds exactly once."""
        numbers = self._numbers(data)
        return sum(numbers.count(n) == 1 for n in range(1, self.count + 1))

    def all_in_order(self, data, rest):
        """Whether data holds every line once, in order, and besides them
        exactly rest (line breaks aside)."""
        text = data.decode(errors="replace")
        pattern = re.escape(self.label) + r" \d+"
        return self._numbers(data) == list(range(1, self.count + 1)) \
            and re.sub(pattern, "", text).replace("\n", "") == rest
