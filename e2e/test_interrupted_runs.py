"""Runs cut off at chosen requests, and the clean runs after them: the remote release log is only
ever absent, the old log or the new one, and at most two clean runs later the server holds exactly
the release with a log identical to the local one. Swept over a full upload and a
synchronisation, on a server with posix-rename@openssh.com and on one without it."""

import json
import shutil

import pytest

from release import dir_entry, tree, write_file, write_log

YES_YES = b"y\ny\n\n"
LOG = "www/archive/logrelease.json"
PART = LOG + ".part"

OLD_FILES = {"index.html": "<h1>v1</h1>", "a.txt": "a1", "css/s.css": "s"}
NEW_FILES = {"index.html": "<h1>v2</h1>", "a.txt": "a2", "css/s.css": "s", "img/new.png": "n"}
# Each entry carries an ignored "note", so that the log takes three 32 KiB writes while the
# release stays small enough to be sent dozens of times.
LOG_WRITES = 3


def write_release(root, files):
    """The release `files` under `root` with a padded log; returns the log's bytes."""
    entries = [dir_entry("archive")]
    for path, content in files.items():
        parent = path.rpartition("/")[0]
        if parent and dir_entry(parent) not in entries:
            entries.append(dir_entry(parent))
        entries.append(write_file(root, path, content))
    note = "n" * (32768 * (LOG_WRITES - 1) // len(entries) + 100)
    text = json.dumps([dict(e, note=note) for e in entries], indent="\t").encode()
    assert 32768 * (LOG_WRITES - 1) < len(text) <= 32768 * LOG_WRITES
    return write_log(root, text)


def cut(op, path=None, nth=1, after=False):
    rule = {"op": op, "nth": nth, "drop": "after" if after else True}
    if path:
        rule["path"] = path
    return rule


# Every request of the log's replacement, each write of it among them, and a handful of others.
LOG_POINTS = ([cut("open", PART)] + [cut("write", PART, n) for n in range(1, LOG_WRITES + 1)] +
              [cut("close", PART), cut("close", PART, after=True)])
MOVE_POINTS = {True: [cut("extended"), cut("extended", after=True)],
               False: [cut("remove", LOG), cut("rename"), cut("rename", after=True)]}
OTHER_POINTS = {"full": [cut("lstat", "www/asset"), cut("open", "www/index.html"),
                         cut("mkdir", "www/css"), cut("write", "www/a.txt")],
                "sync": [cut("mkdir", "www/img"), cut("write", "www/a.txt"),
                         cut("close", "www/img/new.png")]}


@pytest.mark.parametrize("posix_rename", [True, False], ids=["posix-rename", "rename"])
@pytest.mark.parametrize("start", ["full", "sync"])
def test_cut_runs_converge(install, scripted_server, tmp_path, start, posix_rename):
    old_log = write_release(tmp_path / "old", OLD_FILES)
    release = tmp_path / "rel"
    new_log = write_release(release, NEW_FILES)
    server = scripted_server({"posix_rename": posix_rename})
    www = server.root / "www"
    install.configure(server, release, "www")
    expected = tree(release)

    points = LOG_POINTS + MOVE_POINTS[posix_rename] + OTHER_POINTS[start]
    for point in points:
        shutil.rmtree(www, ignore_errors=True)
        if start == "sync":
            shutil.copytree(tmp_path / "old", www)
        else:
            www.mkdir()
        server.set_script({"posix_rename": posix_rename, "faults": [point]})
        seen = len(server.requests())
        out, status, _ = install.run(YES_YES)
        assert status == 0, (point, out)
        assert [r.get("fault") for r in server.requests()[seen:] if "fault" in r] == [point], out
        log = www / "archive/logrelease.json"
        found = log.read_bytes() if log.exists() else None
        assert found in (None, old_log if start == "sync" else None, new_log), point

        server.set_script({"posix_rename": posix_rename})
        for _ in range(2):
            install.run(YES_YES)
            if tree(www) == expected:
                break
        assert tree(www) == expected, (point, out)
    server.wait_disconnected()
