"""The program on a real terminal: each prompt is on screen before the program waits."""

import pexpect

from release import make_release
from screens import ANSWER_HINT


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
