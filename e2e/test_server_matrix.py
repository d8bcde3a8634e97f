"""The main paths of a deployment on each SFTP server that web hosts run.

Every scenario here runs against every server of the matrix (fixtures/sftp_servers.py): a full
upload into an empty prefix and over an old release, the up-to-date stop, a synchronisation, a
file the server refuses and its retry, a wrong password and an unknown host key. After each run
the remote tree is compared by content with what the run must have left.

The scenarios that send run twice on every server: one request at a time, and with
"RequestsInFlight": 256, and with 1024 over "Channels": 4, what the README recommends for long
links, which must leave the same screens and the same trees.
"""

import hashlib
import os
import random
from pathlib import Path

import pytest

from fixtures.known_hosts import fingerprint, trust
from release import make_release, tree
from screens import (BANNER, CONNECTING, DONE, SYNCHRONIZE, connection_failed, error_line,
                     error_list, full_upload_screen, summary, up_to_date)
from trees import give_to, put

YES_YES = b"y\ny\n\n"

_bytes = random.Random(9).randbytes
RELEASE = {
    "index.html": "<h1>Release</h1>",
    "about us.html": "<p>about</p>",
    "café/menü du jour.html": "<p>menu</p>",
    "css/site.css": "body{}",
    "asset/empty.txt": b"",
    "asset/block.bin": _bytes(32768),
    "asset/img/logo.png": _bytes(70000),
    "docs/guide/part1/intro.html": "<p>intro</p>",
}
# The next release: one file changed, one new directory with one new file.
CHANGED, NEW_DIR, NEW_FILE = "css/site.css", "news", "news/2026.html"
NEXT_RELEASE = dict(RELEASE, **{CHANGED: "body{color:red}", NEW_FILE: "<p>news</p>"})
LOG = "archive/logrelease.json"

# The failure text for a file whose remote copy the user may not write, as each server reports
# it: most refuse the open (status 3); rclone opens the file and refuses it only when it is
# closed, with status 4 and a message naming the file's path on its disk ({local}).
REFUSED = {
    "openssh-sftp-server": "create remote file: {path}\n   permission denied",
    "openssh-internal-sftp": "create remote file: {path}\n   permission denied",
    "openssh-gesftpserver": "create remote file: {path}\n   permission denied",
    "proftpd-mod_sftp": "create remote file: {path}\n   permission denied",
    "dropbear": "create remote file: {path}\n   permission denied",
    "rclone": "upload file: {path}\n   sftp: \"open {local}: permission denied\" (SSH_FX_FAILURE)",
}


class Releases:
    """The release (with its log entries) and its successor, on disk."""

    def __init__(self, root):
        self.first = root / "site-1.0"
        self.first_entries = make_release(self.first, RELEASE)
        self.next = root / "site-1.1"
        make_release(self.next, NEXT_RELEASE)
        # A site whose start page is no index.html (index.php, say).
        self.no_index = root / "site-php"
        self.no_index_entries = make_release(
            self.no_index, {k: v for k, v in RELEASE.items() if k != "index.html"})


@pytest.fixture(scope="session")
def releases(tmp_path_factory):
    return Releases(tmp_path_factory.mktemp("matrix-releases"))


@pytest.fixture(params=[None, {"RequestsInFlight": 256},
                        {"RequestsInFlight": 1024, "Channels": 4}],
                ids=["one-at-a-time", "256-in-flight", "1024-in-flight-4-channels"])
def sending(request, install):
    """The run's optional keys (None: none of them), written by every configure()."""
    if request.param is not None:
        configure = install.configure
        install.configure = lambda *args, **kw: configure(*args, **dict(kw, **request.param))
    return request.param


def assert_tree(local, expected):
    """The files (by content) and directories under `local` are those of `expected`."""
    files, dirs = tree(local)
    assert files == expected[0]
    assert dirs == expected[1]


def prefix_screen(release, server):
    return BANNER + summary(release.name, server.host, server.user)


def deploy(install, server, release, remote):
    """A run of `release` that must end without failures (the set-up of a later scenario)."""
    install.configure(server, release, remote)
    out, status, _ = install.run(YES_YES)
    assert status == 0 and out.endswith(DONE) and "[error]" not in out, out


def stats(local):
    """{relative path: (inode, modification time in ns)} of the files under `local`."""
    return {p.relative_to(local).as_posix(): (p.stat().st_ino, p.stat().st_mtime_ns)
            for p in Path(local).rglob("*") if p.is_file()}


def lock(path):
    """Makes `path` a file of root's that the test user may not write."""
    os.chown(path, 0, 0)
    os.chmod(path, 0o444)


def test_full_upload_into_an_empty_prefix(install, matrix_server, releases, sending):
    local, remote = matrix_server.fresh_remote("www")
    install.configure(matrix_server, releases.first, remote)
    out, status, _ = install.run(YES_YES)
    assert out == full_upload_screen(releases.first, matrix_server, remote,
                                     releases.first_entries)
    assert status == 0
    assert_tree(local, tree(releases.first))


def test_full_upload_replaces_the_old_trees_and_keeps_the_rest(install, matrix_server,
                                                               releases, sending):
    local, remote = matrix_server.fresh_remote("www")
    old = {"archive/old-log.json": "[]", "asset/a/b/c/old.png": "x", "asset/old.css": "y",
           "index.html": "old index", "keep.txt": "kept", "img/keep.png": "kept too"}
    put(local, old, matrix_server.user)
    matrix_server.forget(local)
    install.configure(matrix_server, releases.first, remote)
    out, _, _ = install.run(YES_YES)
    assert out == full_upload_screen(releases.first, matrix_server, remote,
                                     releases.first_entries)
    files, dirs = tree(releases.first)
    files.update({"keep.txt": b"kept", "img/keep.png": b"kept too"})
    assert_tree(local, (files, dirs | {"img"}))


def test_full_upload_without_an_index_page_leaves_no_maintenance_page(install, matrix_server,
                                                                     releases, sending):
    local, remote = matrix_server.fresh_remote("www")
    put(local, {"index.html": "old index"}, matrix_server.user)
    matrix_server.forget(local)
    install.configure(matrix_server, releases.no_index, remote)
    out, _, _ = install.run(YES_YES)
    assert out == full_upload_screen(releases.no_index, matrix_server, remote,
                                     releases.no_index_entries)
    assert_tree(local, tree(releases.no_index))


def test_copy_of_the_log_left_by_a_cut_run_is_written_over_and_moved_in(install, matrix_server,
                                                                       releases, sending):
    local, remote = matrix_server.fresh_remote("www")
    deploy(install, matrix_server, releases.first, remote)
    log = (releases.next / LOG).read_bytes()
    # What a run of the next release cut inside its log's write leaves: the start of its copy.
    part = "%s.%s.part" % (LOG, hashlib.md5(log).hexdigest()[:16])
    put(local, {part: log[:len(log) // 2]}, matrix_server.user)
    matrix_server.forget(local)
    install.configure(matrix_server, releases.next, remote)
    out, _, _ = install.run(YES_YES)
    assert out.endswith(f" [file] {LOG}\n" + DONE), out
    assert_tree(local, tree(releases.next))


def test_same_release_again_is_up_to_date_and_changes_nothing(install, matrix_server, releases):
    local, remote = matrix_server.fresh_remote("www")
    deploy(install, matrix_server, releases.first, remote)
    before = (tree(local), stats(local))
    out, status, _ = install.run(YES_YES)
    assert out == (prefix_screen(releases.first, matrix_server) + CONNECTING +
                   up_to_date(releases.first.name))
    assert status == 0
    assert (tree(local), stats(local)) == before


def test_synchronisation_sends_only_what_changed_and_the_log(install, matrix_server, releases, sending):
    local, remote = matrix_server.fresh_remote("www")
    deploy(install, matrix_server, releases.first, remote)
    before = stats(local)
    install.configure(matrix_server, releases.next, remote)
    out, _, _ = install.run(YES_YES)
    assert out == (prefix_screen(releases.next, matrix_server) + CONNECTING + SYNCHRONIZE +
                   f" [dir/] {remote}/{NEW_DIR}\n [file] {CHANGED}\n [file] {NEW_FILE}\n"
                   f" [file] {LOG}\n" + DONE)
    assert_tree(local, tree(releases.next))
    after = stats(local)
    assert sorted(p for p in after if after[p] != before.get(p)) == sorted(
        [CHANGED, NEW_FILE, LOG])


def test_refused_file_is_listed_keeps_the_log_back_and_is_sent_once_allowed(
        install, matrix_server, releases, sending):
    local, remote = matrix_server.fresh_remote("www")
    deploy(install, matrix_server, releases.first, remote)
    refused = Path(local) / CHANGED
    lock(refused)
    install.configure(matrix_server, releases.next, remote)
    out, _, _ = install.run(YES_YES)
    assert out == (prefix_screen(releases.next, matrix_server) + CONNECTING + SYNCHRONIZE +
                   f" [dir/] {remote}/{NEW_DIR}\n [file] {NEW_FILE}\n" +
                   error_list([REFUSED[matrix_server.name].format(path=CHANGED, local=refused),
                               f"upload file: {LOG}\n   not sent because 1 upload(s) failed; "
                               "the next run retries them"]) + DONE)
    files, dirs = tree(releases.next)
    files.update({CHANGED: RELEASE[CHANGED].encode(), LOG: (releases.first / LOG).read_bytes()})
    assert_tree(local, (files, dirs))

    give_to(matrix_server.user, refused)
    os.chmod(refused, 0o644)
    out, _, _ = install.run(YES_YES)
    assert out == (prefix_screen(releases.next, matrix_server) + CONNECTING + SYNCHRONIZE +
                   f" [dir/] {remote}/{NEW_DIR}\n [file] {CHANGED}\n [file] {NEW_FILE}\n"
                   f" [file] {LOG}\n" + DONE)
    assert_tree(local, tree(releases.next))


@pytest.mark.parametrize("fault", ["wrong password", "unknown host key"])
def test_connection_refused_stops_cleanly_without_upload(install, matrix_server, releases,
                                                         fault):
    local, remote = matrix_server.fresh_remote("www")
    if fault == "wrong password":
        install.configure(matrix_server, releases.first, remote, Password="not-the-password")
    else:
        install.configure(matrix_server, releases.first, remote, trust_server=False)
        trust(install.home)
    out, status, _ = install.run(YES_YES)
    error = error_line(out)
    assert out == prefix_screen(releases.first, matrix_server) + connection_failed(error)
    assert status == 0
    if fault == "wrong password":
        assert error == 'authentication as "%s" failed: the server refused the password' % (
            matrix_server.user)
    else:
        assert fingerprint(matrix_server.known_hosts_line) in error, error
    assert_tree(local, ({}, set()))
