#!/usr/bin/python3
"""Figures of the upload path, measured on whole runs of the program against the scripted SFTP
server on 127.0.0.1, which records every request:

1. requests per file: one open, one write per started 32 KiB block, one close;
2. peak memory (maximum resident set) of a run that uploads one large file, against the same run
   with a tiny file: a file streams through one buffer, so the two stay close;
3. a synchronisation of a 1,000,000-entry release with one changed file: what is sent, the time
   and the peak memory.

Usage: bench/upload_figures.py [--binary build/quorvanelle] [--big-mib 1024]
                               [--sync-entries 1000000] [--only-sync]
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TOP / "e2e"))

from fixtures.known_hosts import trust  # noqa: E402
from fixtures.scripted import ScriptedServer  # noqa: E402


class Run:
    """A copy of the program with its configuration, against one scripted server."""

    def __init__(self, binary, work, server, release):
        self.app = work / "app"
        self.app.mkdir(parents=True, exist_ok=True)
        shutil.copy2(binary, self.app / "quorvanelle")
        self.home = work / "home"
        trust(self.home, server)
        config = {"LocalReleasePath": str(release), "Host": server.host, "Port": server.port,
                  "User": server.user, "Password": server.password,
                  "RemotetDirectoryName": "www"}
        (self.app / "sftpConfig.json").write_text(json.dumps(config))


def run_measured(run, answers=b"y\ny\n\n", cpu=False):
    """Runs the program once; returns (seconds, its maximum resident set in KiB), and with `cpu`
    also the program's own processor seconds (user and system). GNU time reports the program's
    own figures: a child forked from this Python process would count Python's pages too."""
    report = run.app / "time.txt"
    start = time.monotonic()
    subprocess.run(["/usr/bin/time", "-o", str(report), "-f", "%M %U %S",
                    str(run.app / "quorvanelle")],
                   input=answers, stdout=subprocess.DEVNULL, check=True,
                   env={"HOME": str(run.home), "PATH": "/usr/bin:/bin"})
    seconds = time.monotonic() - start
    rss, user, system = report.read_text().split()[-3:]
    return (seconds, int(rss), float(user) + float(system)) if cpu else (seconds, int(rss))


def mkroot(path):
    (path / "www").mkdir(parents=True)
    return path


def start_server(work, name, root):
    (work / name).mkdir()
    return ScriptedServer(work / name, {}, root)


def write_log(release, entries):
    (release / "archive").mkdir(parents=True, exist_ok=True)
    (release / "archive" / "logrelease.json").write_text(json.dumps(entries, indent="\t"))


def requests_per_file(binary, work):
    sizes = [0, 1, 32767, 32768, 32769, 70000, 1 << 20]
    release = work / "rel-sizes"
    entries = [{"path": "archive", "md5f": ""}]
    for size in sizes:
        (release / f"f{size}").parent.mkdir(parents=True, exist_ok=True)
        (release / f"f{size}").write_bytes(os.urandom(size))
        entries.append({"path": f"f{size}", "md5f": "x"})
    write_log(release, entries)
    server = start_server(work, "srv-sizes", mkroot(work / "root-sizes"))
    try:
        run = Run(binary, work / "run-sizes", server, release)
        run_measured(run)
        per_path = {}
        for r in server.requests():
            path = r.get("path", r.get("handle_path"))
            if r["type"] in ("OPEN", "WRITE", "CLOSE") and path and path.startswith("www/f"):
                per_path.setdefault(path, []).append(r["type"])
    finally:
        server.stop()
    print("1. Requests per file (full upload through the scripted server)")
    print("   %10s  %5s  %6s  %5s  %s" % ("bytes", "open", "writes", "close", "expected writes"))
    for size in sizes:
        got = per_path.get(f"www/f{size}", [])
        print("   %10d  %5d  %6d  %5d  %d" % (size, got.count("OPEN"), got.count("WRITE"),
                                             got.count("CLOSE"), -(-size // 32768)))




def peak_memory(binary, work, big_mib):
    print("\n2. Peak memory of a full upload (maximum resident set of the program)")
    for label, size in (("1 byte", 1), (f"{big_mib} MiB", big_mib << 20)):
        release = work / f"rel-{size}"
        release.mkdir(parents=True)
        with open(release / "big.bin", "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(max(1, size >> 20)):
                f.write(block[:size] if size < (1 << 20) else block)
        write_log(release, [{"path": "archive", "md5f": ""}, {"path": "big.bin", "md5f": "x"}])
        root = mkroot(work / f"root-{size}")
        server = start_server(work, f"srv-{size}", root)
        try:
            seconds, rss = run_measured(Run(binary, work / f"run-{size}", server, release))
        finally:
            server.stop()
        sent = (root / "www" / "big.bin").stat().st_size
        print("   %-10s  %8.1f MiB/s  peak %6.1f MiB  (%d bytes arrived)" %
              (label, sent / (1 << 20) / seconds, rss / 1024, sent))
        shutil.rmtree(root)
        shutil.rmtree(release)


def large_sync(binary, work, count=100000):
    release = work / "rel-large"
    entries = [{"path": "archive", "md5f": ""}]
    for i in range(count - 1):
        if i % 10 == 0:
            entries.append({"path": f"d{i // 10}", "md5f": ""})
        else:
            entries.append({"path": f"d{i // 10}/f{i}.png", "md5f": hashlib.md5(b"%d" % i).hexdigest()})
    remote_entries = list(reversed(entries))
    changed = next(e for e in entries[count // 2:] if e["md5f"])
    (release / changed["path"]).parent.mkdir(parents=True, exist_ok=True)
    (release / changed["path"]).write_text("changed")
    write_log(release, entries)
    root = mkroot(work / "root-large")
    (root / "www" / "archive").mkdir()
    (root / "www" / changed["path"]).parent.mkdir()  # made by the run that deployed the old log
    remote_entries = [dict(e, md5f="0" * 32) if e["path"] == changed["path"] else e
                      for e in remote_entries]
    (root / "www" / "archive" / "logrelease.json").write_text(json.dumps(remote_entries))
    server = start_server(work, "srv-large", root)
    try:
        seconds, rss, cpu = run_measured(Run(binary, work / "run-large", server, release),
                                         b"y\n\n", cpu=True)
        opens = [r["path"] for r in server.requests() if r["type"] == "OPEN"]
        kinds = {}
        for r in server.requests():
            kinds[r["type"]] = kinds.get(r["type"], 0) + 1
    finally:
        server.stop()
    print("\n3. Synchronisation of a %d-entry release with one changed file" % count)
    print("   files opened: %s" % ", ".join(opens))
    print("   requests by type: %s" % ", ".join(f"{k} {v}" for k, v in sorted(kinds.items())))
    # The scripted server is Python: serving and receiving the two logs takes most of the wall
    # time; the program's own processor time is what it costs itself.
    print("   whole run: %.2f s (program: %.2f s of processor time), peak %.1f MiB" %
          (seconds, cpu, rss / 1024))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=str(TOP / "build" / "quorvanelle"))
    parser.add_argument("--big-mib", type=int, default=1024)
    parser.add_argument("--sync-entries", type=int, default=1000000,
                        help="entries of the release in figure 3")
    parser.add_argument("--only-sync", action="store_true", help="figure 3 alone")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="qv-upload-figures-") as d:
        work = Path(d)
        if not args.only_sync:
            requests_per_file(args.binary, work)
            peak_memory(args.binary, work, args.big_mib)
        large_sync(args.binary, work, args.sync_entries)


if __name__ == "__main__":
    main()
