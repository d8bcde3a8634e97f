"""SFTP version 3 packets: message numbers, decoding of requests and encoding of replies.

Every packet on the wire is a uint32 length followed by that many bytes: a one-byte message type
and the body. Requests other than INIT carry a uint32 request id right after the type.
"""

import struct

# Message types.
INIT = 1
VERSION = 2
OPEN = 3
CLOSE = 4
READ = 5
WRITE = 6
LSTAT = 7
FSTAT = 8
SETSTAT = 9
FSETSTAT = 10
OPENDIR = 11
READDIR = 12
REMOVE = 13
MKDIR = 14
RMDIR = 15
REALPATH = 16
STAT = 17
RENAME = 18
READLINK = 19
SYMLINK = 20
STATUS = 101
HANDLE = 102
DATA = 103
NAME = 104
ATTRS = 105
EXTENDED = 200
# The extended request that moves a file over an existing one, as OpenSSH's server offers it.
POSIX_RENAME = "posix-rename@openssh.com"
EXTENDED_REPLY = 201

TYPE_NAMES = {
    INIT: "INIT", VERSION: "VERSION", OPEN: "OPEN", CLOSE: "CLOSE", READ: "READ", WRITE: "WRITE",
    LSTAT: "LSTAT", FSTAT: "FSTAT", SETSTAT: "SETSTAT", FSETSTAT: "FSETSTAT", OPENDIR: "OPENDIR",
    READDIR: "READDIR", REMOVE: "REMOVE", MKDIR: "MKDIR", RMDIR: "RMDIR", REALPATH: "REALPATH",
    STAT: "STAT", RENAME: "RENAME", READLINK: "READLINK", SYMLINK: "SYMLINK", STATUS: "STATUS",
    HANDLE: "HANDLE", DATA: "DATA", NAME: "NAME", ATTRS: "ATTRS", EXTENDED: "EXTENDED",
    EXTENDED_REPLY: "EXTENDED_REPLY",
}

# Status codes.
FX_OK = 0
FX_EOF = 1
FX_NO_SUCH_FILE = 2
FX_PERMISSION_DENIED = 3
FX_FAILURE = 4
FX_BAD_MESSAGE = 5
FX_NO_CONNECTION = 6
FX_CONNECTION_LOST = 7
FX_OP_UNSUPPORTED = 8

# The texts OpenSSH's server sends with each status.
STATUS_MESSAGES = {
    FX_OK: "Success", FX_EOF: "End of file", FX_NO_SUCH_FILE: "No such file",
    FX_PERMISSION_DENIED: "Permission denied", FX_FAILURE: "Failure",
    FX_BAD_MESSAGE: "Bad message", FX_NO_CONNECTION: "No connection",
    FX_CONNECTION_LOST: "Connection lost", FX_OP_UNSUPPORTED: "Operation unsupported",
}

# Open flags.
FXF_READ = 0x01
FXF_WRITE = 0x02
FXF_APPEND = 0x04
FXF_CREAT = 0x08
FXF_TRUNC = 0x10
FXF_EXCL = 0x20

# Attribute flags.
ATTR_SIZE = 0x01
ATTR_UIDGID = 0x02
ATTR_PERMISSIONS = 0x04
ATTR_ACMODTIME = 0x08
ATTR_EXTENDED = 0x80000000

# The reply type each request expects when it succeeds.
SUCCESS_REPLY = {
    INIT: VERSION, OPEN: HANDLE, OPENDIR: HANDLE, READ: DATA, READDIR: NAME, REALPATH: NAME,
    READLINK: NAME, STAT: ATTRS, LSTAT: ATTRS, FSTAT: ATTRS,
}


class MalformedPacket(Exception):
    """A request whose body ends before its fields do."""


class Reader:
    """Reads the big-endian fields of one packet body."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise MalformedPacket("packet ends inside a field")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def string(self):
        return self.take(self.u32())

    def text(self):
        return self.string().decode("utf-8", "surrogateescape")

    def attrs(self):
        """Returns (raw flags, dict of the fields present)."""
        flags = self.u32()
        fields = {}
        if flags & ATTR_SIZE:
            fields["size"] = self.u64()
        if flags & ATTR_UIDGID:
            fields["uid"] = self.u32()
            fields["gid"] = self.u32()
        if flags & ATTR_PERMISSIONS:
            fields["permissions"] = self.u32()
        if flags & ATTR_ACMODTIME:
            fields["atime"] = self.u32()
            fields["mtime"] = self.u32()
        if flags & ATTR_EXTENDED:
            count = self.u32()
            fields["extended"] = [[self.text(), self.text()] for _ in range(count)]
        return flags, fields


def u32(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def u64(value):
    return struct.pack(">Q", value)


def string(value):
    if isinstance(value, str):
        value = value.encode("utf-8", "surrogateescape")
    return u32(len(value)) + value


def frame(body):
    """Prefixes a packet body (type byte onwards) with its length."""
    return u32(len(body)) + body


def encode_attrs(st):
    """ATTRS of an os.stat_result: size, owner, permissions with the file type bits, times."""
    if st is None:
        return u32(0)
    return (u32(ATTR_SIZE | ATTR_UIDGID | ATTR_PERMISSIONS | ATTR_ACMODTIME) + u64(st.st_size) +
            u32(st.st_uid) + u32(st.st_gid) + u32(st.st_mode) + u32(int(st.st_atime)) +
            u32(int(st.st_mtime)))


def version_reply(version, extensions=()):
    """VERSION with the (name, data) extension pairs given."""
    body = bytes([VERSION]) + u32(version)
    for name, data in extensions:
        body += string(name) + string(data)
    return frame(body)


def status_reply(req_id, code, message=None):
    if message is None:
        message = STATUS_MESSAGES.get(code, "Unknown error")
    return frame(bytes([STATUS]) + u32(req_id) + u32(code) + string(message) + string(""))


def handle_reply(req_id, handle):
    return frame(bytes([HANDLE]) + u32(req_id) + string(handle))


def data_reply(req_id, data):
    return frame(bytes([DATA]) + u32(req_id) + string(data))


def attrs_reply(req_id, st):
    return frame(bytes([ATTRS]) + u32(req_id) + encode_attrs(st))


def name_reply(req_id, entries):
    """`entries` is a list of (filename, longname, os.stat_result or None)."""
    body = bytes([NAME]) + u32(req_id) + u32(len(entries))
    for filename, longname, st in entries:
        body += string(filename) + string(longname) + encode_attrs(st)
    return frame(body)


def parse_request(ptype, body):
    """Decodes one packet body (after the type byte) into the fields a test records.

    Paths come out as text; a handle as its raw text; WRITE gives its data under "data" (bytes),
    which the caller must not record. Raises MalformedPacket when the body is too short.
    """
    r = Reader(body)
    if ptype == INIT:
        fields = {"version": r.u32()}
        extensions = []
        while r.pos < len(body):
            extensions.append([r.text(), r.text()])
        if extensions:
            fields["extensions"] = extensions
        return fields
    fields = {"id": r.u32()}
    if ptype in (OPEN,):
        fields["path"] = r.text()
        fields["pflags"] = r.u32()
        _put_attrs(fields, r)
    elif ptype in (CLOSE, FSTAT, READDIR):
        fields["handle"] = r.text()
    elif ptype == READ:
        fields["handle"] = r.text()
        fields["offset"] = r.u64()
        fields["length"] = r.u32()
    elif ptype == WRITE:
        fields["handle"] = r.text()
        fields["offset"] = r.u64()
        fields["data"] = r.string()
        fields["length"] = len(fields["data"])
    elif ptype in (LSTAT, STAT, OPENDIR, REMOVE, RMDIR, REALPATH, READLINK):
        fields["path"] = r.text()
    elif ptype in (SETSTAT, MKDIR):
        fields["path"] = r.text()
        _put_attrs(fields, r)
    elif ptype == FSETSTAT:
        fields["handle"] = r.text()
        _put_attrs(fields, r)
    elif ptype in (RENAME, SYMLINK):
        fields["path"] = r.text()
        fields["new_path"] = r.text()
    elif ptype == EXTENDED:
        fields["request"] = r.text()
        if fields["request"] == POSIX_RENAME:
            fields["path"] = r.text()
            fields["new_path"] = r.text()
    return fields


def _put_attrs(fields, reader):
    flags, attrs = reader.attrs()
    fields["attr_flags"] = flags
    fields["attrs_empty"] = flags == 0
    fields["attrs"] = attrs
