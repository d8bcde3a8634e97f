"""Shared fixtures of the end-to-end suite: the built binary and a way to run a copy of it
(install.py)."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))  # makes the fixtures package importable

from install import Install  # noqa: E402

pytest_plugins = ["fixtures.openssh", "fixtures.scripted", "fixtures.probe",
                  "fixtures.sftp_servers", "fixtures.relay"]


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


@pytest.fixture
def install(binary, tmp_path):
    return Install(binary, tmp_path)
