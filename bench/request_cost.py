"""What one 32 KiB write request costs the client, in figures that do not depend on the machine's
load: quorvanelle beside OpenSSH's `sftp -R 1 -B 32768` (one request in flight, 32 KiB writes),
both against the same OpenSSH server on 127.0.0.1.

Each client uploads two releases of the same shape: one file of `--mb` MB, and one file of one
byte. The two runs differ only in their write requests, so every figure below is the difference
of the two runs divided by the difference of their write requests: what one more request costs.
Figures: system calls by kind (`strace -f -c`), instructions (`valgrind --tool=callgrind`, every
process of the client: sshpass, and for OpenSSH sftp and ssh), and the processor time of the
client's process tree (the one figure that moves with the load; given for reference). valgrind
counts each byte that a `rep movsb` or `rep stosb` copies or clears as an instruction, so the
copies and the clearing of memory weigh more there than they cost on the processor. Last, the
peer's upload once more with `-vvv`, to count how many writes it really keeps outstanding:
OpenSSH's sftp sends the next write before it reads the answer to the previous one.

Run as root from the repository root as `python3 -m bench.request_cost` (it adds the benchmark
user and starts sshd); strace and valgrind must be installed.
"""

import argparse
import datetime
import re
import shutil
import statistics
import sys
from pathlib import Path

from e2e.fixtures.sftp_servers import SERVERS

from .clients import Link, Quorvanelle
from .common import REPO, commit, log, root_and_binary, write_report
from .machine import load1
from .releases import make_big
from .remote import BENCH_USER, bench_workspace

MB = 1000 * 1000
BLOCK = 32768
SFTP_PEER = "sftp -R 1 -B 32768"


def strace_counts(path):
    """{syscall: calls} from a `strace -c` summary."""
    counts = {}
    for line in Path(path).read_text().splitlines():
        fields = line.split()
        if len(fields) >= 5 and re.fullmatch(r"[0-9.]+", fields[0]) and fields[-1] != "total":
            counts[fields[-1]] = int(fields[3])
    return counts


def callgrind_instructions(directory):
    """The instructions of every process profiled into `directory`, summed."""
    total = 0
    for f in Path(directory).iterdir():
        for line in f.read_text(errors="replace").splitlines():
            if line.startswith("summary:") or line.startswith("totals:"):
                total += int(line.split()[1])
                break
    return total


class Client:
    """One of the two clients, able to upload a release under a profiler's command line."""

    def __init__(self, name, upload):
        self.name = name
        self.upload = upload  # (release, wrapper) -> Measure


def profile(client, release, tag, work):
    """(syscall counts, instructions, processor seconds) of one upload of `release`, its
    profiles kept in `work` under `tag`."""
    trace = work / ("strace-%s-%s.txt" % (client.name.split()[0], tag))
    client.upload(release, ["strace", "-f", "-c", "-o", str(trace)])
    cpu = statistics.median(client.upload(release, []).cpu for _ in range(3))
    cg_dir = work / ("callgrind-%s-%s" % (client.name.split()[0], tag))
    cg_dir.mkdir()
    client.upload(release, ["valgrind", "-q", "--tool=callgrind", "--trace-children=yes",
                            "--callgrind-out-file=%s/%%p.out" % cg_dir])
    return strace_counts(trace), callgrind_instructions(cg_dir), cpu


def writes_in_flight(sftp_debug_output):
    """{writes outstanding just after a write was sent: times}, from the debug lines of an
    `sftp -vvv` upload."""
    outstanding, seen = 0, {}
    for line in sftp_debug_output.splitlines():
        if "Sent message SSH2_FXP_WRITE" in line:
            outstanding += 1
            seen[outstanding] = seen.get(outstanding, 0) + 1
        elif "In write loop, ack for" in line:
            outstanding -= 1
    return seen


def per_request(big, small, requests):
    counts_big, ir_big, cpu_big = big
    counts_small, ir_small, cpu_small = small
    calls = {name: (counts_big.get(name, 0) - counts_small.get(name, 0)) / requests
             for name in set(counts_big) | set(counts_small)}
    return calls, (ir_big - ir_small) / requests, (cpu_big - cpu_small) / requests


def report(rows, requests, args, peer_flight):
    names = sorted({n for _, (calls, _, _) in rows for n, v in calls.items() if abs(v) >= 0.05},
                   key=lambda n: -max(calls.get(n, 0) for _, (calls, _, _) in rows))
    lines = ["| per 32 KiB write request | " + " | ".join(name for name, _ in rows) + " |",
             "|---|" + "---|" * len(rows)]
    lines.append("| instructions (callgrind) | " + " | ".join(
        "%.0f k" % (ir / 1000) for _, (_, ir, _) in rows) + " |")
    lines.append("| system calls, all | " + " | ".join(
        "%.1f" % sum(calls.values()) for _, (calls, _, _) in rows) + " |")
    for n in names:
        lines.append("| %s | " % n + " | ".join(
            "%.1f" % calls.get(n, 0) for _, (calls, _, _) in rows) + " |")
    lines.append("| processor time (load-dependent) | " + " | ".join(
        "%.0f us" % (cpu * 1e6) for _, (_, _, cpu) in rows) + " |")
    flight = ", ".join("%d write(s) outstanding %d times" % (k, v)
                       for k, v in sorted(peer_flight.items()))
    lines += ["", "`%s -vvv`, the same upload: after each write sent, %s." % (SFTP_PEER, flight)]
    return "\n".join([
        "# The cost of one write request (%s)" % datetime.datetime.now().strftime(
            "%Y-%m-%d %H:%M"),
        "",
        "Command: `python3 -m bench.request_cost %s` (bench/request_cost.py), commit %s. "
        "Differences between a %d MB file and a 1-byte file: %d write requests. Load average "
        "%.2f at the end." % (" ".join(sys.argv[1:]), commit(), args.mb, requests, load1()),
        "",
    ] + lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default=str(REPO / "build" / "quorvanelle"))
    ap.add_argument("--mb", type=int, default=32, help="size of the large file in MB")
    ap.add_argument("--out", default="", help="report file (default "
                    "bench/results/<date>-request-cost.md)")
    ap.add_argument("--tmp", default="/tmp", help="where the generated data goes")
    args = ap.parse_args()
    binary = root_and_binary("request_cost.py", "it adds a user and starts sshd", args.binary)
    if binary is None:
        return 2
    for tool in ("strace", "valgrind"):
        if shutil.which(tool) is None:
            print("%s is needed: apt-get install %s" % (tool, tool), file=sys.stderr)
            return 2
    tmp, password, entry = bench_workspace(args.tmp, "qvbench-request-")
    (tmp / "server").mkdir()
    server = SERVERS["openssh-sftp-server"][1](tmp / "server", BENCH_USER, password,
                                               Path(entry.pw_dir))
    try:
        server.start()
        link = Link(server, tmp / "home")
        qv = Quorvanelle(binary, tmp / "qv", link)
        big = make_big(tmp / "big" / "site", args.mb * MB)
        small = make_big(tmp / "small" / "site", 1)
        requests = (args.mb * MB + BLOCK - 1) // BLOCK - 1

        def ours(release, wrapper):
            local, remote = server.fresh_remote(release.root.name)
            return qv.run(release, remote, "quorvanelle", wrapper=wrapper)

        def peer(release, wrapper):
            local, remote = server.fresh_remote(release.root.name)
            return link.sftp("put -r %s %s\n" % (release.root, remote.rsplit("/", 1)[0]),
                             ["-R", "1", "-B", "32768"], label=SFTP_PEER, wrapper=wrapper)

        rows = []
        work = tmp / "profiles"
        work.mkdir()
        for client in (Client("quorvanelle", ours), Client(SFTP_PEER, peer)):
            log("%s: profiling" % client.name)
            rows.append((client.name, per_request(profile(client, big, "big", work),
                                                  profile(client, small, "small", work),
                                                  requests)))
        local, remote = server.fresh_remote(big.root.name)
        _, debug = link.sftp("put -r %s %s\n" % (big.root, remote.rsplit("/", 1)[0]),
                             ["-vvv", "-R", "1", "-B", "32768"], label=SFTP_PEER,
                             with_output=True)
        write_report(report(rows, requests, args, writes_in_flight(debug)), args.out,
                     datetime.date.today().isoformat() + "-request-cost.md")
    finally:
        server.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
