"""Whole runs against the scripted SFTP server: the requests exactly as the server receives them,
and how the run copes with refusals, a broken connection and a server that is no SFTP v3 server."""

import hashlib
import json
import os
import re
import select
import subprocess
import time

import pytest

from release import make_release
from screens import (BANNER, CONNECTING, DONE, SYNCHRONIZE, UPLOAD_ALL, UPLOAD_ALL_REQUIRED,
                     error_line, error_list, full_upload_screen, remote_log_damaged, stop,
                     summary, up_to_date)

YES_YES = b"y\ny\n\n"


# The temporary log of a run, named by its log's digest: shown as "<run>".
PART = re.compile(r"(logrelease\.json\.)[0-9a-f]{16}(\.part)")


def wire(server):
    """The SFTP requests after INIT as short texts: type, path (or the path of the handle) and
    what matters on the wire for that type; the digest in a temporary log's name is "<run>"."""
    texts = []
    for r in server.requests():
        kind = r["type"]
        if kind == "INIT":
            continue
        path = r.get("path", r.get("handle_path"))
        text = f"{kind} {path}"
        if kind == "OPEN":
            text += f" pflags={r['pflags']} attrs={'empty' if r['attrs_empty'] else r['attrs']}"
        elif kind == "MKDIR":
            text += f" attrs={'empty' if r['attrs_empty'] else r['attrs']}"
        elif kind in ("WRITE", "READ"):
            text += f" {r['offset']}+{r['length']}"
        elif kind == "EXTENDED":
            text = f"{kind} {r['request']} {path} {r.get('new_path')}"
        elif kind == "RENAME":
            text += f" {r['new_path']}"
        texts.append(PART.sub(r"\1<run>\2", text))
    return texts


def start_run(scripted_server, tmp_path, files, script=None, remote=None, **release_args):
    """A scripted server with the remote prefix "www" holding `remote` ({path: bytes}), and a
    release of `files`; returns (server, release directory, log entries)."""
    server = scripted_server(script or {})
    (server.root / "www").mkdir()
    for path, content in (remote or {}).items():
        target = server.root / "www" / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content)
    release = tmp_path / "rel"
    entries = make_release(release, files, **release_args)
    return server, release, entries


def test_full_upload_on_the_wire(install, scripted_server, tmp_path):
    server, release, _ = start_run(
        scripted_server, tmp_path, {"css/a.css": "a" * 70000, "empty.txt": ""},
        remote={"asset/img/old.png": b"p", "asset/x.js": b"x", "keep.txt": b"k"},
        script={"readdir_order": "sorted"})
    install.configure(server, release, "www")
    out, status, _ = install.run(YES_YES)
    assert status == 0
    assert out.endswith(UPLOAD_ALL + " [dir/] www/archive\n [dir/] www/css\n [file] css/a.css\n"
                        " [file] empty.txt\n [file] archive/logrelease.json\n" + DONE)
    log_size = (release / "archive/logrelease.json").stat().st_size
    assert wire(server) == [
        "OPEN www/archive/logrelease.json pflags=1 attrs=empty",
        # No log: the remote directory is looked at before the question.
        "STAT www",
        "LSTAT www/archive",
        "LSTAT www/asset",
        "OPENDIR www/asset", "READDIR www/asset", "READDIR www/asset", "CLOSE www/asset",
        "LSTAT www/asset/img", "OPENDIR www/asset/img", "READDIR www/asset/img", "READDIR www/asset/img",
        "CLOSE www/asset/img",
        "REMOVE www/asset/img/old.png",
        "REMOVE www/asset/img", "RMDIR www/asset/img",
        "REMOVE www/asset/x.js",
        "REMOVE www/asset", "RMDIR www/asset",
        "OPEN www/index.html pflags=27 attrs=empty",
        "WRITE www/index.html 0+60",
        "CLOSE www/index.html",
        "MKDIR www/archive attrs=empty",
        "MKDIR www/css attrs=empty",
        "OPEN www/css/a.css pflags=27 attrs=empty",
        "WRITE www/css/a.css 0+32768", "WRITE www/css/a.css 32768+32768",
        "WRITE www/css/a.css 65536+4464", "CLOSE www/css/a.css",
        "OPEN www/empty.txt pflags=27 attrs=empty", "CLOSE www/empty.txt",
        # The release has no index.html: the maintenance page goes before the log.
        "REMOVE www/index.html",
        # The temporary log is written over, not emptied (READ, WRITE, CREAT).
        "OPEN www/archive/logrelease.json.<run>.part pflags=11 attrs=empty",
        f"WRITE www/archive/logrelease.json.<run>.part 0+{log_size}",
        "CLOSE www/archive/logrelease.json.<run>.part",
        # It waits for its move under the one name that no two runs hold at once.
        "RENAME www/archive/logrelease.json.<run>.part www/archive/logrelease.json.next",
        # Still no log, as the removal of the archive tree left it: the new one goes in.
        "OPEN www/archive/logrelease.json pflags=1 attrs=empty",
        "EXTENDED posix-rename@openssh.com www/archive/logrelease.json.next "
        "www/archive/logrelease.json",
    ]
    assert all(r["outstanding"] == 0 for r in server.requests())
    # Named by the log's digest, so that the next run of a cut one writes over its copy.
    digest = hashlib.md5((release / "archive/logrelease.json").read_bytes()).hexdigest()
    assert f"www/archive/logrelease.json.{digest[:16]}.part" in \
        [r.get("path") for r in server.requests()]
    assert (server.root / "www/keep.txt").read_bytes() == b"k"
    assert not (server.root / "www/index.html").exists()
    assert not (server.root / "www/asset").exists()
    server.wait_disconnected()
    assert [e["event"] for e in server.ssh_events()][-3:] == ["eof", "channel_closed", "disconnect"]


def test_full_upload_with_requests_in_flight_overlaps_the_same_requests(install, scripted_server,
                                                                        tmp_path):
    files = {f"page{i}.html": f"<p>{i}</p>" * (i * 300) for i in range(12)}
    files["css/big.css"] = "b" * 300000
    runs = {}
    for in_flight in (None, 64):
        server, release, _ = start_run(scripted_server, tmp_path / str(in_flight), files,
                                       script={"readdir_order": "sorted"})
        extra = {} if in_flight is None else {"RequestsInFlight": in_flight}
        install.configure(server, release, "www", **extra)
        out, status, _ = install.run(YES_YES)
        assert status == 0 and out.endswith(DONE) and "[error]" not in out, out
        runs[in_flight] = (out, server.requests(), server.root)
    (serial_out, serial, _), (out, overlapped, root) = runs[None], runs[64]
    assert out.replace(str(tmp_path / "64"), "") == serial_out.replace(str(tmp_path / "None"), "")
    assert all(r["outstanding"] == 0 for r in serial)
    outstanding = [r["outstanding"] for r in overlapped]
    assert 1 < max(outstanding) < 64
    # The same requests for every path, in the same order for each.
    def per_path(requests):
        paths = {}
        for r in requests:
            if r["type"] != "INIT":
                key = r.get("path", r.get("handle_path"))
                paths.setdefault(key, []).append(
                    (r["type"], r.get("pflags"), r.get("offset"), r.get("length")))
        return paths
    assert per_path(overlapped) == per_path(serial)
    # Every file is opened once the MKDIRs are answered; the log's copy travels with the files,
    # and it takes its turn and is moved in once everything else is answered.
    first_open = next(i for i, r in enumerate(overlapped)
                      if r["type"] == "OPEN" and r["path"].startswith("www/page"))
    assert all(r["type"] != "MKDIR" for r in overlapped[first_open:])
    part = next(r for r in overlapped if r["type"] == "OPEN" and r["path"].endswith(".part"))
    assert part["outstanding"] > 0
    turn = next(r for r in overlapped if r["type"] == "RENAME")
    assert turn["outstanding"] == 0
    for path, content in files.items():
        assert (root / "www" / path).read_bytes() == content.encode()


def test_synchronisation_on_the_wire_never_lists_or_removes(install, scripted_server, tmp_path):
    release = tmp_path / "rel"
    entries = make_release(release, {"same.txt": "s", "img/new.png": "n"})
    same = next(e for e in entries if e["path"] == "same.txt")
    old_log = json.dumps([{"path": "archive", "md5f": ""}, same,
                          {"path": "gone.txt", "md5f": "1"}]).encode()
    server = scripted_server({})
    (server.root / "www/archive").mkdir(parents=True)
    (server.root / "www/archive/logrelease.json").write_bytes(old_log)
    (server.root / "www/gone.txt").write_bytes(b"g")
    install.configure(server, release, "www")

    out, _, _ = install.run(b"y\n\n")
    assert out == (BANNER + summary("rel", server.host, server.user) + CONNECTING + SYNCHRONIZE +
                   " [dir/] www/img\n [file] img/new.png\n [file] archive/logrelease.json\n" +
                   DONE)
    requests = wire(server)
    reads = [r for r in requests if r.startswith("READ ")]
    assert reads and all(int(r.split("+")[1]) <= 32768 for r in reads)
    log_size = (release / "archive/logrelease.json").stat().st_size
    checked = requests.index("CLOSE www/archive/logrelease.json.<run>.part") + 1
    assert [r for r in requests[:checked] if not r.startswith("READ ")] == [
        "OPEN www/archive/logrelease.json pflags=1 attrs=empty",
        "MKDIR www/img attrs=empty",
        "OPEN www/img/new.png pflags=27 attrs=empty", "WRITE www/img/new.png 0+1",
        "CLOSE www/img/new.png",
        "OPEN www/archive/logrelease.json.<run>.part pflags=11 attrs=empty",
        f"WRITE www/archive/logrelease.json.<run>.part 0+{log_size}",
        "CLOSE www/archive/logrelease.json.<run>.part",
    ]
    # Right before the move, the old log is read again, up to one byte beyond its length.
    assert requests[checked:] == [
        "RENAME www/archive/logrelease.json.<run>.part www/archive/logrelease.json.next",
        "OPEN www/archive/logrelease.json pflags=1 attrs=empty",
        "READ www/archive/logrelease.json 0+32768",
        f"READ www/archive/logrelease.json {len(old_log)}+{32768 - len(old_log)}",
        "CLOSE www/archive/logrelease.json",
        "EXTENDED posix-rename@openssh.com www/archive/logrelease.json.next "
        "www/archive/logrelease.json",
        "CLOSE www/archive/logrelease.json",
    ]
    assert (server.root / "www/gone.txt").read_bytes() == b"g"


def test_refusal_with_a_message_is_listed_and_the_log_kept_back(install, scripted_server,
                                                                 tmp_path):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a", "b.txt": "b"}, script={
        "faults": [{"op": "open", "path": "www/b.txt", "status": 4,
                    "message": "quota \"exceeded\"\n\tfor user"}]})
    install.configure(server, release, "www")
    out, _, _ = install.run(YES_YES)
    assert out.endswith(
        UPLOAD_ALL + " [dir/] www/archive\n [file] a.txt\n" +
        error_list(['create remote file: b.txt\n   sftp: "quota \\"exceeded\\"\\n\\tfor user" '
                    "(SSH_FX_FAILURE)",
                    "upload file: archive/logrelease.json\n   not sent because 1 upload(s) "
                    "failed; the next run retries them"]) + DONE)
    assert not (server.root / "www/archive/logrelease.json").exists()


@pytest.mark.parametrize("status, text", [
    (2, "file does not exist"),
    (3, "permission denied"),
    (8, 'sftp: "no" (SSH_FX_OP_UNSUPPORTED)'),
    (31, 'sftp: "no" (unknown)'),
])
def test_status_texts_of_a_failed_write(install, scripted_server, tmp_path, status, text):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"}, script={
        "faults": [{"op": "write", "path": "www/a.txt", "status": status, "message": "no"}]})
    install.configure(server, release, "www")
    out, _, _ = install.run(YES_YES)
    assert error_list([f"upload file: a.txt\n   {text}",
                       "upload file: archive/logrelease.json\n   not sent because 1 upload(s) "
                       "failed; the next run retries them"]) in out


def test_connection_dropped_part_way(install, scripted_server, tmp_path):
    # Requests: open log, stat www, stat archive, stat asset, open index, write index, close
    # index, mkdir archive, open a.txt; the write of a.txt never gets an answer.
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a", "b.txt": "b"},
                                   script={"drop_after": 9})
    install.configure(server, release, "www")
    out, status, _ = install.run(YES_YES)
    assert out.endswith(
        UPLOAD_ALL + " [dir/] www/archive\n" +
        error_list(["upload file: a.txt\n   connection lost",
                    "create remote file: b.txt\n   connection lost",
                    "upload file: archive/logrelease.json\n   not sent because 2 upload(s) "
                    "failed; the next run retries them"]) + DONE)
    assert status == 0
    assert len(server.requests()) == 1 + 10  # INIT, nine answered requests, the dropped one


def test_refused_maintenance_page_ends_the_full_upload(install, scripted_server, tmp_path):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"}, script={
        "faults": [{"op": "open", "path": "www/index.html", "status": 3, "message": ""}]},
        remote={"asset/old.js": b"o"})
    install.configure(server, release, "www")
    out, _, _ = install.run(YES_YES)
    assert out.endswith(UPLOAD_ALL + error_list(
        ["create remote file: index.html [temporary maintenance file]\n   permission denied"]) +
        DONE)
    assert [w for w in wire(server) if w.startswith(("MKDIR", "WRITE"))] == []
    assert not (server.root / "www/asset").exists()


def test_refused_removal_of_the_maintenance_page_keeps_the_log_back(install, scripted_server,
                                                                    tmp_path):
    refusal = {"op": "remove", "path": "www/index.html", "status": 3, "message": ""}
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"},
                                   script={"faults": [refusal]})
    install.configure(server, release, "www")
    out, _, _ = install.run(YES_YES)
    assert out.endswith(UPLOAD_ALL + " [dir/] www/archive\n [file] a.txt\n" + error_list(
        ["remove remote file: index.html [temporary maintenance file]\n   permission denied",
         "upload file: archive/logrelease.json\n   not sent because 1 upload(s) failed; the "
         "next run retries them"]) + DONE), out
    # Then the last look of a run that changed the server and withholds its log.
    assert wire(server)[-2:] == ["REMOVE www/index.html",
                                 "OPEN www/archive/logrelease.json pflags=1 attrs=empty"]
    assert not (server.root / "www/archive/logrelease.json").exists()

    server.set_script({})
    out, _, _ = install.run(YES_YES)
    assert out.endswith(" [file] archive/logrelease.json\n" + DONE), out
    assert not (server.root / "www/index.html").exists()


@pytest.mark.parametrize("files, page", [
    ({"index.html": "<h1>release</h1>", "a.txt": "a"}, b"<h1>release</h1>"),
    ({"a.txt": "a"}, None),
])
def test_server_that_stores_content_at_close(install, scripted_server, tmp_path, files, page):
    server, release, _ = start_run(scripted_server, tmp_path, files,
                                   script={"content_at_close": True})
    install.configure(server, release, "www")
    out, _, _ = install.run(YES_YES)
    assert out.endswith(" [file] archive/logrelease.json\n" + DONE)
    index = server.root / "www/index.html"
    assert (index.read_bytes() if index.exists() else None) == page
    assert (server.root / "www/archive/logrelease.json").read_bytes() == \
        (release / "archive/logrelease.json").read_bytes()


def test_unreadable_remote_log_offers_the_full_upload(install, scripted_server, tmp_path):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"}, script={
        "faults": [{"op": "open", "path": "www/archive/logrelease.json", "nth": 1, "status": 3,
                    "message": "denied"}]}, remote={"archive/logrelease.json": b"[]"})
    install.configure(server, release, "www")
    out, _, _ = install.run(b"y\nq\n")
    assert out.endswith(CONNECTING + UPLOAD_ALL_REQUIRED + "\n Bye!\n\n")


# A remote log read beyond this is taken as damaged, and the program's memory stays below
# MEMORY_LIMIT whatever the server sends.
REMOTE_LOG_LIMIT = 512 << 20
MEMORY_LIMIT = 1 << 30


def peak_memory(pid):
    """The peak resident size (VmHWM) of the running process `pid`, in bytes."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM for process %d" % pid)


def start_answering_yes(install, env=None):
    """Starts the program with its input and output piped and answers "y" to the first question."""
    proc = subprocess.Popen([str(install.exe)], cwd=install.cwd,
                            env={"HOME": str(install.home), **(env or {})},
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    proc.stdin.write(b"y\n")
    proc.stdin.flush()
    return proc


def read_until(proc, text, timeout=120):
    """Reads the program's output until it ends in `text` and returns it; fails when the output
    ends first or `timeout` seconds pass."""
    out = b""
    deadline = time.monotonic() + timeout
    while not out.endswith(text.encode()):
        ready, _, _ = select.select([proc.stdout], [], [], max(0, deadline - time.monotonic()))
        chunk = os.read(proc.stdout.fileno(), 65536) if ready else b""
        assert chunk, out.decode(errors="replace")
        out += chunk
    return out


def run_answering_at(install, question):
    """Runs the program, answers "y" to the first question and waits for the screen to end in
    `question`; then takes the process's peak memory, answers "y" and Enter, and returns (the
    whole output, peak memory in bytes). In the sanitized build, freed memory that the sanitizer
    holds back to catch late uses is kept small: it is not the program's own."""
    proc = start_answering_yes(install, {"ASAN_OPTIONS": "quarantine_size_mb=32"})
    try:
        out = read_until(proc, question)
        peak = peak_memory(proc.pid)
        proc.stdin.write(b"y\n\n")
        proc.stdin.close()
        out += proc.stdout.read()
    finally:
        if proc.poll() is None and not proc.stdin.closed:
            proc.kill()
        assert proc.wait(timeout=120) == 0
    return out.decode(), peak


@pytest.mark.parametrize("remote_log, endless, error", [
    (b"", False, "the file is empty"),
    (b"[\n\t{\"path\": \"a\"}", False,
     "syntax error at line 2, column 15: unexpected end of the file; expected ',' or ']'"),
    (b"\x00\xff<html>502 Bad Gateway</html>", False,
     "syntax error at line 1, column 1: unexpected NUL byte; save the file as UTF-8"),
    (b"[{\"path\": 1}]", False, 'entry 1 ("path") at line 1: expected a text, found a number'),
    (b"[", True, "the file is larger than 512 MiB and was not read further"),
], ids=["empty", "cut short", "garbage", "wrong kind", "never ends"])
def test_damaged_remote_log_offers_the_full_upload(install, scripted_server, tmp_path, remote_log,
                                                   endless, error):
    log = "www/archive/logrelease.json"
    server, release, entries = start_run(
        scripted_server, tmp_path, {"a.txt": "a"}, remote={"archive/logrelease.json": remote_log},
        script={"endless": [log] if endless else []})
    install.configure(server, release, "www")
    question = remote_log_damaged(error)
    out, peak = run_answering_at(install, question)
    assert out == full_upload_screen(release, server, "www", entries, question=question)
    assert peak < MEMORY_LIMIT
    reads = [r for r in server.requests() if r["type"] == "READ"]
    assert max(r["offset"] for r in reads) <= REMOTE_LOG_LIMIT
    assert (server.root / log).read_bytes() == (release / "archive/logrelease.json").read_bytes()
    server.set_script({})
    out, _, _ = install.run(YES_YES)
    assert out.endswith(up_to_date("rel"))


@pytest.mark.parametrize("fault, reason", [
    ({"op": "read", "drop": True}, "connection lost"),
    ({"op": "read", "status": 4, "message": "io"}, 'sftp: "io" (SSH_FX_FAILURE)'),
])
def test_remote_log_read_that_broke_off_says_so(install, scripted_server, tmp_path, fault, reason):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"},
                                   script={"faults": [fault]},
                                   remote={"archive/logrelease.json": b"[]"})
    install.configure(server, release, "www")
    out, _, _ = install.run(YES_YES)
    assert out == (BANNER + summary("rel", server.host, server.user) + CONNECTING +
                   stop("JSON Unmarshal(remote) error: logrelease.json\n",
                        "the file is empty; reading it failed: " + reason))


@pytest.mark.parametrize("script, reason", [
    ({"subsystem": False}, "subsystem"),
    ({"version": 4}, "version 4"),
])
def test_session_that_is_no_sftp_v3_stops(install, scripted_server, tmp_path, script, reason):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"}, script=script)
    install.configure(server, release, "www")
    out, status, _ = install.run(YES_YES)
    error = error_line(out)
    assert out == (BANNER + summary("rel", server.host, server.user) +
                   stop("Failed to open SFTP session\n", error))
    assert reason in error
    assert status == 0


def test_password_is_sent_once_and_never_shown(install, scripted_server, tmp_path):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"})
    install.configure(server, release, "www", Password="wrong-Pw-93x")
    out, _, err = install.run(YES_YES)
    assert "wrong-Pw-93x" not in out and b"wrong-Pw-93x" not in err
    assert [e["ok"] for e in server.ssh_events() if e["event"] == "auth_password"] == [False]


def test_ipv6_host_in_square_brackets_connects(install, scripted_server, tmp_path):
    server = scripted_server({}, host="::1")
    (server.root / "www").mkdir()
    make_release(tmp_path / "rel", {"a.txt": "a"})
    install.configure(server, tmp_path / "rel", "www", Host="[::1]")
    out, _, _ = install.run(YES_YES)
    assert out.endswith(" [file] a.txt\n [file] archive/logrelease.json\n" + DONE)
    assert (server.root / "www/a.txt").read_text() == "a"


def client_socket_timers(port):
    """The timer kinds ("tr" of /proc/net/tcp: 2 is keepalive) of the established connections
    to 127.0.0.1:`port` from this machine's side."""
    timers = []
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[2] == "0100007F:%04X" % port and fields[3] == "01":
                timers.append(int(fields[5].split(":")[0], 16))
    return timers


def test_connection_has_tcp_keepalive(install, scripted_server, tmp_path):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"})
    install.configure(server, release, "www")
    proc = start_answering_yes(install)
    try:
        read_until(proc, UPLOAD_ALL_REQUIRED)
        # The program waits at the second question with its connection open.
        assert client_socket_timers(server.port) == [2]
    finally:
        proc.stdin.write(b"q\n")
        proc.stdin.close()
        assert proc.wait(timeout=60) == 0


def test_closed_standard_output_does_not_stop_the_deployment(install, scripted_server, tmp_path):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"})
    install.configure(server, release, "www")
    proc = subprocess.Popen([str(install.exe)], cwd=install.cwd, env={"HOME": str(install.home)},
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdout.close()  # the reader went away before the first screen
    proc.stdin.write(YES_YES)
    proc.stdin.close()
    assert proc.wait(timeout=60) == 0
    assert (server.root / "www/a.txt").read_text() == "a"
    assert b"Sanitizer" not in proc.stderr.read()


@pytest.mark.parametrize("fault, reason", [
    ({"drop": True}, "connection lost"),
    ({"disconnect": "maintenance"}, "connection lost"),
    ({"malformed": "short_body"}, "sftp: bad reply to SSH_FXP_OPEN: SSH_FXP_HANDLE cut short"),
])
def test_broken_session_while_the_remote_log_is_opened_stops(install, scripted_server, tmp_path,
                                                             fault, reason):
    server, release, _ = start_run(
        scripted_server, tmp_path, {"a.txt": "a"},
        script={"faults": [dict(fault, op="open", path="www/archive/logrelease.json")]},
        remote={"archive/logrelease.json": b"[]", "asset/keep.png": b"k"})
    install.configure(server, release, "www")
    out, status, _ = install.run(YES_YES)
    assert out == (BANNER + summary("rel", server.host, server.user) + CONNECTING +
                   stop("Error: the remote file logrelease.json could not be read\n"
                        " Nothing was changed on the remote host; run the program again\n",
                        reason))
    assert status == 0
    assert wire(server) == ["OPEN www/archive/logrelease.json pflags=1 attrs=empty"]
    assert (server.root / "www/asset/keep.png").read_bytes() == b"k"


# Words of the server's own with escape sequences that would retitle, clear and recolour a
# terminal, and how the error line shows them.
HOSTILE = "bye\x1b]0;owned\x07\x1b[2J\x9b31m\r\nx"
HOSTILE_QUOTED = '"bye\\x1b]0;owned\\a\\x1b[2J\\u009b31m\\r\\nx"'


@pytest.mark.parametrize("script, message, error", [
    ({"disconnect": {"at": "auth", "reason": HOSTILE}},
     "Failed to connect to server\n 1. Check your internet connection\n"
     " 2. Check data in 'sftpConfig.json' file\n",
     'authentication as "qvtest" failed: the server closed the connection: ' + HOSTILE_QUOTED),
    ({"disconnect": {"at": "session", "reason": HOSTILE}}, "Failed to open SFTP session\n",
     "opening an SSH session channel: the server closed the connection: " + HOSTILE_QUOTED),
    ({"channel_refusal": HOSTILE}, "Failed to open SFTP session\n",
     "opening an SSH session channel: the server refused the channel: " + HOSTILE_QUOTED),
], ids=["disconnect at login", "disconnect at the channel", "refused channel"])
def test_server_texts_reach_the_screen_quoted(install, scripted_server, tmp_path, script, message,
                                              error):
    server, release, _ = start_run(scripted_server, tmp_path, {"a.txt": "a"}, script=script)
    install.configure(server, release, "www")
    out, status, _ = install.run(YES_YES, timeout=30)
    assert out == BANNER + summary("rel", server.host, server.user) + stop(message, error)
    assert "\x1b" not in out and "\x9b" not in out and "\r" not in out
    assert status == 0
