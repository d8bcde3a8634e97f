#!/usr/bin/env bash
# Checks a Windows release archive: check-archive.sh dist/quorvanelle-VERSION-windows-x64.zip.
# The archive holds quorvanelle.exe, quorvanelle-log.exe and README.txt; the release-log tool as
# unpacked writes a log that its own check then finds up to date, and quorvanelle.exe as
# unpacked, with nothing beside it, deploys a release under wine to a local OpenSSH server.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
zip="$(realpath "$1")"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
exe="$(find "$unpacked" -name quorvanelle.exe)"
test -n "$exe" && test -f "$(dirname "$exe")/README.txt"
# The README names the archive it came in and the optional keys of sftpConfig.json, in lines of
# at most 80 characters.
readme="$(dirname "$exe")/README.txt"
grep -q "README.txt of the archive $(basename "$zip" .zip)" "$readme"
for key in PrivateKeyFile RequestsInFlight DeleteRemoved Compression; do
  grep -qw "$key" "$readme" || {
    echo "check-archive: README.txt does not name the optional key $key" >&2
    exit 1
  }
done
if tr -d '\r' <"$readme" | awk 'length($0) > 80 { found = 1 } END { exit !found }'; then
  echo "check-archive: README.txt has lines longer than 80 characters" >&2
  exit 1
fi
log_exe="$(dirname "$exe")/quorvanelle-log.exe"
test -f "$log_exe"
site="$unpacked/site"
mkdir -p "$site/css"
printf 'a\r\nb\x1a\x00c' >"$site/css/bin.dat"
printf '<html>\n' >"$site/index.html"
WINEPREFIX="$repo/build-windows/wine" "$repo/scripts/windows/wine-run.sh" "$log_exe" "Z:${site//\//\\}" >/dev/null
WINEPREFIX="$repo/build-windows/wine" "$repo/scripts/windows/wine-run.sh" "$log_exe" --check \
  "Z:${site//\//\\}" | grep -q 'describes the tree: 2 directories, 2 files' || {
  echo "check-archive: quorvanelle-log --check does not find its own log up to date" >&2
  exit 1
}
grep -q '"md5f": "'"$(md5sum <"$site/css/bin.dat" | cut -d' ' -f1)"'"' "$site/archive/logrelease.json"
WINEPREFIX="$repo/build-windows/wine" /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider \
  "$repo/e2e/windows/test_windows.py" -k byte_for_byte --binary "$exe" \
  --runner "$repo/scripts/windows/wine-run.sh"
