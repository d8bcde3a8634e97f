#!/usr/bin/env bash
# A real deployment against a throwaway SFTP server on 127.0.0.1: sets up, builds, makes a small
# sample release and its log (quorvanelle-log), configures a copy of the program, trusts the
# server's host key in a demo home directory, runs the program, shows the deployed tree and stops
# the server.
# Nothing outside ./demo changes: no system user, no change to the machine's ssh configuration.
# Run it again to see the up-to-date stop; edit a file under demo/release/site-1.0 and run it
# again to see a synchronisation.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash scripts/setup.sh --no-tests
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

demo="$top/demo"
release="$demo/release/site-1.0"
mkdir -p "$demo/app" "$demo/home/.ssh" "$demo/server/www" "$demo/run"
chmod 700 "$demo/home/.ssh"

# The sample release, made once; its log is rebuilt on every run by quorvanelle-log, as a release
# build would: an unchanged tree gives the same log, so a second run finds the release up to date.
if [ ! -d "$release" ]; then
  mkdir -p "$release/css" "$release/asset/img" "$release/archive"
  printf '<!doctype html>\n<title>Sample</title>\n<link rel="stylesheet" href="css/site.css">\n<h1>It works</h1>\n' >"$release/index.html"
  printf 'body { font-family: sans-serif; }\nh1 { color: #2a6; }\n' >"$release/css/site.css"
  head -c 70000 /dev/urandom >"$release/asset/img/banner.bin"
fi
build-release/quorvanelle-log "$release"
build-release/quorvanelle-log --check "$release"

# The throwaway server, with a fresh password each run and a host key kept in ./demo.
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
rm -f "$demo/run/port" "$demo/run/known_hosts"
/usr/bin/python3 "$top/e2e/servers/scripted_sftp.py" --root "$demo/server" --host 127.0.0.1 \
  --port 0 --port-file "$demo/run/port" --known-hosts-file "$demo/run/known_hosts" \
  --host-key "$demo/host_key" --user demo --password "$password" 2>"$demo/run/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -f "$demo/run/port" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$demo/run/server.log" >&2; exit 1; }
  sleep 0.1
done
port=$(cat "$demo/run/port")
cp "$demo/run/known_hosts" "$demo/home/.ssh/known_hosts"

cp build-release/quorvanelle "$demo/app/quorvanelle"
umask 077
/usr/bin/python3 - "$demo/app/sftpConfig.json" "$release" "$port" "$password" <<'PY'
import json, sys
path, release, port, password = sys.argv[1:]
config = {"LocalReleasePath": release, "Host": "127.0.0.1", "Port": int(port),
          "User": "demo", "Password": password, "RemotetDirectoryName": "www"}
with open(path, "w") as f:
    json.dump(config, f, indent="\t")
PY

if [ -t 0 ]; then
  HOME="$demo/home" "$demo/app/quorvanelle"
else
  printf 'y\ny\n\n' | HOME="$demo/home" "$demo/app/quorvanelle"
fi

echo
echo "Deployed tree: $demo/server/www"
(cd "$demo/server" && find www | sort | sed 's/^/  /')
