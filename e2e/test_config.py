"""The start of a run: the configuration file beside the executable, its checks, the local
release log and the summary screen, up to the first question."""

import json
import os
import stat

import pytest

from release import make_release
from screens import BANNER, GOODBYE, error_line, stop, summary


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


@pytest.mark.parametrize("overrides, message", [
    ({"Host": ""}, empty("Host")),
    ({"Port": 0}, "Error in 'sftpConfig.json' configuration file\n Key \"Port\": is not a valid number!\n"),
    ({"User": ""}, empty("User")),
    ({"Password": ""}, empty("Password")),
    ({"Host": "", "Password": ""}, empty("Host")),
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
