"""Whole runs of the program against a real OpenSSH server: the connection and its stops, the
full upload, the up-to-date stop, synchronisation, failures and their retry."""

import hashlib
import json
import os
import pwd
import stat
from pathlib import Path

import pytest

from fixtures.known_hosts import trust
from release import make_release, tree
from trees import give_to, put
from screens import (BANNER, CONNECTING, DONE, GOODBYE, SYNCHRONIZE, UPLOAD_ALL,
                     UPLOAD_ALL_REQUIRED, connection_failed, error_line, error_list,
                     full_upload_screen, remote_dir_missing, stop, summary, up_to_date)

YES_YES = b"y\ny\n\n"


@pytest.fixture
def site(tmp_path):
    release = tmp_path / "site-1.0"
    entries = make_release(release, {
        "css/site.css": "body{}",
        "asset/img/logo.png": os.urandom(70000),
        "asset/empty.txt": b"",
        "about.html": "<p>about</p>",
    })
    return release, entries


def test_full_upload_then_up_to_date_then_synchronisation(install, openssh, site):
    release, entries = site
    remote = openssh.fresh_dir("www")
    put(remote, {"archive/old-log.json": "[]", "asset/a/b/c/deep.png": "x", "keep.txt": "k",
                 "index.html": "old index"}, openssh.user)
    install.configure(openssh, release, remote)

    out, status, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, openssh, remote, entries)
    assert status == 0
    files, _ = tree(remote)
    expected = {rel: content for rel, content in tree(release)[0].items()}
    expected["keep.txt"] = b"k"  # the release has no index.html: the old one and the
    assert files == expected       # maintenance page that replaced it are gone

    out, status, _ = install.run(YES_YES)
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   up_to_date(release.name))

    (release / "css" / "site.css").write_text("body{color:red}")
    make_release(release, {"css/site.css": "body{color:red}", "asset/img/logo.png":
                           (release / "asset/img/logo.png").read_bytes(), "asset/empty.txt": b"",
                           "about.html": "<p>about</p>"})
    mark = openssh.log_mark()
    out, _, _ = install.run(YES_YES)
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   SYNCHRONIZE + " [file] css/site.css\n [file] archive/logrelease.json\n" + DONE)
    assert (Path(remote) / "css/site.css").read_text() == "body{color:red}"
    assert tree(remote)[0]["archive/logrelease.json"] == \
        (release / "archive/logrelease.json").read_bytes()
    assert len(openssh.password_lines(mark)) == 1


def test_release_index_replaces_the_maintenance_page(install, openssh, tmp_path):
    release = tmp_path / "rel"
    entries = make_release(release, {"index.html": "<h1>release</h1>"})
    remote = openssh.fresh_dir("site")
    install.configure(openssh, release, remote)
    out, _, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, openssh, remote, entries)
    assert (Path(remote) / "index.html").read_text() == "<h1>release</h1>"


def test_linked_trees_are_removed_as_links_and_their_targets_kept(install, openssh, site):
    release, entries = site
    remote = Path(openssh.fresh_dir("www"))
    outside = Path(openssh.fresh_dir("elsewhere"))
    put(outside, {"shared/img/keep.png": "p", "shared/top.txt": "t", "logs/old.json": "[]"},
        openssh.user)
    before = tree(outside)
    owner = pwd.getpwnam(openssh.user)
    for name, target in (("asset", "shared"), ("archive", "logs")):
        os.symlink(outside / target, remote / name)
        os.lchown(remote / name, owner.pw_uid, owner.pw_gid)
    install.configure(openssh, release, remote)
    out, _, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, openssh, remote, entries)
    assert tree(outside) == before
    assert not (remote / "asset").is_symlink() and not (remote / "archive").is_symlink()
    assert tree(remote)[0] == tree(release)[0]


def test_log_without_archive_directory_cannot_be_uploaded(install, openssh, tmp_path):
    release = tmp_path / "rel"
    entries = make_release(release, {"a.txt": "a"}, dirs=[])
    remote = openssh.fresh_dir("site")
    install.configure(openssh, release, remote)
    out, _, _ = install.run(YES_YES)
    assert out == (BANNER + summary("rel", openssh.host, openssh.user) + CONNECTING +
                   UPLOAD_ALL_REQUIRED + UPLOAD_ALL + " [file] a.txt\n" +
                   error_list(["create remote file: archive/logrelease.json\n"
                               "   file does not exist"]) + DONE)
    assert entries == [{"path": "a.txt", "md5f": hashlib.md5(b"a").hexdigest()}]


def test_refused_file_keeps_the_log_back_and_the_next_run_retries_it(install, openssh, site):
    release, entries = site
    remote = openssh.fresh_dir("www")
    install.configure(openssh, release, remote)
    install.run(YES_YES)
    (release / "about.html").write_text("<p>new about</p>")
    make_release(release, {"about.html": "<p>new about</p>"}, dirs=[],
                 extra_entries=[e for e in entries if e["path"] != "about.html"])
    locked = Path(remote) / "about.html"
    os.chown(locked, 0, 0)
    os.chmod(locked, 0o444)
    old_log = (Path(remote) / "archive/logrelease.json").read_bytes()

    out, _, _ = install.run(YES_YES)
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   SYNCHRONIZE +
                   error_list(["create remote file: about.html\n   permission denied",
                               "upload file: archive/logrelease.json\n   not sent because 1 "
                               "upload(s) failed; the next run retries them"]) + DONE)
    assert (Path(remote) / "archive/logrelease.json").read_bytes() == old_log

    give_to(openssh.user, locked)
    os.chmod(locked, 0o644)
    out, _, _ = install.run(YES_YES)
    assert out.endswith(SYNCHRONIZE + " [file] about.html\n [file] archive/logrelease.json\n" +
                        DONE)
    assert locked.read_text() == "<p>new about</p>"


def test_directory_that_cannot_be_made_is_a_failure_until_it_can(install, openssh, tmp_path):
    release = tmp_path / "rel"
    entries = make_release(release, {"css/site.css": "body{}"}, dirs=["archive", "css", "locked"])
    remote = Path(openssh.fresh_dir("www"))
    put(remote, {"css/old.css": "o", "locked/keep.txt": "k"}, openssh.user)
    install.configure(openssh, release, remote)
    out, _, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, openssh, remote, entries)  # existing dirs: no failure

    make_release(release, {"css/site.css": "body{}"}, dirs=["archive", "css", "locked",
                                                            "locked/new"])
    (remote / "locked").chmod(0o555)
    out, _, _ = install.run(YES_YES)
    assert out.endswith(SYNCHRONIZE + f" [dir/] {remote}/locked/new\n" + error_list([
        "make directory: locked/new\n   permission denied",
        "upload file: archive/logrelease.json\n   not sent because 1 upload(s) failed; the next "
        "run retries them"]) + DONE)
    assert (remote / "archive/logrelease.json").read_bytes() != \
        (release / "archive/logrelease.json").read_bytes()

    (remote / "locked").chmod(0o755)
    out, _, _ = install.run(YES_YES)
    assert out.endswith(SYNCHRONIZE + f" [dir/] {remote}/locked/new\n"
                        " [file] archive/logrelease.json\n" + DONE)
    assert (remote / "locked/new").is_dir()


def test_quit_at_the_second_question_leaves_the_server_untouched(install, openssh, site):
    release, _ = site
    remote = openssh.fresh_dir("www")
    put(remote, {"asset/keep.png": "p", "index.html": "live"}, openssh.user)
    before = tree(remote)
    install.configure(openssh, release, remote)
    out, status, _ = install.run(b"y\nq\n")
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   UPLOAD_ALL_REQUIRED + GOODBYE)
    assert status == 0
    assert tree(remote) == before


@pytest.mark.parametrize("where", ["missing", "below a missing directory", "a file there"])
@pytest.mark.parametrize("in_flight", [None, 64], ids=["one-at-a-time", "64-in-flight"])
def test_missing_remote_directory_is_named_and_nothing_is_made(install, openssh, site, where,
                                                                in_flight):
    release, _ = site
    parent = Path(openssh.fresh_dir("home"))
    remote = parent / "www" / "site" if where == "below a missing directory" else parent / "www"
    if where == "a file there":
        put(parent, {"www": "a file"}, openssh.user)
    before = tree(parent)
    settings = {"RequestsInFlight": in_flight} if in_flight else {}
    install.configure(openssh, release, remote, **settings)
    out, status, _ = install.run(YES_YES)
    # Named before the question about a full upload, which could not make it anyway.
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   remote_dir_missing(
                       remote, "not a directory" if where == "a file there"
                       else "file does not exist"))
    assert status == 0
    assert tree(parent) == before


def test_wrong_password(install, openssh, site):
    release, _ = site
    install.configure(openssh, release, Password="not-the-password")
    out, status, _ = install.run(YES_YES)
    prefix = BANNER + summary(release.name, openssh.host, openssh.user)
    assert out.startswith(prefix)
    error = error_line(out)
    assert out == prefix + connection_failed(error)
    assert "password" in error.lower() or "denied" in error.lower()
    assert "not-the-password" not in out
    assert status == 0


@pytest.mark.parametrize("listed", ["nothing", "another key"])
def test_unknown_or_changed_host_key_stops_before_the_password(install, openssh, site, listed):
    release, _ = site
    install.configure(openssh, release, trust_server=False)
    if listed == "nothing":
        trust(install.home)
    else:
        trust(install.home, openssh.wrong_known_hosts_line)
    mark = openssh.log_mark()
    out, status, _ = install.run(YES_YES)
    prefix = BANNER + summary(release.name, openssh.host, openssh.user)
    error = error_line(out)
    assert out == prefix + connection_failed(error)
    assert "SHA256:" in error
    openssh.wait_connection_end(mark)
    assert openssh.password_lines(mark) == []
    assert (install.home / ".ssh/known_hosts").read_text().count("\n") == \
        (0 if listed == "nothing" else 1)


@pytest.mark.parametrize("host, port", [
    ("127.0.0.1", 1),          # nothing listens there
    ("::1", 22),               # a bare IPv6 address forms no valid address
    ("127.0.0.1", 70000),      # beyond the last port
    ("deploy@127.0.0.1", 22),  # a user inside the host text
    ("my host", 22),           # a blank inside the host text
])
def test_connection_failures(install, tmp_path, host, port):
    release = tmp_path / "rel"
    make_release(release, {"a.txt": "a"})
    install.write_config({"LocalReleasePath": str(release), "Host": host, "Port": port,
                          "User": "u", "Password": "p", "RemotetDirectoryName": ""})
    out, status, _ = install.run(YES_YES)
    prefix = BANNER + summary("rel", host, "u")
    error = error_line(out)
    assert out == prefix + connection_failed(error)
    assert error and not error.endswith(": ")
    if " " in host:
        assert error == ('setting up the SSH session: "my host" is not a valid host name or '
                         "address (blanks and most punctuation are not allowed)")
    assert status == 0
