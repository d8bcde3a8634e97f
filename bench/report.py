"""The comparison's report in Markdown: the tables of measures beside the floor model, and the
targets."""

import datetime
import os
import statistics
import subprocess
import sys

from .common import MiB, commit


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
    """quorvanelle's wall time over `tool`'s for `task`; None when `tool` did not run it."""
    ours = next(r for r in rows if r.task == task and r.tool == "quorvanelle")
    other = next((r for r in rows if r.task == task and r.tool == tool), None)
    return ours.wall / other.wall if other else None


def verdict(value, limit):
    """`value` against the target `limit` (at most), for the targets table."""
    if value is None:
        return "not measured"
    return "%.2f (%s)" % (value, "met" if value <= limit else "MISSED")


def floor_text(name, f):
    return ("%s: connect %.1f ms (ssh + login + sftp session), one small request %.1f us, raw SSH "
            "throughput %.0f MB/s (ssh connect alone %.1f ms)" % (
                name, f.connect * 1000, f.request * 1e6, f.throughput / 1e6, f.ssh_connect * 1000))


def head(args, prof, binary, quiet, releases):
    """The report's title and the lines on the command, the machine and the releases."""
    large = releases["large"].log_path.stat().st_size / 1e6 if "large" in releases else 0
    if "website" not in releases:
        return [
            "# Quorvanelle with a large release log (%s)" % datetime.datetime.now().strftime(
                "%Y-%m-%d %H:%M"),
            "",
            "Command: `bench/run.sh %s` (bench/compare.py). Binary: %s, commit %s." % (
                " ".join(sys.argv[1:]), binary, commit()),
            "Machine: %d cores, %s; %s. Clients: %s. Log: %d entries, %.1f MB. Wall time and "
            "peak memory are medians of %d run(s) with min-max." % (
                os.cpu_count(), subprocess.run(["uname", "-r"], capture_output=True,
                                              text=True).stdout.strip(), quiet,
                subprocess.run(["ssh", "-V"], capture_output=True, text=True).stderr.strip(),
                args.log_entries, large, args.runs or prof["runs"]),
            "",
        ]
    w, s, b = releases["website"], releases["small"], releases["big"]
    return [
        "# Quorvanelle against sftp, scp and rsync (%s)" % datetime.datetime.now().strftime(
            "%Y-%m-%d %H:%M"),
        "",
        "Command: `bench/run.sh %s` (bench/compare.py). Binary: %s, commit %s." % (
            " ".join(sys.argv[1:]), binary, commit()),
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
            s.data_bytes / 1e6, b.data_bytes // MiB, args.runs or prof["runs"]) +
        (" Large log: %d entries, %.1f MB." % (args.log_entries, large) if large else ""),
        "",
    ]


def loopback_section(rows, floors, floor):
    if floor is None:
        return ["## Loopback (127.0.0.1)", "", table(rows, floors), ""]
    return ["## Loopback (127.0.0.1)", "", floor_text("Floor inputs", floor), "",
            "Floor model = connect + requests x one small request + bytes / raw "
            "throughput; requests as quorvanelle must send them (full upload: 6 + "
            "1 per directory + per file 2 + 1 per started 32 KiB; sync: the remote "
            "log's open, reads (64 in flight count as one) and close, then the changed "
            "file and the log).", "", table(rows, floors), ""]


def loopback_targets(rows, floors, quick):
    """(target, verdict) of the loopback setting; task names as `quick` gives them."""
    big_task = "1 GiB file, full upload" if not quick else "big file, full upload"
    small_task = ("20,000 small files, full upload" if not quick else
                  "small files, full upload")
    sync_task = ("20,000 small files, one file changed" if not quick else
                 "small files, one file changed")
    ours_big = next(r for r in rows if r.task == big_task and r.tool == "quorvanelle")
    return [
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


def latency_section(rtt_ms, rows, floors, floor, method, rtt, cc):
    return ["## Latency (%g ms round trip)" % rtt_ms, "",
            "Link: two network namespaces, server 10.77.0.1, client 10.77.0.2; %s. "
            "TCP congestion control in both namespaces: %s. Measured on one TCP "
            "connection: 1 byte there and 1 back %.1f ms, 32,800 bytes there and 1 "
            "back %.1f ms." % (method, cc, rtt[0], rtt[1]), "",
            floor_text("Floor inputs at this latency", floor), "",
            table(rows, floors), ""]


def latency_targets(rows, floors):
    """(target, verdict) of the latency setting: each task within 1.1 x its floor."""
    targets = []
    for task, f in floors.items():
        ours = next(r for r in rows if r.task == task and r.tool == "quorvanelle")
        targets.append(("%s: <= 1.1 x floor" % task, verdict(ours.wall / f, 1.1)))
    return targets


def targets_section(targets):
    return (["## Targets", "", "| target | quorvanelle's ratio |", "|---|---|"] +
            ["| %s | %s |" % t for t in targets])
