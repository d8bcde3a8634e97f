"""Watching the machine the benchmarks run on: its load, the busiest processes, and the fuzzers
that may run beside them and slow them down."""

import subprocess
import threading
import time

from .common import log


def busy_processes():
    """The up to four processes that use 5 % of a processor or more, for the report."""
    out = subprocess.run(["ps", "-eo", "pcpu,comm", "--sort=-pcpu", "--no-headers"],
                         capture_output=True, text=True).stdout.splitlines()
    return ", ".join(l.strip() for l in out[:4] if float(l.split()[0]) >= 5.0) or "none"


def load1():
    """The 1-minute load average."""
    return float(open("/proc/loadavg").read().split()[0])


class FuzzerWatch:
    """Samples every 10 s, while the measurements run, whether a fuzzer is running."""

    def __init__(self):
        self.samples = 0
        self.busy = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            found = subprocess.run(["pgrep", "-f", "fuzzer"], capture_output=True).stdout.strip()
            self.samples += 1
            self.busy += 1 if found else 0
            self._stop.wait(10)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return ("a fuzzer was running in %d of %d samples taken every 10 s during the "
                "measurements" % (self.busy, self.samples))


def wait_quiet(max_wait):
    """Waits, polling every 30 s for at most max_wait seconds, until no fuzzer runs and the
    1-minute load average is below 1; returns a sentence for the report."""
    start = time.monotonic()
    while True:
        found = subprocess.run(["pgrep", "-fa", "fuzzer"], capture_output=True,
                               text=True).stdout.strip()
        waited = time.monotonic() - start
        if not found and load1() < 1.0:
            return ("quiet at the start: no fuzzer running, load average %.2f (waited %.0f s)" %
                    (load1(), waited))
        if waited > max_wait:
            return ("NOT quiet: after %.0f s of waiting, %s, load average %.2f, busiest: %s" % (
                waited, "a fuzzer still running" if found else "no fuzzer", load1(),
                busy_processes()))
        log("waiting for a quiet machine: %s load %.2f" % (
            "fuzzer running;" if found else "", load1()))
        time.sleep(30)
