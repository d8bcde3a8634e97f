#!/usr/bin/env bash
# The comparison of quorvanelle with sftp, scp, rsync, lftp and rclone, in one command:
#   bench/run.sh                  loopback and 20 ms latency modes, full sizes, 3 runs each
#   bench/run.sh --quick          tiny releases, one run: a smoke test of a few minutes
#   bench/run.sh --mode loopback  (or latency); --runs N; --out FILE; see --help
#   bench/run.sh --requests-in-flight 64 --mode latency --rtt 20,80 --skip-one-at-a-time
#                                 quorvanelle with "RequestsInFlight": 64 at 20 and 80 ms, without
#                                 the one-at-a-time rows (minutes each at latency)
#   bench/run.sh --mode latency --rtt 20 --rate 40
#                                 latency mode through a delay line of 40 Mbit/s each way (default:
#                                 no limit but the relay's own speed)
#   bench/run.sh --binary PATH    measure that build of the program; nothing is built
#   bench/run.sh --servers        quorvanelle and sftp -R 1 -B 32768 on each server of the test
#                                 matrix (bench/servers.py; --runs N, --server NAME, --help)
# Installs the build dependencies and the comparison's own tools (scripts/setup.sh), builds the
# default preset (unless --binary names the program to measure) and runs bench/compare.py (or
# bench/servers.py) as root, as a module of the bench package from the repository root. The
# report goes to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# The peers, the password feeder, namespaces and tc, the memory meter, pgrep/ps.
bash scripts/setup.sh openssh-client openssh-server sshpass rsync lftp rclone iproute2 time procps

build=1
for arg in "$@"; do
  case "$arg" in
    --binary|--binary=*) build=0 ;;
  esac
done
if [ "$build" = 1 ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target quorvanelle >/dev/null
fi

if [ "${1:-}" = "--servers" ]; then
  shift
  exec "${sudo_cmd[@]}" /usr/bin/python3 -m bench.servers "$@"
fi
exec "${sudo_cmd[@]}" /usr/bin/python3 -m bench.compare "$@"
