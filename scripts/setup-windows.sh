#!/usr/bin/env bash
# Prepares this Debian 12 machine for the Windows build: installs the mingw-w64 cross compiler,
# Debian's zlib for it, wine and zip when they are missing (through scripts/setup.sh), and builds
# the static Windows libraries the build links (mbedTLS, libssh on top of it with our patches and
# zlib, GoogleTest) plus a copy of the JSON headers into a cache directory outside the clone, so
# that later clones on the same machine reuse them.
#
# The cache is $QV_WINDOWS_DEPS when set, else ~/.cache/quorvanelle-windows/prefix; it is rebuilt
# only when `recipe` below, the tool chain file, a patch in scripts/windows/ or libssh's build
# options change. Prints the prefix path on its last line.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 zip unzip patch dpkg-dev cmake make
  python3 xz-utils libgtest-dev nlohmann-json3-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

apt_updated=0
aptUpdate() {
  if [ "$apt_updated" -eq 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null
    apt_updated=1
  fi
}

# The native build's own tools come with them: the Windows build runs CMake and Python here too.
bash "$repo/scripts/setup.sh" --no-tests "${packages[@]}"

# Raise it whenever the build steps below change what lands in the prefix.
recipe=1
prefix="${QV_WINDOWS_DEPS:-$HOME/.cache/quorvanelle-windows/prefix}"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
# libssh's own options. Compression ("Compression": true) needs zlib: Debian's static libz.a for
# mingw-w64, which the executables then link as libssh's cmake files name it (never the import
# library of zlib1.dll, which CMake would otherwise prefer).
libssh_options=(
  -DBUILD_SHARED_LIBS=OFF -DWITH_MBEDTLS=ON -DWITH_GSSAPI=OFF -DWITH_ZLIB=ON
  -DZLIB_USE_STATIC_LIBS=ON -DWITH_SERVER=OFF -DWITH_EXAMPLES=OFF -DWITH_SFTP=OFF -DWITH_PCAP=OFF
  -DUNIT_TESTING=OFF -DCLIENT_TESTING=OFF -DWITH_SYMBOL_VERSIONING=OFF
)
hashOf() { { echo "$recipe"; cat "$@"; } | sha256sum | cut -c1-16; }
# Each library is rebuilt only when what it is made from changed.
declare -A keys=(
  [mbedtls]="$(hashOf "$toolchain")"
  [libssh]="$(hashOf "$toolchain" "$repo"/scripts/windows/libssh-*.patch \
                     <(printf '%s\n' "${libssh_options[@]}"))"
  [gtest]="$(hashOf "$toolchain")"
  [json]="$(hashOf "$toolchain")"
)
isBuilt() { [ -f "$prefix/.stamp-$1" ] && [ "$(cat "$prefix/.stamp-$1")" = "${keys[$1]}" ]; }
allBuilt() { isBuilt mbedtls && isBuilt libssh && isBuilt gtest && isBuilt json; }
if allBuilt; then
  echo "$prefix"
  exit 0
fi

# Two clones building at once share one cache: the second waits for the first.
mkdir -p "$prefix"
exec 9>"$prefix/.lock"
flock 9
if allBuilt; then
  echo "$prefix"
  exit 0
fi

echo "setup-windows: building the static Windows libraries into $prefix" >&2
start=$SECONDS

# apt-get source needs the source indices of the suites the binaries come from.
deb_src=/etc/apt/sources.list.d/quorvanelle-deb-src.sources
if [ ! -f "$deb_src" ]; then
  "${sudo_cmd[@]}" tee "$deb_src" >/dev/null <<'EOF'
# Debian source packages for the Windows build of Quorvanelle (scripts/setup-windows.sh).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_updated=0
fi
if ! apt-cache showsrc libssh 2>/dev/null | grep -q '^Package: libssh'; then
  aptUpdate
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qv-windows-deps.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs a build step with its output in a log, shown only when the step fails.
quiet() {
  if ! "$@" >"$work/step.log" 2>&1; then
    tail -n 60 "$work/step.log" >&2
    echo "setup-windows: failed: $*" >&2
    exit 1
  fi
}

# libssh from the security suite carries the later fixes; where its files cannot be fetched the
# main suite's release is taken.
if ! apt-get source -qq libssh/bookworm-security >/dev/null 2>"$work/libssh-security.err"; then
  echo "setup-windows: libssh from bookworm-security not available, using bookworm" >&2
  rm -rf libssh-* libssh_*
  quiet apt-get source -qq libssh/bookworm
fi
quiet apt-get source -qq mbedtls/bookworm
libssh_src="$(find . -maxdepth 1 -type d -name 'libssh-*' | head -1)"
mbedtls_src="$(find . -maxdepth 1 -type d -name 'mbedtls-*' | head -1)"
for p in "$repo"/scripts/windows/libssh-*.patch; do
  patch -s -d "$libssh_src" -p1 <"$p"
done

common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DQV_WINDOWS_DEPS="$prefix" -Wno-dev)

if ! isBuilt mbedtls; then
  rm -f "$prefix/.stamp-libssh"
  # libssh sets up its threads through mbedTLS's threading layer, which must be compiled in.
  python3 "$mbedtls_src/scripts/config.py" -f "$mbedtls_src/include/mbedtls/config.h" \
    set MBEDTLS_THREADING_C
  python3 "$mbedtls_src/scripts/config.py" -f "$mbedtls_src/include/mbedtls/config.h" \
    set MBEDTLS_THREADING_PTHREAD
  quiet cmake -S "$mbedtls_src" -B build-mbedtls "${common[@]}" -DENABLE_PROGRAMS=OFF \
    -DENABLE_TESTING=OFF -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON \
    -DMBEDTLS_FATAL_WARNINGS=OFF
  quiet cmake --build build-mbedtls -j2
  quiet cmake --install build-mbedtls
  echo "${keys[mbedtls]}" >"$prefix/.stamp-mbedtls"
fi

if ! isBuilt libssh; then
  quiet cmake -S "$libssh_src" -B build-libssh "${common[@]}" -DMBEDTLS_ROOT_DIR="$prefix" \
    "${libssh_options[@]}"
  quiet cmake --build build-libssh -j2
  quiet cmake --install build-libssh
  # What links libssh links zlib as libssh's cmake files name it: it must be the static library,
  # or the executables would need zlib1.dll beside them.
  libssh_config="$prefix/lib/cmake/libssh/libssh-config.cmake"
  if ! grep -q '/x86_64-w64-mingw32/lib/libz\.a;' "$libssh_config"; then
    echo "setup-windows: libssh does not link the static zlib; it names:" \
      "$(grep -o '[^;"]*libz[^;"]*' "$libssh_config" || echo "no zlib")" >&2
    exit 1
  fi
  echo "${keys[libssh]}" >"$prefix/.stamp-libssh"
fi

if ! isBuilt gtest; then
  quiet cmake -S /usr/src/googletest -B build-gtest "${common[@]}" -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=OFF
  quiet cmake --build build-gtest -j2
  quiet cmake --install build-gtest
  echo "${keys[gtest]}" >"$prefix/.stamp-gtest"
fi

# nlohmann/json is headers only: the Debian package's headers and CMake files serve as they are.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
echo "${keys[json]}" >"$prefix/.stamp-json"
echo "setup-windows: libraries built in $((SECONDS - start)) s" >&2
echo "$prefix"
