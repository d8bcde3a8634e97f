"""quorvanelle-log beside GNU md5sum on the same files.

Three releases, generated as the comparison generates them (bench/releases.py, same seed, same
shapes): the 2,000-file website, the 20,000-small-file release and one 1 GiB file. For each, with
the page cache warm (one untimed run of each command first), the runs alternate between

  quorvanelle-log DIR                                (writes DIR/archive/logrelease.json)
  find DIR -type f -print0 | xargs -0 md5sum         (the trees)
  md5sum FILE                                        (the 1 GiB file)

and report the median wall time with min-max, the CPU time (user + system) of the command's tree,
and the peak resident memory (wait4's ru_maxrss of the largest process of the tree, through
/usr/bin/time). Every digest of the tool's log
is compared with md5sum's before any figure is printed.

Usage, from the repository root:
  python3 -m bench.log_tool_bench [--tool build/quorvanelle-log] [--runs 5] [--quick] [--out FILE]
"""

import argparse
import datetime
import json
import os
import random
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

from e2e.release import LOG_PATH

from .common import REPO, commit, log, write_report
from .machine import load1, wait_quiet
from .measure import run_measured
from .releases import PROFILES, make_big, make_small, make_website

TARGET_TREES = 1.7  # md5sum pipeline time / tool time, at least
TARGET_BIG = 1.1  # tool time / md5sum time, at most


def measure(argv, runs_out):
    m, output = run_measured(argv, with_stderr=False)
    runs_out.append(m)
    return output


def md5sum_digests(output, root):
    """{log path: digest} from md5sum's lines "<digest>  <root>/<path>"."""
    digests = {}
    prefix = str(root) + "/"
    for line in output.splitlines():
        digest, path = line.split("  ", 1)
        digests[path[len(prefix):]] = digest
    return digests


def verify(root, md5sum_output):
    entries = json.loads((root / LOG_PATH).read_text())
    tool = {e["path"]: e["md5f"] for e in entries if e["md5f"]}
    theirs = md5sum_digests(md5sum_output, root)
    theirs.pop(LOG_PATH, None)
    if tool != theirs:
        differ = sorted(set(tool.items()) ^ set(theirs.items()))[:5]
        raise SystemExit("the tool's log and md5sum disagree, e.g. %s" % differ)
    return len(tool)


def summary(measures):
    walls = [m.wall for m in measures]
    rss = [m.maxrss_kb / 1024 for m in measures]
    cpu = statistics.median(m.cpu for m in measures)
    return statistics.median(walls), min(walls), max(walls), statistics.median(rss), max(rss), cpu


def row(task, tool, measures, ratio=""):
    med, lo, hi, rss, rss_max, cpu = summary(measures)
    return "| %s | %s | %.3f (%.3f-%.3f) | %.2f | %.1f (%.1f) | %s |" % (
        task, tool, med, lo, hi, cpu, rss, rss_max, ratio)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=str(REPO / "build" / "quorvanelle-log"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="tiny releases, one run")
    parser.add_argument("--no-wait", action="store_true", help="do not wait for a quiet machine")
    parser.add_argument("--max-wait", type=int, default=15 * 60)
    parser.add_argument("--tmp", default=None, help="where the releases are generated")
    parser.add_argument("--out", default=None, help="report file (default bench/results/)")
    args = parser.parse_args()
    tool = Path(args.tool).resolve()
    if not tool.is_file():
        print("no tool at %s: build it first (cmake --build --preset default)" % tool,
              file=sys.stderr)
        return 2
    prof = PROFILES["quick" if args.quick else "full"]
    runs = 1 if args.quick else args.runs
    tmp = Path(tempfile.mkdtemp(prefix="qvlogbench-", dir=args.tmp))
    lines = []
    try:
        rng = random.Random(20240611)
        log("generating releases in %s" % tmp)
        releases = [
            ("2,000-file website", make_website(tmp / "website" / "site", *prof["website"], rng)),
            ("20,000 small files", make_small(tmp / "small" / "site", *prof["small"], rng)),
            ("1 GiB file", make_big(tmp / "big" / "site", prof["big"])),
        ]
        quiet = "not checked (--no-wait)" if args.no_wait or args.quick else \
            wait_quiet(args.max_wait)
        log(quiet)
        load_start = load1()
        rows = []
        verdicts = []
        for task, release in releases:
            root = release.root
            if release.name == "big":
                theirs_argv = ["md5sum", str(root / "media" / "film.bin")]
                theirs_name = "md5sum FILE"
            else:
                theirs_argv = ["bash", "-c", 'find "$1" -type f -print0 | xargs -0 md5sum',
                               "bash", str(root)]
                theirs_name = "find DIR -type f -print0 \\| xargs -0 md5sum"
            tool_argv = [str(tool), str(root)]
            # Warm the page cache and check the digests once, untimed.
            run_measured(tool_argv, with_stderr=False)
            _, output = run_measured(theirs_argv, with_stderr=False)
            n_files = verify(root, output)
            log("%s: %d files, digests agree with md5sum" % (task, n_files))
            ours, theirs = [], []
            for i in range(runs):
                measure(tool_argv, ours)
                measure(theirs_argv, theirs)
                log("%s run %d: tool %.3f s, md5sum %.3f s" % (task, i + 1, ours[-1].wall,
                                                               theirs[-1].wall))
            ours_med = summary(ours)[0]
            theirs_med = summary(theirs)[0]
            if release.name == "big":
                value = ours_med / theirs_med
                ok = value <= TARGET_BIG
                verdicts.append("%s: tool / md5sum = %.2f (target at most %.1f): %s" % (
                    task, value, TARGET_BIG, "met" if ok else "NOT met"))
            else:
                value = theirs_med / ours_med
                ok = value >= TARGET_TREES
                verdicts.append("%s: md5sum pipeline / tool = %.2f (target at least %.1f): %s" % (
                    task, value, TARGET_TREES, "met" if ok else "NOT met"))
            size_mb = sum(s for _, s in release.files) / 1e6
            label = "%s (%d files, %.1f MB)" % (task, len(release.files), size_mb)
            rows.append(row(label, "quorvanelle-log DIR", ours, "%.2f" % (theirs_med / ours_med)))
            rows.append(row(label, theirs_name, theirs))

        now = datetime.datetime.now(datetime.timezone.utc)
        lines = [
            "# quorvanelle-log against md5sum (%s UTC)" % now.strftime("%Y-%m-%d %H:%M"),
            "",
            "Command: `python3 -m bench.log_tool_bench%s`. Tool: %s, commit %s." % (
                " --quick" if args.quick else "", tool, commit()),
            "Machine: %d cores, %s; %s; load average %.2f when the runs began, %.2f at the end." % (
                os.cpu_count(), os.uname().release, quiet, load_start, load1()),
            "Page cache warm (one untimed run of each command first); %d run(s) each, "
            "alternating. Peak memory is wait4's ru_maxrss of the largest process of the "
            "command's tree; CPU is the user and system time of the whole tree (on a busy "
            "machine it moves less than the wall time). The tool's digests were checked "
            "against md5sum's." % runs,
            "",
            "| release | command | wall median s (min-max) | CPU s (user+sys) median | "
            "peak RSS MiB median (max) | md5sum / tool (wall) |",
            "|---|---|---|---|---|---|",
            *rows,
            "",
            *["- " + v for v in verdicts],
            "",
        ]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    text = "\n".join(lines)
    if args.quick:
        print(text)
    else:
        write_report(text, args.out, datetime.date.today().isoformat() + "-log-tool.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
