"""Remote trees filled on disk as if the test user had uploaded them (release.tree reads them
back)."""

import os
import pwd
from pathlib import Path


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
