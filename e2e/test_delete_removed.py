"""DeleteRemoved against a real OpenSSH server: a synchronisation takes off the server what the
new release dropped, and nothing else: not a file that no log lists, not what a link points to,
nothing outside the remote directory. A removal the server refuses keeps the log back and is
retried; one refused for good, since its path leaves the remote directory or passes through a
link, is listed and the log is sent all the same."""

import json
import os
from pathlib import Path

import pytest

from release import LOG_PATH, make_release, tree
from screens import BANNER, CONNECTING, DONE, SYNCHRONIZE, error_list, summary, up_to_date
from trees import give_to, put

YES_YES = b"y\ny\n\n"

FIRST = {
    "index.html": "<h1>1</h1>",
    "old.html": "<p>old</p>",
    "olddir/sub/x.txt": "x",
    "olddir/y.txt": "y",
    "keepdir/a.txt": "a",
    "link.html": "<p>soon a link</p>",
    "css/site.css": "body{}",
}
NEXT = {"index.html": "<h1>2</h1>", "css/site.css": "body{}"}


def head(release, server, delete_removed=False):
    return (BANNER + summary(release.name, server.host, server.user,
                             delete_removed=delete_removed) + CONNECTING + SYNCHRONIZE)


def every_removal_screen(release, server, remote):
    """The synchronisation that removes everything the first release had and the next has not
    (keepdir stays: it holds a file of the user's own)."""
    return head(release, server, delete_removed=True) + (
        " [file] index.html\n"
        " [del ] old.html\n [del ] olddir/sub/x.txt\n [del ] olddir/y.txt\n"
        " [del ] keepdir/a.txt\n [del ] link.html\n"
        f" [del/] {remote}/olddir/sub\n [del/] {remote}/olddir\n"
        f" [file] {LOG_PATH}\n" + DONE)


def deploy_first(install, openssh, tmp_path, **settings):
    """The first release on the server, then the changes nobody's log records: a file of the
    user's own in a directory the next release drops, and link.html turned into a link to a file
    outside the remote directory. Returns (next release, remote dir, the link's target)."""
    first, nxt = tmp_path / "site-1", tmp_path / "site-2"
    make_release(first, FIRST)
    make_release(nxt, NEXT)
    remote = openssh.fresh_dir("www")
    install.configure(openssh, first, remote, **settings)
    out, status, _ = install.run(YES_YES)
    assert status == 0 and out.endswith(f" [file] {LOG_PATH}\n" + DONE), out
    put(remote, {"keepdir/mine.txt": "not in any log"}, openssh.user)
    target = tmp_path / "outside" / "secret.txt"
    put(target.parent, {target.name: "not ours"}, openssh.user)
    (Path(remote) / "link.html").unlink()
    os.symlink(target, Path(remote) / "link.html")
    install.configure(openssh, nxt, remote, **settings)
    return nxt, remote, target


@pytest.mark.parametrize("in_flight", [None, 64], ids=["one-at-a-time", "64-in-flight"])
def test_what_the_release_dropped_goes_and_nothing_else(install, openssh, tmp_path, in_flight):
    settings = {"DeleteRemoved": True}
    if in_flight:
        settings["RequestsInFlight"] = in_flight
    nxt, remote, target = deploy_first(install, openssh, tmp_path, **settings)
    out, status, _ = install.run(YES_YES)
    assert status == 0
    assert out == every_removal_screen(nxt, openssh, remote)
    files, dirs = tree(nxt)
    files["keepdir/mine.txt"] = b"not in any log"
    assert tree(remote) == (files, dirs | {"keepdir"})
    assert target.read_bytes() == b"not ours"


def test_without_the_setting_nothing_is_removed(install, openssh, tmp_path):
    nxt, remote, target = deploy_first(install, openssh, tmp_path)
    out, _, _ = install.run(YES_YES)
    assert out == head(nxt, openssh) + f" [file] index.html\n [file] {LOG_PATH}\n" + DONE
    assert (Path(remote) / "old.html").exists() and (Path(remote) / "olddir/sub/x.txt").exists()
    assert os.path.islink(Path(remote) / "link.html") and target.exists()


@pytest.mark.parametrize("in_flight", [None, 256], ids=["one-at-a-time", "256-in-flight"])
def test_removals_that_would_leave_the_remote_directory_are_refused_and_the_log_is_sent(
        install, openssh, tmp_path, in_flight):
    nxt = tmp_path / "site-2"
    make_release(nxt, NEXT)
    remote = openssh.fresh_dir("www")
    outside = Path(remote).parent / "outside.txt"
    outside.write_text("not ours")
    # A directory of the server's log that is a link on the server to a directory outside, one
    # the login may change.
    elsewhere = Path(remote).parent / "elsewhere"
    put(elsewhere, {"page.html": "not ours either", "sub/deep.html": "nor this"}, openssh.user)
    # What a tampered server log could list, beside a file the release really dropped.
    server_log = make_release(tmp_path / "on-server", dict(NEXT, **{"dropped.txt": "d"}),
                              dirs=["archive", "css", "shared", "shared/sub"],
                              extra_entries=[{"path": "shared/page.html", "md5f": "3" * 32},
                                             {"path": "../outside.txt", "md5f": "1" * 32},
                                             {"path": "/etc/hostname", "md5f": "2" * 32}])
    put(remote, dict({p: c for p, c in NEXT.items()}, **{
        "dropped.txt": "d", LOG_PATH: json.dumps(server_log, indent="\t")}), openssh.user)
    os.symlink(elsewhere, Path(remote) / "shared")
    before = tree(elsewhere)
    settings = {"DeleteRemoved": True}
    if in_flight:
        settings["RequestsInFlight"] = in_flight
    install.configure(openssh, nxt, remote, **settings)
    out, status, _ = install.run(YES_YES)
    # Refused for good, these are listed, but the log that no longer names them goes up: the
    # next run has nothing left to do.
    assert out == head(nxt, openssh, delete_removed=True) + (
        f" [del ] dropped.txt\n [file] {LOG_PATH}\n") + error_list([
            "remove remote file: shared/page.html\n   \"shared\" on the server is no directory "
            "(a symbolic link is not followed); nothing below it is removed",
            "remove remote file: ../outside.txt\n   path leaves the release directory",
            "remove remote file: /etc/hostname\n   path leaves the release directory",
            "remove remote directory: shared/sub\n   \"shared\" on the server is no directory "
            "(a symbolic link is not followed); nothing below it is removed"]) + DONE
    assert status == 0
    assert outside.read_text() == "not ours"
    assert Path("/etc/hostname").exists()
    assert tree(elsewhere) == before
    assert os.readlink(Path(remote) / "shared") == str(elsewhere)
    assert not (Path(remote) / "dropped.txt").exists()
    assert (Path(remote) / LOG_PATH).read_bytes() == (nxt / LOG_PATH).read_bytes()

    out, _, _ = install.run(YES_YES)
    assert out == (BANNER + summary(nxt.name, openssh.host, openssh.user, delete_removed=True) +
                   CONNECTING + up_to_date(nxt.name))


def test_a_refused_removal_keeps_the_log_back_and_is_retried(install, openssh, tmp_path):
    nxt, remote, _ = deploy_first(install, openssh, tmp_path, DeleteRemoved=True)
    olddir = Path(remote) / "olddir"
    os.chown(olddir, 0, 0)  # the user may no longer remove what it holds
    out, _, _ = install.run(YES_YES)
    assert " [del ] olddir/y.txt\n" not in out
    assert out.endswith(error_list([
        "remove remote file: olddir/y.txt\n   permission denied",
        f"upload file: {LOG_PATH}\n   not sent because 1 upload(s) failed; "
        "the next run retries them"]) + DONE), out
    assert (olddir / "y.txt").exists() and not (Path(remote) / "old.html").exists()

    # The server's log is still the first release's: everything it lists and the new one does not
    # is planned again, and what is gone already counts as removed.
    give_to(openssh.user, olddir)
    out, _, _ = install.run(YES_YES)
    assert out == every_removal_screen(nxt, openssh, remote)
    assert not olddir.exists()
