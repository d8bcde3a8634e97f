#!/usr/bin/env bash
# Runs a Windows executable under wine: wine-run.sh PROGRAM.exe [ARGS...]. The wine prefix is
# $WINEPREFIX when set, else one beside the executable's build tree (build-windows/wine), made on
# first use; wine's own messages are silenced. A wine server is kept for 60 s after the last run,
# so that each run starts in about half a second.
set -euo pipefail
exe="$1"
shift
if [ -z "${WINEPREFIX:-}" ]; then
  dir="$(cd "$(dirname "$exe")" && pwd)"
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
  [ "$dir" = / ] && dir="$(cd "$(dirname "$exe")" && pwd)"
  export WINEPREFIX="$dir/wine"
fi
case "$WINEPREFIX" in
  /*) ;;
  *) export WINEPREFIX="$PWD/$WINEPREFIX" ;;
esac
export WINEDEBUG=-all
# Wine maps Unix file names to Windows ones through the locale's character set: UTF-8, so that
# names outside ASCII made on the Linux side are the same names in the program.
export LC_ALL=C.UTF-8
# No Mono or Gecko installer dialog: the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
/usr/lib/wine/wineserver -p60 >/dev/null 2>&1 || true
# Wine's own service processes, started with the first program, stay as long as the server and
# would hold that program's output open: start them here, away from it (a no-op once they run).
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
exec /usr/lib/wine/wine64 "$exe" "$@"
