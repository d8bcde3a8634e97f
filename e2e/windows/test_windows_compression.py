""""Compression": true with quorvanelle.exe under wine. The Windows build's libssh is built
without zlib, so the offer in each direction is "none" alone: the server, which has compression
on, agrees to none, and the release deploys as without the key."""

from test_compression import check_compression, hosts  # noqa: F401 (hosts: a fixture)


def test_compression_true_deploys_without_compression(install, hosts, tmp_path):  # noqa: F811
    check_compression(install, hosts("compression on (the default)"), tmp_path, True, "none",
                      "none")
