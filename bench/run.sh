#!/usr/bin/env bash
# The comparison of quorvanelle with sftp, scp and rsync, in one command:
#   bench/run.sh                  loopback and 20 ms latency modes, full sizes, 3 runs each
#   bench/run.sh --quick          tiny releases, one run: a smoke test of a few minutes
#   bench/run.sh --mode loopback  (or latency); --runs N; --out FILE; see --help
#   bench/run.sh --servers        quorvanelle and sftp -R 1 -B 32768 on each server of the test
#                                 matrix (bench/servers.py; --runs N, --server NAME, --help)
# Installs the build dependencies and the comparison's own tools (scripts/setup.sh), builds the
# default preset and runs bench/compare.py (or bench/servers.py) as root, as a module of the bench
# package from the repository root. The report goes to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# The peers, the password feeder, namespaces and tc, the memory meter, pgrep/ps.
bash scripts/setup.sh openssh-client openssh-server sshpass rsync iproute2 time procps

cmake --preset default >/dev/null
cmake --build --preset default --target quorvanelle >/dev/null

if [ "${1:-}" = "--servers" ]; then
  shift
  exec "${sudo_cmd[@]}" /usr/bin/python3 -m bench.servers "$@"
fi
exec "${sudo_cmd[@]}" /usr/bin/python3 -m bench.compare "$@"
