"""The console a Windows user starts the programs from: after either program ends, the console has
the code page it had before, as cmd's chcp shows it. Wine gives a program a console only on a
terminal, so the runs here are on a pseudo-terminal."""

import re

import pexpect

from conftest import windows_path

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
