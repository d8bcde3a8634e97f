"""Sample releases with their release logs, made on disk for the end-to-end tests and the
benchmarks, and remote trees read back.

A log entry is {"path": ..., "md5f": ...}: a directory has an empty digest, a file the MD5 of its
bytes in hex. `write_log` is the one place that writes a release log."""

import hashlib
import json
from pathlib import Path

LOG_PATH = "archive/logrelease.json"


def dir_entry(path):
    """The log entry of the directory `path`."""
    return {"path": path, "md5f": ""}


def write_file(root, path, content):
    """Writes `content` (bytes or str) to <root>/<path>, making its parents; returns its log
    entry."""
    data = content.encode() if isinstance(content, str) else content
    target = Path(root) / path
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(data)
    return {"path": path, "md5f": hashlib.md5(data).hexdigest()}


def write_log(root, log):
    """Writes the release log <root>/archive/logrelease.json: `log` is a list of entries, written
    as JSON indented with tabs, or the exact text (str or bytes). Returns the bytes written."""
    if isinstance(log, list):
        log = json.dumps(log, indent="\t")
    data = log.encode() if isinstance(log, str) else log
    path = Path(root) / LOG_PATH
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return data


def make_release(root, files, dirs=None, extra_entries=None, log_text=None):
    """Writes `files` ({log path: bytes or str}) under `root` and a release log listing `dirs`
    (default: every parent directory of the files, plus "archive") and then the files in the
    given order. Returns the log's entries."""
    root = Path(root)
    root.mkdir(parents=True, exist_ok=True)
    if dirs is None:
        dirs = ["archive"]
        for path in files:
            parts = path.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                d = "/".join(parts[:i])
                if d not in dirs:
                    dirs.append(d)
    entries = [dir_entry(d) for d in dirs]
    entries += [write_file(root, path, content) for path, content in files.items()]
    entries += extra_entries or []
    write_log(root, log_text if log_text is not None else entries)
    return entries


def tree(root):
    """{relative path: bytes} of the files under `root`, and the set of its directories."""
    root = Path(root)
    files, dirs = {}, set()
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root).as_posix()
        if path.is_dir():
            dirs.add(rel)
        else:
            files[rel] = path.read_bytes()
    return files, dirs
