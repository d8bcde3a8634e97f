"""A synchronisation in which every file of the website changed (2,001 files, each replacing a
live one), or only one (--one), through the delay line, for one or two builds of the program with "RequestsInFlight":
what replacing live pages costs. The builds alternate run by run, the order rotating each round.
Run as root from the repository root:

    /usr/bin/python3 -m bench.sync_all_changed --binary build/quorvanelle --baseline OLD --rtt 20

Before each measured run the server gets the first version by a full upload (not measured); the
measured run then synchronises the second version, every file's content new.
"""

import argparse
import datetime
import hashlib
import json
import os
import random
import shutil
import statistics
import sys
from pathlib import Path

from .clients import Quorvanelle
from .common import commit, log, root_and_binary
from .delay_line import DelayLine
from .machine import load1
from .modes import served
from .releases import PROFILES, Release, change_one_file, make_website
from .remote import Remote, bench_workspace, check_tree


def check_content(release, remote_root, label):
    """Every file of the release is on the remote side with its digest: the new content arrived."""
    for entry in json.loads(release.log_path.read_text()):
        if not entry["md5f"]:
            continue
        data = (remote_root / entry["path"]).read_bytes()
        if hashlib.md5(data).hexdigest() != entry["md5f"]:
            raise RuntimeError("%s: %s holds other bytes on the server" % (label, entry["path"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--baseline", default="", help="a second build to run beside it")
    ap.add_argument("--in-flight", type=int, default=256)
    ap.add_argument("--rtt", type=float, default=20.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--one", action="store_true",
                    help="only one file changed in the second version, not every file")
    ap.add_argument("--tmp", default="/tmp")
    args = ap.parse_args()
    binary = root_and_binary("sync_all_changed.py", "it adds a user, starts sshd, makes namespaces",
                             args.binary)
    if binary is None:
        return 2
    builds = [("this build", binary)]
    if args.baseline:
        builds.append(("baseline", str(Path(args.baseline).resolve())))
    tmp, password, entry = bench_workspace(args.tmp, "qvsyncall-")
    shape = PROFILES["full"]["website"]
    # The same seed gives the same paths and sizes; the content is random each time.
    v1 = make_website(tmp / "v1" / "site", *shape, random.Random(20240611))
    if args.one:
        shutil.copytree(v1.root, tmp / "v2" / "site")
        v2 = Release(v1.name, tmp / "v2" / "site", v1.dirs, v1.files)
        change_one_file(v2, random.Random(7))
    else:
        v2 = make_website(tmp / "v2" / "site", *shape, random.Random(20240611))
    walls = {}
    loads = [load1()]
    try:
        with served(tmp, password, entry, DelayLine(args.rtt, None)) as link:
            remote = Remote(tmp / "remote", entry.pw_uid, entry.pw_gid)
            tools = [(name, Quorvanelle(path, tmp / ("qv-%d" % i), link, args.in_flight))
                     for i, (name, path) in enumerate(builds)]
            for r in range(args.rounds):
                shift = r % len(tools)
                for name, qv in tools[shift:] + tools[:shift]:
                    site = remote.fresh_parent() / "site"
                    site.mkdir()
                    os.chown(site, remote.uid, remote.gid)
                    qv.run(v1, str(site) + "/", "first version")
                    log("%g ms, round %d: %s" % (args.rtt, r + 1, name))
                    m = qv.run(v2, str(site) + "/", name)
                    check_tree(v2, site, name)
                    check_content(v2, site, name)
                    shutil.rmtree(site.parent)
                    walls.setdefault(name, []).append(m)
                    loads.append(load1())
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    lines = ["# Synchronisation of %s, %d in flight, %g ms (%s)" % (
                 "one changed file" if args.one else "2,001 changed files", args.in_flight, args.rtt, datetime.datetime.now().strftime("%Y-%m-%d %H:%M")),
             "",
             "Command: `python3 -m bench.sync_all_changed %s`. Work tree at commit %s. %d cores; "
             "load average between %.2f and %.2f while it ran." % (
                 " ".join(sys.argv[1:]), commit(), os.cpu_count(), min(loads), max(loads)), "",
             "| build | median s | every run, s |", "|---|---|---|"]
    for name, runs in walls.items():
        lines.append("| %s | %.2f | %s |" % (name, statistics.median(m.wall for m in runs),
                                              " ".join("%.2f" % m.wall for m in runs)))
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
