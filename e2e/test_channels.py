""""Channels" against real OpenSSH servers: the files travel over that many SFTP sessions of the
one connection, and the screens and trees are those of one session. A server that takes fewer
sessions (MaxSessions) is used with those it took, without a failure. sshd logs one "subsystem
request for sftp" per session, which tells how many the run opened."""

import random

import pytest

from fixtures.openssh import serve_hosts
from release import make_release, tree
from screens import DONE

YES_YES = b"y\ny\n\n"

HOSTS = {"default (10 sessions)": {}, "MaxSessions 2": {"MaxSessions": "2"},
         "MaxSessions 1": {"MaxSessions": "1"}}

_bytes = random.Random(33).randbytes
# Enough files for every session to carry some, a file of many blocks, three folder levels.
FILES = dict({f"d{i % 7}/sub{i % 3}/page{i}.html": f"<p>page {i}</p>" * (i + 1) for i in range(90)},
             **{"index.html": "<h1>home</h1>", "asset/big.bin": _bytes(700000),
                "asset/video.bin": _bytes(6 * 1024 * 1024),
                "asset/empty.txt": b""})
NEXT = dict(FILES, **{f"d{i % 7}/sub{i % 3}/page{i}.html": f"<p>new {i}</p>" for i in range(0, 90, 4)},
            **{"asset/big.bin": _bytes(500000), "asset/video.bin": _bytes(5 * 1024 * 1024 + 7),
               "news/today.html": "<p>news</p>"})


@pytest.fixture(scope="module")
def hosts(tmp_path_factory):
    yield from serve_hosts(tmp_path_factory, HOSTS, log_level="DEBUG1")


def sessions_of(server, since):
    """The SFTP sessions of the one connection logged after `since`."""
    return server.wait_connection_end(since).count("Starting session: subsystem 'sftp'")


def deploy(install, server, release, remote, **keys):
    install.configure(server, release, remote, RequestsInFlight=64, **keys)
    mark = server.log_mark()
    out, status, _ = install.run(YES_YES)
    assert status == 0 and out.endswith(DONE), out
    return out, sessions_of(server, mark)


# (host, "Channels", the sessions the run opens)
CASES = [("default (10 sessions)", 4, 4), ("default (10 sessions)", 16, 10),
         ("MaxSessions 2", 4, 2), ("MaxSessions 1", 4, 1)]


@pytest.mark.parametrize("host, channels, sessions", CASES,
                         ids=[f"{c[0]}, Channels {c[1]}" for c in CASES])
def test_the_files_travel_over_several_sessions_with_the_screens_of_one(
        install, hosts, tmp_path, host, channels, sessions):
    server = hosts(host)
    release = tmp_path / "site-1.0"
    make_release(release, FILES)
    # Each run beside the same run with one session, into a directory of its own.
    remote, alone = server.fresh_dir("www"), server.fresh_dir("www")
    one_session, _ = deploy(install, server, release, alone)
    several, opened = deploy(install, server, release, remote, Channels=channels)
    assert several == one_session.replace(alone, remote)
    assert opened == sessions
    assert tree(remote) == tree(release)

    # The next release over it, replacing live pages.
    make_release(release, NEXT)
    one_session, _ = deploy(install, server, release, alone)
    several, opened = deploy(install, server, release, remote, Channels=channels)
    assert several == one_session.replace(alone, remote)
    assert opened == sessions
    assert tree(remote) == tree(release) == tree(alone)


def test_a_link_too_short_for_the_window_to_count_gets_one_session(install, hosts, tmp_path):
    """On the loopback interface one session's window carries far more than the server takes, so
    the run opens one, whatever "Channels" says, unless told to keep the value set."""
    server = hosts("default (10 sessions)")
    release = tmp_path / "site"
    make_release(release, {"index.html": "<p>1</p>", "a/b.html": "<p>2</p>"})
    for keep, sessions in ((None, 1), ("1", 4)):
        remote = server.fresh_dir("www")
        install.configure(server, release, remote, RequestsInFlight=64, Channels=4)
        mark = server.log_mark()
        out, status, _ = install.run(YES_YES, env={"QUORVANELLE_KEEP_REQUESTS_IN_FLIGHT": keep})
        assert status == 0 and out.endswith(DONE), out
        assert sessions_of(server, mark) == sessions
        assert tree(remote) == tree(release)
