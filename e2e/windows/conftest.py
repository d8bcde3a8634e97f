"""The Windows build under wine: a copy of quorvanelle.exe in its own directory, run from another
working directory through the --runner command, with the wine prefix of the build.

The program finds known_hosts in the user's profile directory as the system records it, which
under wine is <prefix>/drive_c/users/<user>: that directory is the `home` of an install here.
"""

import os
import subprocess
from pathlib import Path

import pytest

from install import Install


def _wine_prefix(binary):
    """The prefix the runner uses for the build tree of `binary`: <build dir>/wine."""
    if os.environ.get("WINEPREFIX"):
        return Path(os.environ["WINEPREFIX"])
    for parent in Path(binary).resolve().parents:
        if (parent / "CMakeCache.txt").exists():
            return parent / "wine"
    raise RuntimeError("no build tree above %s and no WINEPREFIX" % binary)


def windows_path(path):
    """`path` as wine's Z: drive shows it, e.g. Z:\\tmp\\rel."""
    return "Z:" + str(path).replace("/", "\\")


class WineSetup:
    def __init__(self, runner, prefix):
        self.runner = str(Path(runner).resolve())
        self.prefix = prefix
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "HOME": os.environ.get("HOME", "/root"), "WINEPREFIX": str(prefix)}
        # Makes the prefix on first use; any program serves.
        subprocess.run([self.runner, "cmd", "/c", "exit"], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=300)
        users = [p for p in (prefix / "drive_c" / "users").iterdir()
                 if p.is_dir() and p.name not in ("Public", "Default")]
        assert len(users) == 1, users
        self.profile = users[0]


@pytest.fixture(scope="session")
def wine(pytestconfig, binary):
    return WineSetup(pytestconfig.getoption("--runner"), _wine_prefix(binary))


class WindowsInstall(Install):
    """As the suite's Install, for the Windows executable under wine; the home directory is the
    user's profile in the wine prefix."""

    def __init__(self, binary, wine, root):
        super().__init__(binary, root, exe_name="quorvanelle.exe", home=wine.profile)
        self.wine = wine

    def configure(self, server, release, remote_dir="", trust_server=True, **overrides):
        config = {"LocalReleasePath": windows_path(release), "Host": server.host,
                  "Port": server.port, "User": server.user, "Password": server.password,
                  "RemotetDirectoryName": str(remote_dir)}
        config.update(overrides)
        self.write_config(config)
        from fixtures.known_hosts import trust
        if trust_server:
            trust(self.home, server)
        else:
            trust(self.home)

    def run(self, stdin=b"", timeout=60, env=None):
        """Runs the program with `stdin` as its whole input and `env` added to wine's environment;
        returns (stdout text, exit status, stderr bytes)."""
        proc = subprocess.run([self.wine.runner, str(self.exe)], input=stdin, cwd=self.cwd,
                              env={**self.wine.env, **(env or {})}, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
        # Every run shows a screen: nothing at all means wine did not run the program, and the
        # status and wine's own words say why.
        assert proc.stdout, "no output; exit status %d, stderr: %r" % (proc.returncode,
                                                                      proc.stderr[-2000:])
        return proc.stdout.decode("utf-8", "replace"), proc.returncode, proc.stderr


@pytest.fixture
def install(binary, wine, tmp_path):
    return WindowsInstall(binary, wine, tmp_path)
