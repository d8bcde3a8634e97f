"""Two runs deploying two releases, or one release twice, to one OpenSSH server at once. One of
them goes through a relay that slows each of its requests, and the other is let go at a chosen
step of the slow one, so that its whole run (read, uploads, the log's move) falls into that step;
or the other goes first and the slow one follows. Whatever the order, the log left on the server
describes every file it lists, or there is no log, and one more clean run of either release
converges. Two runs of one release write one temporary log, each over the other."""

import hashlib
import json
import re
from pathlib import Path

import pytest

from fixtures.known_hosts import trust
from install import Install
from live_run import LiveRun
from release import make_release, tree

YES_YES = b"y\ny\n\n"
FILES = 30
RELAY_DELAY_MS = 10
LOG = "archive/logrelease.json"


def installed(binary, root):
    root.mkdir()
    return Install(binary, root)


def write_version(root, version):
    """A release whose files have the same paths and sizes in every version, so that the logs of
    two versions differ in their digests alone and have one length."""
    files = {"index.html": "<h1>%s</h1>" % version}
    files.update({"p/f%02d.txt" % i: "%s-%02d-%s" % (version, i, "x" * 200) for i in range(FILES)})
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
        """Answers the first question; a full upload is forced by a log it cannot open."""
        log = remote / LOG
        hidden = kind == "full" and log.exists()
        if hidden:
            log.chmod(0)
        run.send(b"y\n")
        seen = run.has_read()
        if hidden and log.exists():
            log.chmod(0o644)
        return seen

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
        for run in runs.values():
            if run.proc.poll() is None:
                run.proc.kill()
                run.proc.wait()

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
