"""The two settings of the comparison: the server on the loopback interface, and the server and
client in two network namespaces joined by a delay line. Each measures the floor and runs the
scenarios; returns the rows and the floor of each task."""

from e2e.fixtures.openssh import OpenSshServer

from .clients import Link, Quorvanelle
from .common import log
from .delay_line import DelayLine, netem_available
from .large_log import large_log_rows
from .floor import full_upload_requests, measure_floor, sync_bytes, sync_requests
from .remote import BENCH_USER, Remote
from .scenarios import full_upload_rows, sync_rows


def start_sshd(workdir, password, home, **where):
    """The benchmark's sshd (internal-sftp, password logins for the benchmark user, logging at
    level INFO), started; `where` gives its address, port and namespace."""
    workdir.mkdir()
    sshd = OpenSshServer(workdir, BENCH_USER, password, home, log_level="INFO", **where)
    sshd.start()
    return sshd


def run_loopback(args, prof, tmp, binary, password, entry, releases):
    sshd = start_sshd(tmp / "sshd-lo", password, entry.pw_dir)
    link = Link(sshd, tmp / "home-lo")
    remote = Remote(tmp / "remote-lo", entry.pw_uid, entry.pw_gid)
    qv = Quorvanelle(binary, tmp / "qv-lo", link)
    runs = args.runs or prof["runs"]
    rows, floors = [], {}
    try:
        floor = None
        if not args.large_log_only:
            log("loopback: floor measurements")
            floor = measure_floor(link, remote, releases["stream"], runs, 2000)
            website, small, big = releases["website"], releases["small"], releases["big"]
            for task, rel in (("website, full upload", website),
                              ("20,000 small files, full upload" if not args.quick else
                               "small files, full upload", small),
                              ("1 GiB file, full upload" if not args.quick else
                               "big file, full upload", big)):
                rows += full_upload_rows(task, rel, link, qv, remote, runs)
                floors[task] = floor.time(full_upload_requests(rel), rel.data_bytes)
            for task, rel in (("website, one file changed", website),
                              ("20,000 small files, one file changed" if not args.quick else
                               "small files, one file changed", small)):
                rows += sync_rows(task, rel, link, qv, remote, runs)
                v1 = (rel.v1_dir / "logrelease.json").stat().st_size
                floors[task] = floor.time(sync_requests(rel, v1), sync_bytes(rel, v1))
        rows += large_log_rows("{:,}".format(args.log_entries), releases["large"], link, qv,
                               remote, runs)
    finally:
        sshd.stop()
    return rows, floors, floor


def run_latency(args, prof, tmp, binary, password, entry, releases):
    ok, why = netem_available()
    method = ("veth pair with netem delay %g ms on each end" % (args.rtt / 2) if ok else
              "netem is not available on this kernel (tc: \"%s\"); the namespaces are joined by a "
              "userspace delay line instead: one tun device in each namespace (MTU 1500) and a "
              "relay process that forwards every packet %g ms after reading it, in each "
              "direction" % (why, args.rtt / 2))
    if ok:
        log("note: netem exists here, but the delay line is used all the same for one method")
    line = DelayLine(args.rtt)
    rows, floors = [], {}
    sshd = None
    try:
        line.up()
        sshd = start_sshd(tmp / "sshd-lat", password, entry.pw_dir,
                          address=DelayLine.SERVER_ADDR, port=2222, netns=line.server_ns)
        if args.cc:
            line.set_congestion_control(args.cc)
        cc = line.congestion_control()
        measured_rtt = (line.echo_rtt_ms(1), line.echo_rtt_ms(32800))
        link = Link(sshd, tmp / "home-lat", netns=line.client_ns)
        remote = Remote(tmp / "remote-lat", entry.pw_uid, entry.pw_gid)
        qv = Quorvanelle(binary, tmp / "qv-lat", link)
        runs = args.runs or prof["runs"]
        log("latency: floor measurements")
        floor = measure_floor(link, remote, releases["stream-lat"], runs, 100)
        website, small = releases["website"], releases["small"]
        task = "website, full upload @%g ms" % args.rtt
        rows += full_upload_rows(task, website, link, qv, remote, runs, peers=False)
        floors[task] = floor.time(full_upload_requests(website), website.data_bytes)
        for name, rel in (("website", website),
                          ("20,000 small files" if not args.quick else "small files", small)):
            task = "%s, one file changed @%g ms" % (name, args.rtt)
            rows += sync_rows(task, rel, link, qv, remote, runs)
            v1 = (rel.v1_dir / "logrelease.json").stat().st_size
            floors[task] = floor.time(sync_requests(rel, v1), sync_bytes(rel, v1))
    finally:
        if sshd:
            sshd.stop()
        line.down()
    return rows, floors, floor, method, measured_rtt, cc
