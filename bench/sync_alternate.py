"""The one-file synchronisation of the 20,000-file release and of a release with a 1,000,000-entry
log, on the loopback interface, by quorvanelle with "RequestsInFlight" set and without the key,
the two settings alternating run by run (in both orders) so that whatever else the machine does
falls on both alike. Prints the medians and every run, as Markdown.

Run as root from the repository root: /usr/bin/python3 -m bench.sync_alternate [--binary PATH]
[--requests-in-flight 64] [--rounds 3] [--log-entries N] [--out FILE]."""

import argparse
import datetime
import os
import random
import shutil
import statistics
import sys
from pathlib import Path

from .clients import Link, Quorvanelle
from .common import REPO, commit, log, root_and_binary
from .large_log import large_log_rows, make_large_log_release
from .machine import load1
from .modes import start_sshd
from .releases import change_one_file, make_small
from .remote import Remote, bench_workspace
from .scenarios import sync_rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default=str(REPO / "build" / "quorvanelle"))
    ap.add_argument("--requests-in-flight", type=int, default=64, metavar="N")
    ap.add_argument("--rounds", type=int, default=3,
                    help="rounds; each runs both settings in both orders (default 3: 6 runs each)")
    ap.add_argument("--log-entries", type=int, default=1000000)
    ap.add_argument("--out", default="", help="also write the table to this file")
    ap.add_argument("--tmp", default="/tmp")
    args = ap.parse_args()
    binary = root_and_binary("sync_alternate.py", "it adds a user and starts sshd", args.binary)
    if binary is None:
        return 2
    tmp, password, entry = bench_workspace(args.tmp, "qvbench-alt-")
    loads = [load1()]
    try:
        rng = random.Random(20240611)
        small = make_small(tmp / "local" / "small" / "site", 20000, 200, rng)
        change_one_file(small, rng)
        large = make_large_log_release(tmp, args.log_entries)
        sshd = start_sshd(tmp / "sshd", password, entry.pw_dir)
        try:
            link = Link(sshd, tmp / "home")
            remote = Remote(tmp / "remote", entry.pw_uid, entry.pw_gid)
            many = Quorvanelle(binary, tmp / "qv-many", link, args.requests_in_flight)
            one = Quorvanelle(binary, tmp / "qv-one", link)
            walls = {}
            count = "{:,}".format(args.log_entries)
            for _ in range(args.rounds):
                for order in ([many, one], [one, many]):
                    rows = sync_rows("20,000 small files, one file changed", small, link, order,
                                     remote, 1)
                    for qv in order:
                        rows += large_log_rows(count, large, link, qv, remote, 1)
                    for r in rows:
                        if r.tool.startswith("quorvanelle") and "up to date" not in r.tool:
                            walls.setdefault((r.task, r.tool), []).append(r.wall)
                    loads.append(load1())
        finally:
            sshd.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    lines = ["# One-file synchronisations, %s and without, alternating (%s)" % (
                 many.name, datetime.datetime.now().strftime("%Y-%m-%d %H:%M")), "",
             "Command: `python3 -m bench.sync_alternate %s`. Binary: %s; work tree at commit %s. "
             "%d cores; load average between %.2f and %.2f while it ran." % (
                 " ".join(sys.argv[1:]), binary, commit(), os.cpu_count(), min(loads),
                 max(loads)), "",
             "| task | tool | median s | every run, s |", "|---|---|---|---|"]
    for (task, tool), values in walls.items():
        lines.append("| %s | %s | %.3f | %s |" % (task, tool, statistics.median(values),
                                                  " ".join("%.3f" % v for v in values)))
    text = "\n".join(lines) + "\n"
    print(text)
    if args.out:
        Path(args.out).write_text(text)
        log("written to %s" % args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
