#!/usr/bin/env bash
# Installs every build and test dependency on a Debian 12 machine. Safe to run again: it asks apt
# only for what is missing, and refreshes the package lists at most once per run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libssh-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev
  openssh-server openssh-client
  openssh-sftp-server gesftpserver proftpd-core proftpd-mod-crypto dropbear-bin rclone
  python3 python3-asyncssh python3-pytest python3-pexpect
)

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

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
