"""Host keys decided as OpenSSH's client decides them: each known_hosts variant is judged by `ssh`
in batch mode with strict checking and by the program, against the same OpenSSH server; the two
must agree, and a refused key must never see a password tried. A known_hosts file as the tools of
Windows write it (UTF-16, byte-order marks), which OpenSSH's client on Linux does not read, is
judged by the program alone: it reads the text, or names the byte that is no text."""

import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from fixtures.known_hosts import fingerprint, generate_key_line
from fixtures.openssh import OpenSshServer, prepare_test_user, skip_reason
from release import make_release
from screens import BANNER, CONNECTING, GOODBYE, UPLOAD_ALL_REQUIRED, connection_failed, summary


def hashed(name, key):
    """The line "name key" with the name hashed by OpenSSH's own `ssh-keygen -H`."""
    with tempfile.TemporaryDirectory(prefix="qv-hash-") as d:
        path = Path(d) / "known_hosts"
        path.write_text("%s %s\n" % (name, key))
        subprocess.run(["ssh-keygen", "-H", "-f", str(path)], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return path.read_text().strip()


class Keys:
    """What a case builds its file from: `port` the "[127.0.0.1]:PORT" name, `host` the bare
    "127.0.0.1", `key` the server's key, `wrong` another ed25519 key, `ecdsa` a key of another
    type."""

    def __init__(self, server):
        self.host = server.host
        self.port = "[%s]:%d" % (server.host, server.port)
        self.number = server.port
        self.key = server.known_hosts_line.split(None, 1)[1]
        self.wrong = server.wrong_known_hosts_line.split(None, 1)[1]
        self.ecdsa = generate_key_line("ecdsa")


# Stand-ins for a known_hosts that is not a file of lines.
DIRECTORY = "a directory"
LINK_LOOP = "a symbolic link to itself"

# (case, the known_hosts content from Keys -- None for no file, or one of the stand-ins above --,
# the decision both clients must reach: "accept" or the kind of refusal.)
CASES = [
    ("listed", lambda k: "%s %s\n" % (k.port, k.key), "accept"),
    ("no file", lambda k: None, "not listed"),
    ("empty", lambda k: "", "not listed"),
    ("another key", lambda k: "%s %s\n" % (k.port, k.wrong), "changed"),
    ("another key type", lambda k: "%s %s\n" % (k.port, k.ecdsa), "changed"),
    ("another port", lambda k: "[%s]:%d %s\n" % (k.host, k.number + 1, k.key), "not listed"),
    ("bare host", lambda k: "%s %s\n" % (k.host, k.key), "accept"),
    ("bare host, another key", lambda k: "%s %s\n" % (k.host, k.wrong), "not listed"),
    ("port with another key, bare host right",
     lambda k: "%s %s\n%s %s\n" % (k.port, k.wrong, k.host, k.key), "changed"),
    ("unreadable line for the port, bare host right",
     lambda k: "%s ssh-ed25519 AAAA!!!!\n%s %s\n" % (k.port, k.host, k.key), "accept"),
    ("hashed", lambda k: hashed(k.port, k.key) + "\n", "accept"),
    ("hashed, another key", lambda k: hashed(k.port, k.wrong) + "\n", "changed"),
    ("hashed bare host", lambda k: hashed(k.host, k.key) + "\n", "accept"),
    ("star", lambda k: "* %s\n" % k.key, "accept"),
    ("patterns", lambda k: "[127.0.0.?]:%s %s\n" % ("?" * len(str(k.number)), k.key), "accept"),
    ("list", lambda k: "example.com,%s,*.example.org %s\n" % (k.port, k.key), "accept"),
    ("negated", lambda k: "*,!*127.0.0.1* %s\n" % k.key, "not listed"),
    ("negated port, bare host allowed", lambda k: "*,!%s %s\n" % (k.port, k.key), "accept"),
    ("negation rules out its own line",
     lambda k: "*,!*127.0.0.1* %s\n%s %s\n" % (k.wrong, k.port, k.key), "accept"),
    ("comments and blank lines",
     lambda k: "# %s %s\n\n \t \n%s %s # ours\n" % (k.port, k.wrong, k.port, k.key), "accept"),
    ("commented out", lambda k: "#%s %s\n" % (k.port, k.key), "not listed"),
    ("tabs and leading blanks", lambda k: " \t%s\t%s\n" % (k.port, k.key.replace(" ", "\t")),
     "accept"),
    ("crlf", lambda k: "%s %s\r\n%s %s\r\n" % (k.host, k.wrong, k.port, k.key), "accept"),
    ("revoked", lambda k: "@revoked %s %s\n%s %s\n" % (k.port, k.key, k.port, k.key), "revoked"),
    ("revoked for all hosts", lambda k: "%s %s\n@revoked * %s\n" % (k.port, k.key, k.key),
     "revoked"),
    ("another key revoked", lambda k: "@revoked * %s\n%s %s\n" % (k.wrong, k.port, k.key),
     "accept"),
    ("revoked for the bare host only",
     lambda k: "@revoked %s %s\n%s %s\n" % (k.host, k.key, k.port, k.key), "accept"),
    ("revoked for the bare host, nothing for the port",
     lambda k: "@revoked %s %s\n" % (k.host, k.key), "revoked"),
    ("revoked marker ended by a tab",
     lambda k: "@revoked\t* %s\n%s %s\n" % (k.key, k.port, k.key), "accept"),
    ("cert-authority", lambda k: "@cert-authority * %s\n" % k.key, "not listed"),
    ("cert-authority beside the key",
     lambda k: "@cert-authority * %s\n%s %s\n" % (k.wrong, k.port, k.key), "accept"),
    ("unknown marker", lambda k: "@trusted %s %s\n" % (k.port, k.key), "not listed"),
    ("a directory", lambda k: DIRECTORY, "unreadable: %s: not a regular file"),
    ("a link to itself", lambda k: LINK_LOOP,
     "unreadable: open %s: too many levels of symbolic links"),
]


def write_known_hosts(home, content):
    path = home / ".ssh" / "known_hosts"
    path.parent.mkdir(parents=True, exist_ok=True)
    if content == DIRECTORY:
        path.mkdir()
    elif content == LINK_LOOP:
        path.symlink_to(path.name)
    elif content is not None:
        path.write_bytes(content.encode())
    return path


def openssh_decision(server, path):
    """"accept" when OpenSSH's `ssh` gets past the host key with `path` as its only known_hosts
    file (it then fails at authentication, having no password in batch mode), else "refuse"."""
    proc = subprocess.run(
        ["ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
         "-o", "UserKnownHostsFile=%s" % path, "-o", "GlobalKnownHostsFile=/dev/null",
         "-o", "PreferredAuthentications=password", "-o", "ConnectTimeout=10",
         "-p", str(server.port), "%s@%s" % (server.user, server.host), "true"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    err = proc.stderr.decode("utf-8", "replace")
    if "Host key verification failed" in err:
        return "refuse"
    assert "Permission denied" in err, err
    return "accept"


def refusal(decision, name, path, server):
    """The program's error text for a refused key: `decision` is the kind of refusal, for an
    unreadable file followed by ": " and the failed step with "%s" for the path."""
    kind, _, step = decision.partition(": ")
    key = fingerprint(server.known_hosts_line)
    if kind == "unreadable":
        return "host key for %s cannot be checked: %s" % (name, step % path)
    return {
        "not listed": "host key for %s is not in %s (server key %s); check it and add it "
                      "yourself",
        "changed": "host key for %s does not match the one in %s (server key %s): possible "
                   "man-in-the-middle attack",
        "revoked": "host key for %s is marked as revoked in %s (server key %s): a stolen key may "
                   "be in use",
    }[kind] % (name, path, key)


@pytest.fixture(scope="module")
def keys(openssh):
    if shutil.which("ssh") is None:
        pytest.skip("OpenSSH's client (ssh) is not installed: nothing to compare the program with")
    return Keys(openssh)


@pytest.mark.parametrize("case, content, decision", CASES, ids=[c[0] for c in CASES])
def test_host_key_decided_as_openssh_decides(install, openssh, keys, tmp_path, case, content,
                                             decision):
    decide_as_openssh(install, openssh, tmp_path, case, content(keys), decision, keys.port)


class TypedKeys:
    """The keys of a server with one host key of each type: `port` the "[127.0.0.1]:PORT" name,
    `host` the bare host, `ed25519`, `ecdsa` and `rsa` its keys as "type AAAA...", `rsa_base64`
    the RSA key alone."""

    def __init__(self, server):
        self.port = "[%s]:%d" % (server.host, server.port)
        self.host = server.host
        self.ed25519 = server.key_lines["ed25519"]
        self.ecdsa = server.key_lines["ecdsa"]
        self.rsa = server.key_lines["rsa"]
        self.rsa_base64 = self.rsa.split()[1]

    def listed(self, *keys):
        return "".join("%s %s\n" % (self.port, key) for key in keys)


# The server offers every type; the program must offer first the types known_hosts lists and does
# not revoke, as OpenSSH's client does, or it meets a key it then refuses.
TYPED_CASES = [
    ("one type revoked, all types listed",
     lambda k: "@revoked %s %s\n" % (k.port, k.ed25519) + k.listed(k.ed25519, k.ecdsa, k.rsa),
     "accept"),
    ("ECDSA revoked, ECDSA and RSA listed",
     lambda k: "@revoked %s %s\n" % (k.port, k.ecdsa) + k.listed(k.ecdsa, k.rsa), "accept"),
    ("revoked for all hosts, all listed",
     lambda k: "@revoked * %s\n" % k.ed25519 + k.listed(k.ed25519, k.ecdsa, k.rsa), "accept"),
    ("only RSA", lambda k: k.listed(k.rsa), "accept"),
    ("only ECDSA", lambda k: k.listed(k.ecdsa), "accept"),
    ("RSA written as rsa-sha2-512", lambda k: k.listed("rsa-sha2-512 " + k.rsa_base64), "accept"),
    # The bare host's entries serve another port, but only the port's entries order the types:
    # ed25519 comes first, and the bare host lists no such key.
    ("only RSA, for the bare host", lambda k: "%s %s\n" % (k.host, k.rsa), "not listed"),
    ("only ed25519, for the bare host", lambda k: "%s %s\n" % (k.host, k.ed25519), "accept"),
]


@pytest.fixture(scope="module")
def typed_server(tmp_path_factory):
    reason = skip_reason()
    if reason:
        pytest.skip(reason)
    if shutil.which("ssh") is None:
        pytest.skip("OpenSSH's client (ssh) is not installed: nothing to compare the program with")
    server = OpenSshServer(tmp_path_factory.mktemp("sshd"), *prepare_test_user(),
                           key_types=("ed25519", "ecdsa", "rsa"))
    server.start()
    yield server
    server.stop()


@pytest.mark.parametrize("case, content, decision", TYPED_CASES, ids=[c[0] for c in TYPED_CASES])
def test_host_key_type_chosen_as_openssh_chooses(install, typed_server, tmp_path, case, content,
                                                 decision):
    keys = TypedKeys(typed_server)
    decide_as_openssh(install, typed_server, tmp_path, case, content(keys), decision, keys.port)


def decide_as_openssh(install, openssh, tmp_path, case, content, decision, name):
    """Runs `ssh` and the program against `openssh` with `content` as known_hosts; both must reach
    `decision`, and only an accepted key may see the password."""
    release = tmp_path / "site"
    make_release(release, {"index.html": "<p>hi</p>"})
    install.configure(openssh, release, openssh.fresh_dir("www"), trust_server=False)
    path = write_known_hosts(install.home, content)

    mark = openssh.log_mark()
    assert openssh_decision(openssh, path) == ("accept" if decision == "accept" else "refuse"), \
        case
    openssh.wait_connection_end(mark)

    mark = openssh.log_mark()
    out, status, _ = install.run(b"y\nq\n")
    prefix = BANNER + summary(release.name, openssh.host, openssh.user)
    if decision == "accept":
        assert out == prefix + CONNECTING + UPLOAD_ALL_REQUIRED + GOODBYE, case
    else:
        assert out == prefix + connection_failed(refusal(decision, name, path, openssh)), case
    assert status == 0
    text = openssh.wait_connection_end(mark)
    tried = openssh.password_lines(mark)
    if decision == "accept":
        assert len(tried) == 1 and "Accepted password" in tried[0], (case, text)
    else:
        assert tried == [], (case, text)


def listed_line(k):
    """The server's line as `ssh-keyscan` prints it under PowerShell: CR LF at its end."""
    return "%s %s\r\n" % (k.port, k.key)


def half_a_character(k):
    data = b"\xff\xfe" + listed_line(k).encode("utf-16-le") + b"\n"
    return data, "not text: half a UTF-16 character at offset %d" % (len(data) - 1)


def nul_after_the_line(k):
    line = listed_line(k).encode()
    return line + b"\0\n", "not text: NUL byte at offset %d" % len(line)


def utf16_appended_within_a_line(k):
    start = ("%s %s" % (k.host, k.wrong)).encode()
    return (start + listed_line(k).encode("utf-16-le"),
            "not text: NUL byte at offset %d" % (len(start) + 1))


# known_hosts files as the tools of Windows write them: (case, a function of Keys giving the file's
# bytes and the decision: "accept", a kind of refusal, or "not text: " and the offending byte).
# OpenSSH's client reads no UTF-16 file: the program decides here on its own.
ENCODED_CASES = [
    ("UTF-16 LE with its mark, as PowerShell writes it",
     lambda k: (b"\xff\xfe" + listed_line(k).encode("utf-16-le"), "accept")),
    ("UTF-16 BE with its mark",
     lambda k: (b"\xfe\xff" + listed_line(k).encode("utf-16-be"), "accept")),
    ("UTF-8 with its mark", lambda k: (b"\xef\xbb\xbf" + listed_line(k).encode(), "accept")),
    ("ASCII, then UTF-16 LE appended by PowerShell",
     lambda k: (("%s %s\n" % (k.host, k.wrong)).encode() + listed_line(k).encode("utf-16-le"),
                "accept")),
    ("UTF-16 LE, another key",
     lambda k: (b"\xff\xfe" + ("%s %s\r\n" % (k.port, k.wrong)).encode("utf-16-le"), "changed")),
    ("ASCII, then a revocation in UTF-16 LE",
     lambda k: (listed_line(k).encode() + ("@revoked * %s\r\n" % k.key).encode("utf-16-le"),
                "revoked")),
    ("UTF-16 LE, odd byte count", half_a_character),
    ("NUL byte after the line", nul_after_the_line),
    ("UTF-16 LE appended within a line", utf16_appended_within_a_line),
]


@pytest.mark.parametrize("case, content", ENCODED_CASES, ids=[c[0] for c in ENCODED_CASES])
def test_known_hosts_in_utf16_or_with_a_mark_is_read_as_its_text(install, openssh, keys, tmp_path,
                                                                 case, content):
    data, decision = content(keys)
    release = tmp_path / "site"
    make_release(release, {"index.html": "<p>hi</p>"})
    install.configure(openssh, release, openssh.fresh_dir("www"), trust_server=False)
    path = install.home / ".ssh" / "known_hosts"
    path.write_bytes(data)

    mark = openssh.log_mark()
    out, status, _ = install.run(b"y\nq\n")
    prefix = BANNER + summary(release.name, openssh.host, openssh.user)
    if decision == "accept":
        assert out == prefix + CONNECTING + UPLOAD_ALL_REQUIRED + GOODBYE, case
    elif decision.startswith("not text: "):
        fault = decision[len("not text: "):]
        assert out == prefix + connection_failed(
            "host key for %s cannot be checked: %s is not a text file OpenSSH can read (%s); save "
            "it as UTF-8" % (keys.port, path, fault)), case
    else:
        assert out == prefix + connection_failed(refusal(decision, keys.port, path, openssh)), case
    assert status == 0
    text = openssh.wait_connection_end(mark)
    tried = openssh.password_lines(mark)
    if decision == "accept":
        assert len(tried) == 1 and "Accepted password" in tried[0], (case, text)
    else:
        assert tried == [], (case, text)
