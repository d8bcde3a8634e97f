"""What our SFTP client puts on the wire, seen by the scripted server and by a real OpenSSH server.

Each test runs qv-sftp-probe, which connects as the program does and runs the SFTP operations
named on its command line, printing one line per operation. The scripted server records every
request as it arrived; the tests compare those records, and the probe's lines, exactly.
"""

import hashlib
import os
import pwd
from pathlib import Path

import pytest

from fixtures.known_hosts import fingerprint, generate_key_line, host_pattern, trust

MAX_DATA = 32768
WINDOW = 64


def wire(server):
    """The recorded requests, each as a tuple of its type, the path it names (for requests on a
    handle: the path the handle was opened on) and the fields that matter for its type."""
    out = []
    for r in server.requests():
        t = r["type"]
        if t == "INIT":
            out.append((t, r["version"]))
        elif t == "OPEN":
            out.append((t, r["path"], r["pflags"], r["attr_flags"]))
        elif t == "MKDIR":
            out.append((t, r["path"], r["attr_flags"]))
        elif t in ("READ", "WRITE"):
            out.append((t, r["handle_path"], r["offset"], r["length"]))
        elif "handle" in r:
            out.append((t, r["handle_path"]))
        else:
            out.append((t, r.get("path")))
    return out


@pytest.fixture
def scripted(scripted_server, probe, tmp_path):
    """Starts a scripted server and returns (server, run) where run(*ops) runs the probe against
    it from a home that trusts it."""

    def start(script=None):
        server = scripted_server(script)
        home = tmp_path / "home"
        trust(home, server)
        return server, lambda *ops, **kw: probe.run(server, home, *ops, **kw)

    return start


def local_file(tmp_path, name, size):
    path = tmp_path / name
    path.write_bytes(os.urandom(size))
    return path


def md5(data):
    return hashlib.md5(data).hexdigest()


# Opening, creating and writing.


def test_open_for_read_sends_the_read_flag_alone_and_no_attributes(scripted, tmp_path):
    server, run = scripted()
    content = b'[{"path": "index.html", "md5f": "0123"}]'
    (server.root / "archive").mkdir()
    (server.root / "archive" / "logrelease.json").write_bytes(content)
    result = run("read", "archive/logrelease.json")
    assert result.lines == ["read ok %d bytes md5 %s" % (len(content), md5(content))], result
    requests = wire(server)
    assert requests[:2] == [("INIT", 3), ("OPEN", "archive/logrelease.json", 1, 0)]
    assert requests[-1] == ("CLOSE", "archive/logrelease.json")
    reads = requests[2:-1]
    assert reads and all(r[:2] == ("READ", "archive/logrelease.json") for r in reads), reads
    assert server.requests()[1]["attrs_empty"] is True


@pytest.mark.parametrize("path", ["index.html", "site//css/./main.css", "/srv/www/index.html"])
def test_create_sends_flags_0x1b_and_no_attributes(scripted, path):
    server, run = scripted()
    for d in ("site/css", "srv/www"):
        (server.root / d).mkdir(parents=True)
    result = run("create-only", path)
    assert result.lines == ["create-only ok"], (path, result)
    assert wire(server) == [("INIT", 3), ("OPEN", path, 0x1B, 0), ("CLOSE", path)], path
    assert server.requests()[1]["attrs_empty"] is True, path
    created = server.root / os.path.normpath(path.lstrip("/"))
    assert created.read_bytes() == b"", path
    assert created.stat().st_mode & 0o777 == 0o644, path  # the server's default permissions


def test_create_empties_an_existing_file(scripted):
    server, run = scripted()
    (server.root / "old.html").write_bytes(b"previous release")
    assert run("create-only", "old.html").lines == ["create-only ok"]
    assert (server.root / "old.html").read_bytes() == b""


@pytest.mark.parametrize("size,writes", [
    (70_000, [(0, 32768), (32768, 32768), (65536, 4464)]),
    (32_768, [(0, 32768)]),
    (32_769, [(0, 32768), (32768, 1)]),
    (1, [(0, 1)]),
    (0, []),
])
def test_put_writes_blocks_of_32768_one_at_a_time_then_closes(scripted, tmp_path, size, writes):
    # Each write's answer is held back a while: a client that sent the next write before the
    # answer came would be recorded with an outstanding request.
    server, run = scripted({"reply_delay_ms": {"write": 20}})
    local = local_file(tmp_path, "upload.bin", size)
    result = run("put", local, "upload.bin")
    assert result.lines == ["put ok %d bytes" % size], (size, result)
    assert wire(server) == ([("INIT", 3), ("OPEN", "upload.bin", 0x1B, 0)] +
                            [("WRITE", "upload.bin", off, n) for off, n in writes] +
                            [("CLOSE", "upload.bin")]), size
    assert [r["outstanding"] for r in server.requests()] == [0] * (len(writes) + 3), size
    assert (server.root / "upload.bin").read_bytes() == local.read_bytes(), size


def test_a_failed_write_ends_the_put_and_the_file_is_closed(scripted, tmp_path):
    server, run = scripted({"faults": [
        {"op": "write", "path": "big.bin", "nth": 2, "status": 4, "message": "quota exceeded"}]})
    local = local_file(tmp_path, "big.bin", 100_000)
    result = run("put", local, "big.bin", "mkdir", "after")
    assert result.lines == ['put error: sftp: "quota exceeded" (SSH_FX_FAILURE)',
                            "mkdir ok"], result
    assert wire(server) == [("INIT", 3), ("OPEN", "big.bin", 0x1B, 0),
                            ("WRITE", "big.bin", 0, 32768), ("WRITE", "big.bin", 32768, 32768),
                            ("CLOSE", "big.bin"), ("MKDIR", "after", 0)]
    assert (server.root / "big.bin").read_bytes() == local.read_bytes()[:32768]


def test_mkdir_sends_one_request_without_attributes(scripted):
    server, run = scripted()
    (server.root / "site").mkdir()
    result = run("mkdir", "site/css", "mkdir", "site/css", "mkdir", "missing/child")
    assert result.lines == ["mkdir ok", 'mkdir error: sftp: "Failure" (SSH_FX_FAILURE)',
                            "mkdir error: file does not exist"], result
    assert wire(server) == [("INIT", 3), ("MKDIR", "site/css", 0), ("MKDIR", "site/css", 0),
                            ("MKDIR", "missing/child", 0)]
    assert (server.root / "site" / "css").stat().st_mode & 0o777 == 0o755
    assert not (server.root / "missing").exists()


# Reading a large file.


def test_read_of_a_large_file_keeps_at_most_64_requests_of_32768_bytes_in_flight(scripted):
    server, run = scripted({"reply_delay_ms": {"read": 1}})
    size = 3 * 1024 * 1024 + 1234  # more blocks than the window holds
    content = os.urandom(size)
    (server.root / "big.bin").write_bytes(content)
    result = run("read", "big.bin")
    assert result.lines == ["read ok %d bytes md5 %s" % (size, md5(content))], result
    requests = server.requests()
    assert [(r["type"], r.get("pflags"), r.get("attr_flags")) for r in requests[:2]] == [
        ("INIT", None, None), ("OPEN", 1, 0)]
    assert (requests[-1]["type"], requests[-1]["handle_path"]) == ("CLOSE", "big.bin")
    reads = requests[2:-1]
    assert {(r["type"], r["handle_path"]) for r in reads} == {("READ", "big.bin")}
    assert all(0 < r["length"] <= MAX_DATA for r in reads), [r["length"] for r in reads]
    assert max(r["outstanding"] for r in reads) <= WINDOW - 1
    assert len({r["id"] for r in reads}) == len(reads)  # ids are never reused while in flight
    covered = 0
    for start, end in sorted((r["offset"], r["offset"] + r["length"]) for r in reads):
        assert start <= covered, "bytes %d to %d were never asked for" % (covered, start)
        covered = max(covered, end)
    assert covered >= size


# Removing a tree.

# The tree under "t", listed by the server in reverse name order, three names per answer.
TREE = {"t/a.txt": b"a", "t/z.txt": b"z", "t/sub/x.txt": b"x", "t/sub/deeper/y.txt": b"y",
        "t/emptydir/": None}


def make_tree(root):
    for path, content in TREE.items():
        target = root / path
        if content is None:
            target.mkdir(parents=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(content)


def listing(path, batches):
    return [("LSTAT", path), ("OPENDIR", path)] + [("READDIR", path)] * batches + [("CLOSE", path)]


def removal_of_dir(path):
    return [("REMOVE", path), ("RMDIR", path)]


# Depth first, in the server's listing order ("z.txt", "sub", "emptydir", "a.txt"); each
# directory is listed completely before anything in it is removed.
RMTREE_ORDER = (listing("t", 3) + [("REMOVE", "t/z.txt")] +
                listing("t/sub", 3) + [("REMOVE", "t/sub/x.txt")] +
                listing("t/sub/deeper", 2) + [("REMOVE", "t/sub/deeper/y.txt")] +
                removal_of_dir("t/sub/deeper") + removal_of_dir("t/sub") +
                listing("t/emptydir", 2) + removal_of_dir("t/emptydir") +
                [("REMOVE", "t/a.txt")] + removal_of_dir("t"))

RMTREE_SCRIPT = {"readdir_order": "reverse", "readdir_batch": 3}


@pytest.mark.parametrize("code", [4, 24, 3])
def test_rmtree_lists_then_removes_depth_first_with_rmdir_after_refused_remove(scripted, code):
    server, run = scripted(dict(RMTREE_SCRIPT, remove_dir_status={"status": code,
                                                                  "message": "a directory"}))
    make_tree(server.root)
    result = run("rmtree", "t")
    assert result.lines == ["rmtree ok"], (code, result)
    assert wire(server)[1:] == RMTREE_ORDER, code
    assert list(server.root.iterdir()) == [], code


@pytest.mark.parametrize("fault,line,upto,extra", [
    # A refusal other than 3, 4 or 24 is final: no RMDIR follows, and nothing else is removed.
    ({"op": "remove", "path": "t/sub/deeper", "status": 2}, "rmtree error: file does not exist",
     ("REMOVE", "t/sub/deeper"), []),
    ({"op": "remove", "path": "t/sub/x.txt", "status": 5, "message": "no"},
     'rmtree error: sftp: "no" (SSH_FX_BAD_MESSAGE)', ("REMOVE", "t/sub/x.txt"), []),
    # A file refused with status 4 gets an RMDIR too, and that RMDIR's failure is the outcome.
    ({"op": "remove", "path": "t/sub/x.txt", "status": 4, "message": "busy"},
     "rmtree error: file does not exist", ("REMOVE", "t/sub/x.txt"), [("RMDIR", "t/sub/x.txt")]),
    # A listing that fails part-way: its handle is still closed, and nothing is removed.
    ({"op": "readdir", "path": "t/sub", "nth": 2, "status": 3},
     "rmtree error: permission denied", ("OPENDIR", "t/sub"),
     [("READDIR", "t/sub"), ("READDIR", "t/sub"), ("CLOSE", "t/sub")]),
    ({"op": "opendir", "path": "t/emptydir", "status": 4, "message": "gone"},
     'rmtree error: sftp: "gone" (SSH_FX_FAILURE)', ("OPENDIR", "t/emptydir"), []),
])
def test_rmtree_stops_at_the_first_failure(scripted, fault, line, upto, extra):
    server, run = scripted(dict(RMTREE_SCRIPT, faults=[fault]))
    make_tree(server.root)
    result = run("rmtree", "t", "stat", "t")
    assert result.lines == [line, "stat ok size %d dir yes" % os.stat(server.root / "t").st_size]
    sent = wire(server)[1:-1]
    assert sent == RMTREE_ORDER[:RMTREE_ORDER.index(upto) + 1] + extra, fault
    assert (server.root / "t" / "a.txt").exists(), fault


@pytest.mark.parametrize("setup,line,sent", [
    (None, "rmtree error: file does not exist", [("LSTAT", "t")]),
    ("file", "rmtree ok", [("LSTAT", "t"), ("REMOVE", "t")]),
])
def test_rmtree_of_a_missing_path_or_a_file(scripted, setup, line, sent):
    server, run = scripted()
    if setup == "file":
        (server.root / "t").write_bytes(b"just a file")
    result = run("rmtree", "t")
    assert result.lines == [line], (setup, result)
    assert wire(server)[1:] == sent, setup
    assert not (server.root / "t").exists()


# Error texts and broken sessions.


@pytest.mark.parametrize("code,message,text", [
    (2, "gone away", "file does not exist"),
    (3, "not yours", "permission denied"),
    (4, 'disk "full"\n\tnow', r'sftp: "disk \"full\"\n\tnow" (SSH_FX_FAILURE)'),
    (4, "caf\u00e9 \x01", r'sftp: "café \x01" (SSH_FX_FAILURE)'),
    (5, "bad", 'sftp: "bad" (SSH_FX_BAD_MESSAGE)'),
    (6, "", 'sftp: "" (SSH_FX_NO_CONNECTION)'),
    (7, "lost", 'sftp: "lost" (SSH_FX_CONNECTION_LOST)'),
    (8, "nope", 'sftp: "nope" (SSH_FX_OP_UNSUPPORTED)'),
    (9, "odd", 'sftp: "odd" (unknown)'),
    (24, "is a directory", 'sftp: "is a directory" (unknown)'),
])
def test_status_replies_become_these_texts_and_the_session_goes_on(scripted, code, message,
                                                                   text):
    server, run = scripted({"faults": [{"op": "open", "path": "f.html", "status": code,
                                        "message": message}]})
    result = run("create-only", "f.html", "mkdir", "next")
    assert result.lines == ["create-only error: " + text, "mkdir ok"], (code, message, result)
    assert result.status == 0
    assert wire(server)[1:] == [("OPEN", "f.html", 0x1B, 0), ("MKDIR", "next", 0)], code


@pytest.mark.parametrize("mode", ["connection", "channel"])
def test_a_dropped_connection_fails_that_request_and_every_later_one(scripted, tmp_path, mode):
    server, run = scripted({"drop_after": 2, "drop_mode": mode})
    local = local_file(tmp_path, "f.bin", 70_000)
    result = run("put", local, "f.bin", "mkdir", "d", "read", "f.bin")
    assert result.lines == ["put error: connection lost", "mkdir error: connection lost",
                            "read error: connection lost"], (mode, result)
    assert result.status == 0
    # Nothing more is sent once the session knows it is broken.
    assert wire(server) == [("INIT", 3), ("OPEN", "f.bin", 0x1B, 0), ("WRITE", "f.bin", 0, 32768),
                            ("WRITE", "f.bin", 32768, 32768)], mode
    assert server.requests()[-1]["dropped"] is True


@pytest.mark.parametrize("script,line", [
    ({"subsystem": False},
     "sftp error: starting the sftp subsystem: Channel request subsystem failed"),
    ({"version": 4},
     "sftp error: sftp: the server speaks protocol version 4; version 3 is required"),
    ({"version": 2},
     "sftp error: sftp: the server speaks protocol version 2; version 3 is required"),
    ({"faults": [{"op": "init", "malformed": "short_body"}]},
     "sftp error: sftp: bad reply to SSH_FXP_INIT: SSH_FXP_VERSION cut short"),
    ({"faults": [{"op": "init", "malformed": "wrong_type"}]},
     "sftp error: sftp: the server answered the initialisation with SSH_FXP_STATUS instead of "
     "SSH_FXP_VERSION"),
])
def test_a_session_that_cannot_start_is_an_sftp_error(scripted, script, line):
    server, run = scripted(script)
    result = run("stat", ".")
    assert (result.lines, result.status) == ([line], 1), (script, result)
    sent = [r["type"] for r in server.requests()]
    assert sent == ([] if script.get("subsystem") is False else ["INIT"]), script
    assert [e["ok"] for e in server.ssh_events() if e["event"] == "auth_password"] == [True]


@pytest.mark.parametrize("kind,text", [
    ("short_body", "sftp: bad reply to SSH_FXP_OPEN: SSH_FXP_HANDLE cut short"),
    ("wrong_type", "sftp: bad reply to SSH_FXP_OPEN: SSH_FXP_ATTRS where SSH_FXP_HANDLE or "
                   "SSH_FXP_STATUS was expected"),
    ("wrong_id", "sftp: bad reply to SSH_FXP_OPEN: answer to request 1073741825 while request 1 "
                 "was waiting"),
    ("huge_length", "sftp: bad reply to SSH_FXP_OPEN: declared packet length 2147483648 is "
                    "outside 1 to 263168"),
    ("cut_off", "connection lost"),
])
def test_a_malformed_reply_is_an_error_and_breaks_the_session(scripted, kind, text):
    server, run = scripted({"faults": [{"op": "open", "malformed": kind}]})
    (server.root / "f").write_bytes(b"content")
    result = run("read", "f", "stat", "f", timeout=30)
    assert result.lines == ["read error: " + text, "stat error: connection lost"], (kind, result)
    assert result.status == 0, (kind, result)
    assert [r["type"] for r in server.requests()] == ["INIT", "OPEN"], kind


HOST_KEY_CASES = ["no file", "empty", "another port", "another key", "another key type"]


def write_known_hosts(server, home, case):
    """Writes a known_hosts that does not vouch for `server`, as `case` says; returns the line
    the probe must print for it."""
    pattern = host_pattern(server.host, server.port)
    if case == "no file":
        home.mkdir(parents=True, exist_ok=True)
    elif case == "empty":
        trust(home)
    elif case == "another port":
        trust(home, "%s %s" % (host_pattern(server.host, server.port + 1),
                               server.known_hosts_line.split(None, 1)[1]))
    elif case == "another key":
        trust(home, server.wrong_known_hosts_line)
    elif case == "another key type":
        trust(home, "%s %s" % (pattern, generate_key_line("ecdsa")))
    if case.startswith("another key"):
        text = ("connect error: host key for %s does not match the one in %s (server key %s): "
                "possible man-in-the-middle attack")
    else:
        text = ("connect error: host key for %s is not in %s (server key %s); check it and add "
                "it yourself")
    return text % (pattern, home / ".ssh" / "known_hosts", fingerprint(server.known_hosts_line))


@pytest.mark.parametrize("case", HOST_KEY_CASES)
def test_a_host_key_not_listed_or_changed_stops_before_the_password(scripted_server, probe,
                                                                    tmp_path, case):
    server = scripted_server()
    home = tmp_path / "home"
    line = write_known_hosts(server, home, case)
    result = probe.run(server, home, "stat", ".")
    assert (result.lines, result.status) == ([line], 1), (case, result)
    server.wait_disconnected()
    assert [e["event"] for e in server.ssh_events()] == ["connect", "disconnect"], case


def test_a_wrong_password_is_a_connect_error(scripted_server, probe, tmp_path):
    server = scripted_server()
    home = tmp_path / "home"
    trust(home, server)
    result = probe.run(server, home, "stat", ".", password="not-" + server.password)
    assert (result.lines, result.status) == (
        ['connect error: authentication as "%s" failed: the server refused the password'
         % server.user], 1), result
    assert [(e["event"], e.get("ok")) for e in server.ssh_events()
            if e["event"].startswith("auth")] == [("auth_password", False)]
    assert server.requests() == []


# Against a real OpenSSH server.


def test_openssh_connects_with_the_password(openssh, client_home, probe):
    remote = openssh.fresh_dir("site")
    mark = openssh.log_mark()
    result = probe.run(openssh, client_home, "stat", remote)
    assert result.lines == ["stat ok size %d dir yes" % os.stat(remote).st_size], result
    openssh.wait_connection_end(mark)
    lines = openssh.password_lines(mark)
    assert len(lines) == 1 and "Accepted password for %s" % openssh.user in lines[0], lines


def test_openssh_refuses_a_wrong_password(openssh, client_home, probe):
    mark = openssh.log_mark()
    result = probe.run(openssh, client_home, "stat", ".", password="not-" + openssh.password)
    assert (result.lines, result.status) == (
        ['connect error: authentication as "%s" failed: the server refused the password'
         % openssh.user], 1), result
    openssh.wait_connection_end(mark)
    lines = openssh.password_lines(mark)
    assert len(lines) == 1 and "Failed password for %s" % openssh.user in lines[0], lines


@pytest.mark.parametrize("case", HOST_KEY_CASES)
def test_openssh_host_key_not_listed_or_changed_is_refused_before_any_password(
        openssh, probe, tmp_path, case):
    home = tmp_path / "home"
    line = write_known_hosts(openssh, home, case)
    mark = openssh.log_mark()
    result = probe.run(openssh, home, "stat", ".")
    assert (result.lines, result.status) == ([line], 1), (case, result)
    text = openssh.wait_connection_end(mark)
    assert openssh.password_lines(mark) == [], (case, text)


def test_openssh_round_trip_of_put_read_mkdir_and_rmtree(openssh, client_home, probe, tmp_path):
    base = openssh.fresh_dir("release")
    big = local_file(tmp_path, "big.bin", 70_000)
    empty = local_file(tmp_path, "empty.txt", 0)
    result = probe.run(openssh, client_home,
                       "mkdir", base + "/asset", "mkdir", base + "/asset/img",
                       "put", big, base + "/asset/img/big.bin",
                       "put", empty, base + "/asset/empty.txt",
                       "read", base + "/asset/img/big.bin",
                       "ls", base + "/asset",
                       "mkdir", base + "/asset",
                       "rmtree", base + "/asset",
                       "stat", base + "/asset")
    lines = result.lines
    assert lines[:5] + lines[6:] == [
        "mkdir ok", "mkdir ok", "put ok 70000 bytes", "put ok 0 bytes",
        "read ok 70000 bytes md5 %s" % md5(big.read_bytes()),
        'mkdir error: sftp: "Failure" (SSH_FX_FAILURE)', "rmtree ok",
        "stat error: file does not exist"], result
    # The listing comes in the server's directory order, which the file system decides.
    assert lines[5].startswith("ls ok ") and sorted(lines[5].split()[2:]) == [
        "empty.txt", "img"], result
    assert os.listdir(base) == []


def test_openssh_rmtree_removes_a_nested_tree_and_a_put_keeps_default_permissions(
        openssh, client_home, probe, tmp_path):
    base = Path(openssh.fresh_dir("site"))
    make_tree(base)
    user = pwd.getpwnam(openssh.user)
    for top, dirs, files in os.walk(base):
        for name in dirs + files:
            os.chown(os.path.join(top, name), user.pw_uid, user.pw_gid)
    page = local_file(tmp_path, "index.html", 100)
    result = probe.run(openssh, client_home, "rmtree", str(base / "t"),
                       "put", page, str(base / "index.html"))
    assert result.lines == ["rmtree ok", "put ok 100 bytes"], result
    assert os.listdir(base) == ["index.html"]
    st = os.stat(base / "index.html")
    assert (st.st_uid, st.st_mode & 0o777) == (user.pw_uid, 0o644)
    assert (base / "index.html").read_bytes() == page.read_bytes()
