"""Logging in where hosts take passwords in other ways than the "password" method, and where they
hang up: real OpenSSH servers configured as hosting providers configure them (with PAM), and the
scripted server for the keyboard-interactive rounds no real host would be set up to ask."""

import socket
import threading

import pytest

from fixtures.openssh import serve_hosts
from release import make_release
from screens import (BANNER, CONNECTING, GOODBYE, UPLOAD_ALL_REQUIRED, connection_failed,
                     full_upload_screen, summary)

YES_YES = b"y\ny\n\n"

# sshd settings of the hosts met in the wild.
HOSTS = {
    "keyboard-interactive only": {"PasswordAuthentication": "no",
                                  "KbdInteractiveAuthentication": "yes", "UsePAM": "yes"},
    "one try only": {"MaxAuthTries": "1"},
    "keys only": {"PasswordAuthentication": "no", "KbdInteractiveAuthentication": "no",
                  "PubkeyAuthentication": "yes"},
}


@pytest.fixture(scope="module")
def hosts(tmp_path_factory):
    """A factory: hosts(name) gives a running sshd configured as HOSTS[name], started once."""
    yield from serve_hosts(tmp_path_factory, HOSTS)


def refused(user, why):
    return connection_failed('authentication as "%s" failed: %s' % (user, why))


# (host, password right?, the end of the run: "upload" or the error line's reason)
OPENSSH_CASES = [
    ("keyboard-interactive only", True, "upload"),
    ("keyboard-interactive only", False, "the server refused the password"),
    ("one try only", False,
     'the server closed the connection: "Too many authentication failures"'),
    ("keys only", True,
     "the server accepts only: publickey; to log in with a key, set \"PrivateKeyFile\" in "
     "sftpConfig.json to its private key file (\"Password\" is then the key's passphrase)"),
]


@pytest.mark.parametrize("host, right, end", OPENSSH_CASES,
                         ids=["%s, %s password" % (c[0], "right" if c[1] else "wrong")
                              for c in OPENSSH_CASES])
def test_login_on_hosts_configured_as_in_the_wild(install, hosts, tmp_path, host, right, end):
    server = hosts(host)
    release = tmp_path / "rel"
    entries = make_release(release, {"index.html": "<p>hi</p>"})
    remote = server.fresh_dir("www")
    install.configure(server, release, remote,
                      **({} if right else {"Password": server.password + "-wrong"}))
    out, status, _ = install.run(YES_YES, timeout=60)
    if end == "upload":
        assert out == full_upload_screen(release, server, remote, entries)
    else:
        assert out == BANNER + summary(release.name, server.host, server.user) + \
            refused(server.user, end)
    assert status == 0


# Rounds of the scripted server that ask for more than the password: the run stops naming them and
# sends no answer at all.
SCRIPTED_ROUNDS = [
    ([["Password: ", False], ["Verification code: ", False]],
     'the server asks for more than the password: "Password: ", "Verification code: "'),
    ([["One-time code: ", True]],
     'the server asks for something other than the password: "One-time code: "'),
]


@pytest.mark.parametrize("prompts, why", SCRIPTED_ROUNDS, ids=["two prompts", "echoed prompt"])
def test_keyboard_interactive_round_that_is_not_the_password_stops(install, scripted_server,
                                                                   tmp_path, prompts, why):
    server = scripted_server({"auth": "keyboard-interactive", "kbdint_prompts": prompts})
    release = tmp_path / "rel"
    make_release(release, {"a.txt": "a"})
    install.configure(server, release, "")
    out, status, _ = install.run(YES_YES)
    assert out == BANNER + summary(release.name, server.host, server.user) + \
        refused(server.user, why)
    assert [e for e in server.ssh_events() if e["event"].startswith("auth_")] == []
    assert status == 0


def test_keyboard_interactive_with_one_hidden_prompt_gets_the_password(install, scripted_server,
                                                                       tmp_path):
    server = scripted_server({"auth": "keyboard-interactive"})
    release = tmp_path / "rel"
    make_release(release, {"a.txt": "a"})
    install.configure(server, release, "")
    out, _, _ = install.run(b"y\nq\n")
    assert out == (BANNER + summary(release.name, server.host, server.user) + CONNECTING +
                   UPLOAD_ALL_REQUIRED + GOODBYE)
    answers = [(e["answers"], e["ok"]) for e in server.ssh_events() if e["event"] == "auth_kbdint"]
    assert answers == [([server.password], True)]


@pytest.fixture
def hangs_up_in_the_key_exchange():
    """A loopback server that sends its version line, reads the client's first bytes and closes
    the connection; yields its port."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(30)

    def serve():
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        with conn:
            conn.sendall(b"SSH-2.0-OpenSSH_9.2\r\n")
            conn.settimeout(10)
            try:
                conn.recv(65536)
            except OSError:
                pass

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    yield listener.getsockname()[1]
    listener.close()
    thread.join(timeout=10)


def test_hang_up_during_the_key_exchange_stops(install, tmp_path, hangs_up_in_the_key_exchange):
    port = hangs_up_in_the_key_exchange
    release = tmp_path / "rel"
    make_release(release, {"a.txt": "a"})
    install.write_config({"LocalReleasePath": str(release), "Host": "127.0.0.1", "Port": port,
                          "User": "u", "Password": "p", "RemotetDirectoryName": ""})
    out, status, _ = install.run(YES_YES, timeout=30)
    assert out == BANNER + summary("rel", "127.0.0.1", "u") + connection_failed(
        "connecting to 127.0.0.1:%d: Socket error: disconnected" % port)
    assert status == 0
