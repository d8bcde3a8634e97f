"""How often a run with requests in flight waits with nothing on the wire: a scripted server holds
every answer a while, so that each request sent while others wait for their answers arrives with
them outstanding; a request that arrives with none outstanding starts a new round trip."""

from release import make_release, tree

YES_YES = b"y\ny\n\n"
# Every answer goes 30 ms after its request arrived, as over a link with that round trip.
HOLD = {"hold_ms": 30}

# Three folder levels, as a site's assets are, and files at each.
FILES = {"index.html": "<h1>1</h1>", "a/x.css": "x", "a/b/y.js": "y", "a/b/c/z.png": "z",
         "d/w.html": "w"}


def round_trips(server, seen):
    """The requests of the run after `seen` that went with none outstanding, INIT left out."""
    return [r["type"] + " " + str(r.get("path", r.get("handle_path", "")))
            for r in server.requests()[seen:]
            if r.get("kind") == "sftp" and r["type"] != "INIT" and r["outstanding"] == 0]


def test_a_full_upload_and_a_synchronisation_in_few_round_trips(install, scripted_server,
                                                                 tmp_path):
    server = scripted_server(HOLD)
    (server.root / "www").mkdir()
    release = tmp_path / "rel"
    make_release(release, FILES)
    install.configure(server, release, "www", RequestsInFlight=64)
    out, status, _ = install.run(YES_YES)
    assert status == 0 and "Done!" in out, out
    full = round_trips(server, 0)
    assert tree(server.root / "www") == tree(release)

    make_release(release, dict(FILES, **{"a/x.css": "x2", "a/b/c/z.png": "z2"}))
    seen = len(server.requests())
    out, status, _ = install.run(YES_YES)
    assert status == 0 and "Done!" in out, out
    sync = round_trips(server, seen)
    assert tree(server.root / "www") == tree(release)
    # One request at a time waits for each of its requests: 33 and 19 times here. The full
    # upload: the log's look (the old trees' LSTATs and the remote directory's STAT go with it),
    # the maintenance page's open and
    # write (its close goes with the write), the MKDIRs (each level right behind its parent's), the
    # files' opens and writes (the log's copy among them), the copy's turn with the check's open,
    # and the move. The synchronisation opens the log, reads it (its size asked with the reads, so
    # no read waits for the end of the file), makes the folder of staged copies with the looks at
    # the live files, replaces the live file through a move (open, write and close, move), then
    # takes the turn (the folder's RMDIR and the check's open with it), reads the log again, and
    # closes both of its handles with the move.
    assert len(full) <= 8, full
    assert len(sync) <= 9, sync


def test_requests_in_flight_follow_the_links_round_trip(install, scripted_server, tmp_path):
    """On the loopback interface a round trip is a few microseconds: 16 requests keep the server
    busy, and the program keeps no more whatever "RequestsInFlight" says, unless told to keep the
    value set."""
    server = scripted_server(HOLD)
    release = tmp_path / "rel"
    make_release(release, {f"p{i}.html": str(i) for i in range(80)})
    most = {}
    for keep in (None, "1"):
        remote = "www-" + str(keep)
        (server.root / remote).mkdir()
        install.configure(server, release, remote, RequestsInFlight=256)
        seen = len(server.requests())
        out, status, _ = install.run(YES_YES, env={"QUORVANELLE_KEEP_REQUESTS_IN_FLIGHT": keep})
        assert status == 0 and "Done!" in out, out
        assert tree(server.root / remote) == tree(release)
        most[keep] = max(r["outstanding"] for r in server.requests()[seen:]
                         if r.get("kind") == "sftp") + 1
    assert most[None] <= 16 < most["1"], most
