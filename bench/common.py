"""What every benchmark script needs: where the repository is, a progress line, the built program
and the commit it was built from, and where its report goes."""

import os
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
MiB = 1 << 20


def log(*args):
    """A progress line on standard error; the report goes to standard output."""
    print("[bench]", *args, file=sys.stderr, flush=True)


def running_as_root(script, why):
    """True when the process runs as root; otherwise says that `script` must, and `why`."""
    if os.geteuid() == 0:
        return True
    print("%s must run as root (%s)" % (script, why), file=sys.stderr)
    return False


def built_binary(path):
    """The built program at `path`, resolved; None, after telling how to build it, when it is
    not there."""
    binary = Path(path).resolve()
    if not binary.is_file():
        print("no binary at %s: build it first (cmake --build --preset default)" % binary,
              file=sys.stderr)
        return None
    return binary


def root_and_binary(script, why, path):
    """The built program at `path` when the process runs as root and the program is there; else
    None, after saying what is missing (running_as_root, built_binary)."""
    if not running_as_root(script, why):
        return None
    return built_binary(path)


def commit():
    """The abbreviated hash of the checked-out commit."""
    return subprocess.run(["git", "-C", str(REPO), "log", "-1", "--format=%h"],
                          capture_output=True, text=True).stdout.strip()


def write_report(text, out, default_name):
    """Writes the report `text` to `out`, or when that is empty to bench/results/`default_name`,
    shows it on standard output and says where it went."""
    path = Path(out) if out else REPO / "bench" / "results" / default_name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    print(text)
    log("written to %s" % path)
