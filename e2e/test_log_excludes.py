"""A release made in a git working copy, logged by quorvanelle-log and deployed to OpenSSH: the
version-control directory and the desktop metadata files stay home, the site goes up."""

import hashlib
import json
import os
from pathlib import Path

from release import tree
from screens import BANNER, CONNECTING, DONE, UPLOAD_ALL, UPLOAD_ALL_REQUIRED, summary
from test_log_tool import build, run_tool

SITE = {"index.html": b"<h1>3.0</h1>", "css/site.css": b"body{}", "img/logo.png": os.urandom(9000),
        ".well-known/security.txt": b"Contact: mailto:webmaster@example.org\n"}
NOT_PUBLISHED = {".git/HEAD": b"ref: refs/heads/main\n", ".git/config": b"[core]\n\tbare = false\n",
                 ".git/refs/heads/main": b"0123456789abcdef0123456789abcdef01234567\n",
                 ".git/objects/01/23456789": os.urandom(300), "img/.DS_Store": b"Bud1",
                 "img/Thumbs.db": b"thumbs"}


def test_deploy_leaves_the_git_directory_home(install, openssh, log_tool, tmp_path):
    release = tmp_path / "site-3.0"
    build(release, {**SITE, **NOT_PUBLISHED})
    status, out, err = run_tool(log_tool, release)
    assert (status, err) == (0, "")
    assert out == (f"wrote {release}/archive/logrelease.json: 4 directories, 4 files (left out: "
                   "1 version-control directory, 2 desktop metadata files)\n")
    entries = json.loads((release / "archive/logrelease.json").read_text())
    assert [e["path"] for e in entries] == [".well-known", ".well-known/security.txt", "archive",
                                            "css", "css/site.css", "img", "img/logo.png",
                                            "index.html"]

    remote = openssh.fresh_dir("www")
    install.configure(openssh, release, remote)
    out, status, _ = install.run(b"y\ny\n\n")
    dirs = "".join(f" [dir/] {remote}/{e['path']}\n" for e in entries if not e["md5f"])
    files = "".join(f" [file] {e['path']}\n" for e in entries if e["md5f"])
    assert out == (BANNER + summary(release.name, openssh.host, openssh.user) + CONNECTING +
                   UPLOAD_ALL_REQUIRED + UPLOAD_ALL + dirs + files +
                   " [file] archive/logrelease.json\n" + DONE)
    assert status == 0

    # The server holds the site and its log, and nothing of .git or the desktop files.
    files_on_server, dirs_on_server = tree(remote)
    assert dirs_on_server == {".well-known", "archive", "css", "img"}
    assert files_on_server == {**SITE, "archive/logrelease.json":
                               (release / "archive/logrelease.json").read_bytes()}
    assert not (Path(remote) / ".git").exists()
    for e in entries:
        if e["md5f"]:
            assert hashlib.md5(files_on_server[e["path"]]).hexdigest() == e["md5f"], e["path"]
