#!/usr/bin/env bash
# The comparison of quorvanelle with sftp, scp and rsync, in one command:
#   bench/run.sh                  loopback and 20 ms latency modes, full sizes, 3 runs each
#   bench/run.sh --quick          tiny releases, one run: a smoke test of a few minutes
#   bench/run.sh --mode loopback  (or latency); --runs N; --out FILE; see --help
#   bench/run.sh --servers        quorvanelle and sftp -R 1 -B 32768 on each server of the test
#                                 matrix (bench/servers.py; --runs N, --server NAME, --help)
# Sets up the build dependencies (scripts/setup.sh), installs the comparison's own tools, builds
# the default preset and runs bench/compare.py as root. The report goes to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

bash scripts/setup.sh

# The peers, the password feeder, namespaces and tc, the memory meter, pgrep/ps.
bench_packages=(openssh-client openssh-server sshpass rsync iproute2 time procps)
missing=()
for p in "${bench_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset default >/dev/null
cmake --build --preset default --target quorvanelle >/dev/null

if [ "${1:-}" = "--servers" ]; then
  shift
  exec "${sudo_cmd[@]}" /usr/bin/python3 bench/servers.py "$@"
fi
exec "${sudo_cmd[@]}" /usr/bin/python3 bench/compare.py "$@"
