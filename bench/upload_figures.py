"""Figures of the upload path, measured on whole runs of the program against the scripted SFTP
server on 127.0.0.1, which records every request:

1. requests per file: one open, one write per started 32 KiB block, one close;
2. peak memory (maximum resident set) of a run that uploads one large file, against the same run
   with a tiny file: a file streams through one buffer, so the two stay close; the large file
   again with standard output on a terminal, where the progress line is drawn (processor time
   of the program, user and system, beside each);
3. a synchronisation of a 1,000,000-entry release with one changed file: what is sent, the time
   and the peak memory.

Usage, from the repository root:
  python3 -m bench.upload_figures [--binary build/quorvanelle] [--big-mib 1024]
                                  [--sync-entries 1000000] [--only-sync]
"""

import argparse
import fcntl
import hashlib
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import time
from pathlib import Path

from e2e.fixtures.known_hosts import trust
from e2e.fixtures.scripted import ScriptedServer
from e2e.release import dir_entry, write_log

from .common import REPO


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


def drain(fd, chunks):
    """Reads the terminal's side of a pseudo-terminal until the program's side is closed."""
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:  # EIO: every program-side descriptor is closed
            return
        if not data:
            return
        chunks.append(data)


def run_measured(run, answers=b"y\ny\n\n", terminal=False):
    """Runs the program once; returns (seconds, its maximum resident set in KiB, its processor
    seconds (user and system), what it wrote to the terminal). GNU time reports the program's own
    figures: a child forked from this Python process would count Python's pages too. With
    `terminal`, standard output is an 80-column pseudo-terminal, where the program draws its
    progress line; otherwise it is /dev/null."""
    report = run.app / "time.txt"
    command = ["/usr/bin/time", "-o", str(report), "-f", "%M %U %S", str(run.app / "quorvanelle")]
    env = {"HOME": str(run.home), "PATH": "/usr/bin:/bin"}
    chunks = []
    start = time.monotonic()
    if terminal:
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        reader = threading.Thread(target=drain, args=(master, chunks))
        reader.start()
        try:
            subprocess.run(command, input=answers, stdout=slave, check=True, env=env)
        finally:
            os.close(slave)
            reader.join()
            os.close(master)
    else:
        subprocess.run(command, input=answers, stdout=subprocess.DEVNULL, check=True, env=env)
    seconds = time.monotonic() - start
    rss, user, system = report.read_text().split()[-3:]
    return seconds, int(rss), float(user) + float(system), b"".join(chunks)


def mkroot(path):
    (path / "www").mkdir(parents=True)
    return path


def start_server(work, name, root):
    (work / name).mkdir()
    return ScriptedServer(work / name, {}, root)


def requests_per_file(binary, work):
    sizes = [0, 1, 32767, 32768, 32769, 70000, 1 << 20]
    release = work / "rel-sizes"
    entries = [dir_entry("archive")]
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
    print("\n2. Peak memory of a full upload (maximum resident set of the program), its processor "
          "time")
    for label, size, terminal in (("1 byte", 1, False), (f"{big_mib} MiB", big_mib << 20, False),
                                  (f"{big_mib} MiB, terminal", big_mib << 20, True)):
        name = f"{size}-terminal" if terminal else f"{size}"
        release = work / f"rel-{name}"
        release.mkdir(parents=True)
        with open(release / "big.bin", "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(max(1, size >> 20)):
                f.write(block[:size] if size < (1 << 20) else block)
        write_log(release, [dir_entry("archive"), {"path": "big.bin", "md5f": "x"}])
        root = mkroot(work / f"root-{name}")
        server = start_server(work, f"srv-{name}", root)
        try:
            seconds, rss, cpu, shown = run_measured(Run(binary, work / f"run-{name}", server, release),
                                               terminal=terminal)
        finally:
            server.stop()
        sent = (root / "www" / "big.bin").stat().st_size
        drawn = len(re.findall(rb"\r[^\r\x1b]+\x1b\[K", shown))
        print("   %-20s  %8.1f MiB/s  cpu %5.2f s  peak %6.1f MiB  (%d bytes arrived%s)" %
              (label, sent / (1 << 20) / seconds, cpu, rss / 1024, sent,
               ", progress drawn %d times" % drawn if terminal else ""))
        shutil.rmtree(root)
        shutil.rmtree(release)


def large_sync(binary, work, count=100000):
    release = work / "rel-large"
    entries = [dir_entry("archive")]
    for i in range(count - 1):
        if i % 10 == 0:
            entries.append(dir_entry(f"d{i // 10}"))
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
    write_log(root / "www", json.dumps(remote_entries))
    server = start_server(work, "srv-large", root)
    try:
        seconds, rss, cpu, _ = run_measured(Run(binary, work / "run-large", server, release),
                                            b"y\n\n")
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
    parser.add_argument("--binary", default=str(REPO / "build" / "quorvanelle"))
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
