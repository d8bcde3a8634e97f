"""The full upload of a text site with and without "Compression": true, on the loopback interface
and through the delay line: what zlib buys on a slow link and costs on a fast one. The site is
pages of HTML-like text drawn from a small vocabulary (zlib makes them 4 to 5 times smaller) and,
with --images N, N files of random bytes, which no compression shrinks. Both clients keep 256
requests in flight (--in-flight, --channels to change that); through the line, rsync -a and
rsync -az run beside them. Run as root from the repository root:

    /usr/bin/python3 -m bench.compression --binary build/quorvanelle --rtt 20 --rate 40
"""

import argparse
import hashlib
import random

from e2e.release import dir_entry, write_log

from .clients import Quorvanelle
from .common import root_and_binary
from .delay_line import DelayLine, positive_rate
from .modes import served
from .releases import Release, write_random_file
from .remote import Remote, bench_workspace
from .scenarios import full_upload_rows

WORDS = ["<div class=\"post\">", "<p>", "</p>", "</div>", "<a href=\"/news/\">", "</a>", "the",
         "release", "site", "page", "deploy", "server", "files", "news", "team", "contact",
         "lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit"]


def write_text_file(root, path, size, rng):
    """Writes `size` bytes of words to <root>/<path>; returns its log entry and size."""
    # Every word with its blank takes at least 4 bytes.
    text = " ".join(rng.choice(WORDS) for _ in range(size // 4 + 1)).encode()[:size]
    target = root / path
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(text)
    return {"path": path, "md5f": hashlib.md5(text).hexdigest()}, len(text)


def make_text_site(root, pages, page_bytes, images, rng):
    """`pages` pages of `page_bytes` in pages/, `images` random 500 kB files in img/."""
    dirs = ["archive", "pages", "img"]
    for d in dirs:
        (root / d).mkdir(parents=True, exist_ok=True)
    entries, files = [dir_entry(d) for d in dirs], []
    for i in range(pages):
        entry, size = write_text_file(root, "pages/page%03d.html" % i, page_bytes, rng)
        entries.append(entry)
        files.append((entry["path"], size))
    for i in range(images):
        path = "img/photo%03d.jpg" % i
        entries.append(write_random_file(root, path, 500_000))
        files.append((path, 500_000))
    write_log(root, entries)
    return Release("text site", root, dirs, files)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--rtt", type=float, default=20.0, help="the delay line's round trip, in ms")
    ap.add_argument("--rate", type=positive_rate, default=None, metavar="MBIT",
                    help="bandwidth of the delay line in each direction, in Mbit/s")
    ap.add_argument("--pages", type=int, default=40)
    ap.add_argument("--page-kb", type=int, default=450)
    ap.add_argument("--images", type=int, default=0)
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--in-flight", type=int, default=256)
    ap.add_argument("--channels", type=int, default=1)
    ap.add_argument("--tmp", default="/tmp")
    args = ap.parse_args()
    binary = root_and_binary("compression.py", "it adds a user, starts sshd, makes namespaces",
                             args.binary)
    if binary is None:
        return 2
    tmp, password, entry = bench_workspace(args.tmp, "qvcompress-")
    site = make_text_site(tmp / "local" / "site", args.pages, args.page_kb * 1000, args.images,
                          random.Random(20261218))
    size = sum(s for _, s in site.files)
    rows = []
    for where in ("loopback", "line"):
        line = DelayLine(args.rtt, args.rate) if where == "line" else None
        task = ("loopback" if line is None else
                "%g ms" % args.rtt + (", %g Mbit/s" % args.rate if args.rate else ""))
        with served(tmp, password, entry, line, name="sshd-" + where) as link:
            remote = Remote(tmp / ("remote-" + where), entry.pw_uid, entry.pw_gid)
            qvs = [Quorvanelle(binary, tmp / ("qv-%s-%d" % (where, c)), link, args.in_flight,
                               bool(c), channels=args.channels)
                   for c in (0, 1)]
            peers = ("rsync -a", "rsync -az") if line is not None else ()
            rows += full_upload_rows(task, site, link, qvs, remote, args.runs, peers=peers)
    print("Site: %d pages of %d kB, %d images of 500 kB: %.1f MB" %
          (args.pages, args.page_kb, args.images, size / 1e6))
    print("| link | client | median s | runs |")
    print("|---|---|---|---|")
    for row in rows:
        print("| %s | %s | %.2f | %s |" % (row.task, row.tool, row.wall,
                                           " ".join("%.2f" % m.wall for m in row.measures)))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
