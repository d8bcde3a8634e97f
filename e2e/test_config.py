"""The start of a run: the configuration file beside the executable, its checks, the local
release log and the summary screen, up to the first question."""

import json
import os
import pwd
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

from fixtures.known_hosts import trust
from install import Install
from release import make_release, tree
from screens import BANNER, GOODBYE, error_line, full_upload_screen, stop, summary
from trees import put


TEMPLATE = ('{\n\t"LocalReleasePath": "",\n\t"Host": "",\n\t"Port": 22,\n\t"User": "",\n'
            '\t"Password": "",\n\t"RemotetDirectoryName": ""\n}')


def config_for(release, **overrides):
    config = {"LocalReleasePath": str(release), "Host": "127.0.0.1", "Port": 22,
              "User": "deploy", "Password": "s3cret", "RemotetDirectoryName": "www"}
    config.update(overrides)
    return config


def test_first_start_creates_the_template_then_stops_at_the_empty_release_path(install):
    out, status, _ = install.run()
    assert out == BANNER + stop("Welcome!\n SFTP configuration file 'sftpConfig.json' has been "
                                "created\n Set your connection data abd run the program again\n")
    assert status == 0
    assert install.config_path.read_text() == TEMPLATE
    assert stat.S_IMODE(install.config_path.stat().st_mode) == 0o600
    assert not (install.cwd / "sftpConfig.json").exists()

    out, status, _ = install.run()
    assert out == BANNER + stop("Error in 'sftpConfig.json' configuration file\n"
                                " Key \"LocalReleasePath\" is empty!\n")


def empty(key):
    return f"Error in 'sftpConfig.json' configuration file\n Key \"{key}\" is empty!\n"


REQUESTS_STOP = ("Error in 'sftpConfig.json' configuration file\n"
                 " Key \"RequestsInFlight\": is not a number from 1 to 1024!\n")
CHANNELS_STOP = ("Error in 'sftpConfig.json' configuration file\n"
                 " Key \"Channels\": is not a number from 1 to 16!\n")


@pytest.mark.parametrize("overrides, message", [
    ({"Host": ""}, empty("Host")),
    ({"Port": 0}, "Error in 'sftpConfig.json' configuration file\n Key \"Port\": is not a valid number!\n"),
    ({"User": ""}, empty("User")),
    ({"Password": ""}, empty("Password")),
    ({"Host": "", "Password": ""}, empty("Host")),
    ({"RequestsInFlight": 0}, REQUESTS_STOP),
    ({"RequestsInFlight": 1025}, REQUESTS_STOP),
    ({"Password": "", "RequestsInFlight": 0}, empty("Password")),
    ({"Channels": 0}, CHANNELS_STOP),
    ({"Channels": 17}, CHANNELS_STOP),
    ({"RequestsInFlight": 0, "Channels": 17}, REQUESTS_STOP),
    ({"Password": "", "Channels": 0}, empty("Password")),
])
def test_each_configuration_check_stops_with_its_message(install, tmp_path, overrides, message):
    make_release(tmp_path / "rel", {"index.html": "x"})
    install.write_config(config_for(tmp_path / "rel", **overrides))
    out, status, _ = install.run()
    assert out == BANNER + stop(message)
    assert status == 0


def test_missing_release_directory(install, tmp_path):
    missing = tmp_path / "gone"
    install.write_config(config_for(missing))
    out, _, _ = install.run()
    assert out == BANNER + stop(f"Error: {missing}\n Release directory not found!\n"
                                " 1. Does release path exist?\n"
                                " 2. Is \"LocalReleasePath\" correctly set in sftpConfig.json?\n")


def test_syntax_fault_names_line_and_column(install):
    install.write_config('{\n\t"Host": "h",\n\t"Port": 22\n\t"User": "u"\n}')
    out, _, _ = install.run()
    message = "Error in 'sftpConfig.json' syntax\n Check for quotes, commas or backslashes\n"
    error = error_line(out)
    assert out == BANNER + stop(message, error)
    assert error.startswith("syntax error at line 4, column ")
    assert "json.exception" not in error


def test_local_log_missing_and_invalid(install, tmp_path):
    release = tmp_path / "rel"
    (release / "archive").mkdir(parents=True)
    install.write_config(config_for(release))
    log = release / "archive" / "logrelease.json"
    out, _, _ = install.run()
    assert out == BANNER + stop(f"Error: local release log file not found!\n {log}\n")

    log.write_text('[{"path": 5}]')
    out, status, _ = install.run()
    message = "JSON Unmarshal(local) error: logrelease.json\n"
    error = error_line(out)
    assert out == BANNER + stop(message, error)
    assert "line 1" in error
    assert status == 0


def test_summary_without_and_with_size_and_quit_at_the_first_question(install, tmp_path):
    small = tmp_path / "site-1.0"
    make_release(small, {"index.html": "<p>hi</p>"})
    install.write_config(config_for(small, Host="example.org", User="deploy"))
    out, status, _ = install.run(stdin=b"q\n")
    assert out == BANNER + summary("site-1.0", "example.org", "deploy") + GOODBYE
    assert status == 0

    big = tmp_path / "site-2.0"
    make_release(big, {"img/big.bin": os.urandom(3 * 1024 * 1024 + 5)})
    install.write_config(config_for(big, Host="h", User="u"))
    out, _, _ = install.run(stdin=b"maybe\nQ\n")
    assert out == (BANNER + summary("site-2.0", "h", "u", " (3 MB)") +
                   " " * 21 + "Wrong input, try again!\n:" + GOODBYE)


def test_end_of_input_at_the_question_quits(install, tmp_path):
    make_release(tmp_path / "rel", {"a.txt": "a"})
    install.write_config(config_for(tmp_path / "rel"))
    out, status, _ = install.run(stdin=b"")
    assert out.endswith(":" + GOODBYE)
    assert status == 0


def test_password_is_never_shown(install, tmp_path):
    make_release(tmp_path / "rel", {"a.txt": "a"})
    install.write_config(config_for(tmp_path / "rel", Password="pw-Zq81-unique"))
    out, _, err = install.run(stdin=b"q\n")
    assert "pw-Zq81-unique" not in out and b"pw-Zq81-unique" not in err


# How a file that exists is kept from being read: the stand-in made at `path`, and the reason the
# stop gives ("%s" for the path).
UNREADABLE = [
    ("a directory", lambda path: path.mkdir(), "not a regular file"),
    ("a FIFO", lambda path: os.mkfifo(path), "not a regular file"),
    ("no read permission", lambda path: (path.write_text("{}"), path.chmod(0)),
     "open %s: permission denied"),
]


def run_as_nobody(install, stdin):
    """Runs the program as the user "nobody", for whom file permissions hold (root reads any
    file); returns its output."""
    nobody = pwd.getpwnam("nobody")

    def drop():
        os.setgroups([])
        os.setgid(nobody.pw_gid)
        os.setuid(nobody.pw_uid)

    proc = subprocess.run([str(install.exe)], input=stdin, cwd="/", stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, preexec_fn=drop,
                          env={"PATH": "/usr/bin:/bin", "HOME": str(install.home)})
    return proc.stdout.decode("utf-8", "replace")


@pytest.fixture
def open_root():
    """A directory that every user may enter and read (pytest's own belongs to root alone)."""
    root = Path(tempfile.mkdtemp(prefix="qv-e2e-"))
    root.chmod(0o755)
    yield root
    shutil.rmtree(root, ignore_errors=True)


@pytest.mark.parametrize("which", ["sftpConfig.json", "logrelease.json"])
@pytest.mark.parametrize("how, make, reason", UNREADABLE, ids=[u[0] for u in UNREADABLE])
def test_file_that_exists_but_cannot_be_read_says_why(binary, open_root, which, how, make, reason):
    if how == "no read permission" and os.geteuid() != 0:
        pytest.skip("the permission case runs the program as \"nobody\", which needs root")
    install = Install(binary, open_root)
    release = open_root / "rel"
    make_release(release, {"index.html": "x"})
    for path in [install.dir, release, release / "archive"]:
        path.chmod(0o755)
    if which == "sftpConfig.json":
        target = install.config_path
        message = "Error in 'sftpConfig.json' syntax\n Check for quotes, commas or backslashes\n"
    else:
        install.write_config(config_for(release))
        target = release / "archive" / "logrelease.json"
        target.unlink()
        message = "JSON Unmarshal(local) error: logrelease.json\n"
    make(target)
    error = "the file is empty; reading it failed: " + (reason % target if "%s" in reason
                                                       else reason)
    out = run_as_nobody(install, b"\n") if os.geteuid() == 0 else install.run(b"\n")[0]
    assert out == BANNER + stop(message, error), how


# The remote directory's key as people spell it: the files land where the documented key, or else
# the alias, says.
REMOTE_DIR_KEYS = [
    ("natural spelling", {"RemoteDirectoryName": "{alias}"}, "alias"),
    ("lower case", {"remotedirectoryname": "{alias}"}, "alias"),
    ("both keys, documented one first",
     {"RemotetDirectoryName": "{doc}", "RemoteDirectoryName": "{alias}"}, "doc"),
    ("both keys, alias first",
     {"RemoteDirectoryName": "{alias}", "RemotetDirectoryName": "{doc}"}, "doc"),
]


def home_entries(home):
    """The names in the login's home directory, other than the scratch trees of test sessions."""
    return {p.name for p in Path(home).iterdir() if not p.name.startswith("qv-e2e-")}


@pytest.mark.parametrize("case, keys, lands", REMOTE_DIR_KEYS, ids=[k[0] for k in REMOTE_DIR_KEYS])
def test_remote_directory_key_as_people_spell_it(install, openssh, tmp_path, case, keys, lands):
    release = tmp_path / "rel"
    entries = make_release(release, {"index.html": "<p>new</p>", "asset/a.css": "a{}"})
    dirs = {"doc": openssh.fresh_dir("doc"), "alias": openssh.fresh_dir("alias")}
    old = {"archive/old.json": "[]", "asset/keep.png": "k"}
    for d in dirs.values():
        put(d, old, openssh.user)
    home_before = home_entries(openssh.home)
    config = {"LocalReleasePath": str(release), "Host": openssh.host, "Port": openssh.port,
              "User": openssh.user, "Password": openssh.password}
    config.update({k: v.format(**dirs) for k, v in keys.items()})
    install.write_config(config)
    trust(install.home, openssh)

    out, _, _ = install.run(b"y\ny\n\n")
    assert out == full_upload_screen(release, openssh, dirs[lands], entries), case
    assert tree(dirs[lands])[0] == dict(tree(release)[0], **{"index.html": b"<p>new</p>"}), case
    other = "alias" if lands == "doc" else "doc"
    assert tree(dirs[other])[0] == {k: v.encode() for k, v in old.items()}, case
    assert home_entries(openssh.home) == home_before, case
