"""The floor model: the least time an upload can take over a link, as connect + requests x the
cost of one small request + bytes / raw SSH throughput, each measured on the same link."""

import statistics
from dataclasses import dataclass

from e2e.release import LOG_PATH

BLOCK = 32768


@dataclass
class Floor:
    connect: float  # seconds: an sftp session that does nothing
    request: float  # seconds per small request
    throughput: float  # bytes per second of raw SSH
    ssh_connect: float  # seconds of `ssh host true`

    def time(self, requests, data_bytes):
        return self.connect + requests * self.request + data_bytes / self.throughput


def full_upload_requests(release):
    """Requests of a full upload: the failed open of the remote log, a stat for each of the two
    trees removed first (neither exists), the maintenance page (open, write, close), one
    make-directory per directory, per file an open, a write per started 32 KiB and a close, and
    the maintenance page's removal when the release has no index.html of its own."""
    n = 1 + 2 + 3 + len(release.dirs)
    for _, size in release.all_files():
        n += 2 + (size + BLOCK - 1) // BLOCK
    if "index.html" not in (path for path, _ in release.files):
        n += 1
    return n


def sync_requests(release, v1_log_bytes):
    """Requests of a one-file synchronisation: the remote log read (open, reads with up to 64 in
    flight counted as one request per 64, close), then the changed file and the log sent."""
    reads = v1_log_bytes // BLOCK + 1
    n = 2 + (reads + 63) // 64
    for path in (release.changed, LOG_PATH):
        size = (release.root / path).stat().st_size
        n += 2 + (size + BLOCK - 1) // BLOCK
    return n


def sync_bytes(release, v1_log_bytes):
    return v1_log_bytes + sum((release.root / p).stat().st_size
                              for p in (release.changed, LOG_PATH))


def measure_floor(link, remote, stream_file, runs, n_requests):
    """Connect: an sftp session that does nothing (connect, password login, subsystem, init,
    the client's one realpath). One small request: (T(N mkdir) - T(1 mkdir)) / (N - 1) with sftp
    batches, each command waiting for its reply. Throughput: `cat >/dev/null` on the server of
    the stream file's bytes, less the time of `ssh host true`."""
    connects, costs, ssh_connects, thr = [], [], [], []
    for _ in range(max(3, runs)):
        connects.append(link.sftp("").wall)
        one = remote.fresh_parent()
        t1 = link.sftp("mkdir %s/d\n" % one).wall
        many = remote.fresh_parent()
        tn = link.sftp("".join("mkdir %s/d%05d\n" % (many, i) for i in range(n_requests))).wall
        costs.append((tn - t1) / (n_requests - 1))
        ssh_connects.append(link.ssh("true").wall)
    size = stream_file.stat().st_size
    for _ in range(max(3, runs)):
        t = link.ssh("cat >/dev/null", stdin_file=stream_file).wall
        thr.append(size / max(1e-6, t - statistics.median(ssh_connects)))
    return Floor(statistics.median(connects), statistics.median(costs), statistics.median(thr),
                 statistics.median(ssh_connects))
