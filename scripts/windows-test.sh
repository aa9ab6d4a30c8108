#!/usr/bin/env bash
# The Windows leg: cross-builds the program and its unit tests with MinGW-w64
# (dependencies from Debian's sources, cached under build/windows-deps), runs
# the tests under Wine, runs the native end-to-end tests against the Windows
# tarn-scan.exe (same expected bytes, paths in their Windows form), then has
# tarn-scan.exe upload a small tree with non-ASCII names to the native local
# scan service and checks the buckets, the manifest, the output and HTTPS.
# Any failure exits non-zero after saying what failed.
# Expects scripts/install-deps.sh to have run (scripts/test.sh does that).
set -Eeuo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
started=$SECONDS
# Every step that fails says which before the script exits (once: not from
# inside a command substitution, whose user reports it).
step="preparing the Windows leg"
trap 'rc=$?; ((BASH_SUBSHELL)) || echo "windows: $step failed (exit status $rc at line $LINENO: $BASH_COMMAND)" >&2' ERR
# Wine names Unix files in the locale's character set, and a minimal machine
# sets no locale: UTF-8 for every step, Wine's start included.
export LC_ALL=C.UTF-8
# Only what this script sets decides where requests go and what is trusted.
unset SSL_CERT_FILE SSL_CERT_DIR TARN_API_URL TARN_API_TOKEN \
  http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY

step="installing the Windows toolchain"
bash scripts/install-windows-deps.sh  # MinGW-w64, Wine, NSIS, deb-src entries

step="building the Windows dependencies"
bash scripts/windows-deps.sh
step="the MinGW-w64 build"
# New dependency builds leave stale paths in the cache: configure afresh then.
fresh=()
cmp -s build/windows-deps/deps.cmake build/mingw/deps.cmake.used 2>/dev/null || fresh=(--fresh)
mkdir -p build/mingw
cmake --preset mingw "${fresh[@]}" >build/mingw/configure.log 2>&1 ||
  { cat build/mingw/configure.log; echo "windows: configuring the MinGW-w64 build failed"; exit 1; }
cp build/windows-deps/deps.cmake build/mingw/deps.cmake.used
cmake --build --preset mingw -j"$(nproc)"
bin=$repo/build/mingw

# A private Wine prefix, made once; console programs need no display. Every
# Wine command has a time limit, so that a hang fails the run instead of
# stalling it.
export WINEPREFIX=$repo/build/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
unset DISPLAY WAYLAND_DISPLAY
step="making the Wine prefix"
if [ ! -f "$WINEPREFIX/.tarn-ready" ]; then
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot --init >/dev/null 2>&1
  timeout 60 wineserver -w
  touch "$WINEPREFIX/.tarn-ready"
fi

# gtest's counts from a log ("[  PASSED  ] 12 tests."); 0 when absent.
count() { sed -n "s/^\[  $1 *\] \([0-9]*\) test.*/\1/p" "$2" | grep . || echo 0; }

# run_tests LOG WHAT COMMAND...: runs a GoogleTest program, shows its log,
# and ends the leg naming WHAT unless it exits 0 having passed some tests.
run_tests() {
  local log=$1 what=$2 rc=0
  shift 2
  timeout 900 "$@" --gtest_brief=1 >"$log" 2>&1 || rc=$?
  cat "$log"
  if [ "$rc" -ne 0 ] || [ "$(count PASSED "$log")" = 0 ]; then
    echo "windows: $what failed (exit status $rc)"
    exit 1
  fi
}

step="the unit tests under Wine"
echo "== unit tests under Wine"
run_tests build/mingw/tests.log "the unit tests under Wine" wine "$bin/tarn_tests.exe"
passed=$(count PASSED build/mingw/tests.log)
failed=$(count FAILED build/mingw/tests.log)
skipped=$(count SKIPPED build/mingw/tests.log)

# The tests that drive the program as a process, from the native test
# program, against tarn-scan.exe. \\localhost\Z$\x is the network path of
# Z:\x (that is /x) once the prefix has the share.
step="the end-to-end tests against tarn-scan.exe"
echo "== end-to-end tests against tarn-scan.exe under Wine"
native_tests=$repo/build/ci/tarn_tests
if [ ! -x "$native_tests" ]; then
  cmake --preset ci >/dev/null
  cmake --build --preset ci
fi
mkdir -p "$WINEPREFIX/dosdevices/unc/localhost"
ln -sfn / "$WINEPREFIX/dosdevices/unc/localhost/z\$"
run_tests build/mingw/e2e.log "the end-to-end tests against tarn-scan.exe" \
  env TARN_TEST_PROGRAM="$bin/tarn-scan.exe" TARN_TEST_RUNNER=wine TARN_TEST_DRIVE=Z: \
  "$native_tests" --gtest_filter='*E2E.*:KilledRuns.*'
e2e_passed=$(count PASSED build/mingw/e2e.log)
e2e_skipped=$(count SKIPPED build/mingw/e2e.log)

step="the end-to-end upload with tarn-scan.exe"
echo "== end-to-end: tarn-scan.exe against the local scan service"
service_exe=$repo/build/ci/tools/scan-service
if [ ! -x "$service_exe" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target scan-service >/dev/null
  service_exe=$repo/build/release/tools/scan-service
fi

work=$bin/smoke
rm -rf "$work"
mkdir -p "$work"
token="smoke-$RANDOM$RANDOM"
. scripts/scan-service-lib.sh
stop_service() { scan_service_stop; }
trap stop_service EXIT
start_service() {  # log file, then scan-service options; sets port
  local log=$1
  shift
  scan_service_start "$service_exe" "$log" --token "$token" "$@" || exit 1
  port=$scan_service_port
}
start_service "$work/service.log" --store "$work/store"

smoke_failed=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; smoke_failed=1; fi
}
# The Windows name of a Unix path: Wine maps drive Z: to /.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Wine sets APPDATA and USERPROFILE from its own profile when a program
# starts, so they are set inside, through cmd.
wprofile=$(winpath "$work/profile")
wappdata=$(winpath "$work/AppData-é")
mkdir -p "$work/profile" "$work/AppData-é"
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/tarn-scan  # none but ours may be read
tarn() {  # APPDATA value, then tarn-scan's arguments
  local appdata=$1
  shift
  timeout 120 wine cmd /c "set TARN_SCAN_CONFIG_DIR=&& set USERPROFILE=$wprofile&& set APPDATA=$appdata&& $(winpath "$bin/tarn-scan.exe") $*"
}
want_config=$(printf 'api_url = "http://127.0.0.1:%s"\ntoken = "%s"' "$port" "$token")

# init: without APPDATA the file goes under USERPROFILE, else under APPDATA.
tarn "" init --api-url "http://127.0.0.1:$port" --token "$token" >"$work/init.out" 2>&1 || true
check "init without APPDATA wrote %USERPROFILE%\\AppData\\Roaming\\tarn-scan\\config.toml" \
  test "$(cat "$work/profile/AppData/Roaming/tarn-scan/config.toml" 2>/dev/null)" = "$want_config"
tarn "$wappdata" init --api-url "http://127.0.0.1:$port" --token "$token" >>"$work/init.out" 2>&1 || true
check "init wrote %APPDATA%\\tarn-scan\\config.toml" \
  test "$(cat "$work/AppData-é/tarn-scan/config.toml" 2>/dev/null)" = "$want_config"
check "init named the file it wrote" grep -qF "Wrote $wappdata\\tarn-scan\\config.toml" "$work/init.out"
# The upload reads the APPDATA one: the other one must not be what works.
rm -rf "$work/profile/AppData"

# The scanner's tree: a batch folder and an image with non-ASCII names, a
# normal batch and a folder whose name names no game.
root=$work/Scans-été
image() { mkdir -p "$(dirname "$1")"; printf '\xff\xd8\xff\xe0card %s' "$(basename "$1")" >"$1"; }
image "$root/P2B002_été/Ünïcødé.jpg"
image "$root/MG1B001_foil/card-001.jpg"
image "$root/MG1B001_foil/card-002.jpg"
image "$root/MY_BOX/unsorted.jpg"
wroot=$(winpath "$root")

run_upload() {  # extra arguments; stdout to upload.out, stderr to upload.err
  rc=0
  tarn "$wappdata" upload --root "$wroot" "$@" >"$work/upload.out" 2>"$work/upload.err" || rc=$?
}

# The exact bytes: no CR anywhere.
timeout 60 wine "$bin/tarn-scan.exe" version >"$work/version.out" 2>&1 || true
check "version prints 1.8.0 and LF, nothing else" cmp -s <(printf '1.8.0\n') "$work/version.out"
run_upload --dry-run
check "dry run names the non-ASCII image in UTF-8" grep -qxF \
  "$wroot\\P2B002_été\\Ünïcødé.jpg -> game=pokemon batch_code=P2B002_été finish=normal" "$work/upload.out"
# On a console (script gives it one) the text goes through the wide console
# API, which Wine shows in the locale's UTF-8 whatever the code page.
# (A wide terminal, so that no line is wrapped; script runs the line with sh.)
script -qec "stty cols 1000; timeout 60 wine '$bin/tarn-scan.exe' upload --dry-run --root '$wroot'" \
  /dev/null >"$work/console.out" 2>&1 || true
check "a console shows the non-ASCII image name" grep -qF "P2B002_été\\Ünïcødé.jpg -> game=pokemon" "$work/console.out"

run_upload
check "upload exits 1 for the folder without a game" test "$rc" = 1
check "summary line" grep -qx "uploaded=3 skipped=0 failed=1 ignored=0" "$work/upload.out"
check "FAIL line for MY_BOX" grep -qF "FAIL $wroot\\MY_BOX\\unsorted.jpg: folder MY_BOX: could not infer game" "$work/upload.out"
check "stderr is the failure line" cmp -s <(printf '1 file(s) failed\n') "$work/upload.err"
for f in _uploaded/P2B002_été/Ünïcødé.jpg _uploaded/MG1B001_foil/card-001.jpg \
  _uploaded/MG1B001_foil/card-002.jpg _failed/MY_BOX/unsorted.jpg; do
  check "bucket $f" test -f "$root/$f"
done
for d in P2B002_été MG1B001_foil MY_BOX; do check "emptied folder $d removed" test ! -e "$root/$d"; done
check "the service got the multipart file name" grep -rqF '"filename": "Ünïcødé.jpg"' "$work/store"
esc() { printf '%s' "${1//\\/\\\\}"; }  # a Windows path inside JSON
manifest_want=$(
  for rel in 'MG1B001_foil\card-001.jpg:MG1B001:foil:mtg' 'MG1B001_foil\card-002.jpg:MG1B001:foil:mtg' \
    'P2B002_été\Ünïcødé.jpg:P2B002_été:normal:pokemon'; do
    IFS=: read -r path code finish game <<<"$rel"
    printf '"path":"%s","batch_code":"%s","finish":"%s","game":"%s"}\n' "$(esc "$wroot\\$path")" "$code" "$finish" "$game"
  done
)
check "manifest rows (Windows paths, backslashes doubled)" \
  test "$(sed 's/^{"job_id":[0-9]*,//' "$root/manifest.jsonl")" = "$manifest_want"

stop_service

step="the HTTPS check with tarn-scan.exe"
# HTTPS through Schannel against roots given in SSL_CERT_FILE: the server's
# CA is trusted, another CA's file refuses the same server. (Wine's Schannel
# leaves the check against the system store to the caller, so only a CA file
# can show a refusal here; Schannel's check against a CA file matches DNS
# names only, so the URL says localhost.)
pki=$work/pki
mkdir -p "$pki"
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' >"$pki/ext.cnf"
# RSA: Wine's Schannel now and then rejects a valid ECDSA signature (seen
# as CertGetCertificateChain error mask 0x8, "signature not valid").
key=(-newkey rsa:2048 -nodes)
(
  cd "$pki"
  for ca in ca other-ca; do
    openssl req -x509 "${key[@]}" -keyout $ca.key -out $ca.pem -days 2 -subj "/CN=tarn-smoke-$ca" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  done
  openssl req "${key[@]}" -keyout server.key -out server.csr -subj /CN=localhost
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
) >"$pki/openssl.log" 2>&1 || { cat "$pki/openssl.log"; exit 1; }
start_service "$work/tls-service.log" --cert "$pki/server.pem" --key "$pki/server.key"
export TARN_API_URL=https://localhost:$port TARN_API_TOKEN=$token
trusted_rc=0 untrusted_rc=0
SSL_CERT_FILE=$(winpath "$pki/ca.pem") tarn "$wappdata" jobs >"$work/tls-trusted.out" 2>&1 || trusted_rc=$?
SSL_CERT_FILE=$(winpath "$pki/other-ca.pem") tarn "$wappdata" jobs >"$work/tls-untrusted.out" 2>&1 || untrusted_rc=$?
unset TARN_API_URL TARN_API_TOKEN
check "HTTPS with the private CA in SSL_CERT_FILE" test "$trusted_rc" = 0
check "HTTPS trusting another CA is refused" test "$untrusted_rc" = 1
check "the refusal names the certificate" grep -qi "cert" "$work/tls-untrusted.out"

stop_service
trap - EXIT
if ((smoke_failed)); then
  echo "windows: the end-to-end run failed; its files are in $work"
  for f in init.out version.out upload.out upload.err console.out service.log tls-trusted.out tls-untrusted.out; do
    echo "--- $f"
    cat "$work/$f" 2>/dev/null || true
  done
  echo "--- manifest.jsonl"; cat "$root/manifest.jsonl" 2>/dev/null || true
  exit 1
fi

timeout 60 wineserver -w || true
echo "windows leg took $((SECONDS - started)) s"
# The unit tests' and end-to-end tests' counts, and the upload run as one more.
echo "windows: $((passed + e2e_passed + 1)) passed, $failed failed, $((skipped + e2e_skipped)) skipped"
