"""Checks of the scripted SFTP server itself, so that the wire tests can trust what it records.

One test drives it with OpenSSH's own sftp client (the server must be a correct server, since it
also stands in for a web host in the demo). The others speak raw SFTP to it over an asyncssh
channel and compare the reply bytes, so that each fault is known to reach the wire as intended.
"""

import asyncio
import os
import pwd
import shutil
import struct
import subprocess
import warnings
from pathlib import Path

import pytest

from fixtures.known_hosts import trust

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import asyncssh

INIT, VERSION, OPEN, CLOSE, READ, WRITE = 1, 2, 3, 4, 5, 6
OPENDIR, READDIR, REMOVE, MKDIR, STAT = 11, 12, 13, 14, 17
STATUS, HANDLE, DATA, NAME, ATTRS = 101, 102, 103, 104, 105


def u32(v):
    return struct.pack(">I", v)


def sstr(s):
    b = s.encode() if isinstance(s, str) else s
    return u32(len(b)) + b


def packet(ptype, body):
    return u32(len(body) + 1) + bytes([ptype]) + body


def req(ptype, req_id, *fields):
    return packet(ptype, u32(req_id) + b"".join(fields))


def status(req_id, code, message):
    return packet(STATUS, u32(req_id) + u32(code) + sstr(message) + sstr(""))


class RawSession:
    """One SFTP channel to the server, with bytes sent and received as they are."""

    def __init__(self, server):
        self.server = server

    async def __aenter__(self):
        self.conn = await asyncssh.connect(self.server.host, self.server.port,
                                           username=self.server.user,
                                           password=self.server.password, known_hosts=None,
                                           client_keys=None, agent_path=None)
        self.writer, self.reader, _ = await self.conn.open_session(subsystem="sftp",
                                                                   encoding=None)
        return self

    async def __aexit__(self, *exc):
        self.conn.abort()

    def send(self, data):
        self.writer.write(data)

    async def packet(self):
        """The next whole reply, length prefix included."""
        head = await asyncio.wait_for(self.reader.readexactly(4), 10)
        return head + await asyncio.wait_for(self.reader.readexactly(struct.unpack(">I", head)[0]),
                                             10)

    async def rest(self):
        """Everything the server sends until it ends the channel; None if the connection is cut."""
        try:
            return await asyncio.wait_for(self.reader.read(), 10)
        except asyncssh.ConnectionLost:
            return None

    async def init(self):
        self.send(packet(INIT, u32(3)))
        return await self.packet()

    async def open(self, req_id, path, pflags):
        self.send(req(OPEN, req_id, sstr(path), u32(pflags), u32(0)))
        reply = await self.packet()
        assert reply[4] == HANDLE, (path, reply)
        return reply[9:]  # the handle as a wire string


def run(coro):
    return asyncio.run(coro)


def openssh_sftp(server, home, commands, password=None):
    """Runs OpenSSH's sftp client against `server` with HOME=`home` (whose known_hosts decides
    trust) and `commands` on its input; returns (exit status, output)."""
    if shutil.which("sftp") is None:
        pytest.skip("OpenSSH sftp client not installed")
    askpass = Path(home) / "askpass"
    askpass.write_text("#!/bin/sh\necho '%s'\n" % (password or server.password))
    askpass.chmod(0o700)
    env = dict(os.environ, HOME=str(home), SSH_ASKPASS=str(askpass), SSH_ASKPASS_REQUIRE="force")
    proc = subprocess.run(["sftp", "-o", "UserKnownHostsFile=%s/.ssh/known_hosts" % home,
                           "-o", "StrictHostKeyChecking=yes", "-o",
                           "PreferredAuthentications=password", "-o", "NumberOfPasswordPrompts=1",
                           "-P", str(server.port), "%s@%s" % (server.user, server.host)],
                          input=commands.encode(), env=env, capture_output=True, timeout=60,
                          start_new_session=True)
    return proc.returncode, proc.stdout.decode() + proc.stderr.decode()


def test_plain_server_serves_openssh_sftp_client(scripted_server, tmp_path):
    server = scripted_server()
    (server.root / "old.txt").write_text("old\n")
    local = tmp_path / "big.bin"
    local.write_bytes(os.urandom(100_000))
    home = tmp_path / "home"
    trust(home, server)
    commands = ("mkdir site\nput %s site/big.bin\nls -l site\nget site/big.bin %s\n"
                "rename site/big.bin site/moved.bin\nrm old.txt\nls\n"
                % (local, tmp_path / "back.bin"))
    status_code, out = openssh_sftp(server, home, commands)
    assert status_code == 0, out
    assert (tmp_path / "back.bin").read_bytes() == local.read_bytes()
    assert (server.root / "site" / "moved.bin").read_bytes() == local.read_bytes()
    assert not (server.root / "old.txt").exists()
    assert oct((server.root / "site").stat().st_mode & 0o777) == "0o755"
    listing = [line for line in out.splitlines() if line.startswith("-")]
    assert len(listing) == 1 and listing[0].startswith("-rw-r--r--"), out
    assert "100000" in listing[0].split(), listing
    types = [r["type"] for r in server.requests()]
    assert types[0] == "INIT" and {"OPEN", "WRITE", "READ", "MKDIR", "EXTENDED"} <= set(types)
    # The server announces posix-rename@openssh.com, so OpenSSH's client renames with it.
    assert [r["request"] for r in server.requests() if r["type"] == "EXTENDED"] == \
        ["posix-rename@openssh.com"]


@pytest.mark.parametrize("known,password,logged", [
    ("right", None, "Accepted password for qvtest"),
    ("right", "wrong-password", "Failed password for qvtest"),
    ("none", None, None),
    ("wrong", None, None),
])
def test_openssh_fixture_logs_password_attempts_only_after_host_key_trust(
        openssh, tmp_path, known, password, logged):
    home = tmp_path / "home"
    lines = {"right": [openssh], "none": [], "wrong": [openssh.wrong_known_hosts_line]}[known]
    trust(home, *lines)
    remote = openssh.fresh_dir("site")
    mark = openssh.log_mark()
    status_code, out = openssh_sftp(openssh, home, "ls -a %s\n" % remote, password)
    text = openssh.wait_connection_end(mark)
    attempts = openssh.password_lines(mark)
    if logged:
        assert len(attempts) == 1 and logged in attempts[0], (known, password, text)
    else:
        assert attempts == [], (known, text)
    assert (status_code == 0) == (logged == "Accepted password for qvtest"), (known, out)
    assert os.stat(remote).st_uid == pwd.getpwnam(openssh.user).pw_uid


def test_status_rules_answer_in_place_of_the_operation(scripted_server):
    server = scripted_server({"faults": [
        {"op": "open", "path": "denied.txt", "status": 3, "message": "no entry"},
        {"op": "write", "path": "f.txt", "nth": 2, "status": 4, "message": "disk \"full\""},
    ]})

    async def scenario():
        async with RawSession(server) as s:
            assert await s.init() == packet(VERSION, u32(3) + sstr("posix-rename@openssh.com") +
                                            sstr("1"))
            s.send(req(OPEN, 1, sstr("denied.txt"), u32(0x1A), u32(0)))
            assert await s.packet() == status(1, 3, "no entry")
            handle = await s.open(2, "f.txt", 0x1A)
            replies = []
            for i, chunk in enumerate([b"aaaa", b"bbbb", b"cccc"]):
                s.send(req(WRITE, 3 + i, handle, struct.pack(">Q", 4 * i), sstr(chunk)))
                replies.append(await s.packet())
            return replies

    replies = run(scenario())
    assert replies == [status(3, 0, "Success"), status(4, 4, 'disk "full"'),
                       status(5, 0, "Success")]
    assert (server.root / "f.txt").read_bytes() == b"aaaa\0\0\0\0cccc"
    assert not (server.root / "denied.txt").exists()
    writes = [r for r in server.requests() if r["type"] == "WRITE"]
    assert [(w["offset"], w["length"], w["handle_path"], "fault" in w) for w in writes] == [
        (0, 4, "f.txt", False), (4, 4, "f.txt", True), (8, 4, "f.txt", False)]


def test_version_other_than_3_is_sent_as_scripted(scripted_server):
    server = scripted_server({"version": 4, "posix_rename": False})

    async def scenario():
        async with RawSession(server) as s:
            return await s.init()

    assert run(scenario()) == packet(VERSION, u32(4))


def test_refused_subsystem_fails_the_channel_request(scripted_server):
    server = scripted_server({"subsystem": False})

    async def scenario():
        async with RawSession(server):
            pass

    with pytest.raises(asyncssh.Error):
        run(scenario())
    assert [(e["event"], e.get("accepted")) for e in server.ssh_events()
            if e["event"] == "subsystem"] == [("subsystem", False)]


def test_drop_after_answers_earlier_requests_then_cuts_the_connection(scripted_server):
    server = scripted_server({"drop_after": 2})
    (server.root / "d").mkdir()

    async def scenario():
        async with RawSession(server) as s:
            await s.init()
            s.send(req(STAT, 1, sstr("d")) + req(STAT, 2, sstr("d")) + req(STAT, 3, sstr("d")))
            first = (await s.packet())[4]
            second = (await s.packet())[4]
            return first, second, await s.rest()

    assert run(scenario()) == (ATTRS, ATTRS, None)
    assert [(r["type"], r.get("id"), r.get("dropped", False)) for r in server.requests()] == [
        ("INIT", None, False), ("STAT", 1, False), ("STAT", 2, False), ("STAT", 3, True)]


@pytest.mark.parametrize("kind,check", [
    ("short_body", lambda b: b == packet(HANDLE, u32(7))),
    ("wrong_type", lambda b: b == packet(ATTRS, u32(7) + u32(0))),
    ("wrong_id", lambda b: b[4] == HANDLE and b[5:9] == u32(7 ^ 0x40000000)),
    ("cut_off", lambda b: b == u32(105) + bytes([HANDLE]) + u32(7) + b"\0\0"),
    ("huge_length", lambda b: b[:4] == u32(0x80000000) and b[4:9] == bytes([HANDLE]) + u32(7)),
])
def test_malformed_replies_reach_the_wire(scripted_server, kind, check):
    server = scripted_server({"faults": [{"op": "open", "malformed": kind}]})
    (server.root / "f").write_text("x")

    async def scenario():
        async with RawSession(server) as s:
            await s.init()
            s.send(req(OPEN, 7, sstr("f"), u32(1), u32(0)))
            if kind in ("short_body", "wrong_type", "wrong_id"):
                return await s.packet()
            if kind == "cut_off":
                return await s.rest()
            return await asyncio.wait_for(s.reader.readexactly(17), 10)

    data = run(scenario())
    assert check(data), (kind, data)


def test_outstanding_counts_requests_sent_before_the_reply(scripted_server):
    server = scripted_server({"reply_delay_ms": {"stat": 100}})

    async def scenario():
        async with RawSession(server) as s:
            await s.init()
            s.send(req(STAT, 1, sstr(".")) + req(STAT, 2, sstr(".")) + req(STAT, 3, sstr(".")))
            for _ in range(3):
                await s.packet()
            s.send(req(STAT, 4, sstr(".")))
            await s.packet()

    run(scenario())
    assert [(r["type"], r["outstanding"]) for r in server.requests()] == [
        ("INIT", 0), ("STAT", 0), ("STAT", 1), ("STAT", 2), ("STAT", 0)]


def test_paths_stay_inside_the_root(scripted_server, tmp_path):
    outside = tmp_path / "outside.txt"
    outside.write_text("secret")
    server = scripted_server()
    (server.root / "in.txt").write_text("inside")
    os.symlink(outside, server.root / "link")
    cases = [("../../../../in.txt", DATA), ("/in.txt", DATA), ("./x/../in.txt", DATA),
             ("link", STATUS), ("../outside.txt", STATUS)]

    async def scenario():
        async with RawSession(server) as s:
            await s.init()
            results = []
            for i, (path, _) in enumerate(cases):
                s.send(req(OPEN, 10 + i, sstr(path), u32(1), u32(0)))
                reply = await s.packet()
                if reply[4] == HANDLE:
                    s.send(req(READ, 50 + i, reply[9:], struct.pack(">Q", 0), u32(100)))
                    reply = await s.packet()
                results.append(reply)
            return results

    for (path, want), reply in zip(cases, run(scenario())):
        assert reply[4] == want, (path, reply)
        if want == DATA:
            assert reply[13:] == b"inside", path
    assert outside.read_text() == "secret"


@pytest.mark.parametrize("script,names", [
    ({}, [".", "..", "a", "b", "c"]),
    ({"readdir_order": "reverse", "readdir_dots": False}, ["c", "b", "a"]),
    ({"readdir_batch": 2}, [".", "..", "a", "b", "c"]),
])
def test_readdir_order_batches_and_directory_type_bits(scripted_server, script, names):
    server = scripted_server(script)
    (server.root / "a").write_text("1")
    (server.root / "b").mkdir()
    (server.root / "c").write_text("333")

    async def scenario():
        async with RawSession(server) as s:
            await s.init()
            s.send(req(OPENDIR, 1, sstr("")))
            handle = (await s.packet())[9:]
            batches = []
            for i in range(10):
                s.send(req(READDIR, 2 + i, handle))
                reply = await s.packet()
                if reply[4] == STATUS:
                    return batches, reply
                batches.append(reply)

    batches, end = run(scenario())
    assert end[9:13] == u32(1)  # end of file
    listed = []
    for batch in batches:
        count = struct.unpack(">I", batch[9:13])[0]
        assert count <= script.get("readdir_batch", 100)
        pos = 13
        for _ in range(count):
            n = struct.unpack(">I", batch[pos:pos + 4])[0]
            name = batch[pos + 4:pos + 4 + n].decode()
            pos += 4 + n
            n = struct.unpack(">I", batch[pos:pos + 4])[0]
            longname = batch[pos + 4:pos + 4 + n].decode()
            pos += 4 + n
            flags, size, _uid, _gid, perms = struct.unpack(">IQIII", batch[pos:pos + 24])
            pos += 32
            assert flags == 0xF, name
            assert longname.endswith(" " + name), longname
            listed.append((name, perms & 0o170000, size))
    assert [n for n, _, _ in listed] == names
    kinds = {n: t for n, t, _ in listed}
    assert kinds["a"] == 0o100000 and kinds["b"] == 0o040000, kinds
    assert [s for n, _, s in listed if n == "c"] == [3]


@pytest.mark.parametrize("script,want", [
    ({}, status(2, 4, "Failure")),
    ({"remove_dir_status": {"status": 24, "message": "is a dir"}}, status(2, 24, "is a dir")),
])
def test_remove_of_a_directory_answers_the_scripted_status(scripted_server, script, want):
    server = scripted_server(script)
    (server.root / "d").mkdir()

    async def scenario():
        async with RawSession(server) as s:
            await s.init()
            s.send(req(REMOVE, 2, sstr("d")))
            return await s.packet()

    assert run(scenario()) == want
    assert (server.root / "d").is_dir()


def test_exclusive_write_refuses_a_second_open_for_writing(scripted_server):
    server = scripted_server({"exclusive_write": True})

    async def scenario():
        async with RawSession(server) as s:
            await s.init()
            await s.open(1, "index.html", 0x1B)
            s.send(req(OPEN, 2, sstr("index.html"), u32(0x1B), u32(0)))
            second = await s.packet()
            s.send(req(OPEN, 3, sstr("index.html"), u32(1), u32(0)))
            third = await s.packet()
            return second, third[4]

    assert run(scenario()) == (status(2, 4, "file is already open for writing"), HANDLE)
