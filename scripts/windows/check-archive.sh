#!/usr/bin/env bash
# Checks a Windows release archive: check-archive.sh dist/quorvanelle-VERSION-windows-x64.zip.
# The archive holds quorvanelle.exe and README.txt, and the executable as unpacked, with nothing
# beside it, deploys a release under wine to a local OpenSSH server.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
zip="$(realpath "$1")"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
exe="$(find "$unpacked" -name quorvanelle.exe)"
test -n "$exe" && test -f "$(dirname "$exe")/README.txt"
WINEPREFIX="$repo/build-windows/wine" /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider \
  "$repo/e2e/windows/test_windows.py" -k byte_for_byte --binary "$exe" \
  --runner "$repo/scripts/windows/wine-run.sh"
