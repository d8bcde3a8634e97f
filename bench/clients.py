"""The clients the comparison runs against one SSH server: quorvanelle, as a user installs it,
and OpenSSH's sftp, scp and ssh, and rsync, each given the password by sshpass."""

import json
import shutil
import subprocess
import time

from e2e.fixtures.known_hosts import trust

from .measure import Measure, run_measured

CLIENT_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"


class Link:
    """Where the server is and how a client reaches it: `server` gives host, port, user,
    password and known_hosts_line; the clients run with `client_home` as their home, whose
    known_hosts trusts the server, inside the network namespace `netns` when one is given."""

    def __init__(self, server, client_home, netns=None):
        self.host = server.host
        self.port = server.port
        self.user = server.user
        self.password = server.password
        self.home = client_home
        self.known_hosts = trust(client_home, server)
        self.netns = netns

    def prefix(self):
        return ["ip", "netns", "exec", self.netns] if self.netns else []

    def env(self):
        return {"PATH": CLIENT_PATH, "HOME": str(self.home), "SSHPASS": self.password,
                "LANG": "C.UTF-8"}

    def ssh_opts(self):
        return ["-o", "UserKnownHostsFile=" + str(self.known_hosts)]

    def target(self):
        return "%s@%s" % (self.user, self.host)

    def sftp(self, batch_text, extra=(), label="sftp", wrapper=(), with_output=False):
        """Runs the sftp batch `batch_text`; `wrapper` (a profiler's command line) goes in front
        of the whole client, sshpass included. Returns the Measure, or (Measure, output) when
        `with_output`."""
        batch = self.home / "batch.txt"
        batch.write_text(batch_text)
        # sftp -b turns BatchMode on, which forbids password prompts; the earlier option wins.
        argv = self.prefix() + list(wrapper) + [
            "sshpass", "-e", "sftp", "-o", "BatchMode=no"] + self.ssh_opts() + [
            "-P", str(self.port)] + list(extra) + ["-b", str(batch), self.target()]
        measure, output = run_measured(argv, self.env(), label=label)
        return (measure, output) if with_output else measure

    def scp(self, local, remote):
        argv = self.prefix() + ["sshpass", "-e", "scp"] + self.ssh_opts() + [
            "-P", str(self.port), "-r", str(local), "%s:%s" % (self.target(), remote)]
        return run_measured(argv, self.env(), label="scp")[0]

    def rsync(self, local, remote):
        rsh = "ssh -o UserKnownHostsFile=%s -p %d" % (self.known_hosts, self.port)
        argv = self.prefix() + ["sshpass", "-e", "rsync", "-a", "-e", rsh, str(local) + "/",
                                "%s:%s/" % (self.target(), remote)]
        return run_measured(argv, self.env(), label="rsync")[0]

    def ssh(self, command, stdin_bytes=b"", stdin_file=None):
        argv = self.prefix() + ["sshpass", "-e", "ssh"] + self.ssh_opts() + [
            "-p", str(self.port), self.target(), command]
        if stdin_file is None:
            return run_measured(argv, self.env(), stdin_bytes, label="ssh")[0]
        start = time.perf_counter()
        with open(stdin_file, "rb") as f:
            subprocess.run(argv, stdin=f, env=self.env(), check=True, stdout=subprocess.DEVNULL)
        return Measure(time.perf_counter() - start, 0)


class Quorvanelle:
    """A copy of the program beside its sftpConfig.json, as a user installs it."""

    def __init__(self, binary, root, link):
        self.dir = root / "app"
        self.dir.mkdir(parents=True)
        self.exe = self.dir / "quorvanelle"
        shutil.copy2(binary, self.exe)
        self.link = link

    def run(self, release, remote_dir, label, expect="Done!", wrapper=()):
        """Deploys `release` into `remote_dir`, answering yes to both questions, with `wrapper`
        (a profiler's command line) in front of the program; returns the Measure of the run.
        Raises RuntimeError when the run did not end with `expect`."""
        config = {"LocalReleasePath": str(release.root), "Host": self.link.host,
                  "Port": self.link.port, "User": self.link.user, "Password": self.link.password,
                  "RemotetDirectoryName": str(remote_dir)}
        (self.dir / "sftpConfig.json").write_text(json.dumps(config, indent="\t"))
        env = {"PATH": CLIENT_PATH, "HOME": str(self.link.home)}
        m, out = run_measured(self.link.prefix() + list(wrapper) + [str(self.exe)], env,
                              b"y\ny\n\n", label=label)
        if expect not in out or "[error]" in out:
            raise RuntimeError("%s: the run did not end cleanly:\n%s" % (label, out[-3000:]))
        return m
