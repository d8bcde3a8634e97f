#!/usr/bin/python3
"""A loopback SSH server whose "sftp" subsystem speaks SFTP version 3 itself, following a script.

It serves a real directory (--root) and records every SFTP request exactly as the client sent it,
one JSON object per line, flushed at once (--record). The script (--script, a JSON object) can
make it refuse or break things, so that tests see how a client copes. Without a script it is a
plain, well-behaved SFTP server, fit to stand in for a web host in a demonstration.

Usage:
  /usr/bin/python3 scripted_sftp.py --root DIR [--script S.json] [--record R.jsonl]
      [--port 0] [--port-file P] [--known-hosts-file K] [--host-key KEYFILE]
      [--user NAME] [--password TEXT] [--host 127.0.0.1]

Once it listens it writes the known_hosts line ("[127.0.0.1]:PORT ssh-ed25519 AAAA...") to the
--known-hosts-file and then the port number to the --port-file (each file appears whole, by
rename), so the port file's existence means the server is ready. SIGTERM ends it. The script
file is read anew for each connection, so a test can change it between runs.

Script keys (all optional):
  "user", "password"   the one login accepted (password authentication only); default "qv"/"qv".
  "subsystem"          false: refuse the "sftp" subsystem request.
  "version"            the version sent in the VERSION reply (default 3).
  "posix_rename"       false: the VERSION reply announces no extension; by default it announces
                       posix-rename@openssh.com, as OpenSSH's server does, and carries it out.
  "drop_after"         N: when request N+1 of a connection arrives (INIT not counted), the
                       replies to earlier requests are sent and then the connection is dropped;
                       that request is recorded with "dropped": true.
  "drop_mode"          "connection" (default: the TCP connection is cut) or "channel" (only the
                       SFTP channel is closed).
  "reply_delay_ms"     {"write": 30, ...}: the reply to each request of that type is held this
                       long, so that a client that sends more requests meanwhile is seen doing so.
  "hold_ms"            N: no reply goes before N ms after its request arrived, as over a link
                       with that round trip; requests are still carried out in order.
  "faults"             a list of rules, checked in order, the first that matches wins. Match keys:
                       "op" (request type, lower case: "open", "write", "remove", "init", ...),
                       "path" (the path sent, or for handle requests the path the handle was
                       opened on; absent = any), "path_re" (a regular expression that the
                       whole path matches), "nth" (only the nth matching request of the
                       connection, counted from 1; absent = every one). Actions:
                         "status": code, "message": text  -> that status instead of the operation;
                         "drop": true                     -> drop the connection there;
                         "drop": "after"                  -> carry the request out, then drop
                                                             the connection without replying;
                         "disconnect": text               -> send SSH_MSG_DISCONNECT with that
                                                             reason instead of a reply;
                         "malformed": "short_body" | "cut_off" | "huge_length" | "wrong_type" |
                                      "wrong_id"           -> a broken reply (see send_malformed);
                         "delay_ms": N                    -> hold the reply (with any action).
  "auth"               "password" (default) or "keyboard-interactive": the one login method
                       offered.
  "kbdint_prompts"     for keyboard-interactive, the prompts of its one round as [text, echo]
                       pairs; default [["Password: ", false]]. The login succeeds when the
                       answers are the password followed by anything.
  "disconnect"         {"at": "auth" | "session", "reason": text}: at the first login request, or
                       when the session channel is asked for, send SSH_MSG_DISCONNECT with that
                       reason and end the connection.
  "channel_refusal"    text: refuse the session channel with this reason.
  "home", "readdir_order", "readdir_batch", "readdir_dots", "remove_dir_status",
  "exclusive_write", "content_at_close", "endless"
                       how the file system answers: see sftp_fs.RootedFs.

Recorded lines: SFTP requests are {"kind": "sftp", "conn", "seq", "type", "id", "outstanding",
...fields} where the fields are those of sftp_wire.parse_request (paths as sent, "pflags",
"attr_flags", "attrs_empty", "attrs", "offset", "length", "handle") plus "handle_path" for
requests on a handle, "fault" when a rule matched and "malformed": true for an unreadable request.
"outstanding" counts the connection's earlier requests still unanswered when this one arrived.
SSH events are {"kind": "ssh", "conn", "seq", "event": "connect" | "auth_password" (with "user",
"ok") | "auth_kbdint" (with "user", "answers", "ok") | "session" | "subsystem" (with "name", "accepted") | "exec" | "shell" | "eof" |
"channel_closed" | "disconnect"}.
"""

import argparse
import asyncio
import json
import os
import re
import signal
import struct
import sys
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import asyncssh

import sftp_fs
import sftp_wire as w

# Largest request packet accepted: a 32 KiB write plus generous headroom, as real servers allow.
MAX_PACKET = 256 * 1024 + 1024
LOOPBACK = ("127.0.0.1", "::1", "localhost")


class Recorder:
    """Appends one JSON object per line, flushed at once, numbering them in order."""

    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8") if path else None
        self.seq = 0

    def write(self, record):
        self.seq += 1
        if self.file:
            self.file.write(json.dumps(dict(record, seq=self.seq)) + "\n")
            self.file.flush()


class Faults:
    """The script's fault rules with their per-connection match counts."""

    def __init__(self, rules):
        self.rules = rules
        self.counts = [0] * len(rules)

    def match(self, op, path):
        for i, rule in enumerate(self.rules):
            if rule.get("op", "").lower() != op:
                continue
            if "path" in rule and rule["path"] != path:
                continue
            if "path_re" in rule and not (path and re.fullmatch(rule["path_re"], path)):
                continue
            self.counts[i] += 1
            if "nth" in rule and rule["nth"] != self.counts[i]:
                continue
            return rule
        return None


class App:
    def __init__(self, load_script, root, recorder):
        self.load_script = load_script  # returns the script for a new connection
        self.root = root
        self.recorder = recorder
        self.connections = 0


class SftpSession(asyncssh.SSHServerSession):
    """One SFTP channel: requests are recorded as they arrive and answered in order by a worker."""

    def __init__(self, app, script, conn_no, conn):
        self.app = app
        self.script = script
        self.conn_no = conn_no
        self.conn = conn
        self.chan = None
        self.buffer = bytearray()
        self.queue = asyncio.Queue()
        self.pending = 0
        self.requests = 0
        self.dead = False
        self.worker = None
        self.fs = sftp_fs.RootedFs(app.root, script)
        self.faults = Faults(script.get("faults", []))

    def event(self, what, **fields):
        self.app.recorder.write(dict(kind="ssh", conn=self.conn_no, event=what, **fields))

    # Channel callbacks.

    def connection_made(self, chan):
        self.chan = chan
        self.event("session")

    def shell_requested(self):
        self.event("shell")
        return False

    def exec_requested(self, command):
        self.event("exec", command=command)
        return False

    def subsystem_requested(self, subsystem):
        accepted = subsystem == "sftp" and self.script.get("subsystem", True) is not False
        self.event("subsystem", name=subsystem, accepted=accepted)
        if accepted:
            self.worker = asyncio.get_event_loop().create_task(self.work())
        return accepted

    def data_received(self, data, datatype):
        if self.dead:
            return
        self.buffer += data
        while len(self.buffer) >= 4:
            length = struct.unpack(">I", self.buffer[:4])[0]
            if length == 0 or length > MAX_PACKET:
                self.app.recorder.write(dict(kind="sftp", conn=self.conn_no, type=None,
                                             malformed=True, declared_length=length))
                self.dead = True
                self.conn.abort()
                return
            if len(self.buffer) < 4 + length:
                break
            packet = bytes(self.buffer[4:4 + length])
            del self.buffer[:4 + length]
            self.arrive(packet)

    def eof_received(self):
        self.event("eof")
        self.queue.put_nowait(None)
        return True  # the worker closes the channel once every reply is out

    def connection_lost(self, exc):
        self.event("channel_closed")
        self.dead = True
        if self.worker:
            self.worker.cancel()
        self.fs.close_all()

    # Requests.

    def arrive(self, packet):
        ptype = packet[0]
        name = w.TYPE_NAMES.get(ptype, "TYPE_%d" % ptype)
        record = {"kind": "sftp", "conn": self.conn_no, "type": name, "outstanding": self.pending}
        try:
            fields = w.parse_request(ptype, packet[1:])
        except w.MalformedPacket:
            fields = None
            record["malformed"] = True
            if ptype != w.INIT and len(packet) >= 5:
                record["id"] = struct.unpack(">I", packet[1:5])[0]
        if fields:
            record.update((k, v) for k, v in fields.items() if k != "data")
            if "handle" in fields:
                record["handle_path"] = self.fs.handle_path(fields["handle"])
        rule = None
        if ptype != w.INIT:
            self.requests += 1
        drop_after = self.script.get("drop_after")
        if drop_after is not None and ptype != w.INIT and self.requests > drop_after:
            record["dropped"] = True
        elif fields is not None:
            rule = self.faults.match(name.lower(), record.get("path", record.get("handle_path")))
            if rule:
                record["fault"] = rule
        self.app.recorder.write(record)
        self.pending += 1
        self.queue.put_nowait((ptype, fields, record, rule, time.monotonic()))

    async def work(self):
        delays = {k.lower(): v for k, v in self.script.get("reply_delay_ms", {}).items()}
        while True:
            item = await self.queue.get()
            if item is None:
                self.fs.close_all()
                self.chan.exit(0)
                return
            ptype, fields, record, rule, arrived = item
            hold = self.script.get("hold_ms", 0) / 1000.0 - (time.monotonic() - arrived)
            if hold > 0:
                await asyncio.sleep(hold)
            delay = (rule or {}).get("delay_ms", delays.get(record["type"].lower()))
            if delay:
                await asyncio.sleep(delay / 1000.0)
            if record.get("dropped") or (rule and rule.get("drop") is True):
                self.drop()
                return
            if rule and "disconnect" in rule:
                self.dead = True
                self.conn.disconnect(asyncssh.DISC_BY_APPLICATION, rule["disconnect"])
                return
            if rule and rule.get("drop") == "after":
                self.execute(ptype, fields)
                self.drop()
                return
            req_id = record.get("id", 0)
            if fields is None:
                self.chan.write(w.status_reply(req_id, w.FX_BAD_MESSAGE))
            elif rule and "malformed" in rule:
                if not self.send_malformed(rule["malformed"], ptype, fields):
                    return
            elif rule and "status" in rule:
                self.chan.write(w.status_reply(req_id, rule["status"], rule.get("message")))
            else:
                self.chan.write(self.execute(ptype, fields))
            self.pending -= 1

    def execute(self, ptype, fields):
        if ptype == w.INIT:
            extensions = [(w.POSIX_RENAME, "1")] if self.script.get("posix_rename", True) else []
            return w.version_reply(self.script.get("version", 3), extensions)
        return self.fs.dispatch(ptype, fields)

    def drop(self):
        self.dead = True
        if self.script.get("drop_mode", "connection") == "channel":
            self.chan.close()
        else:
            self.conn.abort()

    def send_malformed(self, kind, ptype, fields):
        """Sends a broken reply of `kind`; returns whether the session goes on answering.

        short_body:  the expected reply type with the id alone (no status code, handle, ...).
        cut_off:     a length that promises 105 bytes, 7 of them sent, then the channel closes.
        huge_length: a declared length of 2^31 and a few bytes; nothing more is ever answered.
        wrong_type:  a well-formed reply of a type the request cannot have.
        wrong_id:    the right reply with another request id.
        """
        expected = w.SUCCESS_REPLY.get(ptype, w.STATUS)
        id_bytes = b"" if ptype == w.INIT else w.u32(fields["id"])
        if kind == "short_body":
            self.chan.write(w.frame(bytes([expected]) + id_bytes))
        elif kind == "cut_off":
            self.chan.write(w.u32(105) + bytes([expected]) + id_bytes + b"\0\0")
            self.dead = True
            self.chan.close()
            return False
        elif kind == "huge_length":
            self.chan.write(w.u32(0x80000000) + bytes([expected]) + id_bytes + b"\0" * 8)
            self.dead = True
            return False
        elif kind == "wrong_type":
            if ptype == w.INIT:
                self.chan.write(w.status_reply(0, w.FX_FAILURE))
            elif expected == w.HANDLE:
                self.chan.write(w.attrs_reply(fields["id"], None))
            else:
                self.chan.write(w.handle_reply(fields["id"], "h0"))
        elif kind == "wrong_id":
            reply = bytearray(self.execute(ptype, fields))
            if ptype != w.INIT:
                reply[5:9] = w.u32(fields["id"] ^ 0x40000000)
            self.chan.write(bytes(reply))
        else:
            raise ValueError("unknown malformed kind %r" % kind)
        return True


class Server(asyncssh.SSHServer):
    """One SSH connection: password authentication against the script's one login."""

    def __init__(self, app):
        self.app = app
        self.script = app.load_script()
        app.connections += 1
        self.conn_no = app.connections
        self.conn = None

    def event(self, what, **fields):
        self.app.recorder.write(dict(kind="ssh", conn=self.conn_no, event=what, **fields))

    def connection_made(self, conn):
        self.conn = conn
        self.event("connect")

    def connection_lost(self, exc):
        self.event("disconnect")

    def disconnect_at(self, stage):
        """Sends the script's DISCONNECT when `stage` is its moment; returns whether it did."""
        rule = self.script.get("disconnect")
        if not rule or rule.get("at") != stage:
            return False
        self.event("disconnect_sent", at=stage)
        self.conn.disconnect(asyncssh.DISC_BY_APPLICATION, rule.get("reason", ""))
        return True

    def begin_auth(self, username):
        self.disconnect_at("auth")
        return True

    def password_auth_supported(self):
        return self.script.get("auth", "password") == "password"

    def kbdint_auth_supported(self):
        return self.script.get("auth", "password") == "keyboard-interactive"

    def get_kbdint_challenge(self, username, lang, submethods):
        prompts = self.script.get("kbdint_prompts", [["Password: ", False]])
        return "", "", "", [(text, bool(echo)) for text, echo in prompts]

    def validate_kbdint_response(self, username, responses):
        ok = (username == self.script.get("user", "qv") and bool(responses) and
              responses[0] == self.script.get("password", "qv"))
        self.event("auth_kbdint", user=username, answers=list(responses), ok=ok)
        return ok

    def public_key_auth_supported(self):
        return False

    def host_based_auth_supported(self):
        return False

    def validate_password(self, username, password):
        ok = (username == self.script.get("user", "qv") and
              password == self.script.get("password", "qv"))
        self.event("auth_password", user=username, ok=ok)
        return ok

    def session_requested(self):
        self.event("session_requested")
        if self.disconnect_at("session"):
            return False
        if "channel_refusal" in self.script:
            raise asyncssh.ChannelOpenError(asyncssh.OPEN_ADMINISTRATIVELY_PROHIBITED,
                                            self.script["channel_refusal"])
        chan = self.conn.create_server_channel(encoding=None)
        return chan, SftpSession(self.app, self.script, self.conn_no, self.conn)


def write_whole(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def host_key(path):
    if path and os.path.exists(path):
        return asyncssh.read_private_key(path)
    key = asyncssh.generate_private_key("ssh-ed25519")
    if path:
        key.write_private_key(path)
    return key


async def serve(args, load_script):
    app = App(load_script, os.path.realpath(args.root), Recorder(args.record))
    key = host_key(args.host_key)
    acceptor = await asyncssh.create_server(
        lambda: Server(app), args.host, args.port, server_host_keys=[key], kbdint_auth=True,
        gss_host=None, allow_scp=False, agent_forwarding=False, x11_forwarding=False)
    port = acceptor.sockets[0].getsockname()[1]
    key_line = " ".join(key.export_public_key("openssh").decode().split()[:2])
    host = "[%s]" % args.host if ":" in args.host else args.host
    known = ("%s %s" % (host, key_line) if port == 22 else "[%s]:%d %s" % (args.host, port,
                                                                           key_line))
    if args.known_hosts_file:
        write_whole(args.known_hosts_file, known + "\n")
    if args.port_file:
        write_whole(args.port_file, "%d\n" % port)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    acceptor.close()


def main(argv):
    p = argparse.ArgumentParser(description="Scriptable loopback SFTP server for tests and demos")
    p.add_argument("--root", required=True, help="directory served as the remote file system")
    p.add_argument("--script", help="JSON file: login, faults and behaviour (default: plain)")
    p.add_argument("--record", help="JSON-lines file receiving every request")
    p.add_argument("--host", default="127.0.0.1", help="loopback address to listen on")
    p.add_argument("--port", type=int, default=0, help="port (default: any free one)")
    p.add_argument("--port-file", help="written with the port once listening")
    p.add_argument("--known-hosts-file", help="written with the known_hosts line once listening")
    p.add_argument("--host-key", help="private host key file, created when missing")
    p.add_argument("--user", help="login name (overrides the script)")
    p.add_argument("--password", help="password (overrides the script)")
    args = p.parse_args(argv)
    if args.host not in LOOPBACK:
        p.error("--host must be a loopback address")
    def load_script():
        script = {}
        if args.script:
            with open(args.script, encoding="utf-8") as f:
                script = json.load(f)
        if args.user is not None:
            script["user"] = args.user
        if args.password is not None:
            script["password"] = args.password
        return script

    load_script()  # a script that does not load stops the server at once
    os.umask(0o022)
    asyncio.run(serve(args, load_script))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
