"""The round trips from the TCP connect to the SFTP session being ready, for the program and for
OpenSSH's sftp, against the same sshd across the delay line (50 ms each way by default).

Each client runs once per --runs while tcpdump records the client's side of the line. The
packets are grouped into flights (consecutive packets in one direction); a round trip is a
server flight, the SYN-ACK included, and a step of a client took as many as arrived before the
client said it had finished the step. The program's steps come from bench/connect_steps (built
with the benchmarks: the program's own ssh::Connection and sftp::Client), which prints the moment
each step ended; sftp's from its -vvv lines, stamped as they are read. Prints a table of the
round trips at the end of each step and the time to the ready session.

Run as root from the repository root (needs tcpdump and sshpass: apt-get install tcpdump
sshpass):

    /usr/bin/python3 -m bench.connect_round_trips [--rtt 100] [--runs 3]
"""

import argparse
import shutil
import signal
import struct
import subprocess
import time

from .clients import Link
from .common import REPO, root_and_binary
from .delay_line import DelayLine
from .modes import start_sshd
from .remote import bench_workspace

PORT = 2222

# The lines of sftp -vvv that end a step, in order, and the step's name.
SFTP_MARKS = [
    ("Connection established.", "TCP connect"),
    ("Remote protocol version", "version strings"),
    ("SSH2_MSG_KEXINIT received", "KEXINIT"),
    ("SSH2_MSG_NEWKEYS received", "key exchange (host key checked)"),
    ("SSH2_MSG_SERVICE_ACCEPT received", "ssh-userauth service"),
    ("Authentications that can continue", "\"none\" method list"),
    ("Authenticated to", "password accepted"),
    ("channel_input_open_confirmation", "session channel open"),
    ("subsystem request accepted", "\"sftp\" subsystem started"),
    ("Remote version:", "SFTP INIT / VERSION"),
]

# The lines of connect_steps, in order, and the step each ends.
PROGRAM_MARKS = [
    ("connect", "connect, key exchange, host key, login"),
    ("channel", "session channel and \"sftp\" subsystem"),
    ("init", "SFTP INIT / VERSION"),
]


def read_capture(path):
    """(time, "C" or "S", payload bytes, is a SYN) of each TCP packet of a raw-IP pcap file, "C"
    for the client's, which go to PORT."""
    data = path.read_bytes()
    packets, off = [], 24
    while off + 16 <= len(data):
        sec, usec, incl, _ = struct.unpack("<IIII", data[off:off + 16])
        pkt = data[off + 16:off + 16 + incl]
        off += 16 + incl
        ihl = (pkt[0] & 15) * 4
        total = struct.unpack(">H", pkt[2:4])[0]
        dport = struct.unpack(">H", pkt[ihl + 2:ihl + 4])[0]
        thl = (pkt[ihl + 12] >> 4) * 4
        packets.append((sec + usec / 1e6, "C" if dport == PORT else "S", total - ihl - thl,
                        bool(pkt[ihl + 13] & 0x02)))
    return packets


def server_flights(packets):
    """The start times of the server's flights: runs of server packets that carry data or a SYN,
    with no such packet of the client's between them."""
    starts, last = [], None
    for t, side, size, syn in packets:
        if size == 0 and not syn:
            continue
        if side == "S" and last != "S":
            starts.append(t)
        last = side
    return starts


def round_trips_at(flights, moment):
    """How many server flights had arrived at `moment`."""
    return sum(1 for t in flights if t <= moment)


class Capture:
    """tcpdump on the client's side of the line while it lives (with block)."""

    def __init__(self, line, path):
        self.path = path
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", line.client_ns, "tcpdump", "--immediate-mode", "-U", "-i",
             "qvbt0", "-s", "128", "-w", str(path), "tcp port %d" % PORT],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.proc.stderr.readline()  # "listening on qvbt0 ...": capturing from now on

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        time.sleep(0.3)
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=30)

    def flights(self):
        return server_flights(read_capture(self.path))


def program_run(link, steps_tool, capture_path, line):
    """[(step, round trips at its end)] and seconds to ready for one run of connect_steps."""
    with Capture(line, capture_path) as cap:
        r = subprocess.run(link.prefix() + [str(steps_tool), link.host, str(link.port), link.user],
                           input=link.password + "\n", env=link.env(), capture_output=True,
                           text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("connect_steps failed: " + r.stderr)
    ends = {}
    for text in r.stdout.splitlines():
        name, ms, _, wall = text.split()
        ends[name] = (float(ms), float(wall))
    flights = cap.flights()
    steps = [(label, round_trips_at(flights, ends[name][1])) for name, label in PROGRAM_MARKS]
    return steps, ends["ready"][0] / 1000


def sftp_run(link, capture_path, line, tmp):
    """[(step, round trips at its end)] and seconds from the connect to ready for one sftp run."""
    batch = tmp / "bye.batch"
    batch.write_text("bye\n")
    argv = link.prefix() + ["sshpass", "-e", "sftp", "-vvv", "-o", "BatchMode=no"] + \
        link.ssh_opts() + ["-P", str(link.port), "-b", str(batch), link.target()]
    seen = {}
    with Capture(line, capture_path) as cap:
        proc = subprocess.Popen(argv, env=link.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        for text in proc.stderr:
            now = time.time()
            for mark, _ in SFTP_MARKS:
                if mark in text and mark not in seen:
                    seen[mark] = now
            if "Connecting to" in text and "start" not in seen:
                seen["start"] = now
        proc.wait(timeout=120)
    missing = [mark for mark, _ in SFTP_MARKS if mark not in seen]
    if missing:
        raise RuntimeError("sftp -vvv did not print: " + ", ".join(missing))
    flights = cap.flights()
    steps = [(label, round_trips_at(flights, seen[mark])) for mark, label in SFTP_MARKS]
    return steps, seen["Remote version:"] - seen["start"]


def print_client(name, runs):
    """The steps of one client, the round trips at each step's end in every run, and the times."""
    print("%s: round trips at the end of each step (one column a run)" % name)
    for i, (label, _) in enumerate(runs[0][0]):
        print("  %-42s %s" % (label, " ".join("%3d" % steps[i][1] for steps, _ in runs)))
    print("  %-42s %s" % ("seconds to the ready session",
                          " ".join("%.2f" % seconds for _, seconds in runs)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--steps-tool", default=str(REPO / "build" / "bench" / "connect_steps"),
                    help="bench/connect_steps as built (default: the build directory's)")
    ap.add_argument("--rtt", type=float, default=100.0, help="round trip in ms (default 100)")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--tmp", default="/tmp")
    args = ap.parse_args()
    tool = root_and_binary("connect_round_trips.py", "it adds a user, starts sshd, makes "
                           "namespaces", args.steps_tool)
    if tool is None:
        return 2
    for needed in ("tcpdump", "sshpass", "sftp"):
        if shutil.which(needed) is None:
            print("connect_round_trips.py: %s is missing (apt-get install tcpdump sshpass "
                  "openssh-client)" % needed)
            return 2
    tmp, password, entry = bench_workspace(args.tmp, "qvrt-")
    line = DelayLine(args.rtt)
    sshd = None
    try:
        line.up()
        sshd = start_sshd(tmp / "sshd", password, entry.pw_dir, address=DelayLine.SERVER_ADDR,
                          port=PORT, netns=line.server_ns)
        link = Link(sshd, tmp / "home", netns=line.client_ns)
        program, openssh = [], []
        for run in range(args.runs):
            program.append(program_run(link, tool, tmp / ("program-%d.pcap" % run), line))
            openssh.append(sftp_run(link, tmp / ("sftp-%d.pcap" % run), line, tmp))
    finally:
        if sshd:
            sshd.stop()
        line.down()
    print("Round trip %g ms (the delay line, %g ms each way); a round trip is a flight of the "
          "server's, the SYN-ACK the first." % (args.rtt, args.rtt / 2))
    print_client("quorvanelle (bench/connect_steps)", program)
    print_client("OpenSSH sftp", openssh)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
