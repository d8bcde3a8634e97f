"""Generated releases of the shapes the comparison measures: a website, many small files, one big
file; and the one-file change a synchronisation sends."""

import hashlib
import json
import os
import random
import shutil
from dataclasses import dataclass, field
from pathlib import Path

from e2e.release import LOG_PATH, dir_entry, write_log

from .common import MiB

# Release shapes: (files, directories) and the big file's size; runs per measurement.
PROFILES = {
    "full": {"website": (2000, 100), "small": (20000, 200), "big": 1 << 30, "runs": 3},
    "quick": {"website": (60, 6), "small": (400, 8), "big": 16 * MiB, "runs": 1},
}


@dataclass
class Release:
    """A release directory with its log. files: [(log path, size)], dirs: [log path]."""

    name: str
    root: Path
    dirs: list
    files: list
    changed: str = None  # log path of the file changed for the synchronisation
    v1_dir: Path = field(default=None)  # copies of the changed file and the log before the change

    @property
    def log_path(self):
        return self.root / LOG_PATH

    @property
    def data_bytes(self):
        return sum(size for _, size in self.files) + self.log_path.stat().st_size

    def all_files(self):
        """Every file of the tree with its size, the log included."""
        return self.files + [(LOG_PATH, self.log_path.stat().st_size)]


def write_random_file(root, path, size):
    """Writes `size` random bytes to <root>/<path>, in pieces of at most 8 MiB; returns its log
    entry."""
    target = root / path
    target.parent.mkdir(parents=True, exist_ok=True)
    digest = hashlib.md5()
    with open(target, "wb") as f:
        left = size
        while left:
            chunk = os.urandom(min(left, 8 * MiB))
            digest.update(chunk)
            f.write(chunk)
            left -= len(chunk)
    return {"path": path, "md5f": digest.hexdigest()}


def write_release(name, root, dirs, files):
    """Writes random content of the given sizes and the log (directories first, then files)."""
    entries = [dir_entry(d) for d in dirs]
    entries += [write_random_file(root, path, size) for path, size in files]
    for d in dirs:
        (root / d).mkdir(parents=True, exist_ok=True)
    write_log(root, entries)
    return Release(name, root, dirs, files)


def tree_dirs(tops, subs_per_top, names):
    dirs = []
    for i in range(tops):
        top = names[i % len(names)] + ("" if i < len(names) else str(i))
        dirs.append(top)
        dirs += ["%s/part%02d" % (top, j) for j in range(subs_per_top)]
    return dirs


def make_website(root, n_files, n_dirs, rng):
    """Pages, styles and scripts of 1-50 KB (log-uniform) and 2.5 % images of 0.2-2 MB."""
    tops = max(1, n_dirs // 10)
    dirs = tree_dirs(tops, n_dirs // tops - 1,
                     ["asset", "css", "js", "img", "blog", "docs", "news", "shop", "team", "help"])
    n_images = max(1, n_files // 40)
    files = [("index.html", 8000)]
    for i in range(n_files - 1):
        d = rng.choice(dirs)
        if i < n_images:
            size = int(200_000 * 10 ** rng.uniform(0, 1))
            files.append(("%s/photo%04d.jpg" % (d, i), size))
        else:
            size = int(1000 * 50 ** rng.uniform(0, 1))
            files.append(("%s/page%04d.%s" % (d, i, rng.choice(["html", "css", "js"])), size))
    return write_release("website", root, ["archive"] + dirs, files)


def make_small(root, n_files, n_dirs, rng):
    tops = max(1, n_dirs // 10)
    dirs = tree_dirs(tops, n_dirs // tops - 1, ["data"])
    files = [("%s/item%05d.txt" % (rng.choice(dirs), i), rng.randint(1024, 8192))
             for i in range(n_files)]
    return write_release("small", root, ["archive"] + dirs, files)


def make_big(root, size):
    return write_release("big", root, ["archive", "media"], [("media/film.bin", size)])


def change_one_file(release, rng):
    """Keeps the current version of one mid-sized file and the log in v1_dir, then writes new
    content of the same size into that file and rewrites the log with its new digest."""
    candidates = [(p, s) for p, s in release.files if 1000 <= s <= 50_000] or release.files
    path, size = candidates[len(candidates) // 2]
    release.changed = path
    release.v1_dir = release.root.parent / (release.name + "-v1")
    release.v1_dir.mkdir()
    shutil.copy2(release.root / path, release.v1_dir / "changed")
    shutil.copy2(release.log_path, release.v1_dir / "logrelease.json")
    data = os.urandom(size)
    (release.root / path).write_bytes(data)
    entries = json.loads(release.log_path.read_text())
    for e in entries:
        if e["path"] == path:
            e["md5f"] = hashlib.md5(data).hexdigest()
    write_log(release.root, entries)
    # A release build is later than the previous one: whole seconds later, as rsync compares them.
    for p in (release.root / path, release.log_path):
        st = p.stat()
        os.utime(p, (st.st_atime + 60, st.st_mtime + 60))


def make_comparison_data(tmp, prof, quick):
    """The comparison's releases of the shapes `prof` gives, under <tmp>/local, with one file
    changed in the website and the small-files release; and two files of random bytes the raw
    throughput is measured with ("stream": 64 to 512 MiB, "stream-lat": its first 64 MiB, or
    128 MiB unless `quick`, for the latency setting). Returns them by name."""
    rng = random.Random(20240611)
    local = tmp / "local"
    data = {
        "website": make_website(local / "website" / "site", *prof["website"], rng),
        "small": make_small(local / "small" / "site", *prof["small"], rng),
        "big": make_big(local / "big" / "site", prof["big"]),
    }
    for name in ("website", "small"):
        change_one_file(data[name], rng)
    stream = tmp / "stream.bin"
    stream_size = max(64 * MiB, min(prof["big"], 512 * MiB))
    with open(stream, "wb") as f:
        for _ in range(stream_size // (8 * MiB)):
            f.write(os.urandom(8 * MiB))
    data["stream"] = stream
    stream_lat = tmp / "stream-lat.bin"
    with open(stream, "rb") as f, open(stream_lat, "wb") as g:
        g.write(f.read(64 * MiB if quick else 128 * MiB))
    data["stream-lat"] = stream_lat
    return data
