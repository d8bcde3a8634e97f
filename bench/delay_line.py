"""Delay line: two network namespaces joined through tun devices and a relay that holds every
packet for a fixed time in each direction, and optionally sends at most a given bandwidth each
way. Used because this kernel has no netem qdisc (sch_netem); with netem the namespaces would be
joined by a veth pair with `netem delay ... rate ...` on both ends.

The relay is this module run as a program:
python3 -m bench.delay_line NS_A NS_B DEV DELAY_MS [RATE_MBIT].

With a rate, each direction is a link of that many megabits (10^6 bits) a second: a packet
(counted as its IP length) waits until the packets before it have gone through, takes its length
over the rate to go through itself, and arrives DELAY_MS after that. At most QUEUE_LIMIT packets
wait their turn in each direction, as netem holds 1000 by default; a packet beyond them is
dropped, as a full router queue drops it, so that TCP sees the link's bandwidth instead of
filling an endless buffer.
"""

import ctypes
import fcntl
import os
import select
import struct
import subprocess
import sys
import time
from collections import deque

from .common import REPO

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
CLONE_NEWNET = 0x40000000

# The packets that may wait for the link in each direction when it has a rate (netem's default
# limit).
QUEUE_LIMIT = 1000


class Pacer:
    """One direction's link at `rate_mbit` megabits a second: due(now, size) is when a packet of
    `size` bytes read at `now` has gone through, or None when QUEUE_LIMIT packets are already
    waiting and it is dropped. Without a rate every packet goes through as it is read."""

    def __init__(self, rate_mbit=None):
        self.seconds_per_byte = 8.0 / (rate_mbit * 1e6) if rate_mbit else 0.0
        self.free_at = 0.0      # when the link has sent everything accepted so far
        self.waiting = deque()  # when each accepted packet not yet through will be

    def due(self, now, size):
        if not self.seconds_per_byte:
            return now
        while self.waiting and self.waiting[0] <= now:
            self.waiting.popleft()
        if len(self.waiting) >= QUEUE_LIMIT:
            return None
        self.free_at = max(now, self.free_at) + size * self.seconds_per_byte
        self.waiting.append(self.free_at)
        return self.free_at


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


def relay_main(ns_a, ns_b, dev, delay_ms, rate_mbit=None):
    """Child process: opens one tun device in each namespace and forwards packets between them,
    each one written out `delay_ms` after it was read or, with `rate_mbit`, after it went through
    its direction's Pacer. Ends when its standard input closes."""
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
    queues = {fa: deque(), fb: deque()}  # keyed by the destination; each in order of its times
    pacers = {fa: Pacer(rate_mbit), fb: Pacer(rate_mbit)}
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
            q, pacer = queues[peer[fd]], pacers[peer[fd]]
            while True:
                try:
                    pkt = os.read(fd, 65536)
                except BlockingIOError:
                    break
                sent = pacer.due(clock(), len(pkt))
                if sent is not None:
                    q.append((sent + delay, pkt))
        now = clock()
        for dst, q in queues.items():
            while q and q[0][0] <= now:
                try:
                    os.write(dst, q.popleft()[1])
                except OSError:
                    pass  # a packet the stack refuses is lost, as on a wire


def positive_rate(text):
    """The value of a --rate option: megabits a second each way, above 0."""
    rate = float(text)
    if not rate > 0:
        raise ValueError("the rate is a number of megabits a second above 0")
    return rate


def rate_words(rate_mbit):
    """How a report names the link's bandwidth: "at most 40 Mbit/s each way (...)" or ""."""
    if not rate_mbit:
        return ""
    return (", at most %g Mbit/s each way (packets wait in a queue of %d per direction, then "
            "take their length over the rate)" % (rate_mbit, QUEUE_LIMIT))


class DelayLine:
    SERVER_ADDR = "10.77.0.1"
    CLIENT_ADDR = "10.77.0.2"

    def __init__(self, rtt_ms, rate_mbit=None):
        """A round trip of `rtt_ms` (half of it each way) and, when given, `rate_mbit` megabits a
        second in each direction; without, the bandwidth is whatever the relay manages."""
        tag = "%d" % os.getpid()
        self.server_ns = "qvb-srv-" + tag
        self.client_ns = "qvb-cli-" + tag
        self.rtt_ms = rtt_ms
        self.rate_mbit = rate_mbit
        self.relay = None

    def up(self):
        for ns in (self.server_ns, self.client_ns):
            subprocess.run(["ip", "netns", "add", ns], check=True)
            subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
        rate = [str(self.rate_mbit)] if self.rate_mbit else []
        self.relay = subprocess.Popen([sys.executable, "-m", "bench.delay_line", self.server_ns,
                                       self.client_ns, "qvbt0", str(self.rtt_ms / 2.0)] + rate,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=REPO)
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

    def transfer_seconds(self, size):
        """Seconds for `size` bytes to go from the client namespace to the server namespace on one
        TCP connection, from the connect until the server has read the last byte and said so: at
        a rate, about size * 8 / rate plus the connection's round trips."""
        server = ("import socket\n"
                  "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                  "s.bind(('%s',7778));s.listen(1);c,_=s.accept();n=0\n"
                  "while n<%d:\n b=c.recv(1<<20)\n if not b: break\n n+=len(b)\n"
                  "c.sendall(b'k')\n" % (self.SERVER_ADDR, size))
        client = ("import socket,time\n"
                  "d=b'x'*(1<<20);t=time.perf_counter()\n"
                  "s=socket.create_connection(('%s',7778));n=%d\n"
                  "while n>0:\n s.sendall(d[:n]);n-=len(d)\n"
                  "s.recv(1);print(time.perf_counter()-t)\n" % (self.SERVER_ADDR, size))
        srv = subprocess.Popen(["ip", "netns", "exec", self.server_ns, sys.executable, "-c",
                                server])
        try:
            for _ in range(50):
                r = subprocess.run(["ip", "netns", "exec", self.client_ns, sys.executable, "-c",
                                    client], capture_output=True, text=True)
                if r.returncode == 0:
                    return float(r.stdout)
                time.sleep(0.1)  # the server is not listening yet
            raise RuntimeError("the transfer failed: " + r.stderr)
        finally:
            srv.wait(timeout=60)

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


if __name__ == "__main__":
    relay_main(sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]),
               float(sys.argv[5]) if len(sys.argv) > 5 else None)
