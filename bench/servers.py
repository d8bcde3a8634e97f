"""Quorvanelle on each SFTP server of the test matrix, beside OpenSSH's sftp sending the same
request pattern (`sftp -R 1 -B 32768`: one request in flight, writes of 32 KiB).

Every server of e2e/fixtures/sftp_servers.py is started in turn on 127.0.0.1 for the benchmark
user, as the end-to-end suite starts it. Against each: a full upload into an empty directory of
compare.py's website release (2,001 files in 101 directories, about 65 MB) and of a release
holding one 200 MB file, with quorvanelle and with `sftp -R 1 -B 32768` `put -r`. Every upload is
checked on the server's disk afterwards (each file there with its size). Wall time: median of
the runs with min-max.

Run as root from the repository root as `python3 -m bench.servers`; `bench/run.sh --servers`
installs what it needs first.
"""

import argparse
import datetime
import os
import random
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

from e2e.fixtures.sftp_servers import SERVER_NAMES, SERVERS, package_version

from .clients import Link, Quorvanelle
from .common import REPO, built_binary, commit, log, write_report
from .machine import busy_processes, load1
from .releases import make_big, make_website
from .remote import BENCH_USER, bench_workspace, check_tree
from .report import fmt_s

MB = 1000 * 1000


def upload_measures(runs, server, release, tools):
    """{tool: [Measure]} of `runs` uploads of `release` by each of `tools` ({name: upload(remote
    path)}), each into a fresh empty directory of `server` named as the release directory, each
    checked on the server's disk and then removed. The tools take turns, so that a machine
    whose load changes slows them alike."""
    measures = {name: [] for name in tools}
    for _ in range(runs):
        for name, upload in tools.items():
            local, remote = server.fresh_remote(release.root.name)
            measures[name].append(upload(remote))
            check_tree(release, Path(local), name)
            shutil.rmtree(Path(local).parent)
    return measures


def measure_server(name, args, tmp, binary, password, home, releases):
    """{task: {tool: [Measure]}} for one server, and its version."""
    workdir = tmp / name
    workdir.mkdir()
    server = SERVERS[name][1](workdir, BENCH_USER, password, home)
    server.start()
    try:
        link = Link(server, tmp / ("home-" + name))
        qv = Quorvanelle(binary, tmp / ("qv-" + name), link)
        results = {}
        for task, release in releases:
            def ours(remote, release=release, task=task):
                return qv.run(release, remote, "%s on %s" % (task, name))

            def sftp(remote, release=release):
                # put -r into a directory uploads into its entry of the local directory's name,
                # which must exist already on servers whose realpath wants an existing path.
                return link.sftp("put -r %s %s\n" % (release.root, remote.rsplit("/", 1)[0]),
                                 ["-R", "1", "-B", "32768"])

            log("%s: %s" % (name, task))
            results[task] = upload_measures(args.runs, server, release, {
                "quorvanelle": ours, "sftp -R 1 -B 32768": sftp})
        return results, package_version(server.package)
    finally:
        server.stop()


def cell(measures):
    walls = [m.wall for m in measures]
    return "%s (%s-%s)" % (fmt_s(statistics.median(walls)), fmt_s(min(walls)),
                           fmt_s(max(walls)))


def report_table(rows, tasks):
    head = "| server | version |" + "".join(
        " %s: quorvanelle s | %s: sftp -R 1 -B 32768 s | ratio |" % (t, t) for t in tasks)
    lines = [head, "|---|---|" + "---|---|---|" * len(tasks)]
    for name, version, results in rows:
        line = "| %s | %s |" % (name, version)
        for task in tasks:
            ours, theirs = results[task]["quorvanelle"], results[task]["sftp -R 1 -B 32768"]
            line += " %s | %s | %.2f |" % (cell(ours), cell(theirs), statistics.median(
                m.wall for m in ours) / statistics.median(m.wall for m in theirs))
        lines.append(line)
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default=str(REPO / "build" / "quorvanelle"))
    ap.add_argument("--runs", type=int, default=3, help="runs per measurement (default 3)")
    ap.add_argument("--big-mb", type=int, default=200, help="size of the big file in MB")
    ap.add_argument("--server", action="append", choices=SERVER_NAMES,
                    help="only this server (may be given again; default: all)")
    ap.add_argument("--out", default="", help="report file (default "
                    "bench/results/<date>-servers.md)")
    ap.add_argument("--tmp", default="/tmp", help="where the generated data goes")
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("servers.py must run as root (it adds a user and starts servers)", file=sys.stderr)
        return 2
    binary = built_binary(args.binary)
    if binary is None:
        return 2
    tmp, password, entry = bench_workspace(args.tmp, "qvbench-servers-")
    load_start = load1()
    try:
        log("generating releases in %s" % tmp)
        website = make_website(tmp / "local" / "website" / "site", 2000, 100,
                               random.Random(20240611))
        big = make_big(tmp / "local" / "big" / "site", args.big_mb * MB)
        tasks = ["website", "%d MB file" % args.big_mb]
        releases = list(zip(tasks, [website, big]))
        rows = []
        for name in args.server or SERVER_NAMES:
            results, version = measure_server(name, args, tmp, binary, password,
                                              Path(entry.pw_dir), releases)
            rows.append((name, version, results))
        text = "\n".join([
            "# Quorvanelle on each server of the test matrix (%s)" % (
                datetime.datetime.now().strftime("%Y-%m-%d %H:%M")),
            "",
            "Command: `bench/run.sh --servers %s` (bench/servers.py). Binary: %s, commit %s." % (
                " ".join(sys.argv[1:]), binary, commit()),
            "Machine: %d cores, load average %.2f at the start and %.2f at the end; processes "
            "above 5 %% CPU at the end: %s. Client: %s." % (
                os.cpu_count(), load_start, load1(), busy_processes(),
                subprocess.run(["ssh", "-V"], capture_output=True, text=True).stderr.strip()),
            "Releases: website %d files in %d directories, %.1f MB; big file %d MB. Full upload "
            "into an empty directory on 127.0.0.1, the two tools taking turns; wall time in "
            "seconds, median of %d runs (min-max); ratio = quorvanelle / sftp." % (
                len(website.files) + 1, len(website.dirs), website.data_bytes / MB, args.big_mb,
                args.runs),
            "",
            report_table(rows, tasks),
            "",
        ])
        write_report(text, args.out, datetime.date.today().isoformat() + "-servers.md")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
