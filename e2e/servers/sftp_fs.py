"""The file system behind the scripted SFTP server: requests carried out inside one root directory.

Every path a client sends, relative or absolute, names a place under the root: absolute paths are
taken from the root, relative ones from the login's starting directory (the root, or a directory
below it). "." and ".." are resolved lexically and can never climb above the root; a symbolic link
that leads outside is refused with "permission denied". Status codes and texts follow OpenSSH's
server, so that the client sees what it would see from a real host.
"""

import errno
import grp
import os
import posixpath
import pwd
import stat
import time

import sftp_wire as w

_ERRNO_STATUS = {
    errno.ENOENT: w.FX_NO_SUCH_FILE, errno.ENOTDIR: w.FX_NO_SUCH_FILE,
    errno.EBADF: w.FX_NO_SUCH_FILE, errno.ELOOP: w.FX_NO_SUCH_FILE,
    errno.EPERM: w.FX_PERMISSION_DENIED, errno.EACCES: w.FX_PERMISSION_DENIED,
    errno.EFAULT: w.FX_PERMISSION_DENIED, errno.ENAMETOOLONG: w.FX_BAD_MESSAGE,
    errno.EINVAL: w.FX_BAD_MESSAGE, errno.ENOSYS: w.FX_OP_UNSUPPORTED,
}

# Largest READ answered in full, as OpenSSH's server caps it.
MAX_READ = 256 * 1024


class SftpError(Exception):
    """A request refused with an SFTP status."""

    def __init__(self, code, message=None):
        super().__init__(code, message)
        self.code = code
        self.message = message


def _os_error(exc):
    return SftpError(_ERRNO_STATUS.get(exc.errno, w.FX_FAILURE))


def longname(name, st):
    """The `ls -l` style line OpenSSH's server sends with each directory entry."""
    try:
        user = pwd.getpwuid(st.st_uid).pw_name
    except KeyError:
        user = str(st.st_uid)
    try:
        group = grp.getgrgid(st.st_gid).gr_name
    except KeyError:
        group = str(st.st_gid)
    mtime = time.localtime(st.st_mtime)
    if abs(time.time() - st.st_mtime) < 182 * 24 * 3600:
        when = time.strftime("%b %e %H:%M", mtime)
    else:
        when = time.strftime("%b %e  %Y", mtime)
    return "%s %3u %-8s %-8s %8u %s %s" % (stat.filemode(st.st_mode), st.st_nlink, user, group,
                                          st.st_size, when, name)


class Handle:
    def __init__(self, name, path, full, fd=None, pflags=0, entries=None, staged=None):
        self.name = name
        self.path = path  # as the client sent it
        self.full = full  # real path under the root
        self.fd = fd
        self.pflags = pflags
        self.entries = entries  # directory handles: names still to be listed
        self.staged = staged  # content_at_close: the content stored when the handle is closed


class RootedFs:
    """One SFTP session's view of the root: its open handles and the operations on them.

    Options (all optional): "home", the starting directory relative to the root ("" = the root);
    "readdir_order": "sorted" (default), "reverse" or "disk" (the order the OS lists);
    "readdir_batch": entries per READDIR answer (default 100); "readdir_dots": whether "." and
    ".." are listed first (default true); "remove_dir_status": {"status", "message"} sent when
    REMOVE names a directory (default status 4 "Failure", as OpenSSH on Linux);
    "exclusive_write": true or {"status", "message"} to refuse an OPEN with the write flag of a
    file that another handle of the session holds open for writing; "content_at_close": true to
    store what is written through a handle only when it is closed, as an object store behind
    SFTP does (the file appears, or its content changes, at CLOSE; the last close wins);
    "endless": paths (as the client sends them) whose reads never reach an end: every READ of a
    file opened there is answered with blanks in full, as a broken or hostile server might.
    """

    def __init__(self, root, options=None):
        self.root = os.path.realpath(root)
        opts = options or {}
        self.home = posixpath.normpath("/" + opts.get("home", "").strip("/"))
        self.readdir_order = opts.get("readdir_order", "sorted")
        self.readdir_batch = max(1, int(opts.get("readdir_batch", 100)))
        self.readdir_dots = bool(opts.get("readdir_dots", True))
        self.remove_dir_status = opts.get("remove_dir_status", {"status": w.FX_FAILURE})
        exclusive = opts.get("exclusive_write", False)
        if exclusive is True:
            exclusive = {"status": w.FX_FAILURE, "message": "file is already open for writing"}
        self.exclusive_write = exclusive or None
        self.content_at_close = bool(opts.get("content_at_close", False))
        self.endless = set(opts.get("endless", []))
        self.handles = {}
        self.next_handle = 1

    # Paths and handles.

    def virtual(self, path):
        """The absolute path inside the root that a client path names."""
        if not path.startswith("/"):
            path = posixpath.join(self.home, path)
        return posixpath.normpath("/" + path.lstrip("/"))

    def resolve(self, path):
        virtual = self.virtual(path)
        full = self.root + virtual
        if path.endswith("/") and virtual != "/":
            full += "/"  # keeps "file/" failing as "not a directory", as on any server
        real = os.path.realpath(full)
        if real != self.root and not real.startswith(self.root + os.sep):
            raise SftpError(w.FX_PERMISSION_DENIED)
        return full

    def handle_path(self, handle_name):
        h = self.handles.get(handle_name)
        return h.path if h else None

    def _handle(self, name, want_dir=False):
        h = self.handles.get(name)
        if h is None or (h.entries is not None) != want_dir:
            raise SftpError(w.FX_FAILURE)
        return h

    def _new_handle(self, **kwargs):
        name = "h%d" % self.next_handle
        self.next_handle += 1
        self.handles[name] = Handle(name, **kwargs)
        return name

    def close_all(self):
        """Closes every handle; content staged for a close is dropped, as a cut upload is."""
        for h in self.handles.values():
            if h.fd is not None:
                os.close(h.fd)
        self.handles.clear()

    # Requests. Each takes the decoded fields and returns the reply packet.

    def dispatch(self, ptype, f):
        op = _OPS.get(ptype)
        if op is None:
            return w.status_reply(f["id"], w.FX_OP_UNSUPPORTED)
        try:
            return op(self, f)
        except SftpError as e:
            return w.status_reply(f["id"], e.code, e.message)
        except OSError as e:
            return w.status_reply(f["id"], _ERRNO_STATUS.get(e.errno, w.FX_FAILURE))

    def open(self, f):
        full = self.resolve(f["path"])
        pflags = f["pflags"]
        if pflags & w.FXF_WRITE and self.exclusive_write:
            for h in self.handles.values():
                if h.full == full and h.pflags & w.FXF_WRITE:
                    raise SftpError(self.exclusive_write.get("status", w.FX_FAILURE),
                                    self.exclusive_write.get("message"))
        if pflags & w.FXF_READ and pflags & w.FXF_WRITE:
            flags = os.O_RDWR
        elif pflags & w.FXF_WRITE:
            flags = os.O_WRONLY
        else:
            flags = os.O_RDONLY
        if pflags & w.FXF_APPEND:
            flags |= os.O_APPEND
        if pflags & w.FXF_CREAT:
            flags |= os.O_CREAT
        if pflags & w.FXF_TRUNC:
            flags |= os.O_TRUNC
        if pflags & w.FXF_EXCL:
            flags |= os.O_EXCL
        mode = f["attrs"].get("permissions", 0o666) & 0o7777
        if self.content_at_close and pflags & w.FXF_WRITE:
            if not os.path.isdir(os.path.dirname(full.rstrip("/"))):
                raise SftpError(w.FX_NO_SUCH_FILE)
            exists = os.path.lexists(full)
            if (pflags & w.FXF_EXCL and exists) or (not exists and not pflags & w.FXF_CREAT):
                raise SftpError(w.FX_FAILURE if exists else w.FX_NO_SUCH_FILE)
            staged = bytearray()
            if exists and not pflags & w.FXF_TRUNC:
                with open(full, "rb") as old:
                    staged += old.read()
            return w.handle_reply(f["id"], self._new_handle(path=f["path"], full=full,
                                                            pflags=pflags, staged=staged))
        fd = os.open(full, flags | os.O_NOCTTY, mode)
        return w.handle_reply(f["id"], self._new_handle(path=f["path"], full=full, fd=fd,
                                                        pflags=pflags))

    def close(self, f):
        h = self.handles.pop(f["handle"], None)
        if h is None:
            raise SftpError(w.FX_FAILURE)
        if h.fd is not None:
            os.close(h.fd)
        if h.staged is not None:
            tmp = h.full + ".staged-by-server"
            with open(tmp, "wb") as out:
                out.write(h.staged)
            os.replace(tmp, h.full)
        return w.status_reply(f["id"], w.FX_OK)

    def read(self, f):
        h = self._handle(f["handle"])
        if h.path in self.endless:
            return w.data_reply(f["id"], b" " * min(f["length"], MAX_READ))
        if h.staged is not None:
            data = bytes(h.staged[f["offset"]:f["offset"] + min(f["length"], MAX_READ)])
        else:
            data = os.pread(h.fd, min(f["length"], MAX_READ), f["offset"])
        if not data:
            return w.status_reply(f["id"], w.FX_EOF)
        return w.data_reply(f["id"], data)

    def write(self, f):
        h = self._handle(f["handle"])
        data = f["data"]
        offset = f["offset"]
        if h.pflags & w.FXF_APPEND:
            offset = len(h.staged) if h.staged is not None else os.fstat(h.fd).st_size
        if h.staged is not None:
            if len(h.staged) < offset:
                h.staged += bytes(offset - len(h.staged))
            h.staged[offset:offset + len(data)] = data
            return w.status_reply(f["id"], w.FX_OK)
        view = memoryview(data)
        while view:
            n = os.pwrite(h.fd, view, offset)
            view = view[n:]
            offset += n
        return w.status_reply(f["id"], w.FX_OK)

    def stat(self, f):
        return w.attrs_reply(f["id"], os.stat(self.resolve(f["path"])))

    def lstat(self, f):
        return w.attrs_reply(f["id"], os.lstat(self.resolve(f["path"])))

    def fstat(self, f):
        h = self.handles.get(f["handle"])
        if h is None:
            raise SftpError(w.FX_FAILURE)
        st = os.fstat(h.fd) if h.fd is not None else os.stat(h.full)
        return w.attrs_reply(f["id"], st)

    def _setstat(self, full, fd, attrs):
        if "size" in attrs:
            if fd is not None:
                os.ftruncate(fd, attrs["size"])
            else:
                os.truncate(full, attrs["size"])
        if "permissions" in attrs:
            os.chmod(fd if fd is not None else full, attrs["permissions"] & 0o7777)
        if "atime" in attrs:
            os.utime(fd if fd is not None else full, (attrs["atime"], attrs["mtime"]))

    def setstat(self, f):
        self._setstat(self.resolve(f["path"]), None, f["attrs"])
        return w.status_reply(f["id"], w.FX_OK)

    def fsetstat(self, f):
        h = self.handles.get(f["handle"])
        if h is None:
            raise SftpError(w.FX_FAILURE)
        self._setstat(h.full, h.fd, f["attrs"])
        return w.status_reply(f["id"], w.FX_OK)

    def opendir(self, f):
        full = self.resolve(f["path"])
        names = os.listdir(full)
        if self.readdir_order == "sorted":
            names.sort()
        elif self.readdir_order == "reverse":
            names.sort(reverse=True)
        if self.readdir_dots:
            names = [".", ".."] + names
        return w.handle_reply(f["id"], self._new_handle(path=f["path"], full=full,
                                                        entries=names))

    def readdir(self, f):
        h = self._handle(f["handle"], want_dir=True)
        batch = []
        while h.entries and len(batch) < self.readdir_batch:
            name = h.entries.pop(0)
            try:
                st = os.lstat(os.path.join(h.full, name))
            except OSError:
                continue  # gone since the directory was opened
            batch.append((name, longname(name, st), st))
        if not batch:
            return w.status_reply(f["id"], w.FX_EOF)
        return w.name_reply(f["id"], batch)

    def remove(self, f):
        full = self.resolve(f["path"])
        if os.path.isdir(full) and not os.path.islink(full):
            rule = self.remove_dir_status
            raise SftpError(rule.get("status", w.FX_FAILURE), rule.get("message"))
        os.unlink(full)
        return w.status_reply(f["id"], w.FX_OK)

    def mkdir(self, f):
        mode = f["attrs"].get("permissions", 0o777) & 0o7777
        os.mkdir(self.resolve(f["path"]), mode)
        return w.status_reply(f["id"], w.FX_OK)

    def rmdir(self, f):
        os.rmdir(self.resolve(f["path"]))
        return w.status_reply(f["id"], w.FX_OK)

    def realpath(self, f):
        path = self.virtual(f["path"])
        return w.name_reply(f["id"], [(path, path, None)])

    def rename(self, f):
        old = self.resolve(f["path"])
        new = self.resolve(f["new_path"])
        if os.path.lexists(new):
            raise SftpError(w.FX_FAILURE)
        os.rename(old, new)
        return w.status_reply(f["id"], w.FX_OK)

    def extended(self, f):
        if f["request"] != w.POSIX_RENAME:
            raise SftpError(w.FX_OP_UNSUPPORTED)
        os.rename(self.resolve(f["path"]), self.resolve(f["new_path"]))
        return w.status_reply(f["id"], w.FX_OK)


_OPS = {
    w.OPEN: RootedFs.open, w.CLOSE: RootedFs.close, w.READ: RootedFs.read,
    w.WRITE: RootedFs.write, w.STAT: RootedFs.stat, w.LSTAT: RootedFs.lstat,
    w.FSTAT: RootedFs.fstat, w.SETSTAT: RootedFs.setstat, w.FSETSTAT: RootedFs.fsetstat,
    w.OPENDIR: RootedFs.opendir, w.READDIR: RootedFs.readdir, w.REMOVE: RootedFs.remove,
    w.MKDIR: RootedFs.mkdir, w.RMDIR: RootedFs.rmdir, w.REALPATH: RootedFs.realpath,
    w.RENAME: RootedFs.rename, w.EXTENDED: RootedFs.extended,
}
