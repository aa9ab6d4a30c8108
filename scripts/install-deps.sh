#!/usr/bin/env bash
# Installs, as root with apt-get, everything the native build, the tests, the
# demo, the .deb package, the benchmarks and the fuzz targets need on a
# Debian 12 machine, a minimal one included. The Windows leg's toolchain (MinGW-w64, Wine, NSIS)
# is installed by scripts/install-windows-deps.sh. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git ca-certificates
  libcurl4-openssl-dev libutf8proc-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  libcpp-httplib-dev libssl-dev openssl
  # CPack reads the runtime dependencies of the .deb with dpkg-shlibdeps
  # (build-essential brings it) and finds the binaries with file.
  file
  # The benchmarks.
  curl bc time
  # The fuzz targets (scripts/fuzz.sh): clang with libFuzzer, and zlib for
  # the misbehaving test service's gzip answers. Clang 16 is the oldest in
  # Debian 12 whose C++23 takes GCC 12's <expected>.
  clang-16 libclang-rt-16-dev zlib1g-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
