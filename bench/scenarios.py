"""The scenarios of the comparison: a full upload into an empty directory and the synchronisation
of one changed file, each run by quorvanelle and its peers, repeated and checked."""

import os
import shutil
import statistics
from dataclasses import dataclass

from e2e.release import LOG_PATH

from .common import log
from .remote import check_synced, check_tree


@dataclass
class Row:
    """The measures of one tool doing one task."""

    task: str
    tool: str
    measures: list

    @property
    def wall(self):
        return statistics.median(m.wall for m in self.measures)


def repeat(runs, prepare, action, verify=None):
    """[action(prepare())] for each of `runs` runs, each checked by `verify` when given."""
    out = []
    for _ in range(runs):
        state = prepare()
        out.append(action(state))
        if verify:
            verify(state)
    return out


# The peers a full upload can be measured with, by the names their rows carry.
PEERS = ("sftp put -r", "sftp -R 1 -B 32768 put -r", "scp -r", "rsync -a",
         "lftp mirror -R --parallel=4", "rclone copy")
# Measured where they are asked for by name, not by default.
MORE_PEERS = ("rsync -az",)


def peer_action(name, release, link):
    """What the peer `name` runs to upload `release` into the directory `s` (not there yet)."""
    return {
        "sftp put -r": lambda s: link.sftp("put -r %s %s\n" % (release.root, s)),
        "sftp -R 1 -B 32768 put -r": lambda s: link.sftp("put -r %s %s\n" % (release.root, s),
                                                         ["-R", "1", "-B", "32768"]),
        "scp -r": lambda s: link.scp(release.root, s),
        "rsync -a": lambda s: link.rsync(release.root, s),
        "rsync -az": lambda s: link.rsync(release.root, s, compress=True),
        "lftp mirror -R --parallel=4": lambda s: link.lftp_mirror(release.root, s, 4),
        "rclone copy": lambda s: link.rclone_copy(release.root, s),
    }[name]


def full_upload_rows(task, release, link, qvs, remote, runs, peers=PEERS, peer_runs=None):
    """Rows of full uploads of `release` into a fresh empty directory: each quorvanelle client of
    `qvs`, then each peer named in `peers` (see PEERS); every run checked. `peer_runs` ({name:
    runs}) gives some peers fewer (or more) runs than `runs`."""
    rows = []

    def fresh_site():
        parent = remote.fresh_parent()
        return parent / "site"

    def qv_prepare():
        site = fresh_site()
        site.mkdir()
        os.chown(site, remote.uid, remote.gid)
        return site

    def verify(site, label):
        check_tree(release, site, label)
        shutil.rmtree(site.parent)

    for qv in qvs:
        log("%s: %s" % (task, qv.name))
        rows.append(Row(task, qv.name, repeat(
            runs, qv_prepare, lambda s, qv=qv: qv.run(release, str(s) + "/", task),
            lambda s, qv=qv: verify(s, qv.name))))
    for name in peers:
        log("%s: %s" % (task, name))
        rows.append(Row(task, name, repeat((peer_runs or {}).get(name, runs), fresh_site,
                                           peer_action(name, release, link),
                                           lambda s, n=name: verify(s, n))))
    return rows


def sync_rows(task, release, link, qvs, remote, runs):
    """The remote holds the previous release (v1) and its log; the local release has one file
    changed. Before each run the two files are put back to their v1 content and times. Each
    quorvanelle client of `qvs`, rsync -a and an sftp put of the one file; then the first client
    of `qvs` with the remote already holding the new release."""
    site = remote.fresh_parent() / "site"
    shutil.copytree(release.root, site, symlinks=True)
    shutil.copy2(release.v1_dir / "changed", site / release.changed)
    shutil.copy2(release.v1_dir / "logrelease.json", site / "archive" / "logrelease.json")
    remote.chown_tree(site.parent)

    def restore(v1_dir=release.v1_dir, v1_log="logrelease.json", v1_file="changed"):
        for src, dst in ((v1_dir / v1_file, site / release.changed),
                         (v1_dir / v1_log, site / LOG_PATH)):
            if dst.exists():
                dst.unlink()
            shutil.copy2(src, dst)
            os.chown(dst, remote.uid, remote.gid)
        return site

    tools = [(qv.name, lambda s, qv=qv: qv.run(release, str(s) + "/", task)) for qv in qvs]
    tools += [("rsync -a", lambda s: link.rsync(release.root, s)),
              ("sftp put (one file)", lambda s: link.sftp("put %s %s\n" % (
                  release.root / release.changed, s / release.changed)))]
    rows = []
    for name, action in tools:
        log("%s: %s" % (task, name))
        verify = None if name == "sftp put (one file)" else (
            lambda s, name=name: check_synced(release, s, name))
        rows.append(Row(task, name, repeat(runs, restore, action, verify)))
    # The remote holding the new release: a run that connects, reads the log and stops.
    qv = qvs[0]
    log("%s: %s, release up to date" % (task, qv.name))
    rows.append(Row(task, "%s, up to date (connect + log read)" % qv.name, repeat(
        runs, lambda: restore(release.root, LOG_PATH, release.changed),
        lambda s: qv.run(release, str(s) + "/", task, "is up-to-date"))))
    shutil.rmtree(site.parent)
    return rows
