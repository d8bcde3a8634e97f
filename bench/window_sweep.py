"""The website's full upload through the delay line, for several values of "RequestsInFlight",
beside rsync -a: what the window buys at a given round trip, to choose the value the README
recommends. Run as root from the repository root:

    /usr/bin/python3 -m bench.window_sweep --binary build/quorvanelle --rtt 80 --values 64,256,512

--rate MBIT limits the delay line to that bandwidth in each direction (default: no limit).
--channels 1,4 runs each value with each number of "Channels" (1 leaves the key out).
"""

import argparse
import random

from .clients import Quorvanelle
from .common import root_and_binary
from .delay_line import DelayLine, positive_rate
from .modes import served
from .releases import PROFILES, make_website
from .remote import Remote, bench_workspace
from .scenarios import full_upload_rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--rtt", type=float, default=80.0)
    ap.add_argument("--rate", type=positive_rate, default=None, metavar="MBIT",
                    help="bandwidth of the delay line in each direction, in Mbit/s")
    ap.add_argument("--values", default="64,256,512")
    ap.add_argument("--channels", default="1")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--tmp", default="/tmp")
    args = ap.parse_args()
    binary = root_and_binary("window_sweep.py", "it adds a user, starts sshd, makes namespaces",
                             args.binary)
    if binary is None:
        return 2
    values = [int(v) for v in args.values.split(",")]
    channels = [int(c) for c in args.channels.split(",")]
    tmp, password, entry = bench_workspace(args.tmp, "qvsweep-")
    website = make_website(tmp / "local" / "website" / "site", *PROFILES["full"]["website"],
                           random.Random(20240611))
    with served(tmp, password, entry, DelayLine(args.rtt, args.rate)) as link:
        remote = Remote(tmp / "remote", entry.pw_uid, entry.pw_gid)
        qvs = [Quorvanelle(binary, tmp / ("qv-%d-%d" % (v, c)), link, v, channels=c)
               for v in values for c in channels]
        task = "website @%g ms" % args.rtt + (", %g Mbit/s" % args.rate if args.rate else "")
        rows = full_upload_rows(task, website, link, qvs, remote,
                                args.runs, peers=("rsync -a",))
    print("| tool | median s | runs |")
    print("|---|---|---|")
    for row in rows:
        print("| %s | %.2f | %s |" % (row.tool, row.wall,
                                      " ".join("%.2f" % m.wall for m in row.measures)))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
