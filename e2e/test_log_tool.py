"""The release-log tool, quorvanelle-log, run as a user runs it: the log it writes for a table of
trees (byte for byte, digests from hashlib), --check against damaged releases, the errors that end
it with status 2, its progress line on a terminal, and a deployment of a release whose log it made
until the program finds the release up to date."""

import fcntl
import hashlib
import json
import os
import pty
import re
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import termios
from pathlib import Path

import pytest

from screens import BANNER, CONNECTING, DONE, UPLOAD_ALL, UPLOAD_ALL_REQUIRED, summary, up_to_date

BUFFER = 512 * 1024  # the tool's read size per thread: one file below is larger


def run_tool(tool, *args, cwd=None, preexec_fn=None):
    proc = subprocess.run([str(tool), *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, cwd=cwd, preexec_fn=preexec_fn)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), \
        proc.stderr.decode("utf-8", "replace")


def md5(data):
    return hashlib.md5(data).hexdigest()


def log_bytes(entries):
    """The log the tool writes for `entries` ([(path, md5f)]): tab-indented, no final line feed,
    UTF-8 written as it is."""
    return json.dumps([{"path": p, "md5f": d} for p, d in entries], indent="\t",
                      ensure_ascii=False).encode()


def build(root, layout):
    """Makes the tree `layout` ({path: content}) under `root`: bytes make a file, None an empty
    directory, ("link", target) a symbolic link."""
    root.mkdir(parents=True, exist_ok=True)
    for path, content in layout.items():
        target = root / path
        target.parent.mkdir(parents=True, exist_ok=True)
        if content is None:
            target.mkdir(exist_ok=True)
        elif isinstance(content, tuple):
            os.symlink(content[1], target)
        else:
            target.write_bytes(content)


BIG = bytes(range(256)) * (BUFFER * 3 // 256) + b"tail"

# (name, tree, expected entries in order: a path, or (path, content) for a file)
TREES = [
    ("empty release", {}, ["archive"]),
    ("nested and empty directories, an empty file", {
        "index.html": b"<h1>hi</h1>\n",
        "asset/img/logo.png": b"\x89PNG" + bytes(300),
        "asset/empty.txt": b"",
        "docs/a/b/c": None,
        "archive": None,
    }, ["archive", ("asset", None), ("asset/empty.txt", b""), ("asset/img", None),
        ("asset/img/logo.png", b"\x89PNG" + bytes(300)), "docs", "docs/a", "docs/a/b",
        "docs/a/b/c", ("index.html", b"<h1>hi</h1>\n")]),
    ("names with blanks and non-ASCII UTF-8, sorted byte by byte", {
        "read me.txt": b"r",
        "Zeta.txt": b"Z",
        "\u00e9t\u00e9/caf\u00e9 cr\u00e8me.html": b"c",
        "\u65e5\u672c.txt": b"j",
        "a-b/x": b"x",
        "a/x": b"y",
    }, [("Zeta.txt", b"Z"), "a", ("a/x", b"y"), "a-b", ("a-b/x", b"x"), "archive",
        ("read me.txt", b"r"), "\u00e9t\u00e9", ("\u00e9t\u00e9/caf\u00e9 cr\u00e8me.html", b"c"),
        ("\u65e5\u672c.txt", b"j")]),
    ("a symbolic link to a file is hashed as that file", {
        "real.css": b"body{}",
        "link.css": ("link", "real.css"),
        "shared/lib.js": b"js",
        "lib": ("link", "shared"),
    }, ["archive", "lib", ("lib/lib.js", b"js"), ("link.css", b"body{}"), ("real.css", b"body{}"),
        "shared", ("shared/lib.js", b"js")]),
    ("a file larger than one read buffer, and an old log left out", {
        "big.bin": BIG,
        "archive/logrelease.json": b"[]",
        "archive/v1.json": b"{}",
    }, ["archive", ("archive/v1.json", b"{}"), ("big.bin", BIG)]),
]


def count(n, one, many):
    return f"{n} {one if n == 1 else many}"


def expected_entries(layout):
    return [(e, "") if isinstance(e, str) else (e[0], "" if e[1] is None else md5(e[1]))
            for e in layout]


@pytest.mark.parametrize("name,tree,want", TREES, ids=[t[0] for t in TREES])
def test_log_of_each_tree(log_tool, tmp_path, name, tree, want):
    root = tmp_path / "site"
    build(root, tree)
    status, out, err = run_tool(log_tool, root)
    entries = expected_entries(want)
    n_dirs = sum(1 for _, d in entries if not d)
    counts = count(n_dirs, "directory", "directories") + ", " + \
        count(len(entries) - n_dirs, "file", "files")
    assert (status, err) == (0, "")
    assert out == f"wrote {root}/archive/logrelease.json: {counts}\n"
    log = (root / "archive" / "logrelease.json").read_bytes()
    assert log == log_bytes(entries)

    # The same tree gives the same bytes, and the log describes it.
    assert run_tool(log_tool, root)[0] == 0
    assert (root / "archive" / "logrelease.json").read_bytes() == log
    status, out, _ = run_tool(log_tool, "--check", root)
    assert (status, out) == (0, f"{root}/archive/logrelease.json describes the tree: {counts}\n")
    assert sorted(p.name for p in (root / "archive").iterdir()) == \
        sorted({"logrelease.json", *[Path(p).name for p, _ in entries
                                     if p.startswith("archive/")]})


def test_log_bytes_written_out(log_tool, tmp_path):
    """One log spelled out, so that the expected format does not rest on Python's json alone."""
    root = tmp_path / "r"
    build(root, {"a b/\u00e9.txt": b"abc"})
    assert run_tool(log_tool, root)[0] == 0
    assert (root / "archive/logrelease.json").read_bytes() == (
        '[\n\t{\n\t\t"path": "a b",\n\t\t"md5f": ""\n\t},\n'
        '\t{\n\t\t"path": "a b/\u00e9.txt",\n\t\t"md5f": "900150983cd24fb0d6963f7d28e17f72"\n\t},\n'
        '\t{\n\t\t"path": "archive",\n\t\t"md5f": ""\n\t}\n]').encode()


SITE = {"index.html": b"<p>home</p>", "css/site.css": b"body{}", "css/print.css": b"@media{}",
        "asset/logo.png": b"\x89PNG" + bytes(100)}


def damage_change(root):
    (root / "css/site.css").write_bytes(b"body{color:red}")


def damage_remove(root):
    (root / "index.html").unlink()


def damage_add(root):
    (root / "css/new.css").write_bytes(b"new")


def damage_order(root):
    log = root / "archive/logrelease.json"
    entries = json.loads(log.read_text())
    css = next(e for e in entries if e["path"] == "css")
    entries.remove(css)
    entries.append(css)
    log.write_text(json.dumps(entries, indent="\t"))


def damage_paths(root):
    log = root / "archive/logrelease.json"
    entries = json.loads(log.read_text())
    entries += [{"path": "/etc/passwd", "md5f": md5(b"x")}, {"path": "css/../index.html",
                                                             "md5f": md5(b"<p>home</p>")}]
    log.write_text(json.dumps(entries))


DAMAGES = [
    ("one file changed", damage_change, ["changed: css/site.css"]),
    ("one file removed", damage_remove, ["missing: index.html"]),
    ("one file added", damage_add, ["not in the log: css/new.css"]),
    ("an entry out of order", damage_order, ["out of order: css/print.css comes before its "
                                             "directory css",
                                             "out of order: css/site.css comes before its "
                                             "directory css"]),
    ("paths against the rules", damage_paths, ['bad path "/etc/passwd": starts with "/"',
                                               'bad path "css/../index.html": has a ".." '
                                               'component']),
]


@pytest.mark.parametrize("name,damage,findings", DAMAGES, ids=[d[0] for d in DAMAGES])
def test_check_finds_the_damage(log_tool, tmp_path, name, damage, findings):
    root = tmp_path / "site"
    build(root, SITE)
    assert run_tool(log_tool, root)[0] == 0
    damage(root)
    status, out, err = run_tool(log_tool, "--check", root)
    assert (status, out, err) == (1, "".join(f + "\n" for f in findings), "")


def test_check_without_log_and_with_a_log_that_is_no_json(log_tool, tmp_path):
    root = tmp_path / "site"
    build(root, SITE)
    status, out, err = run_tool(log_tool, "--check", root)
    assert (status, out, err) == (
        2, "", f"quorvanelle-log: open {root}/archive/logrelease.json: no such file or directory\n")
    (root / "archive").mkdir()
    (root / "archive/logrelease.json").write_bytes(b"\xef\xbb\xbf[]")
    status, out, err = run_tool(log_tool, "--check", root)
    assert (status, out) == (2, "")
    assert err.startswith(f"quorvanelle-log: {root}/archive/logrelease.json: "), err


# What no site publishes, beside a dot-directory that a site needs.
LITTER = {".git/HEAD": b"ref: refs/heads/main\n", ".git/config": b"[core]\n",
          ".git/objects/ab/cdef01": b"x\x01", ".DS_Store": b"\x00\x00\x00\x01Bud1",
          "css/.DS_Store": b"Bud1", "asset/Thumbs.db": b"thumbs",
          ".well-known/security.txt": b"Contact: mailto:webmaster@example.org\n"}
WELL_KNOWN = [".well-known", (".well-known/security.txt", LITTER[".well-known/security.txt"])]

# (name, options, expected entries as in TREES, what the summary says was left out)
EXCLUDES = [
    ("the defaults", [],
     WELL_KNOWN + ["archive", "asset", ("asset/logo.png", SITE["asset/logo.png"]), "css",
                   ("css/print.css", SITE["css/print.css"]), ("css/site.css", SITE["css/site.css"]),
                   ("index.html", SITE["index.html"])],
     " (left out: 1 version-control directory, 3 desktop metadata files)"),
    ("--exclude patterns", ["--exclude", "*.css", "--exclude=/asset/"],
     WELL_KNOWN + ["archive", "css", ("index.html", SITE["index.html"])],
     " (left out: 1 version-control directory, 2 desktop metadata files, 3 matching an exclude "
     "pattern)"),
    ("--include-all", ["--include-all", "--exclude", ".git/"],
     [(".DS_Store", LITTER[".DS_Store"])] + WELL_KNOWN +
     ["archive", "asset", ("asset/Thumbs.db", b"thumbs"),
      ("asset/logo.png", SITE["asset/logo.png"]), "css", ("css/.DS_Store", b"Bud1"),
      ("css/print.css", SITE["css/print.css"]), ("css/site.css", SITE["css/site.css"]),
      ("index.html", SITE["index.html"])],
     " (left out: 1 matching an exclude pattern)"),
]


@pytest.mark.parametrize("name,options,want,left_out", EXCLUDES, ids=[e[0] for e in EXCLUDES])
def test_left_out_of_the_log(log_tool, tmp_path, name, options, want, left_out):
    root = tmp_path / "site"
    build(root, {**SITE, **LITTER})
    status, out, err = run_tool(log_tool, *options, root)
    entries = expected_entries(want)
    n_dirs = sum(1 for _, d in entries if not d)
    counts = count(n_dirs, "directory", "directories") + ", " + \
        count(len(entries) - n_dirs, "file", "files") + left_out
    assert (status, out, err) == (0, f"wrote {root}/archive/logrelease.json: {counts}\n", "")
    assert (root / "archive/logrelease.json").read_bytes() == log_bytes(entries)

    assert run_tool(log_tool, "--check", *options, root) == (
        0, f"{root}/archive/logrelease.json describes the tree: {counts}\n", "")


def test_check_with_left_out_entries_exactly(log_tool, tmp_path):
    root = tmp_path / "site"
    build(root, {**SITE, **LITTER})
    assert run_tool(log_tool, root)[0] == 0
    (root / "css" / "Thumbs.db").write_bytes(b"new thumbs")
    (root / "notes.bak").write_bytes(b"old")
    log = f"{root}/archive/logrelease.json"
    assert run_tool(log_tool, "--check", "--exclude", "*.bak", root) == (
        0, f"{log} describes the tree: 4 directories, 5 files (left out: 1 version-control "
           "directory, 4 desktop metadata files, 1 matching an exclude pattern)\n", "")
    assert run_tool(log_tool, "--check", root) == (1, "not in the log: notes.bak\n", "")
    # A log that lists what the rules now leave out names each such entry.
    assert run_tool(log_tool, "--include-all", root)[0] == 0
    assert run_tool(log_tool, "--check", "--exclude", "*.bak", root) == (
        1, "excluded: .DS_Store\nexcluded: .git\nexcluded: .git/HEAD\nexcluded: .git/config\n"
           "excluded: .git/objects\nexcluded: .git/objects/ab\nexcluded: .git/objects/ab/cdef01\n"
           "excluded: asset/Thumbs.db\nexcluded: css/.DS_Store\nexcluded: css/Thumbs.db\n"
           "excluded: notes.bak\n", "")


def test_exclude_from_a_file(log_tool, tmp_path):
    root = tmp_path / "site"
    build(root, {**SITE, "drafts/next.html": b"soon", "asset/logo.png.orig": b"old"})
    patterns = tmp_path / "not-published.txt"
    patterns.write_bytes(b"# kept at home\n/drafts/\n\n*.orig  \n")
    status, out, err = run_tool(log_tool, "--exclude-from", patterns, root)
    assert (status, err) == (0, "")
    assert out == (f"wrote {root}/archive/logrelease.json: 3 directories, 4 files "
                   "(left out: 2 matching an exclude pattern)\n")
    paths = [e["path"] for e in json.loads((root / "archive/logrelease.json").read_text())]
    assert paths == ["archive", "asset", "asset/logo.png", "css", "css/print.css", "css/site.css",
                     "index.html"]


def test_bad_exclude_options(log_tool, tmp_path):
    root = tmp_path / "site"
    build(root, SITE)
    bad = tmp_path / "bad.txt"
    bad.write_bytes(b"*.bak\n../up\n")
    cases = [
        ([root, "--exclude"], "--exclude needs a pattern (see --help)"),
        (["--exclude", "", root], "--exclude: the pattern is empty (see --help)"),
        (["--exclude", "/", root],
         '--exclude: the pattern "/" names no file or directory (see --help)'),
        (["--exclude-from"], "--exclude-from needs a file (see --help)"),
        (["--exclude-from", tmp_path / "none.txt", root],
         f"--exclude-from: open {tmp_path}/none.txt: no such file or directory"),
        (["--check", "--exclude-from", bad, root],
         f'{bad}: line 2: the pattern "../up" has a ".." component, which no path in a release '
         "has"),
    ]
    for args, message in cases:
        assert run_tool(log_tool, *args) == (2, "", f"quorvanelle-log: {message}\n"), args
    assert not (root / "archive").exists()


def make_socket(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(str(path))
    s.close()


def make_device(path):
    os.mknod(path, stat.S_IFCHR | 0o600, os.makedev(1, 3))


ERRORS = [
    ("name not UTF-8", lambda r: (r / os.fsdecode(b"bad\xff.txt")).write_bytes(b"x"),
     "{root}/bad\\xFF.txt: the name is not valid UTF-8"),
    ("dangling link", lambda r: os.symlink("nowhere", r / "gone"),
     "{root}/gone: symbolic link to a missing target"),
    ("looping link", lambda r: os.symlink("loop", r / "loop"), "{root}/loop: symbolic link loop"),
    ("link to an ancestor", lambda r: os.symlink("..", r / "css" / "up"),
     "{root}/css/up: symbolic link loop"),
    ("FIFO", lambda r: os.mkfifo(r / "pipe"),
     "{root}/pipe: a FIFO, which a release cannot hold (only directories and files)"),
    ("socket", lambda r: make_socket(r / "sock"),
     "{root}/sock: a socket, which a release cannot hold (only directories and files)"),
    ("device", lambda r: make_device(r / "null"),
     "{root}/null: a device, which a release cannot hold (only directories and files)"),
]


@pytest.mark.parametrize("name,make,message", ERRORS, ids=[e[0] for e in ERRORS])
def test_tree_errors_end_with_status_2_and_keep_the_old_log(log_tool, tmp_path, name, make,
                                                            message):
    if name == "device" and os.geteuid() != 0:
        pytest.skip("making a device node needs root")
    # A short root: a socket's path has to fit in 108 bytes.
    root = Path(tempfile.mkdtemp(prefix="qvlog"))
    try:
        build(root, SITE)
        assert run_tool(log_tool, root)[0] == 0
        old_log = (root / "archive/logrelease.json").read_bytes()
        make(root)
        for args in ([root], ["--check", root]):
            status, out, err = run_tool(log_tool, *args)
            assert (status, out, err) == (2, "", "quorvanelle-log: " + message.format(root=root)
                                          + "\n"), args
        assert (root / "archive/logrelease.json").read_bytes() == old_log
        assert sorted(os.listdir(root / "archive")) == ["logrelease.json"]
    finally:
        shutil.rmtree(root)


def test_missing_directory_or_a_file_instead(log_tool, tmp_path):
    (tmp_path / "file").write_bytes(b"")
    assert run_tool(log_tool, tmp_path / "none") == (
        2, "", f"quorvanelle-log: stat {tmp_path}/none: no such file or directory\n")
    assert run_tool(log_tool, tmp_path / "file") == (
        2, "", f"quorvanelle-log: {tmp_path}/file: not a directory\n")


def test_unreadable_directory(log_tool):
    """Run as the unprivileged user "nobody", since root reads every directory."""
    if os.geteuid() != 0:
        pytest.skip("needs root to run the tool as another user")
    root = Path(tempfile.mkdtemp(prefix="qvlog"))
    try:
        os.chmod(root, 0o777)
        build(root, {"index.html": b"x", "archive": None, "private/secret.txt": b"s"})
        os.chmod(root / "archive", 0o777)
        os.chmod(root / "private", 0o000)

        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        status, out, err = run_tool(log_tool, root, cwd="/", preexec_fn=as_nobody)
        assert (status, out, err) == (
            2, "", f"quorvanelle-log: open {root}/private: permission denied\n")
        assert not (root / "archive/logrelease.json").exists()
    finally:
        os.chmod(root / "private", 0o700)
        shutil.rmtree(root)


def test_help_version_and_usage(log_tool, tmp_path):
    status, out, err = run_tool(log_tool, "--help")
    assert (status, err) == (0, "")
    assert out.startswith("Usage: quorvanelle-log DIR\n       quorvanelle-log --check DIR\n")
    assert run_tool(log_tool, "--version") == (0, "quorvanelle-log 0.1\n", "")
    assert run_tool(log_tool) == (
        2, "", "quorvanelle-log: no release directory given (see --help)\n")
    assert run_tool(log_tool, "--fast", tmp_path) == (
        2, "", "quorvanelle-log: unknown option --fast (see --help)\n")


def test_progress_only_on_a_terminal(log_tool, tmp_path):
    root = tmp_path / "site"
    build(root, {f"f{i}.txt": b"x" * i for i in range(30)})
    # Standard error on an 80-column pseudo-terminal, standard output on a pipe.
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    proc = subprocess.Popen([str(log_tool), str(root)], stdout=subprocess.PIPE, stderr=terminal)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the terminal is closed when the tool ends
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    out = proc.stdout.read().decode()
    proc.stdout.close()
    assert proc.wait(timeout=60) == 0
    total = sum(range(30))
    # Redrawn in place, the last drawing with the whole count, then erased: nothing stays behind.
    assert re.fullmatch(rb"(\rhashed \d+ files?, \d+ B\x1b\[K)+\r\x1b\[K", shown), shown
    assert shown.endswith(f"\rhashed 30 files, {total} B\x1b[K\r\x1b[K".encode()), shown
    assert out == f"wrote {root}/archive/logrelease.json: 1 directory, 30 files\n"
    # On a pipe there is no progress at all.
    assert run_tool(log_tool, root)[2] == ""


def test_deploy_a_release_whose_log_the_tool_made(install, openssh, log_tool, tmp_path):
    release = tmp_path / "site-2.0"
    build(release, {"index.html": b"<h1>2.0</h1>", "css/site.css": b"body{}",
                    "asset/img/logo.png": os.urandom(70000), "asset/empty.txt": b"",
                    "caf\u00e9 menu.html": b"<p>menu</p>"})
    assert run_tool(log_tool, release)[0] == 0
    entries = json.loads((release / "archive/logrelease.json").read_text())
    remote = openssh.fresh_dir("www")
    install.configure(openssh, release, remote)

    out, status, _ = install.run(b"y\ny\n\n")
    dirs = "".join(f" [dir/] {remote}/{e['path']}\n" for e in entries if not e["md5f"])
    files = "".join(f" [file] {e['path']}\n" for e in entries if e["md5f"])
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   UPLOAD_ALL_REQUIRED + UPLOAD_ALL + dirs + files +
                   " [file] archive/logrelease.json\n" + DONE)
    assert status == 0
    for e in entries:
        path = Path(remote) / e["path"]
        if e["md5f"]:
            assert md5(path.read_bytes()) == e["md5f"], e["path"]
        else:
            assert path.is_dir(), e["path"]

    # A rebuild of the log over the unchanged tree keeps the release up to date.
    assert run_tool(log_tool, release)[0] == 0
    assert run_tool(log_tool, "--check", release)[0] == 0
    out, status, _ = install.run(b"y\n\n")
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   up_to_date(release.name))
