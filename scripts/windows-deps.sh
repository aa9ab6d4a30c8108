#!/usr/bin/env bash
# Builds the Windows (MinGW-w64, x86-64) dependencies from Debian's source
# packages: libcurl with the Schannel TLS backend and zlib, utf8proc and
# GoogleTest, all static; nlohmann-json's headers come from the installed
# Debian package. Each is installed under build/windows-deps/NAME-VERSION and
# reused while that version and the compiler stay the same.
# Needs what scripts/install-deps.sh and scripts/install-windows-deps.sh install
# (the latter adds the deb-src entries).
set -euo pipefail
cd "$(dirname "$0")/.."

deps="$PWD/build/windows-deps"
src="$deps/src"
mkdir -p "$src"
jobs="$(nproc)"
toolchain="$PWD/cmake/mingw-w64.cmake"
compiler="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
# Bumped whenever the build options below change, so that caches are rebuilt.
recipe=3

# The version apt-get source would fetch, from the .dsc file name.
src_version() {
  apt-get source -qq --print-uris "$1" | awk '$2 ~ /\.dsc$/ { sub(/\.dsc$/, "", $2); sub(/^[^_]*_/, "", $2); print $2; exit }'
}

# Unpacks a source package (once per version) and prints its folder.
unpack() {
  local pkg="$1" ver="$2" dir
  dir="$src/$pkg-$ver"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$src/tmp"
    mkdir -p "$src/tmp"
    (cd "$src/tmp" && apt-get source -qq "$pkg=$ver" >/dev/null 2>&1) ||
      { echo "apt-get source $pkg=$ver failed" >&2; exit 1; }
    mv "$(find "$src/tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)" "$dir"
    rm -rf "$src/tmp"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

cmake_install() {  # source-dir prefix cmake-args...
  local dir="$1" prefix="$2"
  shift 2
  rm -rf "$dir/_build" "$prefix"
  cmake -S "$dir" -B "$dir/_build" -G Ninja --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARN_WINDOWS_DEPS=/nonexistent \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$dir/_build" -j"$jobs" >/dev/null
  cmake --install "$dir/_build" >/dev/null
  rm -rf "$dir/_build"
}

prefixes=()

# built NAME VERSION: true when NAME-VERSION is already installed.
built() { [ -f "$deps/$1-$2/.done" ]; }

ver="$(src_version curl)-z$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)-gcc$compiler-r$recipe"
prefix="$deps/curl-$ver"
if ! built curl "$ver"; then
  echo "windows-deps: building curl $ver" >&2
  dir="$(unpack curl "$(src_version curl)")"
  # Schannel and the Windows certificate store (no CA file of the build
  # machine baked in); only HTTP(S) and what the program uses (gzip/deflate
  # answers through zlib).
  cmake_install "$dir" "$prefix" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_ZLIB=ON \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_FTP=ON \
    -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_POP3=ON \
    -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_TELNET=ON \
    -DCURL_DISABLE_TFTP=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  touch "$prefix/.done"
fi
prefixes+=("$prefix")

ver="$(src_version utf8proc)-gcc$compiler-r$recipe"
prefix="$deps/utf8proc-$ver"
if ! built utf8proc "$ver"; then
  echo "windows-deps: building utf8proc $ver" >&2
  dir="$(unpack utf8proc "$(src_version utf8proc)")"
  cmake_install "$dir" "$prefix"
  # The static library's header must not declare its functions as DLL imports.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DUTF8PROC_STATIC/' "$prefix/lib/pkgconfig/libutf8proc.pc"
  touch "$prefix/.done"
fi
prefixes+=("$prefix")

ver="$(src_version googletest)-gcc$compiler-r$recipe"
prefix="$deps/googletest-$ver"
if ! built googletest "$ver"; then
  echo "windows-deps: building googletest $ver" >&2
  dir="$(unpack googletest "$(src_version googletest)")"
  cmake_install "$dir" "$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
  touch "$prefix/.done"
fi
prefixes+=("$prefix")

# Header-only: the build machine's copy serves the target as it is.
ver="$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
prefix="$deps/nlohmann-json-$ver"
if ! built nlohmann-json "$ver"; then
  rm -rf "$prefix"
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  touch "$prefix/.done"
fi
prefixes+=("$prefix")

{
  echo "# Written by scripts/windows-deps.sh."
  echo "set(TARN_WINDOWS_PREFIXES"
  printf '  "%s"\n' "${prefixes[@]}"
  echo ")"
} > "$deps/deps.cmake.new"
mv "$deps/deps.cmake.new" "$deps/deps.cmake"

# Builds of versions no longer wanted.
for d in "$deps"/*/; do
  d="${d%/}"
  [ "$d" = "$src" ] && continue
  keep=0
  for p in "${prefixes[@]}"; do [ "$d" = "$p" ] && keep=1; done
  ((keep)) || rm -rf "$d"
done
