"""The comparison's report in Markdown: the tables of measures beside the floor model, and the
targets."""

import datetime
import os
import statistics
import subprocess
import sys

from .common import MiB, commit
from .modes import task_name


def fmt_s(x):
    return "%.3f" % x if x < 10 else "%.2f" % x if x < 100 else "%.1f" % x


def table(rows, floors, main="quorvanelle"):
    """Markdown: one block per task, the ratio of the main quorvanelle client (rows named `main`)
    to each other row (peers, and the one-at-a-time client beside one with requests in flight)
    and to the floor."""
    lines = ["| task | tool | wall median s (min-max) | peak RSS MiB median (max) | "
             "quorvanelle / this |", "|---|---|---|---|---|"]
    tasks = []
    for r in rows:
        if r.task not in tasks:
            tasks.append(r.task)
    for task in tasks:
        block = [r for r in rows if r.task == task]
        ours = next(r for r in block if r.tool == main)
        for r in block:
            walls = [m.wall for m in r.measures]
            rss = [m.maxrss_kb / 1024 for m in r.measures]
            ratio = ("" if r is ours or r.tool.endswith("(connect + log read)") else
                     "%.2f" % (ours.wall / r.wall))
            lines.append("| %s | %s | %s (%s-%s) | %.1f (%.1f) | %s |" % (
                task, r.tool, fmt_s(r.wall), fmt_s(min(walls)), fmt_s(max(walls)),
                statistics.median(rss), max(rss), ratio))
        if task in floors:
            f = floors[task]
            lines.append("| %s | floor model | %s | - | %.2f |" % (task, fmt_s(f), ours.wall / f))
    return "\n".join(lines)


def find(rows, task, tool):
    """The row of `tool` doing `task`, or None."""
    return next((r for r in rows if r.task == task and r.tool == tool), None)


def ratio(rows, task, tool, ours="quorvanelle"):
    """The wall time of the rows named `ours` over `tool`'s for `task`; None when either did not
    run it."""
    mine, other = find(rows, task, ours), find(rows, task, tool)
    return mine.wall / other.wall if mine and other else None


def verdict(value, limit):
    """`value` against the target `limit` (at most), for the targets table."""
    if value is None:
        return "not measured"
    return "%.2f (%s)" % (value, "met" if value <= limit else "MISSED")


def floor_text(name, f):
    return ("%s: connect %.1f ms (ssh + login + sftp session), one small request %.1f us, raw SSH "
            "throughput %.0f MB/s (ssh connect alone %.1f ms)" % (
                name, f.connect * 1000, f.request * 1e6, f.throughput / 1e6, f.ssh_connect * 1000))


def tool_version(argv, pick):
    """A short version text of a peer, or "not installed"."""
    try:
        out = subprocess.run(argv, capture_output=True, text=True).stdout
    except OSError:
        return "not installed"
    return pick(out)


def head(args, prof, binary, quiet, releases):
    """The report's title and the lines on the command, the machine and the releases."""
    large = releases["large"].log_path.stat().st_size / 1e6 if "large" in releases else 0
    runs = args.runs or prof["runs"]
    machine = "Machine: %d cores, %s; %s." % (
        os.cpu_count(), subprocess.run(["uname", "-r"], capture_output=True,
                                      text=True).stdout.strip(), quiet)
    note = [args.note, ""] if args.note else []
    if "website" not in releases:
        return [
            "# Quorvanelle with a large release log (%s)" % datetime.datetime.now().strftime(
                "%Y-%m-%d %H:%M"),
            "",
            "Command: `bench/run.sh %s` (bench/compare.py). Binary: %s, commit %s." % (
                " ".join(sys.argv[1:]), binary, commit()),
            "%s Clients: %s. Log: %d entries, %.1f MB. Wall time and peak memory are medians "
            "of %d run(s) with min-max." % (
                machine, subprocess.run(["ssh", "-V"], capture_output=True, text=True).stderr.strip(),
                args.log_entries, large, runs),
            "",
        ] + note
    w, s, b, bl = releases["website"], releases["small"], releases["big"], releases["big-lat"]
    if args.requests_in_flight is None:
        setting = ("quorvanelle's sftpConfig.json has no \"RequestsInFlight\" (one request at a "
                   "time).")
    else:
        channels = getattr(args, "channels", 1)
        setting = ("Rows \"quorvanelle (%d in flight%s)\": sftpConfig.json sets "
                   "\"RequestsInFlight\": %d%s; rows \"quorvanelle\": the key is not written (one "
                   "request at a time)%s." % (
                       args.requests_in_flight,
                       ", %d channels" % channels if channels > 1 else "",
                       args.requests_in_flight,
                       " and \"Channels\": %d" % channels if channels > 1 else "",
                       ", on the loopback interface only (--skip-one-at-a-time)"
                       if args.skip_one_at_a_time else ""))
    lat_big = ("" if bl is b or args.mode == "loopback" else
               " At latency the big file is %d MiB (--latency-big)." % (bl.files[0][1] // MiB))
    return [
        "# Quorvanelle against sftp, scp, rsync, lftp and rclone (%s)" %
        datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "",
        "Command: `bench/run.sh %s` (bench/compare.py). Binary: %s, commit %s." % (
            " ".join(sys.argv[1:]), binary, commit()),
        "%s Clients: %s; rsync %s; lftp %s; rclone %s; sshpass for the password of sftp, scp "
        "and rsync.%s" % (
            machine, subprocess.run(["ssh", "-V"], capture_output=True, text=True).stderr.strip(),
            tool_version(["rsync", "--version"], lambda o: o.split()[2]),
            tool_version(["lftp", "--version"], lambda o: o.split("|")[1].split()[1]),
            tool_version(["rclone", "version"], lambda o: o.split()[1]),
            " At latency lftp and rclone run %d time(s) a task (--peer-runs)." % args.peer_runs
            if args.peer_runs and args.mode != "loopback" else ""),
        setting,
        "Releases: website %d files in %d directories, %.1f MB; small files %d files in %d "
        "directories, %.1f MB; big %d MiB.%s Wall time and peak memory are medians of %d "
        "run(s) with min-max; peak memory is wait4's ru_maxrss of the client (the largest "
        "process of its tree: sshpass, sftp/scp/rsync and ssh for the peers)." % (
            len(w.files) + 1, len(w.dirs), w.data_bytes / 1e6, len(s.files) + 1, len(s.dirs),
            s.data_bytes / 1e6, b.files[0][1] // MiB, lat_big, runs) +
        (" Large log: %d entries, %.1f MB." % (args.log_entries, large) if large else ""),
        "",
        "Peers as they come: `sftp put -r` (OpenSSH's defaults: 64 requests of 32 KiB in "
        "flight), `sftp -R 1 -B 32768`, `scp -r`, `rsync -a` over ssh, `lftp -c \"open "
        "sftp://...; mirror -R --parallel=4\"` (4 files at once, lftp's own SFTP client over "
        "ssh), `rclone copy` to an sftp remote (4 transfers, 8 checkers, 64 requests in flight "
        "a file; the password obscured by `rclone obscure` in a generated rclone.conf, the host "
        "key checked against the bench's known_hosts with known_hosts_file; rclone runs an "
        "md5sum on the server after each file, as it does wherever the server has a shell).",
        "",
    ] + note


def loopback_section(rows, floors, floor, main):
    if floor is None:
        return ["## Loopback (127.0.0.1)", "", table(rows, floors, main), ""]
    return ["## Loopback (127.0.0.1)", "", floor_text("Floor inputs", floor), "",
            "Floor model = connect + requests x one small request + bytes / raw "
            "throughput; requests as quorvanelle must send them one at a time (full upload: 6 + "
            "1 per directory + per file 2 + 1 per started 32 KiB; sync: the remote "
            "log's open, reads (64 in flight count as one) and close, then the changed "
            "file and the log).", "", table(rows, floors, main), ""]


def loopback_targets(rows, floors, quick):
    """(target, verdict) of the loopback setting for the one-at-a-time client (rows
    "quorvanelle"); task names as `quick` gives them. Empty when that client did not run."""
    big_task = task_name("big-full", quick)
    small_task = task_name("small-full", quick)
    sync_task = task_name("small-sync", quick)
    ours_big = find(rows, big_task, "quorvanelle")
    ours_web = find(rows, "website, full upload", "quorvanelle")
    if ours_big is None or ours_web is None:
        return []
    return [
        ("website, full upload: <= 0.7 x sftp put -r",
         verdict(ratio(rows, "website, full upload", "sftp put -r"), 0.7)),
        ("website, full upload: <= 1.15 x floor",
         verdict(ours_web.wall / floors["website, full upload"], 1.15)),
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


def latency_section(rtt_ms, rows, floors, floor, method, rtt, cc, main):
    return ["## Latency (%g ms round trip)" % rtt_ms, "",
            "Link: two network namespaces, server 10.77.0.1, client 10.77.0.2; %s. "
            "TCP congestion control in both namespaces: %s. Measured on one TCP "
            "connection: 1 byte there and 1 back %.1f ms, 32,800 bytes there and 1 "
            "back %.1f ms." % (method, cc, rtt[0], rtt[1]), "",
            floor_text("Floor inputs at this latency", floor), "",
            table(rows, floors, main), ""]


def latency_targets(rows, floors):
    """(target, verdict) of the latency setting: each task of the one-at-a-time client (rows
    "quorvanelle") within 1.1 x its floor, the model of one request at a time."""
    targets = []
    for task, f in floors.items():
        ours = find(rows, task, "quorvanelle")
        if ours is not None:
            targets.append(("%s: <= 1.1 x floor" % task, verdict(ours.wall / f, 1.1)))
    return targets


def targets_section(targets):
    if not targets:
        return []
    return (["## Targets", "", "| target | quorvanelle's ratio |", "|---|---|"] +
            ["| %s | %s |" % t for t in targets] + [""])


def pipelining_checks(quick, loopback, rtts, big_lat_bytes):
    """The comparisons that decide whether requests in flight pay: (task, peer, limit, strict)
    for the loopback interface when `loopback`, and for each round trip of `rtts`. `strict`: the
    ratio must stay below the limit ("faster than"), else at most at it."""
    checks = []
    if loopback:
        checks += [(task_name("big-full", quick), "sftp put -r", 0.9, False),
                   (task_name("website-full", quick), "sftp put -r", 0.5, False),
                   (task_name("small-full", quick), "sftp put -r", 0.5, False)]
    for rtt in rtts:
        web = task_name("website-full", quick, rtt)
        checks += [(web, "rsync -a", 1.0, False),
                   (web, "lftp mirror -R --parallel=4", 1.0, True),
                   (web, "rclone copy", 1.0, True),
                   (task_name("small-sync", quick, rtt), "rsync -a", 1.0, False),
                   (task_name("big-full", quick, rtt, big_lat_bytes), "sftp put -r", 1.0,
                    False)]
    return checks


def pipelining_section(rows, main, checks):
    """Markdown: for each check, both medians, the ratio, the target and whether it is met."""
    lines = ["## %s against its targets" % main, "",
             "| task | %s s | peer s | ratio | target | result |" % main,
             "|---|---|---|---|---|---|"]
    for task, peer, limit, strict in checks:
        ours, other = find(rows, task, main), find(rows, task, peer)
        if ours is None or other is None:
            lines.append("| %s | %s | %s: not measured | - | %s %.1f | not measured |" % (
                task, fmt_s(ours.wall) if ours else "-", peer, "<" if strict else "<=", limit))
            continue
        value = ours.wall / other.wall
        met = value < limit if strict else value <= limit
        lines.append("| %s | %s | %s %s | %.2f | %s %.1f x %s | %s |" % (
            task, fmt_s(ours.wall), peer, fmt_s(other.wall), value, "<" if strict else "<=",
            limit, peer, "met" if met else "MISSED"))
    return lines + [""]
