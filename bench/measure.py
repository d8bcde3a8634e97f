"""Running a command to its end and measuring it: wall time, peak resident memory and processor
time, as GNU time reports them for the command's tree."""

import os
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass


@dataclass
class Measure:
    wall: float  # seconds
    maxrss_kb: int  # peak resident memory of the largest process of the tree, KiB
    cpu: float = 0.0  # processor seconds (user and system) of the whole tree


def run_measured(argv, env=None, stdin_bytes=b"", timeout=3600, label="", with_stderr=True):
    """Runs argv to its end under /usr/bin/time; returns (Measure, output). The output is what
    the command wrote to standard output, and to standard error too when `with_stderr`. The
    command is started by `time`, a small process: started straight from this Python process,
    the child's ru_maxrss would begin at Python's own size, which the kernel carries across exec.
    The command's session is killed after `timeout` seconds. Raises RuntimeError with the end of
    the output on a non-zero status."""
    with tempfile.TemporaryFile() as fin, tempfile.TemporaryFile() as fout, \
            tempfile.TemporaryFile() as ferr, tempfile.NamedTemporaryFile(mode="r") as ftime:
        fin.write(stdin_bytes)
        fin.seek(0)
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", ftime.name] + argv,
                                stdin=fin, stdout=fout,
                                stderr=subprocess.STDOUT if with_stderr else ferr, env=env,
                                start_new_session=True)
        timer = threading.Timer(timeout, lambda: os.killpg(proc.pid, signal.SIGKILL))
        timer.start()
        proc.wait()
        wall = time.perf_counter() - start
        timer.cancel()
        fout.seek(0)
        output = fout.read().decode("utf-8", "surrogateescape")
        ferr.seek(0)
        errors = ferr.read().decode("utf-8", "replace")
        rss, user, system = ftime.read().split()[-3:]
    if proc.returncode != 0:
        raise RuntimeError("%s: exit status %d\n%s" % (label or argv[0], proc.returncode,
                                                       (output + errors)[-3000:]))
    return Measure(wall, int(rss), float(user) + float(system)), output
