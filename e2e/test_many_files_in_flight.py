"""Many files with 256 requests in flight against real servers that hold few files open: OpenSSH's
sftp-server under a limit of 64 descriptors (it announces the limit through limits@openssh.com),
Green End's gesftpserver (it announces nothing, holds 128 handles in all and aborts past that),
and gesftpserver under 64 descriptors, which announces nothing and refuses the OPENs past them
with a general failure. A full upload and a synchronisation of hundreds of files end without a
failure and leave the release on the server, with no staging directory.

And a synchronisation killed midway: every live file on the server holds its old content or
its new one, never a cut-off copy, and one clean run later the server holds the release."""

import os
import random
import secrets
import shutil
import stat
import time
from pathlib import Path

import pytest

from fixtures.openssh import OpenSshServer, prepare_test_user, skip_reason
from live_run import LiveRun
from release import LOG_PATH, make_release, tree
from screens import BANNER, CONNECTING, DONE, SYNCHRONIZE, full_upload_screen, summary, up_to_date
from trees import give_to

YES_YES = b"y\ny\n\n"
IN_FLIGHT = 256
STAGING = "archive/.quorvanelle-replacing"
SFTP_SERVER = "/usr/lib/openssh/sftp-server"  # Debian's openssh-sftp-server
GESFTPSERVER = "/usr/libexec/gesftpserver"
DESCRIPTORS = 64

# The subsystem command of each server, run by the test user's shell; "{name}" is a name of the
# server's own given to its processes (exec -a), so that a test can wait for them to end. sshd's
# configuration reader drops quotes, so the command is given bare, not as sh -c '...'.
SUBSYSTEMS = {
    "openssh-sftp-server": (SFTP_SERVER, "exec -a {name} %s" % SFTP_SERVER),
    "openssh-64-descriptors": (SFTP_SERVER,
                               "ulimit -n %d; exec -a {name} %s" % (DESCRIPTORS, SFTP_SERVER)),
    "gesftpserver": (GESFTPSERVER, "exec -a {name} %s" % GESFTPSERVER),
    "gesftpserver-64-descriptors": (GESFTPSERVER, "ulimit -n %d; exec -a {name} %s" % (
        DESCRIPTORS, GESFTPSERVER)),
}


@pytest.fixture(scope="module")
def servers(tmp_path_factory):
    """get(name): a running sshd whose sftp subsystem is SUBSYSTEMS[name], started on first use;
    its attribute `process_name` is the name its sftp server processes run under."""
    reason = skip_reason()
    if reason:
        pytest.skip(reason)
    started = {}

    def get(name):
        program, command = SUBSYSTEMS[name]
        if not os.access(program, os.X_OK):
            pytest.skip("%s missing (scripts/setup.sh installs it)" % program)
        if name not in started:
            process_name = "qv-%s-%s" % (name, secrets.token_hex(4))
            server = OpenSshServer(tmp_path_factory.mktemp("sshd"), *prepare_test_user(),
                                   subsystem=command.format(name=process_name))
            server.process_name = process_name
            server.start()
            started[name] = server
        return started[name]

    yield get
    for server in started.values():
        server.stop()


def sftp_processes(server):
    """The pids of the sftp server processes of `server` running now."""
    marker = server.process_name.encode()
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if Path("/proc", pid, "cmdline").read_bytes().startswith(marker):
                pids.append(pid)
        except OSError:
            pass  # ended meanwhile
    return pids


def wait_sessions_over(server, timeout=30):
    """Waits until no sftp server process of `server` runs: what a killed run sent has then been
    done, or dropped, by the server."""
    deadline = time.monotonic() + timeout
    while sftp_processes(server):
        assert time.monotonic() < deadline, "%s still runs" % server.process_name
        time.sleep(0.02)


def head(release, server):
    """The screen up to the reading of the server's log; the summary gives the release's size in
    whole MiB from 1 MiB up."""
    mib = sum(len(data) for data in tree(release)[0].values()) // 2**20
    size = " (%d MB)" % mib if mib else ""
    return BANNER + summary(release.name, server.host, server.user, size) + CONNECTING


def sync_screen(release, server, sent):
    return (head(release, server) + SYNCHRONIZE + "".join(" [file] %s\n" % p for p in sent) +
            " [file] %s\n" % LOG_PATH + DONE)


def site(version, changed=lambda i: True):
    """{path: content} of a site of 500 small pages in 30 folders (10, each with 2 below it),
    where page i carries `version` when changed(i), else "1"."""
    return {"d%d/s%d/page%03d.html" % (i % 10, i // 10 % 2, i):
            "<p>page %d of version %s</p>" % (i, version if changed(i) else "1")
            for i in range(500)}


@pytest.mark.parametrize("channels", [1, 4], ids=["one-session", "4-channels"])
@pytest.mark.parametrize("name", ["openssh-64-descriptors", "gesftpserver",
                                  "gesftpserver-64-descriptors"])
def test_hundreds_of_files_stay_within_the_servers_open_files(install, servers, tmp_path, name,
                                                              channels, request):
    server = servers(name)
    first, nxt = tmp_path / "site-1", tmp_path / "site-2"
    entries = make_release(first, site("1"))
    next_entries = make_release(nxt, site("2", changed=lambda i: i % 5 < 3))
    sent = [e["path"] for e, old in zip(next_entries, entries) if e["md5f"] != old["md5f"]]
    assert len(entries) == 1 + 30 + 500 and len(sent) == 300
    remote = server.fresh_dir("www")
    keys = {"RequestsInFlight": IN_FLIGHT, **({"Channels": channels} if channels > 1 else {})}
    install.configure(server, first, remote, **keys)
    if name.endswith("-64-descriptors"):
        # The limit holds: the server refuses to open files past its descriptors.
        held = server.fresh_dir("held")
        result = request.getfixturevalue("probe").run(
            server, install.home,
            *[a for i in range(DESCRIPTORS) for a in ("hold-create", "%s/%d" % (held, i))])
        assert any("hold-create error" in line for line in result.lines), result

    out, status, _ = install.run(YES_YES)
    assert out == full_upload_screen(first, server, remote, entries)
    assert status == 0
    assert tree(remote) == tree(first)

    # A replaced page keeps the permissions it had on the server.
    private = sent[::30]
    for path in private:
        os.chmod(Path(remote) / path, 0o640)
    install.configure(server, nxt, remote, **keys)
    out, status, _ = install.run(YES_YES)
    assert out == sync_screen(nxt, server, sent)
    assert tree(remote) == tree(nxt)
    assert not (Path(remote) / STAGING).exists()
    assert {p: oct(stat.S_IMODE((Path(remote) / p).stat().st_mode)) for p in private} == {
        p: "0o640" for p in private}


# The release of the cut synchronisations: pages of 100 KB, four writes of 32 KiB each, among
# small ones; every one of them changes.
_bytes = random.Random(5).randbytes
CUT_FILES = 300


def cut_release(version):
    return {"p/d%d/f%03d.%s" % (i % 10, i, "bin" if i % 3 == 0 else "html"):
            (_bytes(100_000) if i % 3 == 0 else b"<p>%d of version %s</p>" % (i, version) * 3)
            for i in range(CUT_FILES)}


@pytest.mark.parametrize("files_shown", [1, 40, 120, 250])
def test_killed_synchronisation_leaves_old_or_new_pages_and_the_next_run_converges(
        install, servers, tmp_path, files_shown):
    server = servers("openssh-sftp-server")
    old_files, new_files = cut_release(b"1"), cut_release(b"2")
    old, nxt = tmp_path / "site-1", tmp_path / "site-2"
    make_release(old, old_files)
    make_release(nxt, new_files)
    assert all(old_files[p] != new_files[p] for p in old_files)
    remote = Path(server.fresh_dir("www"))
    shutil.copytree(old, remote, dirs_exist_ok=True)  # the old release, deployed
    give_to(server.user, remote)
    logs = ((old / LOG_PATH).read_bytes(), (nxt / LOG_PATH).read_bytes())
    install.configure(server, nxt, remote, RequestsInFlight=IN_FLIGHT)

    run = LiveRun(install)
    try:
        run.send(b"y\n")
        assert run.has_read() == "sync"
        run.files_done(files_shown)
        assert sftp_processes(server), "the run's session is not seen"
    finally:
        run.proc.kill()
        run.proc.wait()
    wait_sessions_over(server)

    files, _ = tree(remote)
    for path in old_files:
        assert files.get(path) in (old_files[path], new_files[path]), (path, run.out)
    assert files.get(LOG_PATH) in logs
    # Besides the release, only what the next run removes or writes over: staged copies and a
    # copy of the log.
    others = set(files) - set(old_files) - {LOG_PATH}
    assert all(p.startswith(STAGING + "/") or p.startswith(LOG_PATH + ".") for p in others), others

    out, status, _ = install.run(YES_YES)
    assert status == 0 and out.endswith(" [file] %s\n" % LOG_PATH + DONE), out
    assert tree(remote) == tree(nxt)
    out, _, _ = install.run(YES_YES)
    assert out == head(nxt, server) + up_to_date(nxt.name)
