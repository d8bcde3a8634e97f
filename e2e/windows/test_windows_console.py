"""The console a Windows user starts the programs from: after either program ends, the console has
the code page it had before, as cmd's chcp shows it, and the log tool's findings show their letters
whatever that code page. Wine gives a program a console only on a terminal, so the runs here are on
a pseudo-terminal."""

import re

import pexpect

from conftest import windows_path
from test_windows_log_tool import run_tool

SHELL_CODE_PAGE = "Active code page: 437"


def spawn_between_chcp(wine, command, cwd):
    """Runs `command` in cmd between "chcp 437" and "chcp" on a terminal of its own."""
    return pexpect.spawn(wine.runner, ["cmd", "/c", f"chcp 437 & {command} & chcp"], cwd=str(cwd),
                         env=wine.env, timeout=120, dimensions=(24, 80))


def text(output):
    """What a console shows, without wine's cursor hiding and showing around each write."""
    return re.sub(r"\x1b\[\?25[lh]", "", output.decode("utf-8", "replace")).replace("\r", "")


def test_the_deploying_program_gives_the_code_page_back(wine, install):
    child = spawn_between_chcp(wine, windows_path(install.exe), install.cwd)
    # No configuration: the template is written, and the stop waits for Enter.
    child.expect("Press Enter to exit")
    child.send("\r")
    child.expect(pexpect.EOF)
    shown = text(child.before)
    assert install.config_path.exists()
    assert shown.strip().endswith(SHELL_CODE_PAGE), shown


def test_the_log_tool_gives_the_code_page_back(wine, log_tool, tmp_path):
    child = spawn_between_chcp(wine, windows_path(log_tool) + " --version", tmp_path)
    child.expect(pexpect.EOF)
    assert text(child.before) == f"{SHELL_CODE_PAGE}\nquorvanelle-log 0.1\n{SHELL_CODE_PAGE}\n"


def test_findings_reach_the_console_in_its_own_letters(wine, log_tool, tmp_path):
    root = tmp_path / "site"
    changed = root / "gr\u00fc\u00dfe" / "neu \u00fc.txt"
    changed.parent.mkdir(parents=True)
    changed.write_bytes(b"1")
    assert run_tool(wine, log_tool, windows_path(root))[0] == 0
    changed.write_bytes(b"2")
    child = spawn_between_chcp(wine, f"{windows_path(log_tool)} --check {windows_path(root)}",
                               tmp_path)
    child.expect(pexpect.EOF)
    # UTF-8 bytes read in code page 437 would show "gr├â•" and the like.
    assert text(child.before).endswith(
        f"changed: gr\u00fc\u00dfe/neu \u00fc.txt\n{SHELL_CODE_PAGE}\n"), child.before
