#!/usr/bin/env bash
# The Linux install: builds the release preset, packs the .deb
# (build/release/tarn-scan_VERSION_ARCH.deb) and checks its dependencies, its
# files and the program in it; checks what `cmake --install` puts under a
# prefix; and that `ctest --preset release` finds the release build's tests.
# Any failure exits non-zero. Expects scripts/install-deps.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
cpack --preset release >build/release/cpack.log 2>&1 || { cat build/release/cpack.log; exit 1; }
version=$(build/release/tarn-scan version)
deb=$(ls build/release/tarn-scan_"$version"_*.deb)

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}

units=share/systemd/user
want_files="./usr/bin/tarn-scan
./usr/share/doc/tarn-scan/LICENSE
./usr/share/doc/tarn-scan/README.md
./usr/$units/tarn-scan-upload@.service
./usr/$units/tarn-scan-upload@.timer"
check "the .deb holds the program, its documentation and the units, nothing else" \
  test "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)" = "$want_files"
depends=$(dpkg-deb -f "$deb" Depends)
echo "     Depends: $depends"
for p in libc6 libstdc++6 libcurl4 libutf8proc2 ca-certificates; do
  check "Depends names $p" grep -qE "(^|, )${p//+/\\+}( |,|$)" <<<"$depends"
done
dpkg-deb -x "$deb" "$work/deb"
check "the packed program runs" test "$("$work/deb/usr/bin/tarn-scan" version)" = "$version"
check "the packed service runs /usr/bin/tarn-scan" \
  grep -qx 'ExecStart=/usr/bin/tarn-scan upload --root %f' "$work/deb/usr/$units/tarn-scan-upload@.service"
check "the timer catches up on missed nights" grep -qx 'Persistent=true' "$work/deb/usr/$units/tarn-scan-upload@.timer"

prefix=$work/prefix
cmake --install build/release --prefix "$prefix" >/dev/null
check "cmake --install puts the program in bin/" test -x "$prefix/bin/tarn-scan"
check "cmake --install leaves the local scan service out" test ! -e "$prefix/bin/scan-service"
check "cmake --install puts the documentation in share/doc/tarn-scan/" \
  test -f "$prefix/share/doc/tarn-scan/README.md" -a -f "$prefix/share/doc/tarn-scan/LICENSE"
check "the installed service runs the program under the prefix" \
  grep -qxF "ExecStart=$prefix/bin/tarn-scan upload --root %f" "$prefix/$units/tarn-scan-upload@.service"
# systemd's own check of the units, for one root, where systemd is installed.
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$work/units" "$work/runtime"
  chmod 700 "$work/runtime"
  for u in service timer; do cp "$prefix/$units/tarn-scan-upload@.$u" "$work/units/tarn-scan-upload@srv-scans.$u"; done
  check "systemd-analyze verify accepts the units" \
    env XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man=no \
    "$work/units/tarn-scan-upload@srv-scans.timer" "$work/units/tarn-scan-upload@srv-scans.service"
fi

check "ctest --preset release finds the tests" grep -qE 'Total Tests: [1-9]' <(ctest --preset release -N)

if ((failed)); then
  echo "linux package: a check failed"
  exit 1
fi
echo "linux package: $deb"
