"""Remote trees as the tests see them on disk: read by content, filled as the test user."""

import os
import pwd
from pathlib import Path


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


def give_to(user, root):
    """Hands everything under `root` to `user`, as if that user had uploaded it."""
    entry = pwd.getpwnam(user)
    for path in [Path(root), *Path(root).rglob("*")]:
        os.chown(path, entry.pw_uid, entry.pw_gid)


def put(root, files, user):
    """Writes `files` ({relative path: bytes or str}) under `root`, all owned by `user`."""
    for rel, content in files.items():
        path = Path(root) / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
    give_to(user, root)
