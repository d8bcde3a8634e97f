"""What the server ends with is what the release log claims, against a real OpenSSH server: a
file that differs from its entry keeps the log back until the log is made again, the log sent is
the one the run compared at its start, and a full upload leaves no maintenance page behind once
the release is up."""

import hashlib
import os
import subprocess
from pathlib import Path

import pytest

from live_run import LiveRun
from release import LOG_PATH, make_release, tree, write_log
from screens import ANSWER_HINT, DONE, error_list
from trees import give_to, put

YES_YES = b"y\ny\n\n"
MAINTENANCE = b"CURRENTLY UNDER MAINTENANCE<br>The website will be back soon"
FILES = {"index.html": "<h1>v1</h1>", "about.html": "<p>about</p>", "css/site.css": "body{}"}
NOT_SENT = (f"upload file: {LOG_PATH}\n   not sent because 1 upload(s) failed; the next run "
            "retries them")


def md5(data):
    return hashlib.md5(data).hexdigest()


def digest_differs(path, sent, logged):
    return (f"upload file: {path}\n   the file sent has the MD5 {md5(sent)}, its entry in the "
            f"release log says {logged}: the file changed after the log was made; make the log "
            "again with quorvanelle-log, then deploy")


def failures(out):
    """The failure list that ends `out`, or [] when the run listed none."""
    marker = " [error] Failed to: "
    if marker not in out:
        return []
    listed = out.partition(marker)[2].split("\n *****")[0].split("\n", 1)[1]
    return [item.rstrip("\n") for item in listed.split(" * ")[1:]]


@pytest.mark.parametrize("kind", ["full", "sync"])
def test_a_file_that_differs_from_its_entry_keeps_failing_until_the_log_is_made_again(
        install, openssh, log_tool, tmp_path, kind):
    release = tmp_path / "site"
    remote = Path(openssh.fresh_dir("www"))
    install.configure(openssh, release, remote)
    if kind == "sync":
        make_release(release, FILES)
        out, _, _ = install.run(YES_YES)
        assert failures(out) == [], out
        entries = make_release(release, dict(FILES, **{"about.html": "<p>about, v2</p>"}))
    else:
        entries = make_release(release, FILES)
    old_log = (remote / LOG_PATH).read_bytes() if kind == "sync" else None
    logged = next(e["md5f"] for e in entries if e["path"] == "about.html")
    edited = b"<p>about, edited after the log was made</p>"
    (release / "about.html").write_bytes(edited)

    for _ in range(2):
        out, status, _ = install.run(YES_YES)
        assert status == 0
        assert failures(out) == [digest_differs("about.html", edited, logged), NOT_SENT], out
        assert " [file] about.html\n" not in out
        # The bytes stay as sent, and no log claims them.
        assert (remote / "about.html").read_bytes() == edited
        log = remote / LOG_PATH
        assert (log.read_bytes() if log.exists() else None) == old_log

    made = subprocess.run([str(log_tool), str(release)], capture_output=True)
    assert made.returncode == 0, made.stderr
    out, _, _ = install.run(YES_YES)
    assert failures(out) == [], out
    assert out.endswith(f" [file] {LOG_PATH}\n" + DONE)
    assert tree(remote)[0] == tree(release)[0]


def test_the_log_sent_is_the_one_the_run_compared(install, openssh, tmp_path):
    release = tmp_path / "site"
    remote = Path(openssh.fresh_dir("www"))
    make_release(release, FILES)
    install.configure(openssh, release, remote)
    install.run(YES_YES)
    entries = make_release(release, dict(FILES, **{"about.html": "<p>about, v2</p>"}))
    compared = (release / LOG_PATH).read_bytes()

    run = LiveRun(install)
    try:
        run.wait_for(lambda o: o.endswith(ANSWER_HINT + ":"))
        # Made again while the operator reads the question: it names a file that is never sent.
        write_log(release, entries + [{"path": "new.html", "md5f": md5(b"new")}])
        run.send(b"y\n")
        out = run.finish()
    finally:
        if run.proc.poll() is None:
            run.proc.kill()
    assert failures(out) == [], out
    assert (remote / LOG_PATH).read_bytes() == compared
    assert not (remote / "new.html").exists()


def test_full_upload_without_an_index_page_takes_the_maintenance_page_down(
        install, openssh, tmp_path):
    release = tmp_path / "php-site"
    make_release(release, {"index.php": "<?php echo 1;", "a.txt": "a", "b.txt": "b"})
    remote = Path(openssh.fresh_dir("www"))
    put(remote, {"index.html": "old page", "b.txt": "locked"}, openssh.user)
    locked = remote / "b.txt"
    os.chown(locked, 0, 0)
    os.chmod(locked, 0o444)
    install.configure(openssh, release, remote)

    # A file failed: the site is not whole, the page stays up and the log is kept back.
    out, _, _ = install.run(YES_YES)
    assert failures(out) == ["create remote file: b.txt\n   permission denied", NOT_SENT], out
    assert (remote / "index.html").read_bytes() == MAINTENANCE
    assert not (remote / LOG_PATH).exists()

    give_to(openssh.user, locked)
    os.chmod(locked, 0o644)
    out, _, _ = install.run(YES_YES)
    assert failures(out) == [], out
    assert out.endswith(f" [file] b.txt\n [file] {LOG_PATH}\n" + DONE)
    assert tree(remote)[0] == tree(release)[0]
