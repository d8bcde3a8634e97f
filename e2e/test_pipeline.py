"""Runs from a script against a real OpenSSH server, standard input closed: "BatchMode" and the
exit status of each end, the password from the environment, a pinned host key, the preview, and
the release checked against its log before anything is sent."""

import json
import os
from pathlib import Path

import pytest

from fixtures.known_hosts import fingerprint, generate_key_line
from release import make_release, tree
from trees import put
from screens import (BANNER, CONNECTING, DONE, SEP, full_upload_screen, stop, summary, up_to_date)

YES_YES = b"y\ny\n\n"
BATCH = {"BatchMode": True}
ALLOWED = {"BatchMode": True, "AllowFullUpload": True}
VARIABLE = "QV_TEST_DEPLOY_PASSWORD"

FILES = {"css/site.css": "body{}", "about.html": "<p>about</p>", "img/logo.png": b"\x89PNG" * 50}


@pytest.fixture
def site(tmp_path):
    release = tmp_path / "site-2.0"
    return release, make_release(release, FILES)


def config_error(message, error=None):
    return BANNER + stop("Error in 'sftpConfig.json' configuration file\n " + message, error)


def first_deploy(install, openssh, release, remote):
    """Deploys `release` once, attended, so that the server holds its log."""
    install.configure(openssh, release, remote)
    _, status, _ = install.run(YES_YES)
    assert status == 0


def prepare_refused_file(install, openssh, release, remote):
    put(remote, {"about.html/inside": "a directory where a file of the release goes"},
        openssh.user)


def prepare_up_to_date(install, openssh, release, remote):
    first_deploy(install, openssh, release, remote)


# Each end of an unattended run and its status: (name, keys, known_hosts trusted, set-up before
# the run, status, the end of the output or None, the server left as it was).
STATUS_CASES = [
    ("a configuration error", {**BATCH, "Port": 0}, True, None, 1,
     stop("Error in 'sftpConfig.json' configuration file\n Key \"Port\": is not a valid number!\n"),
     True),
    ("an unknown key", {**BATCH, "Chanels": 4}, True, None, 1,
     stop("Error in 'sftpConfig.json' configuration file\n Key \"Chanels\" is not known!\n"
          " Did you mean \"Channels\"?\n"), True),
    ("an unknown host key", BATCH, False, None, 1, None, True),
    ("a wrong password", {**BATCH, "Password": "wrong"}, True, None, 1, None, True),
    ("a first deployment not allowed", BATCH, True, None, 1,
     stop("logrelease.json file not found on remote host\n A full upload is required; batch mode "
          "does one only with \"AllowFullUpload\": true in 'sftpConfig.json'\n"), True),
    ("a first deployment allowed", ALLOWED, True, None, 0, None, False),
    ("a file the server refuses", ALLOWED, True, prepare_refused_file, 2,
     " " + "*" * 43 + "\n\n" + DONE, False),
    ("up to date", BATCH, True, prepare_up_to_date, 0, None, True),
    ("attended, a file the server refuses: status 0 as always", {}, True, prepare_refused_file,
     0, None, False),
]


@pytest.mark.parametrize("name, keys, trusted, prepare, status, end, untouched", STATUS_CASES,
                         ids=[c[0] for c in STATUS_CASES])
def test_each_end_of_an_unattended_run_has_its_status(install, openssh, site, name, keys, trusted,
                                                      prepare, status, end, untouched):
    release, entries = site
    remote = openssh.fresh_dir("www")
    if prepare:
        prepare(install, openssh, release, remote)
    before = tree(remote)
    install.configure(openssh, release, remote, trust_server=trusted, **keys)
    attended = "BatchMode" not in keys
    out, got, _ = install.run(YES_YES if attended else None, timeout=30)
    assert got == status, out
    if end is not None:
        assert out.endswith(end), out
    if name == "a first deployment allowed":
        # The screens of an operator who answered yes to both questions.
        assert out == full_upload_screen(release, openssh, remote, entries)
    if name == "up to date":
        assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                       up_to_date(release.name))
    if name in ("an unknown host key", "a wrong password"):
        assert "Failed to connect to server" in out
    if untouched:
        assert tree(remote) == before


@pytest.mark.parametrize("text, status", [
    ('{"BatchMode": true, "Host": "h",}', 1),
    ('{"Host": "h",}', 0),
], ids=["asks for batch mode", "attended"])
def test_a_configuration_that_is_no_json(install, text, status):
    """The key cannot be known; a text that still asks for batch mode ends with a status that a
    script sees, and never waits for input."""
    install.write_config(text)
    out, got, _ = install.run(None, timeout=30)
    assert got == status
    assert "Error in 'sftpConfig.json' syntax" in out


def test_password_from_the_environment(install, openssh, site):
    release, entries = site
    remote = openssh.fresh_dir("www")
    install.configure(openssh, release, remote, Password="", PasswordFromEnvironment=VARIABLE,
                      **ALLOWED)
    out, status, _ = install.run(None, env={VARIABLE: openssh.password})
    assert status == 0, out
    assert out == full_upload_screen(release, openssh, remote, entries)
    assert openssh.password not in out

    for env in ({VARIABLE: None}, {VARIABLE: ""}):
        out, status, _ = install.run(None, env=env)
        assert status == 1
        assert out == config_error(
            f"Key \"PasswordFromEnvironment\": the environment variable \"{VARIABLE}\" is not set "
            "or empty!\n")


def test_a_pinned_host_key_replaces_known_hosts(install, openssh, site):
    release, entries = site
    remote = openssh.fresh_dir("www")
    offered = fingerprint(openssh.known_hosts_line)
    # known_hosts is empty: the fingerprint alone lets the run in.
    install.configure(openssh, release, remote, trust_server=False, HostKeyFingerprint=offered,
                      **ALLOWED)
    out, status, _ = install.run(None)
    assert status == 0, out
    assert out == full_upload_screen(release, openssh, remote, entries)

    # Another key stops the run before any login, naming the key the server offered.
    other = fingerprint(generate_key_line())
    install.configure(openssh, release, remote, trust_server=False, HostKeyFingerprint=other,
                      **ALLOWED)
    mark = openssh.log_mark()
    out, status, _ = install.run(None)
    assert status == 1
    assert "Failed to connect to server" in out
    assert f"has the fingerprint {offered}, not {other}" in out
    assert openssh.password_lines(mark) == []

    install.configure(openssh, release, remote, HostKeyFingerprint="SHA256:tooshort", **ALLOWED)
    out, status, _ = install.run(None)
    assert status == 1
    assert out == config_error(
        "Key \"HostKeyFingerprint\": is not a SHA256 fingerprint as ssh-keygen -l prints it!\n",
        'expected "SHA256:" and 43 characters of base64, found "SHA256:tooshort"')


def preview_end(counts):
    return ("\n Preview: " + counts + "\n Nothing was changed on the server.\n" + SEP +
            " " * 25 + "Press Enter to exit\n\n")


@pytest.mark.parametrize("batch", [True, False], ids=["unattended", "attended"])
def test_a_preview_lists_every_change_and_leaves_the_server_as_it_was(install, openssh, site,
                                                                      batch):
    release, entries = site
    remote = openssh.fresh_dir("www")
    keys = {"Preview": True, "DeleteRemoved": True, **(BATCH if batch else {})}
    answers = None if batch else b"y\n\n"

    # With no log on the server: the whole release, behind the trees and the maintenance page.
    install.configure(openssh, release, remote, **keys)
    before = tree(remote)
    out, status, _ = install.run(answers)
    assert status == 0, out
    assert " * Preview of a full upload: nothing is changed on the server\n" in out
    for entry in entries:
        line = (f" [dir/] {remote}/{entry['path']}\n" if not entry["md5f"]
                else f" [send] {entry['path']}\n")
        assert line in out, out
    assert out.endswith(preview_end("3 directories to make, 3 files to send (218 B)")), out
    assert tree(remote) == before

    # A synchronisation: one file changed, one new, one dropped.
    first_deploy(install, openssh, release, remote)
    files = dict(FILES, **{"css/site.css": "body{color:red}", "news.html": "<p>news</p>"})
    del files["about.html"]
    make_release(release, files)
    (release / "about.html").unlink()
    install.configure(openssh, release, remote, **keys)
    before = tree(remote)
    out, status, _ = install.run(answers)
    assert status == 0, out
    assert out.endswith(
        SEP + "\n * Preview of a synchronisation: nothing is changed on the server\n" + SEP +
        " [repl] css/site.css\n [new ] news.html\n [del ] about.html\n" +
        preview_end("0 directories to make, 2 files to send (1 new, 1 replaced; 26 B), "
                    "1 file and 0 directories to remove")), out
    assert tree(remote) == before


def test_a_release_edited_after_its_log_stops_before_connecting(install, openssh, site):
    release, _ = site
    remote = openssh.fresh_dir("www")
    (release / "css/site.css").write_text("body{color:blue}")
    (release / "extra.html").write_text("<p>not in the log</p>")
    install.configure(openssh, release, remote, CheckReleaseLog=True, **ALLOWED)
    mark = openssh.log_mark()
    out, status, _ = install.run(None)
    assert status == 1
    assert out == BANNER + stop(
        "Error: the release log does not describe the release\n"
        "   changed: css/site.css\n"
        "   not in the log: extra.html\n"
        f" Make the log again, then deploy: quorvanelle-log \"{release}\"\n")
    assert openssh.password_lines(mark) == []

    # Once the log is made again, the run goes on.
    make_release(release, dict(FILES, **{"css/site.css": "body{color:blue}",
                                         "extra.html": "<p>not in the log</p>"}))
    out, status, _ = install.run(None)
    assert status == 0, out
    assert CONNECTING in out
