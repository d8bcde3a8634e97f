#!/usr/bin/env bash
# Sets up the machine, builds everything with warnings as errors, and runs every test: the unit
# tests and the end-to-end suite against real and scripted servers, first in the normal build,
# then in a build with AddressSanitizer and UndefinedBehaviorSanitizer; last the Windows build,
# cross-compiled and tested under wine, and its release archive.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in ci asan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: test"
  ctest --preset "$preset"
done

echo "== windows: cross build, tests under wine, release archive"
start=$SECONDS
bash scripts/setup-windows.sh >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
zip="$(bash scripts/package-windows.sh | tail -1)"
bash scripts/windows/check-archive.sh "$zip"
echo "== windows: $((SECONDS - start)) s"
