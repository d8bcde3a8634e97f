#!/usr/bin/env bash
# Makes the Windows release archive dist/quorvanelle-VERSION-windows-x64.zip: the statically
# linked executables of the `windows` preset, stripped, and a short README for Windows users.
# Sets up and builds what is missing first (scripts/setup-windows.sh, the `windows` preset).
set -euo pipefail
cd "$(dirname "$0")/.."

version="$(sed -n 's/^project(quorvanelle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
name="quorvanelle-$version-windows-x64"

bash scripts/setup-windows.sh >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target quorvanelle quorvanelle-log

programs=(build-windows/quorvanelle.exe build-windows/quorvanelle-log.exe)
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for exe in "${programs[@]}"; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$(basename "$exe")" "$exe"
  # Nothing but the system's own DLLs may be needed beside the executable.
  others="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' |
    grep -viE '^(kernel32|user32|advapi32|ws2_32|iphlpapi|bcrypt|shell32|ole32|userenv|crypt32|msvcrt|ntdll|api-ms-win-.*)\.dll$' || true)"
  if [ -n "$others" ]; then
    echo "package-windows: $exe needs DLLs that Windows does not ship: $others" >&2
    exit 1
  fi
done
# Notepad and every other Windows editor read CR LF line ends; the text names its own archive.
sed -e "s/quorvanelle-VERSION-windows-x64/$name/" -e 's/$/\r/' scripts/windows/README-windows.txt \
  >"$stage/$name/README.txt"

mkdir -p dist
rm -f "dist/$name.zip"
(cd "$stage" && zip -q -X -r - "$name") >"dist/$name.zip"
echo "dist/$name.zip"
