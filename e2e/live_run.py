"""The program running with its input given step by step while a test watches its output, so
that the test can act between two of its steps."""

import os
import re
import subprocess
import threading
import time

from screens import DONE, EXIT_HINT, SEP, SYNCHRONIZE, UPLOAD_ALL_REQUIRED

# How the up-to-date stop ends: its message, the frame and the hint.
UP_TO_DATE_END = " Local and remote log files are identical\n\n" + SEP + EXIT_HINT


class LiveRun:
    """The program running with its input given step by step and its output gathered as it
    comes."""

    def __init__(self, install):
        # "RequestsInFlight" and "Channels" as set, as Install.run keeps them.
        env = {"HOME": str(install.home), "QUORVANELLE_KEEP_REQUESTS_IN_FLIGHT": "1"}
        self.proc = subprocess.Popen([str(install.exe)], cwd=install.cwd, env=env,
                                     stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._out = b""
        self._lock = threading.Lock()
        self._triggers = []  # (pattern, action) not fired yet
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return
            with self._lock:
                self._out += chunk
            self._fire()

    def _fire(self):
        with self._lock:
            text = self._out.decode("utf-8", "replace")
            fired = [t for t in self._triggers if re.search(t[0], text, re.M)]
            self._triggers = [t for t in self._triggers if t not in fired]
        for _, action in fired:
            action()

    def when(self, pattern, action):
        """Calls `action` once, as soon as the output matches the regular expression `pattern`
        (at once if it does already): on the reading thread, so that a test acts within the
        run's next step rather than a poll later."""
        with self._lock:
            self._triggers.append((pattern, action))
        self._fire()

    @property
    def out(self):
        with self._lock:
            return self._out.decode("utf-8", "replace")

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def wait_for(self, condition, timeout=120):
        deadline = time.monotonic() + timeout
        while not condition(self.out):
            assert time.monotonic() < deadline and self.proc.poll() is None, self.out
            time.sleep(0.005)

    def has_read(self):
        """Waits until the run has read the remote log; returns "sync", "full" or "up to date"
        (the run then waits at its stop screen)."""
        self.wait_for(lambda o: SYNCHRONIZE in o or o.endswith(UPLOAD_ALL_REQUIRED) or
                      o.endswith(UP_TO_DATE_END))
        if SYNCHRONIZE in self.out:
            return "sync"
        return "full" if self.out.endswith(UPLOAD_ALL_REQUIRED) else "up to date"

    def files_done(self, count):
        self.wait_for(lambda o: len(re.findall(r"^ \[file\] p/", o, re.M)) >= count)

    def finish(self):
        """Answers the closing screen, or the up-to-date stop; returns the whole output."""
        self.wait_for(lambda o: o.endswith(DONE) or o.endswith(UP_TO_DATE_END))
        self.send(b"\n")
        self.proc.stdin.close()
        assert self.proc.wait(timeout=60) == 0
        self._reader.join()
        return self.out
