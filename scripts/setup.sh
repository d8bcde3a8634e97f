#!/usr/bin/env bash
# Installs the dependencies of this project on a Debian 12 machine. Safe to run again: it asks apt
# only for what is missing, and refreshes the package lists at most once per run.
#
#   scripts/setup.sh                   what the build, the demo and every test need
#   scripts/setup.sh --no-tests        what the build and the demo need, without the test tools
#   scripts/setup.sh [--no-tests] PACKAGE...   the same and these Debian packages besides (the
#                                      benchmarks and the Windows set-up name theirs this way)
set -euo pipefail

# The compiler tool chain, libssh and nlohmann/json; python3 and asyncssh for the demo's server.
build_packages=(
  build-essential cmake pkg-config git
  libssh-dev nlohmann-json3-dev
  python3 python3-asyncssh
)
# GoogleTest, Google Benchmark and simdjson (the reference one benchmark measures the release-log
# reader against), the SFTP servers of the end-to-end matrix, pytest and pexpect.
test_packages=(
  libgtest-dev libbenchmark-dev libsimdjson-dev
  openssh-server openssh-client
  openssh-sftp-server gesftpserver proftpd-core proftpd-mod-crypto dropbear-bin rclone
  python3-pytest python3-pexpect
)

packages=("${build_packages[@]}")
if [ "${1:-}" = "--no-tests" ]; then
  shift
else
  packages+=("${test_packages[@]}")
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
