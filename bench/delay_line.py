"""Delay line: two network namespaces joined through tun devices and a relay that holds every
packet for a fixed time in each direction. Used because this kernel has no netem qdisc
(sch_netem); with netem the namespaces would be joined by a veth pair with `netem delay` on both
ends.

The relay is this module run as a program: python3 -m bench.delay_line NS_A NS_B DEV DELAY_MS.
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
        self.relay = subprocess.Popen([sys.executable, "-m", "bench.delay_line", self.server_ns,
                                       self.client_ns, "qvbt0", str(self.rtt_ms / 2.0)],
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
    relay_main(sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4]))
