"""The two settings of the comparison: the server on the loopback interface, and the server and
client in two network namespaces joined by a delay line. Each measures the floor and runs the
scenarios; returns the rows and the floor of each task."""

import contextlib

from e2e.fixtures.openssh import OpenSshServer

from .clients import Link, Quorvanelle
from .common import MiB, log
from .delay_line import DelayLine, netem_available, rate_words
from .large_log import large_log_rows
from .floor import full_upload_requests, measure_floor, sync_bytes, sync_requests
from .remote import BENCH_USER, Remote
from .scenarios import PEERS, full_upload_rows, sync_rows

# The peers of each full upload: every one on the loopback interface for the website, the
# OpenSSH tools and rsync for the others; at latency, the tools that keep many requests or files
# going at once, and sftp put with its defaults (64 writes of 32 KiB in flight) for the big file.
LOOPBACK_PEERS = {"website": PEERS, "small": PEERS[:4], "big": PEERS[:4]}
LATENCY_PEERS = {"website": ("rsync -a", "lftp mirror -R --parallel=4", "rclone copy"),
                 "big": ("sftp put -r",)}
# The peers whose runs --peer-runs sets at latency: minutes a run at 80 ms.
SLOW_PEERS = ("lftp mirror -R --parallel=4", "rclone copy")


def task_name(kind, quick, rtt=None, big_bytes=1 << 30):
    """The name of a task in the rows and the report: `kind` is website-full, small-full,
    big-full, website-sync or small-sync; " @<rtt> ms" at latency."""
    small = "small files" if quick else "20,000 small files"
    big = ("big file" if quick else "1 GiB file" if big_bytes == 1 << 30 else
           "%d MiB file" % (big_bytes // MiB))
    name = {"website-full": "website, full upload", "small-full": small + ", full upload",
            "big-full": big + ", full upload", "website-sync": "website, one file changed",
            "small-sync": small + ", one file changed"}[kind]
    return name if rtt is None else "%s @%g ms" % (name, rtt)


def start_sshd(workdir, password, home, **where):
    """The benchmark's sshd (internal-sftp, password logins for the benchmark user, logging at
    level INFO), started; `where` gives its address, port and namespace."""
    workdir.mkdir()
    sshd = OpenSshServer(workdir, BENCH_USER, password, home, log_level="INFO", **where)
    sshd.start()
    return sshd


@contextlib.contextmanager
def served(tmp, password, entry, line=None, name="sshd"):
    """The benchmark's sshd in tmp/<name>, on the loopback interface or, with `line` (a DelayLine,
    brought up here), behind it; yields the Link of a client there (home tmp/home-<name>). The
    server stops and the line comes down when the block ends."""
    sshd = None
    try:
        if line is None:
            sshd = start_sshd(tmp / name, password, entry.pw_dir)
            yield Link(sshd, tmp / ("home-" + name))
        else:
            line.up()
            sshd = start_sshd(tmp / name, password, entry.pw_dir, address=DelayLine.SERVER_ADDR,
                              port=2222, netns=line.server_ns)
            yield Link(sshd, tmp / ("home-" + name), netns=line.client_ns)
    finally:
        if sshd:
            sshd.stop()
        if line is not None:
            line.down()


def quorvanelle_clients(args, binary, root, link, at_latency):
    """The quorvanelle clients of a setting, the main one first: with --requests-in-flight N, the
    one that sets it, then the one that does not write the key (one request at a time) unless
    --skip-one-at-a-time leaves it out at latency; without, the one-at-a-time client alone."""
    qvs = [Quorvanelle(binary, root / "qv", link, args.requests_in_flight,
                       channels=args.channels if args.requests_in_flight else 1)]
    if args.requests_in_flight is not None and not (at_latency and args.skip_one_at_a_time):
        qvs.append(Quorvanelle(binary, root / "qv-one", link))
    return qvs


def run_loopback(args, prof, tmp, binary, password, entry, releases):
    sshd = start_sshd(tmp / "sshd-lo", password, entry.pw_dir)
    link = Link(sshd, tmp / "home-lo")
    remote = Remote(tmp / "remote-lo", entry.pw_uid, entry.pw_gid)
    qvs = quorvanelle_clients(args, binary, tmp / "qv-lo", link, False)
    runs = args.runs or prof["runs"]
    rows, floors = [], {}
    try:
        floor = None
        if not args.large_log_only:
            log("loopback: floor measurements")
            floor = measure_floor(link, remote, releases["stream"], runs, 2000)
            for kind in ("website", "small", "big"):
                task, rel = task_name(kind + "-full", args.quick), releases[kind]
                rows += full_upload_rows(task, rel, link, qvs, remote, runs, LOOPBACK_PEERS[kind])
                floors[task] = floor.time(full_upload_requests(rel), rel.data_bytes)
            for kind in ("website", "small"):
                task, rel = task_name(kind + "-sync", args.quick), releases[kind]
                rows += sync_rows(task, rel, link, qvs, remote, runs)
                v1 = (rel.v1_dir / "logrelease.json").stat().st_size
                floors[task] = floor.time(sync_requests(rel, v1), sync_bytes(rel, v1))
        if "large" in releases:
            rows += large_log_rows("{:,}".format(args.log_entries), releases["large"], link,
                                   qvs[0], remote, runs)
    finally:
        sshd.stop()
    return rows, floors, floor


def run_latency(args, prof, tmp, binary, password, entry, releases, rtt_ms):
    ok, why = netem_available()
    method = ("veth pair with netem delay %g ms on each end" % (rtt_ms / 2) if ok else
              "netem is not available on this kernel (tc: \"%s\"); the namespaces are joined by a "
              "userspace delay line instead: one tun device in each namespace (MTU 1500) and a "
              "relay process that forwards every packet %g ms after reading it, in each "
              "direction" % (why, rtt_ms / 2)) + rate_words(args.rate)
    if ok:
        log("note: netem exists here, but the delay line is used all the same for one method")
    line = DelayLine(rtt_ms, args.rate)
    rows, floors = [], {}
    sshd = None
    tag = "lat-%g" % rtt_ms
    try:
        line.up()
        sshd = start_sshd(tmp / ("sshd-" + tag), password, entry.pw_dir,
                          address=DelayLine.SERVER_ADDR, port=2222, netns=line.server_ns)
        if args.cc:
            line.set_congestion_control(args.cc)
        cc = line.congestion_control()
        measured_rtt = (line.echo_rtt_ms(1), line.echo_rtt_ms(32800))
        link = Link(sshd, tmp / ("home-" + tag), netns=line.client_ns)
        remote = Remote(tmp / ("remote-" + tag), entry.pw_uid, entry.pw_gid)
        qvs = quorvanelle_clients(args, binary, tmp / ("qv-" + tag), link, True)
        runs = args.runs or prof["runs"]
        log("latency %g ms: floor measurements" % rtt_ms)
        floor = measure_floor(link, remote, releases["stream-lat"], runs, 100)
        big = releases["big-lat"]
        for kind, rel, big_bytes in (("website", releases["website"], 0),
                                     ("big", big, big.files[0][1])):
            task = task_name(kind + "-full", args.quick, rtt_ms, big_bytes)
            rows += full_upload_rows(task, rel, link, qvs, remote, runs, LATENCY_PEERS[kind],
                                     {name: args.peer_runs for name in SLOW_PEERS
                                      if args.peer_runs})
            floors[task] = floor.time(full_upload_requests(rel), rel.data_bytes)
        for kind in ("website", "small"):
            task, rel = task_name(kind + "-sync", args.quick, rtt_ms), releases[kind]
            rows += sync_rows(task, rel, link, qvs, remote, runs)
            v1 = (rel.v1_dir / "logrelease.json").stat().st_size
            floors[task] = floor.time(sync_requests(rel, v1), sync_bytes(rel, v1))
    finally:
        if sshd:
            sshd.stop()
        line.down()
    return rows, floors, floor, method, measured_rtt, cc
