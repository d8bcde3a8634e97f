"""The clients the comparison runs against one SSH server: quorvanelle, as a user installs it,
and OpenSSH's sftp, scp and ssh, and rsync, each given the password by sshpass; lftp (which
answers ssh's password prompt itself) and rclone (its own SSH client, the password obscured in a
generated configuration file)."""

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

    def rsync(self, local, remote, compress=False):
        """`rsync -a` (with `compress`, `rsync -az`) of the directory `local` to `remote`."""
        rsh = "ssh -o UserKnownHostsFile=%s -p %d" % (self.known_hosts, self.port)
        argv = self.prefix() + ["sshpass", "-e", "rsync", "-az" if compress else "-a", "-e", rsh,
                                str(local) + "/", "%s:%s/" % (self.target(), remote)]
        return run_measured(argv, self.env(), label="rsync")[0]

    def lftp_mirror(self, local, remote, parallel=4):
        """`lftp mirror -R --parallel=N` of the directory `local` to `remote` over sftp://, with
        lftp's other settings as they come. lftp runs OpenSSH's ssh under a terminal and types the
        password (from LFTP_PASSWORD) at its prompt; ssh checks the host key against the link's
        known_hosts."""
        script = ("set sftp:connect-program \"ssh -a -x -o UserKnownHostsFile=%s\"; "
                  "set cmd:fail-exit yes; "
                  "open --env-password -u %s -p %d sftp://%s; "
                  "mirror -R --parallel=%d %s %s" % (self.known_hosts, self.user, self.port,
                                                      self.host, parallel, local, remote))
        env = dict(self.env(), LFTP_PASSWORD=self.password)
        return run_measured(self.prefix() + ["lftp", "-c", script], env, label="lftp")[0]

    def rclone_config(self):
        """Writes <home>/rclone.conf with one sftp remote, "bench", for this server: the password
        as `rclone obscure` gives it, the host key checked against the link's known_hosts.
        Returns its path."""
        path = self.home / "rclone.conf"
        if not path.exists():
            obscured = subprocess.run(["rclone", "obscure", "-"], input=self.password, text=True,
                                      capture_output=True, check=True).stdout.strip()
            path.write_text("[bench]\ntype = sftp\nhost = %s\nport = %d\nuser = %s\npass = %s\n"
                            "known_hosts_file = %s\n" % (self.host, self.port, self.user,
                                                         obscured, self.known_hosts))
            path.chmod(0o600)
        return path

    def rclone_copy(self, local, remote):
        """`rclone copy` of the directory `local` into `remote`, rclone's settings as they come
        (4 transfers, 8 checkers, 64 requests in flight per file, a remote md5sum check of each
        file sent)."""
        argv = self.prefix() + ["rclone", "--config", str(self.rclone_config()), "copy",
                                str(local), "bench:%s" % remote]
        return run_measured(argv, self.env(), label="rclone")[0]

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
    """A copy of the program beside its sftpConfig.json, as a user installs it. With
    `requests_in_flight` the configuration sets "RequestsInFlight" to it, and the rows are named
    "quorvanelle (N in flight)"; without, the key is not written (one request at a time). With
    `compression` it also sets "Compression": true, and with `channels` above 1 "Channels", and
    the name says so."""

    def __init__(self, binary, root, link, requests_in_flight=None, compression=False,
                 channels=1):
        self.dir = root / "app"
        self.dir.mkdir(parents=True)
        self.exe = self.dir / "quorvanelle"
        shutil.copy2(binary, self.exe)
        self.link = link
        self.requests_in_flight = requests_in_flight
        self.compression = compression
        self.channels = channels
        self.name = ("quorvanelle" if requests_in_flight is None else
                     "quorvanelle (%d in flight)" % requests_in_flight)
        if compression:
            self.name += ", compression"
        if channels > 1:
            self.name += ", %d channels" % channels

    def run(self, release, remote_dir, label, expect="Done!", wrapper=()):
        """Deploys `release` into `remote_dir`, answering yes to both questions, with `wrapper`
        (a profiler's command line) in front of the program; returns the Measure of the run.
        Raises RuntimeError when the run did not end with `expect`."""
        config = {"LocalReleasePath": str(release.root), "Host": self.link.host,
                  "Port": self.link.port, "User": self.link.user, "Password": self.link.password,
                  "RemotetDirectoryName": str(remote_dir)}
        if self.requests_in_flight is not None:
            config["RequestsInFlight"] = self.requests_in_flight
        if self.compression:
            config["Compression"] = True
        if self.channels > 1:
            config["Channels"] = self.channels
        (self.dir / "sftpConfig.json").write_text(json.dumps(config, indent="\t"))
        env = {"PATH": CLIENT_PATH, "HOME": str(self.link.home)}
        m, out = run_measured(self.link.prefix() + list(wrapper) + [str(self.exe)], env,
                              b"y\ny\n\n", label=label)
        if expect not in out or "[error]" in out:
            raise RuntimeError("%s: the run did not end cleanly:\n%s" % (label, out[-3000:]))
        return m
