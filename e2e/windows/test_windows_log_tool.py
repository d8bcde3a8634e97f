"""quorvanelle-log.exe under wine as a Windows user runs it: a release directory whose name holds
letters outside the ANSI code page, given on the command line, and findings with such names; the
manifest and version resource of both executables."""

import hashlib
import json
import re
import subprocess

from conftest import windows_path

# Letters of three scripts: no single ANSI code page holds them all.
ROOT_NAME = "caf\u00e9 \u0141\u00f3d\u017a \u65e5\u672c"
SUBDIR = "gr\u00fc\u00dfe"
FILE = SUBDIR + "/neu \u00fc.txt"


def run_tool(wine, log_tool, *args):
    proc = subprocess.run([wine.runner, str(log_tool), *args], env=wine.env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), \
        proc.stderr.decode("utf-8", "replace")


def test_log_of_a_directory_named_outside_the_ansi_code_page(wine, log_tool, tmp_path):
    root = tmp_path / ROOT_NAME
    (root / SUBDIR).mkdir(parents=True)
    (root / FILE).write_bytes(b"neu\r\n")
    (root / "index.html").write_bytes(b"<p>x</p>")
    log = windows_path(root) + "\\archive\\logrelease.json"

    assert run_tool(wine, log_tool, windows_path(root)) == (
        0, f"wrote {log}: 2 directories, 2 files\n", "")
    assert json.loads((root / "archive/logrelease.json").read_text(encoding="utf-8")) == [
        {"path": "archive", "md5f": ""},
        {"path": SUBDIR, "md5f": ""},
        {"path": FILE, "md5f": hashlib.md5(b"neu\r\n").hexdigest()},
        {"path": "index.html", "md5f": hashlib.md5(b"<p>x</p>").hexdigest()},
    ]
    assert run_tool(wine, log_tool, "--check", windows_path(root)) == (
        0, f"{log} describes the tree: 2 directories, 2 files\n", "")

    # A finding names the file in UTF-8 on a pipe.
    (root / FILE).write_bytes(b"neu\n")
    assert run_tool(wine, log_tool, "--check", windows_path(root)) == (1, f"changed: {FILE}\n", "")


def test_both_executables_carry_their_manifest_and_version(wine, binary, log_tool):
    status, out, _ = run_tool(wine, log_tool, "--version")
    assert status == 0
    version = out.split()[-1]
    for exe, description in [(binary, "Deploys a website release over SSH and SFTP"),
                             (log_tool, "Makes and checks the release log of a website release")]:
        data = exe.read_bytes()
        # The manifest: Windows 10 and 11, long paths, no elevation.
        assert b'<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' in data, exe
        assert b">true</longPathAware>" in data, exe
        assert b'<requestedExecutionLevel level="asInvoker"' in data, exe
        # The version resource: each key in UTF-16, padding, then its value.
        for key, value in [("ProductName", "Quorvanelle"), ("ProductVersion", version),
                           ("FileVersion", version), ("FileDescription", description),
                           ("OriginalFilename", exe.name)]:
            text = re.escape(key.encode("utf-16-le")) + rb"(\x00\x00)+" + \
                re.escape(value.encode("utf-16-le")) + rb"\x00\x00"
            assert re.search(text, data), (exe.name, key, value)
