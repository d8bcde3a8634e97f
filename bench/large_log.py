"""The large-log scenarios: a release whose log lists 1,000,000 entries (84 MB written as the
release tool writes it, tab-indented), against the real OpenSSH server.

- up to date: the remote log is the local log; a run reads both logs, compares them and stops;
- one file changed: the remote log is the previous release's, the same but for one digest; a run
  parses both logs, sends the one file and then the whole log.

Only the log and the changed file exist on disk locally: a synchronisation reads no other file.
Beside quorvanelle, OpenSSH's sftp reading the remote log (`get`, default settings) and sending
the log one 32 KiB write at a time (`-R 1 -B 32768 put`) show what moving the log's bytes costs
on this link by itself."""

import hashlib
import os
import shutil

from e2e.release import LOG_PATH

from .common import log
from .releases import Release
from .remote import check_synced
from .scenarios import Row, repeat

UP_TO_DATE_TASK = "%s-entry log, up to date"
SYNC_TASK = "%s-entry log, one file changed"


def entry_text(path, md5f):
    return '\t{\n\t\t"path": "%s",\n\t\t"md5f": "%s"\n\t}' % (path, md5f)


def make_large_log_release(tmp, count):
    """A release of `count` log entries under <tmp>/local/large: directories dir<n>, each followed
    by nine files dir<n>/file<i>.png with their digests (84 MB for 1,000,000 entries). One file in the middle exists with new
    content; v1_dir holds its previous content and the previous log, which differs from the new
    one in that file's digest alone. Returns the Release (its `files` is that one file)."""
    root = tmp / "local" / "large" / "site"
    v1_dir = tmp / "local" / "large" / "site-v1"
    (root / "archive").mkdir(parents=True)
    v1_dir.mkdir()
    changed_i = (count // 2) | 1
    if changed_i % 10 == 0:
        changed_i += 1
    changed = "dir%d/file%d.png" % (changed_i // 10, changed_i)
    new_data, old_data = b"the new content\n", b"the old content\n"
    (root / changed).parent.mkdir(parents=True)
    (root / changed).write_bytes(new_data)
    (v1_dir / "changed").write_bytes(old_data)
    new_md5, old_md5 = hashlib.md5(new_data).hexdigest(), hashlib.md5(old_data).hexdigest()
    parts_new, parts_old = [entry_text("archive", "")], [entry_text("archive", "")]
    for i in range(count - 1):
        if i % 10 == 0:
            text = entry_text("dir%d" % (i // 10), "")
            parts_new.append(text)
            parts_old.append(text)
        elif i == changed_i:
            parts_new.append(entry_text(changed, new_md5))
            parts_old.append(entry_text(changed, old_md5))
        else:
            text = entry_text("dir%d/file%d.png" % (i // 10, i),
                              hashlib.md5(b"%d" % i).hexdigest())
            parts_new.append(text)
            parts_old.append(text)
    (root / LOG_PATH).write_text("[\n" + ",\n".join(parts_new) + "\n]")
    (v1_dir / "logrelease.json").write_text("[\n" + ",\n".join(parts_old) + "\n]")
    for p in (root / changed, root / LOG_PATH):
        st = p.stat()
        os.utime(p, (st.st_atime + 60, st.st_mtime + 60))
    release = Release("large", root, ["archive", os.path.dirname(changed)],
                      [(changed, len(new_data))], changed, v1_dir)
    log("large log: %d entries, %.1f MB" % (count, (root / LOG_PATH).stat().st_size / 1e6))
    return release


def large_log_rows(count_text, release, link, qv, remote, runs):
    """The rows of both tasks: quorvanelle up to date, and the one-file synchronisation by
    quorvanelle beside sftp moving the log's bytes alone."""
    site = remote.fresh_parent() / "site"
    (site / "archive").mkdir(parents=True)
    (site / release.changed).parent.mkdir(parents=True)
    remote.chown_tree(site.parent)

    def put(src, rel):
        dst = site / rel
        if dst.exists():
            dst.unlink()
        shutil.copy2(src, dst)
        os.chown(dst, remote.uid, remote.gid)

    def as_deployed():
        put(release.root / LOG_PATH, LOG_PATH)
        put(release.root / release.changed, release.changed)
        return site

    def as_before():
        put(release.v1_dir / "logrelease.json", LOG_PATH)
        put(release.v1_dir / "changed", release.changed)
        return site

    rows = []
    task = UP_TO_DATE_TASK % count_text
    log("%s: %s" % (task, qv.name))
    rows.append(Row(task, qv.name, repeat(
        runs, as_deployed, lambda s: qv.run(release, str(s) + "/", task, "is up-to-date"))))
    log("%s: sftp get (the remote log)" % task)
    fetched = remote.base / "fetched-log.json"
    rows.append(Row(task, "sftp get (the remote log alone)", repeat(
        runs, as_deployed, lambda s: link.sftp("get %s %s\n" % (s / LOG_PATH, fetched)))))
    fetched.unlink(missing_ok=True)

    task = SYNC_TASK % count_text
    log("%s: %s" % (task, qv.name))
    rows.append(Row(task, qv.name, repeat(
        runs, as_before, lambda s: qv.run(release, str(s) + "/", task),
        lambda s: check_synced(release, s, qv.name))))
    log("%s: sftp -R 1 -B 32768 put (the log alone)" % task)
    rows.append(Row(task, "sftp -R 1 -B 32768 put (the log alone)", repeat(
        runs, as_before, lambda s: link.sftp("put %s %s\n" % (release.root / LOG_PATH, s / LOG_PATH),
                                             ["-R", "1", "-B", "32768"]))))
    shutil.rmtree(site.parent)
    return rows


def large_log_targets(rows, count_text, name="quorvanelle"):
    """(target, verdict) of the client whose rows are named `name`: up to date within 1.0 s, the
    synchronisation within 1.5 s, the peak memory of both within 250 MiB."""
    def ours(task):
        return next((r for r in rows if r.task == task and r.tool == name), None)

    targets = []
    for task, limit in ((UP_TO_DATE_TASK % count_text, 1.0), (SYNC_TASK % count_text, 1.5)):
        r = ours(task)
        if r is None:
            continue
        peak = max(m.maxrss_kb for m in r.measures) / 1024
        targets.append(("%s: <= %.1f s" % (task, limit),
                        "%.2f s (%s)" % (r.wall, "met" if r.wall <= limit else "MISSED")))
        targets.append(("%s: peak memory <= 250 MiB" % task,
                        "%.1f MiB (%s)" % (peak, "met" if peak <= 250 else "MISSED")))
    return targets
