"""Logging in with a private key ("PrivateKeyFile") against real OpenSSH servers: keys of each
kind log in and deploy, and each thing that can go wrong with a key stops the run with its own
error line. In every case sshd's log shows that no password was tried: the password is the key's
passphrase, and stays on this computer, also on a server that would take it."""

import subprocess
from pathlib import Path

import pytest

from fixtures.known_hosts import fingerprint
from fixtures.openssh import KEYS_ONLY, serve_hosts
from release import make_release, tree
from screens import BANNER, connection_failed, full_upload_screen, summary

YES_YES = b"y\ny\n\n"
PASSPHRASE = "k3y p\u00e4ss"

# The servers: one that takes keys only, as hosts set up for key logins are, one that takes
# passwords too, where a password sent would be seen to be tried, and one that wants a password
# after the key.
HOSTS = {"keys only": KEYS_ONLY, "keys and passwords": {},
         "key then password": {"AuthenticationMethods": "publickey,password"}}


@pytest.fixture(scope="module")
def hosts(tmp_path_factory):
    """A factory: hosts(name) gives a running sshd configured as HOSTS[name] that takes keys,
    started once."""
    yield from serve_hosts(tmp_path_factory, HOSTS, authorized_keys=True)


def make_key(path, key_type, passphrase="", pem=False):
    """Writes a new private key to `path` with ssh-keygen, encrypted with `passphrase` when one is
    given, in PEM when `pem` (else OpenSSH's own format); returns its public key line."""
    options = (["-m", "PEM"] if pem else []) + (["-b", "2048"] if key_type == "rsa" else [])
    subprocess.run(["ssh-keygen", "-q", "-t", key_type, "-N", passphrase, "-C", "",
                    "-f", str(path)] + options, check=True, stdin=subprocess.DEVNULL)
    return " ".join(Path(str(path) + ".pub").read_text().split()[:2])


def first_line(path):
    return Path(path).read_text().splitlines()[0]


def check_key_login_deploys(install, server, tmp_path, key_file, passphrase, public, files):
    """Deploys `files` to a new directory with the key that the configuration names `key_file`,
    its passphrase as the password: the run uploads everything, and sshd's log shows one login by
    the key `public` and no password tried."""
    release = tmp_path / "rel"
    entries = make_release(release, files)
    remote = server.fresh_dir("www")
    install.configure(server, release, remote, Password=passphrase, PrivateKeyFile=key_file)
    mark = server.log_mark()
    out, status, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, server, remote, entries)
    assert status == 0
    assert tree(remote)[0] == tree(release)[0]
    server.wait_connection_end(mark)
    accepted = server.publickey_lines(mark)
    assert len(accepted) == 1 and accepted[0].endswith(fingerprint(public)), accepted
    assert server.password_lines(mark) == []


def check_key_login_stops(install, server, tmp_path, key_file, password, stop):
    """Runs with the key that the configuration names `key_file` and `password`: the run stops at
    the login with the lines `stop`, and sshd's log shows no password tried. Returns the mark in
    sshd's log from before the run, for more checks."""
    release = tmp_path / "rel"
    make_release(release, {"index.html": "<p>hi</p>"})
    install.configure(server, release, "", Password=password, PrivateKeyFile=key_file)
    mark = server.log_mark()
    out, status, _ = install.run(YES_YES)
    assert out == BANNER + summary(release.name, server.host, server.user) + stop
    assert status == 0
    server.wait_connection_end(mark)
    assert server.password_lines(mark) == []
    return mark


# (host, key type, PEM?, passphrase)
LOGIN_CASES = [
    ("keys only", "ed25519", False, ""),
    ("keys and passwords", "ed25519", False, ""),
    ("keys and passwords", "rsa", True, PASSPHRASE),
    ("keys only", "ecdsa", False, PASSPHRASE),
]


@pytest.mark.parametrize("host, key_type, pem, passphrase", LOGIN_CASES,
                         ids=["%s, %s%s%s" % (c[0], c[1], " PEM" if c[2] else "",
                                              ", encrypted" if c[3] else "")
                              for c in LOGIN_CASES])
def test_key_logs_in_and_deploys(install, hosts, tmp_path, host, key_type, pem, passphrase):
    server = hosts(host)
    key = tmp_path / "keys" / ("id_" + key_type)
    key.parent.mkdir()
    public = make_key(key, key_type, passphrase, pem)
    # The kind of file the case is about, as ssh-keygen wrote it.
    assert first_line(key) == "-----BEGIN %s PRIVATE KEY-----" % ("RSA" if pem else "OPENSSH")
    assert ("Proc-Type: 4,ENCRYPTED" in key.read_text()) == (pem and bool(passphrase))
    server.authorize(public)
    check_key_login_deploys(install, server, tmp_path, str(key), passphrase, public,
                            {"index.html": "<p>hi</p>", "css/a.css": "a{}"})


def refused(user, why):
    return connection_failed('authentication as "%s" failed: %s' % (user, why))


def test_key_the_server_does_not_know_stops_naming_it(install, hosts, tmp_path):
    server = hosts("keys and passwords")
    key = tmp_path / "id_ed25519"
    public = make_key(key, "ed25519")
    server.authorize(make_key(tmp_path / "other_key", "ed25519"))
    why = "the server refused the key %s; it accepts: password, publickey" % fingerprint(public)
    mark = check_key_login_stops(install, server, tmp_path, str(key), server.password,
                                 refused(server.user, why))
    assert server.publickey_lines(mark) == []


# Servers that do not let the key alone in: (host, the error line's reason). The default
# `openssh` server takes passwords only.
NOT_ENOUGH_CASES = [
    ("passwords only", "the server takes no keys; it accepts only: password"),
    ("key then password", "the server asks for more than the key; it accepts next: password"),
]


@pytest.mark.parametrize("host, why", NOT_ENOUGH_CASES, ids=[c[0] for c in NOT_ENOUGH_CASES])
def test_server_that_wants_more_than_the_key_stops(install, hosts, openssh, tmp_path, host, why):
    server = openssh if host == "passwords only" else hosts(host)
    key = tmp_path / "id_ed25519"
    public = make_key(key, "ed25519")
    if server is not openssh:
        server.authorize(public)
    check_key_login_stops(install, server, tmp_path, str(key), server.password,
                          refused(server.user, why))


# The error line of a key that its passphrase does not open, with {path} for the key file's path.
WRONG_PASSPHRASE = ("cannot read the private key in {path}: wrong passphrase, or a damaged key; the "
                    "passphrase is the value of \"Password\" in sftpConfig.json")


# Keys that cannot be opened: (what the file is, the passphrase configured, the error line's form
# with {path} for the key file's path)
UNREADABLE_CASES = [
    ("rsa pem", PASSPHRASE + "-wrong", WRONG_PASSPHRASE),
    ("ed25519", "wrong", WRONG_PASSPHRASE),
    ("ed25519", "",
     "the private key in {path} is protected by a passphrase, and the password, which is its "
     "passphrase, is empty: set \"Password\" in sftpConfig.json to the passphrase"),
    ("missing", "p",
     "cannot read the private key file: open {path}: no such file or directory"),
    ("public key", "",
     "{path} holds a public key: give the private key's file (the one without \".pub\")"),
]


@pytest.mark.parametrize("kind, passphrase, error", UNREADABLE_CASES,
                         ids=["%s, %s" % (c[0], "passphrase %r" % c[1]) for c in UNREADABLE_CASES])
def test_key_that_cannot_be_opened_stops(install, hosts, tmp_path, kind, passphrase, error):
    server = hosts("keys and passwords")
    key = tmp_path / "id_key"
    if kind == "rsa pem":
        server.authorize(make_key(key, "rsa", PASSPHRASE, pem=True))
    elif kind == "ed25519":
        server.authorize(make_key(key, "ed25519", PASSPHRASE))
    elif kind == "public key":
        server.authorize(make_key(tmp_path / "id_ed25519", "ed25519"))
        key = tmp_path / "id_ed25519.pub"
    # The host key is checked before the key file is read: the connection was made, and ended
    # without a login of any kind.
    mark = check_key_login_stops(install, server, tmp_path, str(key), passphrase,
                                 connection_failed(error.format(path=key)))
    assert server.publickey_lines(mark) == []
