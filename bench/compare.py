"""Quorvanelle against the tools a user would pick, over a private OpenSSH server.

Loopback mode: an sshd on 127.0.0.1 with its own host key, a benchmark user (qvbench) and a
random password; three generated releases with their logs (a website, many small files, one big
file). For each release a full upload into an empty remote directory with quorvanelle, OpenSSH's
sftp batch `put -r` (default settings, and `-R 1 -B 32768`), `scp -r` and `rsync -a`, and for the
website `lftp mirror -R --parallel=4` and `rclone copy` too; then a synchronisation after one file
changed (the remote holds the previous release and its log) with quorvanelle, `rsync -a` and an
sftp `put` of that one file; and a release whose log lists 1,000,000 entries, up to date and with
one file changed (see large_log). Wall time and peak resident memory of the client (wait4's
ru_maxrss: the largest process of the client's tree, sshpass included).

Latency mode: the same server and client in two network namespaces joined through a delay line
(see DelayLine) with a 20 ms round trip (--rtt; several, comma-separated, run one after the
other) and, with --rate MBIT, at most that bandwidth in each direction (default: unlimited); the website full upload (quorvanelle, `rsync -a`, lftp and rclone), the big file's full
upload (quorvanelle and `sftp put -r` with its defaults) and the synchronisations, against the
floor model at that latency.

With --requests-in-flight N, the quorvanelle rows are those of a configuration that sets
"RequestsInFlight": N ("quorvanelle (N in flight)"), beside the one-at-a-time rows of a
configuration without the key (left out at latency with --skip-one-at-a-time: one request at a
time, the website's full upload costs some 8,000 round trips, 163 s at 20 ms). The report ends
with the ratios that decide whether requests in flight pay, against their targets.

The floor model: connect + requests x the cost of one small request + bytes / raw SSH
throughput, each measured on the same link (see measure_floor).

Run as root (it adds a user, starts sshd, makes namespaces), from the repository root as
`python3 -m bench.compare`; bench/run.sh installs what it needs and runs it.
"""

import argparse
import datetime
import shutil
import sys

from .common import REPO, MiB, log, root_and_binary, write_report
from .delay_line import positive_rate
from .large_log import large_log_targets, make_large_log_release
from .machine import FuzzerWatch, busy_processes, load1, wait_quiet
from .modes import run_latency, run_loopback
from .releases import PROFILES, make_big, make_comparison_data
from .remote import bench_workspace
from .report import (head, latency_section, latency_targets, loopback_section, loopback_targets,
                     pipelining_checks, pipelining_section, targets_section)


def in_flight(text):
    n = int(text)
    if not 1 <= n <= 1024:
        raise argparse.ArgumentTypeError("RequestsInFlight is 1 to 1024")
    return n


def round_trips(text):
    return [float(x) for x in text.split(",") if x.strip()]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default=str(REPO / "build" / "quorvanelle"))
    ap.add_argument("--mode", choices=["loopback", "latency", "both"], default="both")
    ap.add_argument("--latency", action="store_true", help="same as --mode latency")
    ap.add_argument("--quick", action="store_true",
                    help="tiny releases (60 files, 400 files, 16 MiB) and one run: a smoke test")
    ap.add_argument("--runs", type=int, default=0, help="runs per measurement (default 3)")
    ap.add_argument("--rtt", type=round_trips, default=[20.0],
                    help="round trip of latency mode, in ms; several comma-separated (20,80) are "
                         "measured one after the other")
    ap.add_argument("--rate", type=positive_rate, default=None, metavar="MBIT",
                    help="bandwidth of latency mode's delay line in each direction, in Mbit/s "
                         "(default: no limit but the relay's own speed)")
    ap.add_argument("--requests-in-flight", type=in_flight, default=None, metavar="N",
                    help="write \"RequestsInFlight\": N into quorvanelle's sftpConfig.json; its "
                         "rows read \"quorvanelle (N in flight)\", beside the one-at-a-time rows "
                         "(default: the key is not written, one-at-a-time rows alone)")
    ap.add_argument("--channels", type=int, default=1, metavar="N",
                    help="with --requests-in-flight: write \"Channels\": N as well (default 1: "
                         "the key is not written)")
    ap.add_argument("--skip-one-at-a-time", action="store_true",
                    help="with --requests-in-flight: no one-at-a-time quorvanelle rows at latency "
                         "(they cost minutes: the website's full upload alone takes 163 s a run "
                         "at 20 ms)")
    ap.add_argument("--peer-runs", type=int, default=0, metavar="N",
                    help="runs of lftp and rclone at latency (default: --runs); at 80 ms one "
                         "website upload takes lftp some 2.5 min and rclone 6 min")
    ap.add_argument("--latency-big", type=int, default=0, metavar="MIB",
                    help="size of the big file at latency, in MiB (default: the loopback's, "
                         "1 GiB; 16 MiB with --quick)")
    ap.add_argument("--note", default="", help="a sentence for the report's head (the machine's "
                                               "state, what else ran beside)")
    ap.add_argument("--cc", default="",
                    help="TCP congestion control in the latency namespaces (e.g. reno; default: "
                         "the machine's)")
    ap.add_argument("--out", default="", help="report file (default bench/results/<date>.md)")
    ap.add_argument("--tmp", default="/tmp", help="where the generated data goes")
    ap.add_argument("--no-wait", action="store_true", help="do not wait for a running fuzzer")
    ap.add_argument("--log-entries", type=int, default=0,
                    help="entries of the large log (default 1,000,000; 20,000 with --quick)")
    ap.add_argument("--large-log-only", action="store_true",
                    help="loopback mode with the large-log tasks alone")
    args = ap.parse_args()
    if args.latency:
        args.mode = "latency"
    if args.large_log_only:
        args.mode = "loopback"
    args.log_entries = args.log_entries or (20000 if args.quick else 1000000)
    if args.skip_one_at_a_time and args.requests_in_flight is None:
        ap.error("--skip-one-at-a-time needs --requests-in-flight")
    binary = root_and_binary("compare.py", "it adds a user, starts sshd, makes namespaces",
                             args.binary)
    if binary is None:
        return 2
    prof = PROFILES["quick" if args.quick else "full"]
    quiet = "not checked (--no-wait)" if args.no_wait or args.quick else wait_quiet(20 * 60)
    log(quiet)

    tmp, password, entry = bench_workspace(args.tmp, "qvbench-")
    try:
        log("generating releases in %s" % tmp)
        releases = {} if args.large_log_only else make_comparison_data(tmp, prof, args.quick)
        if not args.large_log_only:
            big_lat = args.latency_big * MiB or prof["big"]
            releases["big-lat"] = (releases["big"] if big_lat == prof["big"] else
                                   make_big(tmp / "local" / "big-lat" / "site", big_lat))
        if args.mode in ("loopback", "both"):
            releases["large"] = make_large_log_release(tmp, args.log_entries)
        report = head(args, prof, binary, quiet, releases)
        main_name = ("quorvanelle" if args.requests_in_flight is None else
                     "quorvanelle (%d in flight)" % args.requests_in_flight +
                     (", %d channels" % args.channels if args.channels > 1 else ""))
        targets, all_rows = [], []
        watch = FuzzerWatch()
        if args.mode in ("loopback", "both"):
            rows, floors, floor = run_loopback(args, prof, tmp, binary, password, entry, releases)
            report += loopback_section(rows, floors, floor, main_name)
            if not args.large_log_only:
                targets += loopback_targets(rows, floors, args.quick)
            targets += large_log_targets(rows, "{:,}".format(args.log_entries), main_name)
            all_rows += rows
        rtts = args.rtt if args.mode in ("latency", "both") else []
        for rtt_ms in rtts:
            rows, floors, floor, method, rtt, cc = run_latency(args, prof, tmp, binary, password,
                                                               entry, releases, rtt_ms)
            report += latency_section(rtt_ms, rows, floors, floor, method, rtt, cc, main_name)
            targets += latency_targets(rows, floors)
            all_rows += rows
        report += ["Machine during the run: %s; at the end: load average %.2f, processes above "
                   "5 %% CPU: %s." % (watch.stop(), load1(), busy_processes()), ""]
        if not args.large_log_only:
            report += pipelining_section(all_rows, main_name, pipelining_checks(
                args.quick, args.mode in ("loopback", "both"), rtts,
                releases["big-lat"].files[0][1]))
        report += targets_section(targets)
        write_report("\n".join(report) + "\n", args.out, datetime.date.today().isoformat() +
                     ("-quick" if args.quick else "") +
                     ("-large-log" if args.large_log_only else "") + ".md")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0

if __name__ == "__main__":
    sys.exit(main())
