"""A key login with quorvanelle.exe under wine: an encrypted key in a directory whose name is not
ASCII, named by a path with a drive letter, opens with its passphrase and logs in; no password is
tried. A wrong passphrase stops the run."""

from conftest import windows_path
from screens import connection_failed
from test_key_login import (PASSPHRASE, WRONG_PASSPHRASE,  # noqa: F401 (hosts: a fixture)
                            check_key_login_deploys, check_key_login_stops, hosts, make_key)


def test_encrypted_key_under_a_path_beyond_ascii_logs_in(install, hosts, tmp_path):  # noqa: F811
    server = hosts("keys and passwords")
    key = tmp_path / "cl\u00e9s \u9375" / "id_ed25519"
    key.parent.mkdir()
    public = make_key(key, "ed25519", PASSPHRASE)
    server.authorize(public)
    check_key_login_deploys(install, server, tmp_path, windows_path(key), PASSPHRASE, public,
                            {"index.html": "<p>hi</p>"})


def test_wrong_passphrase_stops(install, hosts, tmp_path):  # noqa: F811
    server = hosts("keys and passwords")
    key = tmp_path / "id_rsa"
    server.authorize(make_key(key, "rsa", PASSPHRASE, pem=True))
    check_key_login_stops(install, server, tmp_path, windows_path(key), "not " + PASSPHRASE,
                          connection_failed(WRONG_PASSPHRASE.format(path=windows_path(key))))
