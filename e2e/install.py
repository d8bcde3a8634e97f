"""A copy of the program installed for one end-to-end test, and running it."""

import json
import os
import shutil
import subprocess


class Install:
    """A copy of the program in its own directory, run from another working directory."""

    def __init__(self, binary, root, exe_name="quorvanelle", home=None):
        """Copies `binary` to <root>/app/`exe_name`; the user's home is `home`, or by default a
        new <root>/home with an empty .ssh directory."""
        self.dir = root / "app"
        self.dir.mkdir()
        self.exe = self.dir / exe_name
        shutil.copy2(binary, self.exe)
        self.cwd = root / "elsewhere"
        self.cwd.mkdir()
        if home is None:
            home = root / "home"
            (home / ".ssh").mkdir(parents=True)
        self.home = home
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
        """Runs the program with `stdin` as its whole input, or with standard input closed when
        it is None; returns (stdout text, exit status, stderr bytes)."""
        # "RequestsInFlight" as set: on the loopback interface the program would keep 16, and the
        # tests of servers' limits need the value they set (test_waits.py runs without it).
        full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
                    "QUORVANELLE_KEEP_REQUESTS_IN_FLIGHT": "1"}
        if env:
            full_env.update(env)  # None takes a variable away
        full_env = {k: v for k, v in full_env.items() if v is not None}
        feed = {"input": stdin} if stdin is not None else {
            "stdin": subprocess.DEVNULL, "preexec_fn": lambda: os.close(0)}
        proc = subprocess.run([str(self.exe)], cwd=self.cwd, env=full_env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, **feed)
        # In the sanitized build a finding goes to standard error; the program itself writes
        # nothing there.
        assert b"Sanitizer" not in proc.stderr and b"runtime error" not in proc.stderr, \
            proc.stderr.decode("utf-8", "replace")
        return proc.stdout.decode("utf-8", "replace"), proc.returncode, proc.stderr
