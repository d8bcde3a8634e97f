"""A key login with quorvanelle.exe under wine: an encrypted key in a directory whose name is not
ASCII, named by a path with a drive letter, opens with its passphrase and logs in; no password is
tried. A wrong passphrase stops the run."""

from conftest import windows_path
from fixtures.known_hosts import fingerprint
from release import make_release, tree
from screens import BANNER, connection_failed, full_upload_screen, summary
from test_key_login import PASSPHRASE, YES_YES, hosts, make_key  # noqa: F401 (hosts: a fixture)


def test_encrypted_key_under_a_path_beyond_ascii_logs_in(install, hosts, tmp_path):  # noqa: F811
    server = hosts("keys and passwords")
    key = tmp_path / "cl\u00e9s \u9375" / "id_ed25519"
    key.parent.mkdir()
    public = make_key(key, "ed25519", PASSPHRASE)
    server.authorize(public)
    release = tmp_path / "rel"
    entries = make_release(release, {"index.html": "<p>hi</p>"})
    remote = server.fresh_dir("www")
    install.configure(server, release, remote, Password=PASSPHRASE,
                      PrivateKeyFile=windows_path(key))
    mark = server.log_mark()
    out, status, _ = install.run(YES_YES)
    assert out == full_upload_screen(release, server, remote, entries)
    assert status == 0
    assert tree(remote)[0] == tree(release)[0]
    server.wait_connection_end(mark)
    accepted = server.publickey_lines(mark)
    assert len(accepted) == 1 and accepted[0].endswith(fingerprint(public)), accepted
    assert server.password_lines(mark) == []


def test_wrong_passphrase_stops(install, hosts, tmp_path):  # noqa: F811
    server = hosts("keys and passwords")
    key = tmp_path / "id_rsa"
    server.authorize(make_key(key, "rsa", PASSPHRASE, pem=True))
    release = tmp_path / "rel"
    make_release(release, {"index.html": "<p>hi</p>"})
    install.configure(server, release, "", Password="not " + PASSPHRASE,
                      PrivateKeyFile=windows_path(key))
    mark = server.log_mark()
    out, status, _ = install.run(YES_YES)
    assert out == BANNER + summary(release.name, server.host, server.user) + connection_failed(
        "cannot read the private key in %s: wrong passphrase, or a damaged key" %
        windows_path(key))
    assert status == 0
    server.wait_connection_end(mark)
    assert server.password_lines(mark) == []
