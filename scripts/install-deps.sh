#!/usr/bin/env bash
# Installs, as root with apt-get, everything the native build, the tests, the
# demo and the Windows cross-build (MinGW-w64, run under Wine) need on a
# Debian 12 machine, a minimal one included. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libutf8proc-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  libcpp-httplib-dev libssl-dev openssl
  curl bc time
  # The fuzz targets (scripts/fuzz.sh): clang with libFuzzer. Clang 16 is the
  # oldest in Debian 12 whose C++23 takes GCC 12's <expected>.
  clang-16 libclang-rt-16-dev zlib1g-dev
  # Windows leg: the cross compiler, zlib built for it, Wine to run the
  # result, and dpkg-dev so that apt-get source can unpack the other
  # dependencies' Debian sources (scripts/windows-deps.sh builds them).
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0

# The Windows dependencies are built from Debian's source packages: apt needs
# deb-src entries for the machine's own suites.
src_list=/etc/apt/sources.list.d/tarn-scan-src.sources
src_text='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
if [ ! -f "$src_list" ] || [ "$(cat "$src_list")" != "$src_text" ]; then
  printf '%s\n' "$src_text" | $SUDO tee "$src_list" >/dev/null
  $SUDO apt-get update -qq
  updated=1
elif ! compgen -G '/var/lib/apt/lists/*_source_Sources*' >/dev/null; then
  $SUDO apt-get update -qq
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  ((updated)) || $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
