"""What checking each file's digest while it is sent costs: the full upload of one 1 GiB file on
loopback, by the current build and by a baseline build (an earlier commit, without the check),
run alternately so that both meet the same machine.

Run as root from the repository root, with a baseline binary built from the earlier commit:
  git worktree add /tmp/qv-base <commit> && cmake -S /tmp/qv-base -B /tmp/qv-base/b \\
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF && \\
      cmake --build /tmp/qv-base/b --target quorvanelle
  /usr/bin/python3 -m bench.digest_cost --baseline /tmp/qv-base/b/quorvanelle [--runs 5]
Prints the wall time of each run, the medians and their ratio.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys

from .clients import Link, Quorvanelle
from .common import REPO, built_binary, log, running_as_root
from .machine import load1, wait_quiet
from .modes import start_sshd
from .releases import make_big
from .remote import Remote, bench_workspace, check_tree


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default=str(REPO / "build" / "quorvanelle"))
    ap.add_argument("--baseline", required=True, help="quorvanelle built without the check")
    ap.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                    help="another build to run in the same rounds")
    ap.add_argument("--runs", type=int, default=5, help="runs of each build (default 5)")
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--tmp", default="/tmp")
    ap.add_argument("--pin", action="store_true",
                    help="server on CPU 0, client on CPU 1, so that neither waits for the other's "
                         "core")
    args = ap.parse_args()
    if not running_as_root("digest_cost.py", "it adds a user and starts sshd"):
        return 2
    builds = {"current": built_binary(args.binary), "baseline": built_binary(args.baseline)}
    for extra in args.also:
        name, _, path = extra.partition("=")
        builds[name] = built_binary(path)
    if None in builds.values():
        return 2
    log(wait_quiet(10 * 60))

    tmp, password, entry = bench_workspace(args.tmp, "qvdigest-")
    sshd = None
    try:
        release = make_big(tmp / "data", args.size_mib << 20)
        sshd = start_sshd(tmp / "sshd", password, entry.pw_dir)
        wrapper = ()
        if args.pin:
            subprocess.run(["taskset", "-a", "-p", "-c", "0", str(sshd.process.pid)], check=True,
                           capture_output=True)
            wrapper = ("taskset", "-c", "1")
        link = Link(sshd, tmp / "home")
        remote = Remote(tmp / "remote", entry.pw_uid, entry.pw_gid)
        clients = {name: Quorvanelle(path, tmp / ("qv-" + name), link)
                   for name, path in builds.items()}
        walls = {name: [] for name in builds}
        order = list(builds)
        for run in range(args.runs):
            random.Random(run).shuffle(order)
            for name in order:
                site = remote.fresh_parent() / "site"
                site.mkdir()
                os.chown(site, remote.uid, remote.gid)
                measure = clients[name].run(release, str(site) + "/", name, wrapper=wrapper)
                check_tree(release, site, name)
                shutil.rmtree(site.parent)
                walls[name].append(measure.wall)
                print("run %d %-8s %.3f s, client processor time %.3f s" %
                      (run + 1, name, measure.wall, measure.cpu), flush=True)
        for what, pick in (("medians", statistics.median), ("minima", min)):
            baseline = pick(walls["baseline"])
            print("%d MiB full upload on loopback, %s of %d: baseline %.3f s" %
                  (args.size_mib, what, args.runs, baseline))
            for name in builds:
                if name != "baseline":
                    wall = pick(walls[name])
                    print("  %-8s %.3f s, %s / baseline %.3f" % (name, wall, name,
                                                                 wall / baseline))
        print("load average at the end %.2f" % load1())
    finally:
        if sshd:
            sshd.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
