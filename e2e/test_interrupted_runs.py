"""Runs cut off at chosen requests, and the clean runs after them: the remote release log is only
ever absent, the old log or the new one (or, on a server that cannot move files, a log cut short
by its in-place write), and at most two clean runs later, with the full-upload question answered
after a damaged log, the server holds exactly the release with a log identical to the local one,
and no temporary copy of a log. Swept over a full upload and a synchronisation, on a server with
posix-rename@openssh.com, on one without it, and on one that refuses every move."""

import json
import re
import shutil

import pytest

from release import dir_entry, tree, write_file, write_log

YES_YES = b"y\ny\n\n"
LOG = "www/archive/logrelease.json"
# The temporary log is named by its content's digest: matched by pattern.
PART = "re:" + re.escape(LOG) + r"\.[0-9a-f]{16}\.part"
# Where the copy waits for its move, the name runs take turns on.
NEXT = LOG + ".next"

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
    if path and path.startswith("re:"):
        rule["path_re"] = path[3:]
    elif path:
        rule["path"] = path
    return rule


# How the server moves files: "posix-rename" offers the extension, "rename" offers plain RENAME
# alone, "no rename" offers the extension but refuses every move, as some gateways do.
SERVERS = {"posix-rename": {"posix_rename": True},
           "rename": {"posix_rename": False},
           "no rename": {"posix_rename": True,
                         "faults": [{"op": "extended", "status": 4, "message": "no moves"},
                                    {"op": "rename", "status": 4, "message": "no moves"}]}}

# Every request of the log's replacement, each write of it among them, and a handful of others.
# The copy then takes the next name; a cut after that leaves it there for the next run of the
# release to move in. The log's path is opened first to read it at the start, then to see before
# the move that it is still the one read (a sync reads it again and closes it: the first close of
# that path).
LOG_POINTS = ([cut("open", PART)] + [cut("write", PART, n) for n in range(1, LOG_WRITES + 1)] +
              [cut("close", PART), cut("close", PART, after=True), cut("rename", PART),
               cut("rename", PART, after=True), cut("open", LOG, 2),
               cut("open", LOG, 2, after=True)])
CHECK_POINTS = {"full": [], "sync": [cut("close", LOG), cut("close", LOG, after=True)]}


def move_points(kind, start):
    if kind == "posix-rename":
        return [cut("extended"), cut("extended", after=True)]
    if kind == "rename":
        return [cut("remove", LOG), cut("rename", NEXT), cut("rename", NEXT, after=True)]
    # The temporary log removed, then the log written in place over the old one: opened a third
    # time, written, closed (after the check's close in a sync).
    return ([cut("extended"), cut("remove", PART), cut("open", LOG, 3)] +
            [cut("write", LOG, n) for n in range(1, LOG_WRITES + 1)] +
            [cut("close", LOG, 2 if start == "sync" else 1, after=True)])


OTHER_POINTS = {"full": [cut("lstat", "www/asset"), cut("open", "www/index.html"),
                         cut("mkdir", "www/css"), cut("write", "www/a.txt")],
                "sync": [cut("mkdir", "www/img"), cut("write", "www/a.txt"),
                         cut("close", "www/img/new.png")]}

def is_release_log(data):
    try:
        return isinstance(json.loads(data), list)
    except ValueError:
        return False


@pytest.mark.parametrize("kind", list(SERVERS))
@pytest.mark.parametrize("start", ["full", "sync"])
def test_cut_runs_converge(install, scripted_server, tmp_path, start, kind):
    old_log = write_release(tmp_path / "old", OLD_FILES)
    release = tmp_path / "rel"
    new_log = write_release(release, NEW_FILES)
    server_script = SERVERS[kind]
    server = scripted_server(server_script)
    www = server.root / "www"
    install.configure(server, release, "www")
    expected = tree(release)

    points = LOG_POINTS + CHECK_POINTS[start] + move_points(kind, start) + OTHER_POINTS[start]
    for point in points:
        shutil.rmtree(www, ignore_errors=True)
        if start == "sync":
            shutil.copytree(tmp_path / "old", www)
        else:
            www.mkdir()
        server.set_script(dict(server_script,
                               faults=[point] + server_script.get("faults", [])))
        seen = len(server.requests())
        out, status, _ = install.run(YES_YES)
        assert status == 0, (point, out)
        cuts = [r["fault"] for r in server.requests()[seen:] if "drop" in r.get("fault", {})]
        assert cuts == [point], out
        log = www / "archive/logrelease.json"
        found = log.read_bytes() if log.exists() else None
        # Only a server that cannot move files gets the log written in place, and a cut there
        # leaves it damaged; nothing else may stand there.
        damaged = found is not None and not is_release_log(found)
        assert found in (None, old_log if start == "sync" else None, new_log) or \
            (damaged and kind == "no rename"), point

        # A temporary log that the cut left is written over by the next run of the release and
        # moved in: nothing of it is left.
        server.set_script(server_script)
        for run in range(2):
            out, _, _ = install.run(YES_YES)
            assert ("on remote host is damaged" in out) == (damaged and run == 0), (point, out)
            if tree(www) == expected:
                break
        assert tree(www) == expected, (point, out)
    server.wait_disconnected()
