"""Two runs deploying two releases, or one release twice, to one OpenSSH server at once. One of
them goes through a relay that slows each of its requests, and the other is let go at a chosen
step of the slow one, so that its whole run (read, uploads, the log's move) falls into that step;
or the other goes first and the slow one follows. Whatever the order, the log left on the server
describes every file it lists, or there is no log, and one more clean run of either release
converges. Two runs of one release write one temporary log, each over the other. A run that fails
a file while the other completes looks at the log once more before it ends."""

import hashlib
import json
import re
from pathlib import Path

import pytest

from fixtures.known_hosts import trust
from install import Install
from live_run import LiveRun
from release import make_release, tree
from screens import DONE, SYNCHRONIZE, UPLOAD_ALL_REQUIRED

YES_YES = b"y\ny\n\n"
FILES = 30
RELAY_DELAY_MS = 10
LOG = "archive/logrelease.json"


def installed(binary, root):
    root.mkdir()
    return Install(binary, root)


def write_version(root, version, extra=None, count=FILES):
    """A release whose `count` files have the same paths and sizes in every version, so that the
    logs of two versions differ in their digests alone and have one length; `extra` adds files."""
    files = {"index.html": "<h1>%s</h1>" % version}
    files.update({"p/f%02d.txt" % i: "%s-%02d-%s" % (version, i, "x" * 200) for i in range(count)})
    files.update(extra or {})
    make_release(root, files)
    return root


def server_log_is_true(remote):
    """True when the server holds no log, or one whose every file and directory is there with
    the listed content."""
    log = remote / LOG
    if not log.exists():
        return True
    for entry in json.loads(log.read_bytes()):
        path = remote / entry["path"]
        if not entry["md5f"]:
            if not path.is_dir():
                return False
        elif not path.is_file() or hashlib.md5(path.read_bytes()).hexdigest() != entry["md5f"]:
            return False
    return True


def read_log(run, remote, kind):
    """Answers the first question and waits until the run has read the remote log; returns what
    it found ("sync", "full", "up to date"). A full upload is forced by a log it cannot open."""
    log = remote / LOG
    hidden = kind == "full" and log.exists()
    if hidden:
        log.chmod(0)
    run.send(b"y\n")
    seen = run.has_read()
    if hidden and log.exists():
        log.chmod(0o644)
    return seen


def end_left_runs(runs):
    """Ends the runs that a failed step left waiting."""
    for run in runs.values():
        if run.proc.poll() is None:
            run.proc.kill()
            run.proc.wait()


# When the second run is let go: once the slow run has read the remote log, has sent half of
# its files, or all of them (its log is then on its way); or the fast run goes first and the slow
# one follows once the fast one has read.
STEPS = ["slow read", "slow half", "slow files", "fast first"]


@pytest.mark.parametrize("step", STEPS)
# The kinds of the slow and the fast run, and "same" when both deploy one release; the second of
# those may then find the first one's log in place, and nothing to do.
@pytest.mark.parametrize("kinds", [("full", "full"), ("sync", "sync"), ("full", "sync"),
                                   ("sync", "full"), ("full", "full", "same"),
                                   ("sync", "sync", "same")], ids="-".join)
def test_two_runs_at_once_leave_no_log_that_lies(openssh, delay_relay, binary, tmp_path, kinds,
                                                 step):
    remote = Path(openssh.fresh_dir("www"))
    slow_kind, fast_kind = kinds[:2]
    if "sync" in kinds:
        base = installed(binary, tmp_path / "base")
        base.configure(openssh, write_version(tmp_path / "r0", "0"), remote)
        base.run(YES_YES)
        assert (remote / LOG).exists()

    relay = delay_relay(openssh.port, RELAY_DELAY_MS)
    slow = installed(binary, tmp_path / "slow")
    slow.configure(openssh, write_version(tmp_path / "ra", "A"), remote, Port=relay.port)
    key = openssh.known_hosts_line.split(" ", 1)[1]
    trust(slow.home, "[127.0.0.1]:%d %s" % (relay.port, key))
    fast = installed(binary, tmp_path / "fast")
    fast.configure(openssh, write_version(tmp_path / "rb", "A" if "same" in kinds else "B"),
                   remote)

    def let_go(run, kind):
        return read_log(run, remote, kind)

    runs = {"slow": LiveRun(slow), "fast": LiveRun(fast)}
    try:
        first, second = ("fast", "slow") if step == "fast first" else ("slow", "fast")
        kind = dict(slow=slow_kind, fast=fast_kind)
        assert let_go(runs[first], kind[first]) == kind[first]
        held = kind[first] == "full"
        if step == "slow half" or step == "slow files":
            if held:
                runs[first].send(b"y\n")
                held = False
            runs[first].files_done(FILES // 2 if step == "slow half" else FILES)
        # The second may find the log already gone with the first's archive tree.
        if let_go(runs[second], kind[second]) == "full":
            runs[second].send(b"y\n")
        if held:
            runs[first].send(b"y\n")
        outs = {name: run.finish() for name, run in runs.items()}
    finally:
        end_left_runs(runs)

    assert server_log_is_true(remote), outs
    leftovers = [p for p in tree(remote)[0] if p.startswith(LOG + ".")]
    assert leftovers == [], outs
    # A run fails only for its log: another run changed the server, or took the archive tree
    # away under the temporary log.
    for out in outs.values():
        failures = out.partition(" [error] Failed to: ")[2].split("\n *****")[0]
        assert all(line.endswith(": archive/logrelease.json")
                   for line in re.findall(r"^ \* (.*)$", failures, re.M)), out

    again = fast if STEPS.index(step) % 2 else slow
    again.run(YES_YES)
    release = tree(Path(json.loads((again.config_path).read_text())["LocalReleasePath"]))
    assert tree(remote) == release




# A file of the failing release that the server refuses: a directory stands in its place.
REFUSED = "refused.txt"
FEW_FILES = 6
# Each mode with the relays' delay that leaves the test time to hold a run at a step: one request
# at a time waits a round trip for each, and many in flight only a few.
MODES = {"one at a time": ({}, 10),
         "1024 in flight over 4 sessions": ({"RequestsInFlight": 1024, "Channels": 4}, 20)}
CHANGED = "another deployment changed the server"


@pytest.mark.parametrize("order", ["failing run first", "other run first"])
@pytest.mark.parametrize("kinds", [("full", "full"), ("sync", "sync"), ("full", "sync"),
                                   ("sync", "full")], ids="-".join)
@pytest.mark.parametrize("mode", list(MODES))
def test_a_run_that_fails_leaves_no_log_that_lies(openssh, delay_relay, binary, tmp_path, kinds,
                                                  order, mode):
    """One run fails a file, and so withholds its log, while the other completes inside its
    upload: the failing run's requests are held from its first file sent until the other run has
    checked and moved its log in, so that its later writes and its last look land after that move.
    The last look finds a log the run did not begin from and removes it (or the other run already
    found the server changed under it); the other release then converges."""
    remote = Path(openssh.fresh_dir("www"))
    failing_kind, other_kind = kinds
    if "sync" in kinds:
        base = installed(binary, tmp_path / "base")
        base.configure(openssh, write_version(tmp_path / "r0", "0", count=FEW_FILES), remote)
        base.run(YES_YES)
        assert (remote / LOG).exists()
    (remote / REFUSED).mkdir()
    settings, delay_ms = MODES[mode]
    key = openssh.known_hosts_line.split(" ", 1)[1]

    def behind_relay(name, release):
        """An installation whose run goes through a relay of its own, which can hold it."""
        relay = delay_relay(openssh.port, delay_ms)
        install = installed(binary, tmp_path / name)
        install.configure(openssh, release, remote, Port=relay.port, **settings)
        trust(install.home, "[127.0.0.1]:%d %s" % (relay.port, key))
        return install, relay

    failing, failing_relay = behind_relay(
        "failing", write_version(tmp_path / "ra", "A", {REFUSED: "refused"}, FEW_FILES))
    other, other_relay = behind_relay("other", write_version(tmp_path / "rb", "B", count=FEW_FILES))
    runs = {"failing": LiveRun(failing), "other": LiveRun(other)}
    # The failing run is held once a file of its own is on the server; the other, when it goes
    # first, once it has read the log.
    runs["failing"].when(r"^ \[file\] p/", failing_relay.hold_requests)
    if order == "other run first":
        runs["other"].when(re.escape(SYNCHRONIZE) + "|" + re.escape(UPLOAD_ALL_REQUIRED) + "$",
                           other_relay.hold_replies)

    def let_go(name, kind):
        """Answers the questions; a full upload is forced by a log the run cannot open."""
        seen = read_log(runs[name], remote, kind)
        if seen == "full":
            runs[name].send(b"y\n")
        return seen

    try:
        if order == "failing run first":
            assert let_go("failing", failing_kind) == failing_kind
            runs["failing"].files_done(1)
            # The failing run may have removed the old log with its archive tree.
            let_go("other", other_kind)
        else:
            assert let_go("other", other_kind) == other_kind
            assert let_go("failing", failing_kind) == failing_kind
            runs["failing"].files_done(1)
            other_relay.release()
        runs["other"].wait_for(lambda o: o.endswith(DONE))
        failing_relay.release()
        outs = {name: run.finish() for name, run in runs.items()}
    finally:
        end_left_runs(runs)

    assert "create remote file: " + REFUSED in outs["failing"], outs
    # One of the two saw the server change under it, and no log is left to claim a mix.
    assert CHANGED in outs["failing"] or CHANGED in outs["other"], outs
    assert not (remote / LOG).exists(), outs
    assert [p for p in tree(remote)[0] if p.startswith(LOG + ".")] == [], outs

    other.run(YES_YES)
    files, dirs = tree(remote)
    dirs.discard(REFUSED)
    assert (files, dirs) == tree(tmp_path / "rb")
