#!/usr/bin/env bash
# The Windows leg: cross-builds the program and its unit tests with MinGW-w64
# (dependencies from Debian's sources, cached under build/windows-deps), runs
# the tests under Wine, then has the Windows tarn-scan.exe upload a small tree
# with non-ASCII names to the native local scan service and checks the
# buckets, the manifest and the output. Any failure exits non-zero.
# Expects scripts/install-deps.sh to have run (scripts/test.sh does that).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
started=$SECONDS
bash scripts/install-windows-deps.sh  # MinGW-w64, Wine, NSIS, deb-src entries

bash scripts/windows-deps.sh
# New dependency builds leave stale paths in the cache: configure afresh then.
fresh=()
cmp -s build/windows-deps/deps.cmake build/mingw/deps.cmake.used 2>/dev/null || fresh=(--fresh)
mkdir -p build/mingw
cmake --preset mingw "${fresh[@]}" >build/mingw/configure.log 2>&1 || { cat build/mingw/configure.log; exit 1; }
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
if [ ! -f "$WINEPREFIX/.tarn-ready" ]; then
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot --init >/dev/null 2>&1
  timeout 60 wineserver -w
  touch "$WINEPREFIX/.tarn-ready"
fi

echo "== unit tests under Wine"
timeout 900 wine "$bin/tarn_tests.exe" --gtest_brief=1 2>&1 | tr -d '\r' | tee build/mingw/tests.log
tests_rc=${PIPESTATUS[0]}
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' build/mingw/tests.log)
failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' build/mingw/tests.log)
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' build/mingw/tests.log)
if [ "$tests_rc" -ne 0 ] || [ -z "$passed" ]; then
  echo "windows: the unit tests failed under Wine (exit status $tests_rc)"
  exit 1
fi

echo "== end-to-end: tarn-scan.exe against the local scan service"
service_exe=$repo/build/ci/tools/scan-service
if [ ! -x "$service_exe" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target scan-service >/dev/null
  service_exe=$repo/build/release/tools/scan-service
fi

# Wine names Unix files in the locale's character set: make it UTF-8.
export LC_ALL=C.UTF-8
# Only what this script sets decides where requests go and what is trusted.
unset SSL_CERT_FILE SSL_CERT_DIR TARN_API_URL TARN_API_TOKEN \
  http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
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
  set +e
  tarn "$wappdata" upload --root "$wroot" "$@" >"$work/upload.out" 2>"$work/upload.err"
  rc=$?
  set -e
  tr -d '\r' <"$work/upload.out" >"$work/upload.txt"
  tr -d '\r' <"$work/upload.err" >"$work/upload.errtxt"
}

run_upload --dry-run
check "dry run names the non-ASCII image in UTF-8" grep -qF \
  "$wroot\\P2B002_été\\Ünïcødé.jpg -> game=pokemon batch_code=P2B002_été finish=normal" "$work/upload.txt"

run_upload
check "upload exits 1 for the folder without a game" test "$rc" = 1
check "summary line" grep -qx "uploaded=3 skipped=0 failed=1 ignored=0" "$work/upload.txt"
check "FAIL line for MY_BOX" grep -qF "FAIL $wroot\\MY_BOX\\unsorted.jpg: folder MY_BOX: could not infer game" "$work/upload.txt"
check "stderr is the failure line" test "$(cat "$work/upload.errtxt")" = "1 file(s) failed"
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
set +e
SSL_CERT_FILE=$(winpath "$pki/ca.pem") tarn "$wappdata" jobs >"$work/tls-trusted.out" 2>&1
trusted_rc=$?
SSL_CERT_FILE=$(winpath "$pki/other-ca.pem") tarn "$wappdata" jobs >"$work/tls-untrusted.out" 2>&1
untrusted_rc=$?
set -e
unset TARN_API_URL TARN_API_TOKEN
check "HTTPS with the private CA in SSL_CERT_FILE" test "$trusted_rc" = 0
check "HTTPS trusting another CA is refused" test "$untrusted_rc" = 1
check "the refusal names the certificate" grep -qi "cert" "$work/tls-untrusted.out"

stop_service
trap - EXIT
if ((smoke_failed)); then
  echo "windows: the end-to-end run failed; its files are in $work"
  for f in init.out upload.txt upload.err service.log tls-trusted.out tls-untrusted.out; do
    echo "--- $f"
    cat "$work/$f" 2>/dev/null || true
  done
  echo "--- manifest.jsonl"; cat "$root/manifest.jsonl" 2>/dev/null || true
  exit 1
fi

timeout 60 wineserver -w || true
echo "windows leg took $((SECONDS - started)) s"
# The unit tests' counts, and the end-to-end run as one more.
echo "windows: $((passed + 1)) passed, ${failed:-0} failed, ${skipped:-0} skipped"
