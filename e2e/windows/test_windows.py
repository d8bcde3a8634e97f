"""What a Windows user meets, with quorvanelle.exe under wine against the suite's local OpenSSH
server: a release of binary files, CRLF texts and names outside ASCII arrives byte for byte; the
up-to-date stop; a synchronisation; files that cannot be sent; an unknown host key; a known_hosts
file that Windows PowerShell wrote in UTF-16; a closed port that fails at once; the configuration
template beside the executable; "Compression": true, agreed as zlib in the server's log; a run
from a script in batch mode."""

import hashlib
import json
import os
import socket
from pathlib import Path

import pytest

from conftest import windows_path
from fixtures.known_hosts import fingerprint
from release import make_release
from screens import (BANNER, CONNECTING, DONE, SYNCHRONIZE, connection_failed, error_line,
                     error_list, stop, summary, up_to_date)
from test_compression import COMPRESSION_OFFER, check_compression, hosts  # noqa: F401 (hosts)
from test_deploy_openssh import YES_YES, full_upload_screen, tree

# Bytes that text-mode reading would change: ^Z ends a text file, CR LF becomes LF.
BINARY = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 40 + b"\x1a\r\n\r\x00" + os.urandom(70000)

FILES = {
    "asset/img/logo.png": BINARY,
    "asset/empty.txt": b"",
    "css/site.css": b"body {\r\n  margin: 0;\r\n}\r\n\x1a",
    "caf\u00e9/gr\u00f6\u00dfe.txt": "\u00fc\u00df\r\n".encode(),
    "\u65e5\u672c/\u30d5\u30a1\u30a4\u30eb.html": "<p>\u65e5\u672c</p>\r\n".encode(),
}


@pytest.mark.parametrize("in_flight", [None, {"RequestsInFlight": 64},
                                       {"RequestsInFlight": 64, "Channels": 4}],
                         ids=["one-at-a-time", "64-in-flight", "64-in-flight-4-channels"])
def test_release_arrives_byte_for_byte_then_up_to_date_then_synchronisation(install, openssh,
                                                                             tmp_path, in_flight):
    release = tmp_path / "site-1.0"
    entries = make_release(release, FILES)
    remote = openssh.fresh_dir("www")
    install.configure(openssh, release, remote, **(in_flight or {}))

    out, status, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, openssh, remote, entries)
    assert status == 0
    # The release has no index.html of its own: the maintenance page went once it was up.
    assert tree(remote)[0] == tree(release)[0]

    out, status, _ = install.run(YES_YES)
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   up_to_date(release.name))
    assert status == 0

    changed = dict(FILES)
    changed["caf\u00e9/gr\u00f6\u00dfe.txt"] = b"\x1a\r\nneu\r\n"
    make_release(release, changed)
    out, _, _ = install.run(YES_YES)
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   SYNCHRONIZE + " [file] caf\u00e9/gr\u00f6\u00dfe.txt\n"
                   " [file] archive/logrelease.json\n" + DONE)
    assert tree(remote)[0]["caf\u00e9/gr\u00f6\u00dfe.txt"] == b"\x1a\r\nneu\r\n"
    assert tree(remote)[0]["archive/logrelease.json"] == \
        (release / "archive/logrelease.json").read_bytes()


def test_files_that_cannot_be_sent_are_listed_and_the_log_kept_back(install, openssh, tmp_path):
    release = tmp_path / "rel"
    (release / "adir").mkdir(parents=True)
    make_release(release, {"ok.txt": "ok"}, extra_entries=[
        {"path": "adir", "md5f": "d41d8cd98f00b204e9800998ecf8427e"},
        {"path": "missing.css", "md5f": "d41d8cd98f00b204e9800998ecf8427e"}])
    remote = openssh.fresh_dir("www")
    install.configure(openssh, release, remote)
    out, _, _ = install.run(YES_YES)
    missing = windows_path(release / "missing.css")
    assert out.endswith(
        " [file] ok.txt\n" +
        error_list(["open local file: adir\n   not a regular file",
                    "open local file: missing.css\n   open " + missing +
                    ": the system cannot find the file specified",
                    "upload file: archive/logrelease.json\n   not sent because 2 upload(s) "
                    "failed; the next run retries them"]) + DONE)
    assert set(tree(remote)[0]) == {"ok.txt", "index.html"}


def test_unknown_host_key_stops_before_the_password(install, openssh, tmp_path):
    release = tmp_path / "rel"
    make_release(release, {"a.txt": "a"})
    install.configure(openssh, release, trust_server=False)
    mark = openssh.log_mark()
    out, status, _ = install.run(YES_YES)
    error = error_line(out)
    assert out == BANNER + summary("rel", openssh.host, openssh.user) + connection_failed(error)
    # The file named is the one in the profile directory, in the system's own form.
    assert "C:\\users\\%s\\.ssh\\known_hosts" % install.home.name in error
    assert "SHA256:" in error
    openssh.wait_connection_end(mark)
    assert openssh.password_lines(mark) == []
    assert status == 0


# known_hosts as `ssh-keyscan ... >> known_hosts` leaves it in Windows PowerShell 5.1: UTF-16 LE
# with its byte-order mark when the file was new, without one after the ASCII lines already there
# (here the server listed with another key, which alone would stop the run).
KNOWN_HOSTS_BY_POWERSHELL = [
    ("UTF-16 LE with its mark",
     lambda server: b"\xff\xfe" + (server.known_hosts_line + "\r\n").encode("utf-16-le")),
    ("ASCII, then UTF-16 LE appended",
     lambda server: ((server.wrong_known_hosts_line + "\n").encode() +
                     (server.known_hosts_line + "\r\n").encode("utf-16-le"))),
]


@pytest.mark.parametrize("case, encode", KNOWN_HOSTS_BY_POWERSHELL,
                         ids=[c[0] for c in KNOWN_HOSTS_BY_POWERSHELL])
def test_known_hosts_written_by_powershell_in_utf16_lets_the_release_deploy(install, openssh,
                                                                            tmp_path, case,
                                                                            encode):
    release = tmp_path / "rel"
    entries = make_release(release, {"index.html": "<p>hi</p>"})
    remote = openssh.fresh_dir("www")
    install.configure(openssh, release, remote, trust_server=False)
    path = install.home / ".ssh" / "known_hosts"
    path.write_bytes(encode(openssh))
    out, status, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, openssh, remote, entries), case
    assert status == 0
    assert tree(remote)[0] == tree(release)[0]


def test_compression_true_is_agreed_as_zlib_both_ways(install, hosts, tmp_path):  # noqa: F811
    # The Windows build's libssh has zlib too: the offer is zlib@openssh.com, zlib, none in each
    # direction, the server (compression on, its default) agrees to zlib@openssh.com both ways,
    # and the release arrives whole.
    check_compression(install, hosts("compression on (the default)"), tmp_path, True,
                      COMPRESSION_OFFER, "zlib@openssh.com")


def test_closed_port_fails_at_once_with_the_reason(install, tmp_path):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]  # free again once closed: nothing listens there
    release = tmp_path / "rel"
    make_release(release, {"a.txt": "a"})
    install.write_config({"LocalReleasePath": windows_path(release), "Host": "127.0.0.1",
                          "Port": port, "User": "u", "Password": "p",
                          "RemotetDirectoryName": ""})
    # Without a fix in the SSH library's wait for the connect, this run would never end.
    out, status, _ = install.run(YES_YES, timeout=30)
    error = error_line(out)
    assert out == BANNER + summary("rel", "127.0.0.1", "u") + connection_failed(error)
    assert error == "connecting to 127.0.0.1:%d: Connection refused" % port
    assert status == 0


def test_template_is_created_beside_the_executable(install):
    out, status, _ = install.run(b"\n")
    assert out == BANNER + stop("Welcome!\n SFTP configuration file 'sftpConfig.json' has been "
                                "created\n Set your connection data abd run the program again\n")
    assert status == 0
    assert install.config_path.read_bytes() == (
        b'{\n\t"LocalReleasePath": "",\n\t"Host": "",\n\t"Port": 22,\n\t"User": "",\n'
        b'\t"Password": "",\n\t"RemotetDirectoryName": ""\n}')
    assert not (install.cwd / "sftpConfig.json").exists()


def test_an_unattended_run_from_a_script(install, openssh, tmp_path):
    """BatchMode under Windows, as a build job runs it: nothing on standard input, the password
    from the environment and the host key pinned with no known_hosts entry; the exit status tells
    a deployment (0), a stop before any change (1) and files that failed (2)."""
    release = tmp_path / "rel"
    entries = make_release(release, {"a.txt": "a", "b.txt": "b"})
    remote = openssh.fresh_dir("www")
    install.configure(openssh, release, remote, trust_server=False, Password="",
                      PasswordFromEnvironment="QV_DEPLOY_PASSWORD",
                      HostKeyFingerprint=fingerprint(openssh.known_hosts_line), BatchMode=True,
                      AllowFullUpload=True)
    out, status, _ = install.run(b"", env={"QV_DEPLOY_PASSWORD": openssh.password})
    assert status == 0, out
    assert out == full_upload_screen(release, openssh, remote, entries)

    out, status, _ = install.run(b"")
    assert status == 1, out
    assert 'the environment variable "QV_DEPLOY_PASSWORD" is not set or empty!' in out

    make_release(release, {"a.txt": "a2", "b.txt": "b2"})
    (Path(remote) / "b.txt").unlink()
    (Path(remote) / "b.txt").mkdir()
    out, status, _ = install.run(b"", env={"QV_DEPLOY_PASSWORD": openssh.password})
    assert status == 2, out
    assert "create remote file: b.txt" in out
