"""The full upload of the website and of one big file for several values of "RequestsInFlight",
beside OpenSSH's `sftp put -r` (its defaults: 64 writes of 32 KiB in flight), on the loopback
interface or through the delay line (--rtt). The tools alternate run by run, the order rotating
each round, so that whatever else the machine does falls on all of them alike. Prints the medians
and every run, as Markdown. Run as root from the repository root:

    /usr/bin/python3 -m bench.in_flight_sweep --binary build/quorvanelle --values 1,16,64,256,1024

--wrapper "strace -f -c -o /tmp/x" puts a profiler's command line in front of every quorvanelle
run (one run and no peer then makes a profile: --rounds 1 --values 256 --no-sftp). --channels 1,4
runs each value with each number of "Channels" (1 leaves the key out).
"""

import argparse
import datetime
import os
import random
import shlex
import shutil
import statistics
import sys

from .clients import Quorvanelle
from .common import MiB, commit, log, root_and_binary
from .delay_line import DelayLine, positive_rate
from .machine import load1
from .modes import served
from .releases import PROFILES, make_big, make_website
from .remote import Remote, bench_workspace, check_tree
from .scenarios import peer_action

SFTP = "sftp put -r"
RSYNC = "rsync -a"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--values", default="1,16,64,256,1024")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--channels", default="1")
    ap.add_argument("--tasks", default="website,big", help="website, big or both (default)")
    ap.add_argument("--big-mib", type=int, default=1024)
    ap.add_argument("--rtt", type=float, default=None,
                    help="through the delay line at this round trip, in ms (default: loopback)")
    ap.add_argument("--rate", type=positive_rate, default=None, metavar="MBIT")
    ap.add_argument("--no-sftp", action="store_true", help="leave out the sftp put -r runs")
    ap.add_argument("--rsync", action="store_true", help="run rsync -a beside them too")
    ap.add_argument("--wrapper", default="", help="command line in front of quorvanelle")
    ap.add_argument("--tmp", default="/tmp")
    args = ap.parse_args()
    binary = root_and_binary("in_flight_sweep.py", "it adds a user, starts sshd, makes namespaces",
                             args.binary)
    if binary is None:
        return 2
    values = [int(v) for v in args.values.split(",")]
    channels = [int(c) for c in args.channels.split(",")]
    tasks = args.tasks.split(",")
    wrapper = shlex.split(args.wrapper)
    tmp, password, entry = bench_workspace(args.tmp, "qvinflight-")
    releases = {}
    if "website" in tasks:
        releases["website"] = make_website(tmp / "local" / "website" / "site",
                                           *PROFILES["full"]["website"], random.Random(20240611))
    if "big" in tasks:
        releases["big"] = make_big(tmp / "local" / "big" / "site", args.big_mib * MiB)
    line = DelayLine(args.rtt, args.rate) if args.rtt else None
    where = "loopback" if line is None else "%g ms" % args.rtt + (
        ", %g Mbit/s" % args.rate if args.rate else "")
    walls = {}
    loads = [load1()]
    try:
        with served(tmp, password, entry, line) as link:
            remote = Remote(tmp / "remote", entry.pw_uid, entry.pw_gid)
            tools = [(qv.name, qv) for qv in
                     (Quorvanelle(binary, tmp / ("qv-%d-%d" % (v, c)), link, v, channels=c)
                      for v in values for c in channels)]
            if not args.no_sftp:
                tools.append((SFTP, None))
            if args.rsync:
                tools.append((RSYNC, None))
            for task, release in releases.items():
                for r in range(args.rounds):
                    shift = r % len(tools)
                    for name, qv in tools[shift:] + tools[:shift]:
                        site = remote.fresh_parent() / "site"
                        log("%s %s, round %d: %s" % (task, where, r + 1, name))
                        if qv is None:
                            m = peer_action(name, release, link)(site)
                        else:
                            site.mkdir()
                            os.chown(site, remote.uid, remote.gid)
                            m = qv.run(release, str(site) + "/", task, wrapper=wrapper)
                        check_tree(release, site, name)
                        shutil.rmtree(site.parent)
                        walls.setdefault((task, name), []).append(m)
                        loads.append(load1())
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    names = {"website": "website (2,001 files), full upload",
             "big": "one %d MiB file, full upload" % args.big_mib}
    lines = ["# RequestsInFlight %s, %s (%s)" % (args.values, where,
                                                 datetime.datetime.now().strftime("%Y-%m-%d %H:%M")),
             "",
             "Command: `python3 -m bench.in_flight_sweep %s`. Binary: %s; work tree at commit %s. "
             "%d cores; load average between %.2f and %.2f while it ran." % (
                 " ".join(sys.argv[1:]), binary, commit(), os.cpu_count(), min(loads),
                 max(loads)), "",
             "| task | tool | median s | every run, s | client's processor s, median |",
             "|---|---|---|---|---|"]
    for (task, tool), runs in walls.items():
        lines.append("| %s | %s | %.2f | %s | %.2f |" % (
            names[task], tool, statistics.median(m.wall for m in runs),
            " ".join("%.2f" % m.wall for m in runs), statistics.median(m.cpu for m in runs)))
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
