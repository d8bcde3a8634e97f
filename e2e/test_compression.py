""""Compression" against a real OpenSSH server: with true, the key exchange offers zlib before
none and a server with compression on agrees to it, while a server with `Compression no` is used
without it; without the key (or with false) the client offers what it always offered. Each run
deploys the whole release. The server logs at DEBUG2, which shows the client's offer and the
method agreed in each direction."""

import os
import re

import pytest

from fixtures.openssh import serve_hosts
from release import make_release, tree
from screens import full_upload_screen

YES_YES = b"y\ny\n\n"

HOSTS = {"compression on (the default)": {}, "Compression no": {"Compression": "no"}}

# The client's offer, in each direction: what libssh offers by default, and with the key.
DEFAULT_OFFER = "none,zlib@openssh.com"
COMPRESSION_OFFER = "zlib@openssh.com,zlib,none"

# sshd's lines of the pre-login process end in " [preauth]".
_OFFER = re.compile(r"peer client KEXINIT proposal.*?compression ctos: ([^ \r\n]*)"
                    r".*?compression stoc: ([^ \r\n]*)", re.S)
_AGREED = re.compile(r"kex: (client->server|server->client) cipher: .* compression: ([^ \r\n]+)")


@pytest.fixture(scope="module")
def hosts(tmp_path_factory):
    """A factory: hosts(name) gives a running sshd configured as HOSTS[name], logging at DEBUG2."""
    yield from serve_hosts(tmp_path_factory, HOSTS, log_level="DEBUG2")


def negotiation(server, since):
    """What sshd logged of the one connection after `since`: the client's offer (client->server,
    server->client) and the methods agreed ({direction: method})."""
    text = server.wait_connection_end(since)
    offers = _OFFER.findall(text)
    assert len(offers) == 1, text
    return offers[0], dict(_AGREED.findall(text))


# (host, the key's JSON value or None to leave it out, the client's offer, the method agreed)
CASES = [
    ("compression on (the default)", True, COMPRESSION_OFFER, "zlib@openssh.com"),
    ("Compression no", True, COMPRESSION_OFFER, "none"),
    ("compression on (the default)", None, DEFAULT_OFFER, "none"),
    ("compression on (the default)", False, DEFAULT_OFFER, "none"),
    ("Compression no", None, DEFAULT_OFFER, "none"),
]


def check_compression(install, server, tmp_path, value, offer, agreed):
    """Deploys a release to `server` with "Compression" set to `value` (None leaves the key out)
    and checks the screen, the files on the server, the client's `offer` in both directions and
    the method `agreed` in both."""
    release = tmp_path / "rel"
    # Text that compresses and bytes that do not, big enough to need many packets.
    entries = make_release(release, {"index.html": "<p>compress me</p>\n" * 20000,
                                     "img/noise.bin": os.urandom(300000)})
    remote = server.fresh_dir("www")
    install.configure(server, release, remote,
                      **({} if value is None else {"Compression": value}))
    mark = server.log_mark()
    out, status, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, server, remote, entries)
    assert status == 0
    assert tree(remote)[0] == tree(release)[0]
    assert negotiation(server, mark) == ((offer, offer),
                                         {"client->server": agreed, "server->client": agreed})


@pytest.mark.parametrize("host, value, offer, agreed", CASES,
                         ids=["%s, %s" % (c[0], "no key" if c[1] is None else
                                          "Compression %s" % str(c[1]).lower()) for c in CASES])
def test_compression_is_asked_for_and_the_release_deploys(install, hosts, tmp_path, host, value,
                                                          offer, agreed):
    check_compression(install, hosts(host), tmp_path, value, offer, agreed)
