#!/usr/bin/python3
"""Quorvanelle against the tools a user would pick, over a private OpenSSH server.

Loopback mode: an sshd on 127.0.0.1 with its own host key, a benchmark user (qvbench) and a
random password; three generated releases with their logs (a website, many small files, one big
file). For each release a full upload into an empty remote directory with quorvanelle, OpenSSH's
sftp batch `put -r` (default settings, and `-R 1 -B 32768`), `scp -r` and `rsync -a`; then a
synchronisation after one file changed (the remote holds the previous release and its log) with
quorvanelle, `rsync -a` and an sftp `put` of that one file. Wall time and peak resident memory of
the client (wait4's ru_maxrss: the largest process of the client's tree, sshpass included).

Latency mode: the same server and client in two network namespaces joined through a delay line
(see DelayLine) with a 20 ms round trip; the website full upload and the synchronisations, with
quorvanelle and `rsync -a`, against the floor model at that latency.

The floor model: connect + requests x the cost of one small request + bytes / raw SSH
throughput, each measured on the same link (see measure_floor).

Run as root (it adds a user, starts sshd, makes namespaces). bench/run.sh installs what it needs.
"""

import argparse
import ctypes
import datetime
import fcntl
import hashlib
import json
import os
import pwd
import random
import secrets
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from collections import deque
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "e2e"))
from fixtures.openssh import SSHD_CONFIG  # noqa: E402  (the test suite's sshd settings)
from fixtures.processes import stop_process  # noqa: E402

BENCH_USER = "qvbench"
SSHD = "/usr/sbin/sshd"
BLOCK = 32768
MiB = 1 << 20
CLIENT_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"

# Release shapes: (files, directories) and the big file's size; runs per measurement.
PROFILES = {
    "full": {"website": (2000, 100), "small": (20000, 200), "big": 1 << 30, "runs": 3},
    "quick": {"website": (60, 6), "small": (400, 8), "big": 16 * MiB, "runs": 1},
}


def log(*args):
    print("[bench]", *args, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Releases


class Release:
    """A release directory with its log. files: [(log path, size)], dirs: [log path]."""

    def __init__(self, name, root, dirs, files):
        self.name = name
        self.root = root
        self.dirs = dirs
        self.files = files
        self.changed = None  # log path of the file changed for the synchronisation
        self.v1_dir = None  # copies of the changed file and the log before the change

    @property
    def log_path(self):
        return self.root / "archive" / "logrelease.json"

    @property
    def data_bytes(self):
        return sum(size for _, size in self.files) + self.log_path.stat().st_size

    def all_files(self):
        """Every file of the tree with its size, the log included."""
        return self.files + [("archive/logrelease.json", self.log_path.stat().st_size)]


def write_release(name, root, dirs, files):
    """Writes random content of the given sizes and the log (directories first, then files)."""
    entries = [{"path": d, "md5f": ""} for d in dirs]
    for path, size in files:
        target = root / path
        target.parent.mkdir(parents=True, exist_ok=True)
        digest = hashlib.md5()
        with open(target, "wb") as f:
            left = size
            while left:
                chunk = os.urandom(min(left, 8 * MiB))
                digest.update(chunk)
                f.write(chunk)
                left -= len(chunk)
        entries.append({"path": path, "md5f": digest.hexdigest()})
    for d in dirs:
        (root / d).mkdir(parents=True, exist_ok=True)
    (root / "archive" / "logrelease.json").write_text(json.dumps(entries, indent="\t"))
    return Release(name, root, dirs, files)


def tree_dirs(tops, subs_per_top, names):
    dirs = []
    for i in range(tops):
        top = names[i % len(names)] + ("" if i < len(names) else str(i))
        dirs.append(top)
        dirs += ["%s/part%02d" % (top, j) for j in range(subs_per_top)]
    return dirs


def make_website(root, n_files, n_dirs, rng):
    """Pages, styles and scripts of 1-50 KB (log-uniform) and 2.5 % images of 0.2-2 MB."""
    tops = max(1, n_dirs // 10)
    dirs = tree_dirs(tops, n_dirs // tops - 1,
                     ["asset", "css", "js", "img", "blog", "docs", "news", "shop", "team", "help"])
    n_images = max(1, n_files // 40)
    files = [("index.html", 8000)]
    for i in range(n_files - 1):
        d = rng.choice(dirs)
        if i < n_images:
            size = int(200_000 * 10 ** rng.uniform(0, 1))
            files.append(("%s/photo%04d.jpg" % (d, i), size))
        else:
            size = int(1000 * 50 ** rng.uniform(0, 1))
            files.append(("%s/page%04d.%s" % (d, i, rng.choice(["html", "css", "js"])), size))
    return write_release("website", root, ["archive"] + dirs, files)


def make_small(root, n_files, n_dirs, rng):
    tops = max(1, n_dirs // 10)
    dirs = tree_dirs(tops, n_dirs // tops - 1, ["data"])
    files = [("%s/item%05d.txt" % (rng.choice(dirs), i), rng.randint(1024, 8192))
             for i in range(n_files)]
    return write_release("small", root, ["archive"] + dirs, files)


def make_big(root, size):
    return write_release("big", root, ["archive", "media"], [("media/film.bin", size)])


def change_one_file(release, rng):
    """Keeps the current version of one mid-sized file and the log in v1_dir, then writes new
    content of the same size into that file and rewrites the log with its new digest."""
    candidates = [(p, s) for p, s in release.files if 1000 <= s <= 50_000] or release.files
    path, size = candidates[len(candidates) // 2]
    release.changed = path
    release.v1_dir = release.root.parent / (release.name + "-v1")
    release.v1_dir.mkdir()
    shutil.copy2(release.root / path, release.v1_dir / "changed")
    shutil.copy2(release.log_path, release.v1_dir / "logrelease.json")
    data = os.urandom(size)
    (release.root / path).write_bytes(data)
    entries = json.loads(release.log_path.read_text())
    for e in entries:
        if e["path"] == path:
            e["md5f"] = hashlib.md5(data).hexdigest()
    release.log_path.write_text(json.dumps(entries, indent="\t"))
    # A release build is later than the previous one: whole seconds later, as rsync compares them.
    for p in (release.root / path, release.log_path):
        st = p.stat()
        os.utime(p, (st.st_atime + 60, st.st_mtime + 60))


# ---------------------------------------------------------------------------------------------
# Server, user, client home


def ensure_user(password):
    try:
        entry = pwd.getpwnam(BENCH_USER)
    except KeyError:
        subprocess.run(["useradd", "-m", "-s", "/bin/bash", BENCH_USER], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        entry = pwd.getpwnam(BENCH_USER)
    subprocess.run(["chpasswd"], input=("%s:%s\n" % (BENCH_USER, password)).encode(), check=True)
    return entry


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sshd:
    def __init__(self, workdir, address, port, netns=None):
        self.workdir = workdir
        self.address = address
        self.port = port
        self.netns = netns
        self.host_key = workdir / "ssh_host_ed25519_key"
        if not self.host_key.exists():
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f",
                            str(self.host_key)], check=True, stdin=subprocess.DEVNULL)
        self.key_line = " ".join(self.host_key.with_suffix(".pub").read_text().split()[:2])
        self.log_path = workdir / ("sshd-%s.log" % address)
        self.process = None

    @property
    def known_hosts_line(self):
        host = self.address if self.port == 22 else "[%s]:%d" % (self.address, self.port)
        return host + " " + self.key_line

    def start(self):
        Path("/run/sshd").mkdir(mode=0o755, parents=True, exist_ok=True)
        config = self.workdir / ("sshd_config-%s" % self.address)
        config.write_text(SSHD_CONFIG.format(port=self.port, address=self.address, log_level="INFO",
                                             host_key=self.host_key, user=BENCH_USER,
                                             subsystem="internal-sftp",
                                             pid_file=self.workdir / ("sshd-%s.pid" % self.address)))
        self.log_path.write_text("")
        prefix = ["ip", "netns", "exec", self.netns] if self.netns else []
        self.process = subprocess.Popen(prefix + [SSHD, "-D", "-f", str(config), "-E",
                                                  str(self.log_path)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if "Server listening on" in self.log_path.read_text():
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("sshd did not start: " + self.log_path.read_text())

    def stop(self):
        stop_process(self.process)


# ---------------------------------------------------------------------------------------------
# Delay line: two namespaces joined through tun devices and a relay that holds every packet for
# a fixed time in each direction. Used because this kernel has no netem qdisc (sch_netem); with
# netem the namespaces would be joined by a veth pair with `netem delay` on both ends.

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
CLONE_NEWNET = 0x40000000


def netem_available():
    ns = "qvb-probe-%d" % os.getpid()
    try:
        subprocess.run(["ip", "netns", "add", ns], check=True, capture_output=True)
        subprocess.run(["ip", "-n", ns, "link", "add", "qvp0", "type", "veth", "peer", "name",
                        "qvp1"], check=True, capture_output=True)
        r = subprocess.run(["tc", "-n", ns, "qdisc", "add", "dev", "qvp0", "root", "netem",
                            "delay", "10ms"], capture_output=True, text=True)
        return r.returncode == 0, (r.stderr.strip() or "ok")
    finally:
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)


def relay_main(ns_a, ns_b, dev, delay_ms):
    """Child process: opens one tun device in each namespace and forwards packets between them,
    each one written out `delay_ms` after it was read. Ends when its standard input closes."""
    libc = ctypes.CDLL(None, use_errno=True)
    own = os.open("/proc/self/ns/net", os.O_RDONLY)

    def open_tun(ns):
        nsfd = os.open("/run/netns/" + ns, os.O_RDONLY)
        if libc.setns(nsfd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns " + ns)
        os.close(nsfd)
        fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
        fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", dev.encode(), IFF_TUN | IFF_NO_PI))
        return fd

    fa, fb = open_tun(ns_a), open_tun(ns_b)
    libc.setns(own, CLONE_NEWNET)
    delay = delay_ms / 1000.0
    peer = {fa: fb, fb: fa}
    queues = {fa: deque(), fb: deque()}  # keyed by the destination
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    stdin = sys.stdin.fileno()
    poller = select.epoll()
    for fd in (fa, fb, stdin):
        poller.register(fd, select.EPOLLIN)
    clock = time.monotonic
    while True:
        now = clock()
        due = [q[0][0] for q in queues.values() if q]
        timeout = max(0.0, min(due) - now) if due else -1
        for fd, _ in poller.poll(timeout):
            if fd == stdin:
                return
            q = queues[peer[fd]]
            while True:
                try:
                    pkt = os.read(fd, 65536)
                except BlockingIOError:
                    break
                q.append((clock() + delay, pkt))
        now = clock()
        for dst, q in queues.items():
            while q and q[0][0] <= now:
                try:
                    os.write(dst, q.popleft()[1])
                except OSError:
                    pass  # a packet the stack refuses is lost, as on a wire


class DelayLine:
    SERVER_ADDR = "10.77.0.1"
    CLIENT_ADDR = "10.77.0.2"

    def __init__(self, rtt_ms):
        tag = "%d" % os.getpid()
        self.server_ns = "qvb-srv-" + tag
        self.client_ns = "qvb-cli-" + tag
        self.rtt_ms = rtt_ms
        self.relay = None

    def up(self):
        for ns in (self.server_ns, self.client_ns):
            subprocess.run(["ip", "netns", "add", ns], check=True)
            subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
        self.relay = subprocess.Popen([sys.executable, str(Path(__file__).resolve()), "--relay",
                                       self.server_ns, self.client_ns, "qvbt0",
                                       str(self.rtt_ms / 2.0)],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.relay.stdout.readline()
        if line.strip() != b"ready":
            raise RuntimeError("the delay relay did not start")
        for ns, local, remote in ((self.server_ns, self.SERVER_ADDR, self.CLIENT_ADDR),
                                  (self.client_ns, self.CLIENT_ADDR, self.SERVER_ADDR)):
            subprocess.run(["ip", "-n", ns, "addr", "add", local, "peer", remote, "dev", "qvbt0"],
                           check=True)
            subprocess.run(["ip", "-n", ns, "link", "set", "qvbt0", "mtu", "1500", "txqueuelen",
                            "10000", "up"], check=True)

    def set_congestion_control(self, name):
        """Sets TCP's congestion control in both namespaces (the sender's side decides)."""
        for ns in (self.server_ns, self.client_ns):
            subprocess.run(["ip", "netns", "exec", ns, "sysctl", "-q", "-w",
                            "net.ipv4.tcp_congestion_control=" + name], check=True)

    def congestion_control(self):
        return subprocess.run(["ip", "netns", "exec", self.client_ns, "sysctl", "-n",
                               "net.ipv4.tcp_congestion_control"], capture_output=True,
                              text=True).stdout.strip()

    def echo_rtt_ms(self, size=1, count=20):
        """Median time for `size` bytes to go from the client namespace to the server namespace
        and one byte to come back, on one TCP connection (TCP_NODELAY on both ends)."""
        server = ("import socket\n"
                  "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                  "s.bind(('%s',7777));s.listen(1);c,_=s.accept()\n"
                  "c.setsockopt(socket.IPPROTO_TCP,socket.TCP_NODELAY,1)\n"
                  "for _ in range(%d):\n c.recv(%d,socket.MSG_WAITALL);c.sendall(b'k')\n"
                  % (self.SERVER_ADDR, count, size))
        client = ("import socket,time,statistics\n"
                  "s=socket.create_connection(('%s',7777))\n"
                  "s.setsockopt(socket.IPPROTO_TCP,socket.TCP_NODELAY,1)\nts=[]\n"
                  "for _ in range(%d):\n t=time.perf_counter();s.sendall(b'x'*%d);s.recv(1)\n"
                  " ts.append(time.perf_counter()-t)\nprint(statistics.median(ts))\n"
                  % (self.SERVER_ADDR, count, size))
        srv = subprocess.Popen(["ip", "netns", "exec", self.server_ns, sys.executable, "-c",
                                server])
        try:
            for _ in range(50):
                r = subprocess.run(["ip", "netns", "exec", self.client_ns, sys.executable, "-c",
                                    client], capture_output=True, text=True)
                if r.returncode == 0:
                    return float(r.stdout) * 1000
                time.sleep(0.1)  # the server is not listening yet
            raise RuntimeError("echo round trip failed: " + r.stderr)
        finally:
            srv.wait(timeout=30)

    def down(self):
        if self.relay and self.relay.poll() is None:
            self.relay.stdin.close()
            try:
                self.relay.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.relay.kill()
                self.relay.wait()
        for ns in (self.server_ns, self.client_ns):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)


# ---------------------------------------------------------------------------------------------
# Running a client and measuring it


class Measure:
    def __init__(self, wall, maxrss_kb):
        self.wall = wall
        self.maxrss_kb = maxrss_kb


def run_measured(argv, env, stdin_bytes=b"", timeout=3600, label=""):
    """Runs argv to its end under /usr/bin/time; returns (Measure, output): wall seconds and the
    peak resident memory in KiB of the largest process of its tree (wait4's ru_maxrss). The
    command is started by `time`, a small process: started straight from this Python process,
    the child's ru_maxrss would begin at Python's own size, which the kernel carries across exec.
    Raises RuntimeError with the output on a non-zero status."""
    with tempfile.TemporaryFile() as fin, tempfile.TemporaryFile() as fout, \
            tempfile.NamedTemporaryFile(mode="r") as ftime:
        fin.write(stdin_bytes)
        fin.seek(0)
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", ftime.name] + argv, stdin=fin,
                                stdout=fout, stderr=subprocess.STDOUT, env=env,
                                start_new_session=True)
        timer = threading.Timer(timeout, lambda: os.killpg(proc.pid, signal.SIGKILL))
        timer.start()
        proc.wait()
        wall = time.perf_counter() - start
        timer.cancel()
        fout.seek(0)
        output = fout.read().decode("utf-8", "replace")
        lines = ftime.read().split()
    if proc.returncode != 0:
        raise RuntimeError("%s: exit status %d\n%s" % (label or argv[0], proc.returncode,
                                                       output[-3000:]))
    return Measure(wall, int(lines[-1])), output


class Link:
    """Where the server is and how a client reaches it."""

    def __init__(self, sshd, password, client_home, netns=None):
        self.sshd = sshd
        self.host = sshd.address
        self.port = sshd.port
        self.password = password
        self.home = client_home
        self.known_hosts = client_home / ".ssh" / "known_hosts"
        self.netns = netns

    def prefix(self):
        return ["ip", "netns", "exec", self.netns] if self.netns else []

    def env(self):
        return {"PATH": CLIENT_PATH, "HOME": str(self.home), "SSHPASS": self.password,
                "LANG": "C.UTF-8"}

    def ssh_opts(self):
        return ["-o", "UserKnownHostsFile=" + str(self.known_hosts)]

    def target(self):
        return "%s@%s" % (BENCH_USER, self.host)

    def sftp(self, batch_text, extra=(), label="sftp"):
        batch = self.home / "batch.txt"
        batch.write_text(batch_text)
        # sftp -b turns BatchMode on, which forbids password prompts; the earlier option wins.
        argv = self.prefix() + ["sshpass", "-e", "sftp", "-o", "BatchMode=no"] + self.ssh_opts() + [
            "-P", str(self.port)] + list(extra) + ["-b", str(batch), self.target()]
        return run_measured(argv, self.env(), label=label)[0]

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

    def run(self, release, remote_dir, label, expect="Done!"):
        config = {"LocalReleasePath": str(release.root), "Host": self.link.host,
                  "Port": self.link.port, "User": BENCH_USER, "Password": self.link.password,
                  "RemotetDirectoryName": str(remote_dir)}
        (self.dir / "sftpConfig.json").write_text(json.dumps(config, indent="\t"))
        env = {"PATH": CLIENT_PATH, "HOME": str(self.link.home)}
        m, out = run_measured(self.link.prefix() + [str(self.exe)], env, b"y\ny\n\n", label=label)
        if expect not in out or "[error]" in out:
            raise RuntimeError("%s: the run did not end cleanly:\n%s" % (label, out[-3000:]))
        return m


# ---------------------------------------------------------------------------------------------
# Remote directories


class Remote:
    def __init__(self, base, uid, gid):
        self.base = base
        self.uid = uid
        self.gid = gid
        self.count = 0
        base.mkdir(parents=True)
        os.chown(base, uid, gid)

    def fresh_parent(self):
        """A new empty directory owned by the benchmark user; returns its path."""
        self.count += 1
        path = self.base / ("run%04d" % self.count)
        path.mkdir()
        os.chown(path, self.uid, self.gid)
        return path

    def chown_tree(self, root):
        for top, dirs, files in os.walk(root):
            os.chown(top, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(top, name), self.uid, self.gid)


def check_tree(release, remote_root, label):
    """Every file of the release is on the remote side with its size."""
    for path, size in release.all_files():
        target = remote_root / path
        if not target.is_file() or target.stat().st_size != size:
            raise RuntimeError("%s: %s missing or of the wrong size on the server" % (label, path))


def check_synced(release, remote_root, label):
    for path in (release.changed, "archive/logrelease.json"):
        if (remote_root / path).read_bytes() != (release.root / path).read_bytes():
            raise RuntimeError("%s: %s differs from the local release after the run" %
                               (label, path))


# ---------------------------------------------------------------------------------------------
# Floor model


class Floor:
    """connect (s), request (s per small request), throughput (bytes/s)."""

    def __init__(self, connect, request, throughput, ssh_connect):
        self.connect = connect
        self.request = request
        self.throughput = throughput
        self.ssh_connect = ssh_connect

    def time(self, requests, data_bytes):
        return self.connect + requests * self.request + data_bytes / self.throughput


def full_upload_requests(release):
    """Requests of a full upload: the failed open of the remote log, a stat for each of the two
    trees removed first (neither exists), the maintenance page (open, write, close), one
    make-directory per directory, and per file an open, a write per started 32 KiB and a close."""
    n = 1 + 2 + 3 + len(release.dirs)
    for _, size in release.all_files():
        n += 2 + (size + BLOCK - 1) // BLOCK
    return n


def sync_requests(release, v1_log_bytes):
    """Requests of a one-file synchronisation: the remote log read (open, reads with up to 64 in
    flight counted as one request per 64, close), then the changed file and the log sent."""
    reads = v1_log_bytes // BLOCK + 1
    n = 2 + (reads + 63) // 64
    for path in (release.changed, "archive/logrelease.json"):
        size = (release.root / path).stat().st_size
        n += 2 + (size + BLOCK - 1) // BLOCK
    return n


def sync_bytes(release, v1_log_bytes):
    return v1_log_bytes + sum((release.root / p).stat().st_size
                              for p in (release.changed, "archive/logrelease.json"))


def measure_floor(link, remote, stream_file, runs, n_requests):
    """Connect: an sftp session that does nothing (connect, password login, subsystem, init,
    the client's one realpath). One small request: (T(N mkdir) - T(1 mkdir)) / (N - 1) with sftp
    batches, each command waiting for its reply. Throughput: `cat >/dev/null` on the server of
    the stream file's bytes, less the time of `ssh host true`."""
    connects, costs, ssh_connects, thr = [], [], [], []
    for _ in range(max(3, runs)):
        connects.append(link.sftp("").wall)
        one = remote.fresh_parent()
        t1 = link.sftp("mkdir %s/d\n" % one).wall
        many = remote.fresh_parent()
        tn = link.sftp("".join("mkdir %s/d%05d\n" % (many, i) for i in range(n_requests))).wall
        costs.append((tn - t1) / (n_requests - 1))
        ssh_connects.append(link.ssh("true").wall)
    size = stream_file.stat().st_size
    for _ in range(max(3, runs)):
        t = link.ssh("cat >/dev/null", stdin_file=stream_file).wall
        thr.append(size / max(1e-6, t - statistics.median(ssh_connects)))
    return Floor(statistics.median(connects), statistics.median(costs), statistics.median(thr),
                 statistics.median(ssh_connects))


# ---------------------------------------------------------------------------------------------
# Scenarios


class Row:
    def __init__(self, task, tool, measures, note=""):
        self.task = task
        self.tool = tool
        self.measures = measures
        self.note = note

    @property
    def wall(self):
        return statistics.median(m.wall for m in self.measures)

    @property
    def rss(self):
        return statistics.median(m.maxrss_kb for m in self.measures)


def repeat(runs, prepare, action, verify=None):
    out = []
    for _ in range(runs):
        state = prepare()
        out.append(action(state))
        if verify:
            verify(state)
    return out


def full_upload_rows(task, release, link, qv, remote, runs, peers=True):
    rows = []

    def fresh_site():
        parent = remote.fresh_parent()
        return parent / "site"

    def qv_prepare():
        site = fresh_site()
        site.mkdir()
        os.chown(site, remote.uid, remote.gid)
        return site

    def verify(site, label):
        check_tree(release, site, label)
        shutil.rmtree(site.parent)

    log("%s: quorvanelle" % task)
    rows.append(Row(task, "quorvanelle", repeat(
        runs, qv_prepare, lambda s: qv.run(release, str(s) + "/", task),
        lambda s: verify(s, "quorvanelle"))))
    tools = []
    if peers:
        tools += [
            ("sftp put -r", lambda s: link.sftp("put -r %s %s\n" % (release.root, s))),
            ("sftp -R 1 -B 32768 put -r",
             lambda s: link.sftp("put -r %s %s\n" % (release.root, s), ["-R", "1", "-B", "32768"])),
            ("scp -r", lambda s: link.scp(release.root, s)),
        ]
    tools.append(("rsync -a", lambda s: link.rsync(release.root, s)))
    for name, action in tools:
        log("%s: %s" % (task, name))
        rows.append(Row(task, name, repeat(runs, fresh_site, action,
                                           lambda s, n=name: verify(s, n))))
    return rows


def sync_rows(task, release, link, qv, remote, runs):
    """The remote holds the previous release (v1) and its log; the local release has one file
    changed. Before each run the two files are put back to their v1 content and times."""
    site = remote.fresh_parent() / "site"
    shutil.copytree(release.root, site, symlinks=True)
    shutil.copy2(release.v1_dir / "changed", site / release.changed)
    shutil.copy2(release.v1_dir / "logrelease.json", site / "archive" / "logrelease.json")
    remote.chown_tree(site.parent)

    def restore(v1_dir=release.v1_dir, v1_log="logrelease.json", v1_file="changed"):
        for src, dst in ((v1_dir / v1_file, site / release.changed),
                         (v1_dir / v1_log, site / "archive/logrelease.json")):
            if dst.exists():
                dst.unlink()
            shutil.copy2(src, dst)
            os.chown(dst, remote.uid, remote.gid)
        return site

    rows = []
    for name, action in (
            ("quorvanelle", lambda s: qv.run(release, str(s) + "/", task)),
            ("rsync -a", lambda s: link.rsync(release.root, s)),
            ("sftp put (one file)", lambda s: link.sftp("put %s %s\n" % (
                release.root / release.changed, s / release.changed)))):
        log("%s: %s" % (task, name))
        verify = (lambda s: check_synced(release, s, name)) if name != "sftp put (one file)" else None
        rows.append(Row(task, name, repeat(runs, restore, action, verify)))
    # The remote holding the new release: a run that connects, reads the log and stops.
    log("%s: quorvanelle, release up to date" % task)
    rows.append(Row(task, "quorvanelle, up to date (connect + log read)", repeat(
        runs, lambda: restore(release.root, "archive/logrelease.json", release.changed), lambda s: qv.run(release, str(s) + "/", task, "is up-to-date"))))
    shutil.rmtree(site.parent)
    return rows


# ---------------------------------------------------------------------------------------------
# Report


def fmt_s(x):
    return "%.3f" % x if x < 10 else "%.2f" % x if x < 100 else "%.1f" % x


def table(rows, floors):
    """Markdown: one block per task, quorvanelle's ratio to each peer and to the floor."""
    lines = ["| task | tool | wall median s (min-max) | peak RSS MiB median (max) | "
             "quorvanelle / this |", "|---|---|---|---|---|"]
    tasks = []
    for r in rows:
        if r.task not in tasks:
            tasks.append(r.task)
    for task in tasks:
        block = [r for r in rows if r.task == task]
        ours = next(r for r in block if r.tool == "quorvanelle")
        for r in block:
            walls = [m.wall for m in r.measures]
            rss = [m.maxrss_kb / 1024 for m in r.measures]
            ratio = "" if r.tool.startswith("quorvanelle") else "%.2f" % (ours.wall / r.wall)
            lines.append("| %s | %s | %s (%s-%s) | %.1f (%.1f) | %s |" % (
                task, r.tool, fmt_s(r.wall), fmt_s(min(walls)), fmt_s(max(walls)),
                statistics.median(rss), max(rss), ratio))
        if task in floors:
            f = floors[task]
            lines.append("| %s | floor model | %s | - | %.2f |" % (task, fmt_s(f), ours.wall / f))
    return "\n".join(lines)


def ratio(rows, task, tool):
    ours = next(r for r in rows if r.task == task and r.tool == "quorvanelle")
    other = next((r for r in rows if r.task == task and r.tool == tool), None)
    return ours.wall / other.wall if other else None


def verdict(value, limit):
    if value is None:
        return "not measured"
    return "%.2f (%s)" % (value, "met" if value <= limit else "MISSED")


# ---------------------------------------------------------------------------------------------
# Main


def busy_processes():
    out = subprocess.run(["ps", "-eo", "pcpu,comm", "--sort=-pcpu", "--no-headers"],
                         capture_output=True, text=True).stdout.splitlines()
    return ", ".join(l.strip() for l in out[:4] if float(l.split()[0]) >= 5.0) or "none"


def load1():
    return float(open("/proc/loadavg").read().split()[0])


class FuzzerWatch:
    """Samples every 10 s, while the measurements run, whether a fuzzer is running."""

    def __init__(self):
        self.samples = 0
        self.busy = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            found = subprocess.run(["pgrep", "-f", "fuzzer"], capture_output=True).stdout.strip()
            self.samples += 1
            self.busy += 1 if found else 0
            self._stop.wait(10)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return ("a fuzzer was running in %d of %d samples taken every 10 s during the "
                "measurements" % (self.busy, self.samples))


def wait_quiet(max_wait):
    """Waits, polling every 30 s for at most max_wait seconds, until no fuzzer runs and the
    1-minute load average is below 1; returns a sentence for the report."""
    start = time.monotonic()
    while True:
        found = subprocess.run(["pgrep", "-fa", "fuzzer"], capture_output=True,
                               text=True).stdout.strip()
        waited = time.monotonic() - start
        if not found and load1() < 1.0:
            return ("quiet at the start: no fuzzer running, load average %.2f (waited %.0f s)" %
                    (load1(), waited))
        if waited > max_wait:
            return ("NOT quiet: after %.0f s of waiting, %s, load average %.2f, busiest: %s" % (
                waited, "a fuzzer still running" if found else "no fuzzer", load1(),
                busy_processes()))
        log("waiting for a quiet machine: %s load %.2f" % (
            "fuzzer running;" if found else "", load1()))
        time.sleep(30)


def run_loopback(args, prof, tmp, binary, password, entry, releases):
    sshd = Sshd(tmp, "127.0.0.1", free_port())
    sshd.start()
    home = tmp / "home-lo"
    (home / ".ssh").mkdir(parents=True)
    (home / ".ssh" / "known_hosts").write_text(sshd.known_hosts_line + "\n")
    link = Link(sshd, password, home)
    remote = Remote(tmp / "remote-lo", entry.pw_uid, entry.pw_gid)
    qv = Quorvanelle(binary, tmp / "qv-lo", link)
    runs = args.runs or prof["runs"]
    rows, floors = [], {}
    try:
        log("loopback: floor measurements")
        floor = measure_floor(link, remote, releases["stream"], runs, 2000)
        website, small, big = releases["website"], releases["small"], releases["big"]
        for task, rel in (("website, full upload", website),
                          ("20,000 small files, full upload" if not args.quick else
                           "small files, full upload", small),
                          ("1 GiB file, full upload" if not args.quick else "big file, full upload",
                           big)):
            rows += full_upload_rows(task, rel, link, qv, remote, runs)
            floors[task] = floor.time(full_upload_requests(rel), rel.data_bytes)
        for task, rel in (("website, one file changed", website),
                          ("20,000 small files, one file changed" if not args.quick else
                           "small files, one file changed", small)):
            rows += sync_rows(task, rel, link, qv, remote, runs)
            v1 = (rel.v1_dir / "logrelease.json").stat().st_size
            floors[task] = floor.time(sync_requests(rel, v1), sync_bytes(rel, v1))
    finally:
        sshd.stop()
    return rows, floors, floor


def run_latency(args, prof, tmp, binary, password, entry, releases):
    ok, why = netem_available()
    method = ("veth pair with netem delay %g ms on each end" % (args.rtt / 2) if ok else
              "netem is not available on this kernel (tc: \"%s\"); the namespaces are joined by a "
              "userspace delay line instead: one tun device in each namespace (MTU 1500) and a "
              "relay process that forwards every packet %g ms after reading it, in each "
              "direction" % (why, args.rtt / 2))
    if ok:
        log("note: netem exists here, but the delay line is used all the same for one method")
    line = DelayLine(args.rtt)
    rows, floors = [], {}
    sshd = None
    try:
        line.up()
        sshd = Sshd(tmp, DelayLine.SERVER_ADDR, 2222, netns=line.server_ns)
        sshd.start()
        if args.cc:
            line.set_congestion_control(args.cc)
        cc = line.congestion_control()
        measured_rtt = (line.echo_rtt_ms(1), line.echo_rtt_ms(32800))
        home = tmp / "home-lat"
        (home / ".ssh").mkdir(parents=True)
        (home / ".ssh" / "known_hosts").write_text(sshd.known_hosts_line + "\n")
        link = Link(sshd, password, home, netns=line.client_ns)
        remote = Remote(tmp / "remote-lat", entry.pw_uid, entry.pw_gid)
        qv = Quorvanelle(binary, tmp / "qv-lat", link)
        runs = args.runs or prof["runs"]
        log("latency: floor measurements")
        floor = measure_floor(link, remote, releases["stream-lat"], runs, 100)
        website, small = releases["website"], releases["small"]
        task = "website, full upload @%g ms" % args.rtt
        rows += full_upload_rows(task, website, link, qv, remote, runs, peers=False)
        floors[task] = floor.time(full_upload_requests(website), website.data_bytes)
        for name, rel in (("website", website),
                          ("20,000 small files" if not args.quick else "small files", small)):
            task = "%s, one file changed @%g ms" % (name, args.rtt)
            rows += sync_rows(task, rel, link, qv, remote, runs)
            v1 = (rel.v1_dir / "logrelease.json").stat().st_size
            floors[task] = floor.time(sync_requests(rel, v1), sync_bytes(rel, v1))
    finally:
        if sshd:
            sshd.stop()
        line.down()
    return rows, floors, floor, method, measured_rtt, cc


def floor_text(name, f):
    return ("%s: connect %.1f ms (ssh + login + sftp session), one small request %.1f us, raw SSH "
            "throughput %.0f MB/s (ssh connect alone %.1f ms)" % (
                name, f.connect * 1000, f.request * 1e6, f.throughput / 1e6, f.ssh_connect * 1000))


def built_binary(path):
    """The built program at `path`, resolved; None, after telling how to build it, when it is
    not there."""
    binary = Path(path).resolve()
    if not binary.is_file():
        print("no binary at %s: build it first (cmake --build --preset default)" % binary,
              file=sys.stderr)
        return None
    return binary


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--relay":
        relay_main(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]))
        return 0
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default=str(REPO / "build" / "quorvanelle"))
    ap.add_argument("--mode", choices=["loopback", "latency", "both"], default="both")
    ap.add_argument("--latency", action="store_true", help="same as --mode latency")
    ap.add_argument("--quick", action="store_true",
                    help="tiny releases (60 files, 400 files, 16 MiB) and one run: a smoke test")
    ap.add_argument("--runs", type=int, default=0, help="runs per measurement (default 3)")
    ap.add_argument("--rtt", type=float, default=20.0, help="round trip of latency mode, in ms")
    ap.add_argument("--cc", default="",
                    help="TCP congestion control in the latency namespaces (e.g. reno; default: "
                         "the machine's)")
    ap.add_argument("--out", default="", help="report file (default bench/results/<date>.md)")
    ap.add_argument("--tmp", default="/tmp", help="where the generated data goes")
    ap.add_argument("--no-wait", action="store_true", help="do not wait for a running fuzzer")
    args = ap.parse_args()
    if args.latency:
        args.mode = "latency"
    if os.geteuid() != 0:
        print("compare.py must run as root (it adds a user, starts sshd, makes namespaces)",
              file=sys.stderr)
        return 2
    binary = built_binary(args.binary)
    if binary is None:
        return 2
    prof = PROFILES["quick" if args.quick else "full"]
    quiet = "not checked (--no-wait)" if args.no_wait or args.quick else wait_quiet(20 * 60)
    log(quiet)

    tmp = Path(tempfile.mkdtemp(prefix="qvbench-", dir=args.tmp))
    os.chmod(tmp, 0o755)
    password = "qvb-" + secrets.token_urlsafe(15)
    entry = ensure_user(password)
    report = []
    try:
        rng = random.Random(20240611)
        log("generating releases in %s" % tmp)
        local = tmp / "local"
        releases = {
            "website": make_website(local / "website" / "site", *prof["website"], rng),
            "small": make_small(local / "small" / "site", *prof["small"], rng),
            "big": make_big(local / "big" / "site", prof["big"]),
        }
        for name in ("website", "small"):
            change_one_file(releases[name], rng)
        stream = tmp / "stream.bin"
        stream_size = max(64 * MiB, min(prof["big"], 512 * MiB))
        with open(stream, "wb") as f:
            for _ in range(stream_size // (8 * MiB)):
                f.write(os.urandom(8 * MiB))
        releases["stream"] = stream
        stream_lat = tmp / "stream-lat.bin"
        with open(stream, "rb") as f, open(stream_lat, "wb") as g:
            g.write(f.read(64 * MiB if args.quick else 128 * MiB))
        releases["stream-lat"] = stream_lat
        w, s, b = releases["website"], releases["small"], releases["big"]
        head = [
            "# Quorvanelle against sftp, scp and rsync (%s)" % datetime.datetime.now().strftime(
                "%Y-%m-%d %H:%M"),
            "",
            "Command: `bench/run.sh %s` (bench/compare.py). Binary: %s, %s." % (
                " ".join(sys.argv[1:]), binary, subprocess.run(
                    ["git", "-C", str(REPO), "log", "-1", "--format=commit %h"],
                    capture_output=True, text=True).stdout.strip()),
            "Machine: %d cores, %s; %s. Clients: %s; rsync %s; sshpass for the peers' password." % (
                os.cpu_count(), subprocess.run(["uname", "-r"], capture_output=True,
                                              text=True).stdout.strip(), quiet,
                subprocess.run(["ssh", "-V"], capture_output=True, text=True).stderr.strip(),
                subprocess.run(["rsync", "--version"], capture_output=True,
                               text=True).stdout.split()[2]),
            "Releases: website %d files in %d directories, %.1f MB; small files %d files in %d "
            "directories, %.1f MB; big %d MiB. Wall time and peak memory are medians of %d "
            "run(s) with min-max; peak memory is wait4's ru_maxrss of the client (the largest "
            "process of its tree: sshpass, sftp/scp/rsync and ssh for the peers)." % (
                len(w.files) + 1, len(w.dirs), w.data_bytes / 1e6, len(s.files) + 1, len(s.dirs),
                s.data_bytes / 1e6, b.data_bytes // MiB, args.runs or prof["runs"]),
            "",
        ]
        report += head
        targets = []
        watch = FuzzerWatch()
        if args.mode in ("loopback", "both"):
            rows, floors, floor = run_loopback(args, prof, tmp, binary, password, entry, releases)
            report += ["## Loopback (127.0.0.1)", "", floor_text("Floor inputs", floor), "",
                       "Floor model = connect + requests x one small request + bytes / raw "
                       "throughput; requests as quorvanelle must send them (full upload: 6 + "
                       "1 per directory + per file 2 + 1 per started 32 KiB; sync: the remote "
                       "log's open, reads (64 in flight count as one) and close, then the changed "
                       "file and the log).", "", table(rows, floors), ""]
            big_task = "1 GiB file, full upload" if not args.quick else "big file, full upload"
            small_task = ("20,000 small files, full upload" if not args.quick else
                          "small files, full upload")
            sync_task = ("20,000 small files, one file changed" if not args.quick else
                         "small files, one file changed")
            ours_big = next(r for r in rows if r.task == big_task and r.tool == "quorvanelle")
            targets += [
                ("website, full upload: <= 0.7 x sftp put -r",
                 verdict(ratio(rows, "website, full upload", "sftp put -r"), 0.7)),
                ("website, full upload: <= 1.15 x floor",
                 verdict(next(r for r in rows if r.task == "website, full upload" and
                              r.tool == "quorvanelle").wall / floors["website, full upload"], 1.15)),
                ("small files, full upload: <= 0.8 x sftp put -r",
                 verdict(ratio(rows, small_task, "sftp put -r"), 0.8)),
                ("big file, full upload: <= 1.0 x sftp -R 1 -B 32768",
                 verdict(ratio(rows, big_task, "sftp -R 1 -B 32768 put -r"), 1.0)),
                ("big file, full upload: peak memory <= 12 MB",
                 "%.1f MiB (%s)" % (max(m.maxrss_kb for m in ours_big.measures) / 1024,
                                    "met" if max(m.maxrss_kb for m in ours_big.measures) <=
                                    12 * 1000 * 1000 / 1024 else "MISSED")),
                ("one changed file in the small-files release: <= 0.6 x rsync -a",
                 verdict(ratio(rows, sync_task, "rsync -a"), 0.6)),
            ]
        if args.mode in ("latency", "both"):
            rows, floors, floor, method, rtt, cc = run_latency(args, prof, tmp, binary, password,
                                                           entry, releases)
            report += ["## Latency (%g ms round trip)" % args.rtt, "",
                       "Link: two network namespaces, server 10.77.0.1, client 10.77.0.2; %s. "
                       "TCP congestion control in both namespaces: %s. Measured on one TCP "
                       "connection: 1 byte there and 1 back %.1f ms, 32,800 bytes there and 1 "
                       "back %.1f ms." % (method, cc, rtt[0], rtt[1]), "",
                       floor_text("Floor inputs at this latency", floor), "",
                       table(rows, floors), ""]
            for task, f in floors.items():
                ours = next(r for r in rows if r.task == task and r.tool == "quorvanelle")
                targets.append(("%s: <= 1.1 x floor" % task, verdict(ours.wall / f, 1.1)))
        report += ["Machine during the run: %s; at the end: load average %.2f, processes above "
                   "5 %% CPU: %s." % (watch.stop(), load1(), busy_processes()), ""]
        report += ["## Targets", "", "| target | quorvanelle's ratio |", "|---|---|"]
        report += ["| %s | %s |" % t for t in targets]
        text = "\n".join(report) + "\n"
        out = Path(args.out) if args.out else REPO / "bench" / "results" / (
            datetime.date.today().isoformat() + (("-quick" if args.quick else "") + ".md"))
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text(text)
        print(text)
        log("written to %s" % out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
