"""Sample releases with their release logs, made on disk for the end-to-end tests, and remote
trees read back."""

import hashlib
import json
from pathlib import Path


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
    entries = [{"path": d, "md5f": ""} for d in dirs]
    for path, content in files.items():
        data = content.encode() if isinstance(content, str) else content
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_bytes(data)
        entries.append({"path": path, "md5f": hashlib.md5(data).hexdigest()})
    entries += extra_entries or []
    (root / "archive").mkdir(exist_ok=True)
    text = log_text if log_text is not None else json.dumps(entries, indent="\t")
    (root / "archive" / "logrelease.json").write_text(text)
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
