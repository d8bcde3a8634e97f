"""Shared fixtures of the end-to-end suite: the built binary and a way to run a copy of it."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))  # makes the fixtures package importable

pytest_plugins = ["fixtures.openssh", "fixtures.scripted", "fixtures.probe",
                  "fixtures.sftp_servers"]


def pytest_addoption(parser):
    parser.addoption("--binary", required=True, help="path of the built quorvanelle executable")
    parser.addoption("--probe", default=None, help="path of the built qv-sftp-probe tool")
    parser.addoption("--log-tool", default=None, help="path of the built quorvanelle-log tool")
    parser.addoption("--runner", default=None,
                     help="a command that runs the binary, e.g. scripts/windows/wine-run.sh for "
                          "a Windows build; the scenarios in windows/ run only with it")


def pytest_ignore_collect(collection_path, config):
    """The Windows scenarios (windows/) need --runner; without it they are not collected at all,
    so that the suite of the native build stays as it is."""
    if collection_path == Path(__file__).resolve().parent / "windows" and \
            not config.getoption("--runner"):
        return True
    return None


@pytest.fixture(scope="session")
def binary(pytestconfig):
    return Path(pytestconfig.getoption("--binary")).resolve()


@pytest.fixture(scope="session")
def log_tool(pytestconfig):
    path = pytestconfig.getoption("--log-tool")
    if path is None:
        pytest.skip("no --log-tool given: the release-log tool was not built")
    return Path(path).resolve()


class Install:
    """A copy of the program in its own directory, run from another working directory."""

    def __init__(self, binary, root):
        self.dir = root / "app"
        self.dir.mkdir()
        self.exe = self.dir / "quorvanelle"
        shutil.copy2(binary, self.exe)
        self.cwd = root / "elsewhere"
        self.cwd.mkdir()
        self.home = root / "home"
        (self.home / ".ssh").mkdir(parents=True)
        self.config_path = self.dir / "sftpConfig.json"

    def write_config(self, config):
        text = config if isinstance(config, (str, bytes)) else json.dumps(config, indent="\t")
        data = text.encode() if isinstance(text, str) else text
        self.config_path.write_bytes(data)

    def configure(self, server, release, remote_dir="", trust_server=True, **overrides):
        """Points the configuration at `server` (host, port, user, password) and `release`, and
        lists the server's host key in the program's known_hosts unless told otherwise."""
        config = {"LocalReleasePath": str(release), "Host": server.host, "Port": server.port,
                  "User": server.user, "Password": server.password,
                  "RemotetDirectoryName": str(remote_dir)}
        config.update(overrides)
        self.write_config(config)
        if trust_server:
            from fixtures.known_hosts import trust
            trust(self.home, server)

    def run(self, stdin=b"", timeout=60, env=None):
        """Runs the program with `stdin` as its whole input; returns (stdout text, exit status)."""
        full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home)}
        if env:
            full_env.update(env)
        proc = subprocess.run([str(self.exe)], input=stdin, cwd=self.cwd, env=full_env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        # In the sanitized build a finding goes to standard error; the program itself writes
        # nothing there.
        assert b"Sanitizer" not in proc.stderr and b"runtime error" not in proc.stderr, \
            proc.stderr.decode("utf-8", "replace")
        return proc.stdout.decode("utf-8", "replace"), proc.returncode, proc.stderr


@pytest.fixture
def install(binary, tmp_path):
    return Install(binary, tmp_path)
