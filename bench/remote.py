"""The remote side of the comparison, on the server's disk: fresh directories for the benchmark
user (who logs in), and the checks that an upload or a synchronisation left the release there."""

import os
import pwd
import secrets
import tempfile
from pathlib import Path

from e2e.fixtures.openssh import ensure_user
from e2e.release import LOG_PATH

BENCH_USER = "qvbench"


def bench_user():
    """Adds the benchmark user when missing and gives it a new random password; returns the
    password and the user's passwd entry."""
    password = "qvb-" + secrets.token_urlsafe(15)
    ensure_user(BENCH_USER, password)
    return password, pwd.getpwnam(BENCH_USER)


def bench_workspace(tmp_root, prefix):
    """A new directory under `tmp_root` for one benchmark's data, which the benchmark user may
    traverse to the remote trees below it, and that user with a new password. Returns (the
    directory, the password, the user's passwd entry)."""
    tmp = Path(tempfile.mkdtemp(prefix=prefix, dir=tmp_root))
    os.chmod(tmp, 0o755)
    password, entry = bench_user()
    return tmp, password, entry


class Remote:
    """Directories on the server's side, made under `base` for the benchmark user (uid, gid)."""

    def __init__(self, base, uid, gid):
        self.base = base
        self.uid = uid
        self.gid = gid
        self.count = 0
        base.mkdir(parents=True)
        os.chown(base, uid, gid)

    def fresh_parent(self):
        """A new empty directory owned by the benchmark user; returns its path."""
        self.count += 1
        path = self.base / ("run%04d" % self.count)
        path.mkdir()
        os.chown(path, self.uid, self.gid)
        return path

    def chown_tree(self, root):
        """Hands the files and directories under `root` to the benchmark user."""
        for top, dirs, files in os.walk(root):
            os.chown(top, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(top, name), self.uid, self.gid)


def check_tree(release, remote_root, label):
    """Every file of the release is on the remote side with its size."""
    for path, size in release.all_files():
        target = remote_root / path
        if not target.is_file() or target.stat().st_size != size:
            raise RuntimeError("%s: %s missing or of the wrong size on the server" % (label, path))


def check_synced(release, remote_root, label):
    """The changed file and the log on the remote side are the local release's."""
    for path in (release.changed, LOG_PATH):
        if (remote_root / path).read_bytes() != (release.root / path).read_bytes():
            raise RuntimeError("%s: %s differs from the local release after the run" %
                               (label, path))
