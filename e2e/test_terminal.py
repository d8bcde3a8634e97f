"""The program on a real terminal: each prompt is on screen before the program waits, and a long
upload shows a progress line that leaves nothing behind."""

import io
import os
import re

import pexpect

from release import make_release
from screens import ANSWER_HINT, DONE, UPLOAD_ALL

BIG = 3 << 20  # 96 writes of 32 KiB
# Each write answered after 25 ms: the big file takes about three seconds.
SLOW_WRITES = {"reply_delay_ms": {"write": 25}}
# A progress line: carriage return, the path, the figures, and clear to the end of the line.
PROGRESS = re.compile(r"\r(video/big\.bin +\d{1,3}%  [^\r\n\x1b]* left)\x1b\[K")


def test_prompt_is_visible_before_any_input_and_enter_ends_the_stop(install, tmp_path):
    make_release(tmp_path / "rel", {"a.txt": "a"})
    install.write_config({"LocalReleasePath": str(tmp_path / "rel"), "Host": "127.0.0.1",
                          "Port": 1, "User": "u", "Password": "p", "RemotetDirectoryName": ""})
    child = pexpect.spawn(str(install.exe), cwd=str(install.cwd), env={"HOME": str(install.home)},
                          encoding="utf-8", timeout=20)
    try:
        # Nothing has been typed yet: the hint and the prompt must already be on screen.
        child.expect_exact(ANSWER_HINT.replace("\n", "\r\n") + ":")
        child.sendline("nope")
        child.expect_exact("Wrong input, try again!\r\n:")
        child.sendline("y")
        child.expect_exact("Press Enter to exit\r\n")
        assert child.isalive()  # the stop screen waits for Enter
        child.sendline("")
        child.expect(pexpect.EOF)
    finally:
        child.close()
    assert child.exitstatus == 0


def screen(transcript):
    """The text a terminal shows after `transcript`, its lines joined by line feeds: characters
    overwrite what is under the cursor, a carriage return goes to the start of the line, a line
    feed one line down, and ESC [ K clears from the cursor to the end of the line. Any other
    control character or escape sequence fails the test."""
    rows, row, col, i = [""], 0, 0, 0
    while i < len(transcript):
        c = transcript[i]
        if transcript.startswith("\x1b[K", i):
            rows[row] = rows[row][:col]
            i += 3
            continue
        if c == "\r":
            col = 0
        elif c == "\n":
            row += 1
            if row == len(rows):
                rows.append("")
        elif ord(c) < 0x20 or c == "\x7f" or c == "\x1b":
            raise AssertionError("unexpected control %r at %d: %r" % (c, i, transcript[i - 40:i]))
        else:
            line = rows[row].ljust(col)
            rows[row] = line[:col] + c + line[col + 1:]
            col += 1
        i += 1
    return "\n".join(rows)


def test_screen_emulation():
    assert screen("ab\r\ncd\rx\x1b[K\r\x1b[Kef\n") == "ab\nef\n"
    assert screen("abc\rx") == "xbc"


def big_upload(scripted_server, tmp_path, name):
    """A release with one big and one small file, and a slowed scripted server that serves the
    remote prefix "www"; returns (server, release)."""
    server = scripted_server(SLOW_WRITES)
    (server.root / "www").mkdir()
    release = tmp_path / name
    make_release(release, {"video/big.bin": os.urandom(BIG), "a.txt": "a"})
    return server, release


def test_progress_of_a_long_upload_leaves_the_pipe_screen(install, scripted_server, tmp_path):
    server, release = big_upload(scripted_server, tmp_path, "rel")
    install.configure(server, release, "www")
    transcript = io.StringIO()
    child = pexpect.spawn(str(install.exe), cwd=str(install.cwd), env={"HOME": str(install.home)},
                          encoding="utf-8", timeout=30, echo=False, dimensions=(24, 80))
    child.logfile_read = transcript
    try:
        child.expect_exact(ANSWER_HINT.replace("\n", "\r\n") + ":")
        child.sendline("y")
        child.expect_exact("A full upload is required\r\n")
        child.expect_exact(ANSWER_HINT.replace("\n", "\r\n") + ":")
        child.sendline("y")
        child.expect(PROGRESS)
        first = child.match.group(1)
        child.expect(PROGRESS)
        print("\nprogress line on an 80-column terminal:\n" + child.match.group(1))
        child.expect_exact(" [file] video/big.bin\r\n")
        child.expect_exact("Press Enter to exit\r\n")
        child.sendline("")
        child.expect(pexpect.EOF)
    finally:
        child.close()
    assert child.exitstatus == 0
    assert len(first) == 79  # the whole width but the last column
    assert (server.root / "www/video/big.bin").read_bytes() == (release / "video/big.bin").read_bytes()

    # The same run through a pipe, against a fresh server as slow: the screen stays, byte for byte,
    # and nothing of the progress line reaches the pipe.
    pipe_server, pipe_release = big_upload(scripted_server, tmp_path, "pipe/rel")
    install.configure(pipe_server, pipe_release, "www")
    out, status, _ = install.run(b"y\ny\n\n")
    assert status == 0
    assert "\r" not in out and "\x1b" not in out
    assert out.endswith(UPLOAD_ALL + " [dir/] www/archive\n [dir/] www/video\n"
                        " [file] video/big.bin\n [file] a.txt\n [file] archive/logrelease.json\n"
                        + DONE)
    assert screen(transcript.getvalue()) == out
