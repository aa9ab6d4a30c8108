#!/usr/bin/env bash
# The Windows installer under Wine: builds tarn-scan-setup.exe (the mingw
# preset's `installer` target, Debian's makensis), installs it silently into a
# fresh Wine prefix, checks the program, the PATH entry, the configuration
# `tarn-scan init` stored, the task XML and one night run through the nightly
# command against the local scan service, then uninstalls it and checks what
# is gone and what stays. Also: a PATH too long to edit safely stays as it
# was, and a bad option ends a silent install with status 2. Wine's schtasks
# keeps no triggers, so the task is checked in the XML the installer wrote.
# Runs after scripts/windows-test.sh (scripts/test.sh does that).
set -Eeuo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
started=$SECONDS
# A step that fails says which before the script exits (once: not from inside
# a command substitution, whose user reports it).
trap 'rc=$?; ((BASH_SUBSHELL)) || echo "windows installer: failed (exit status $rc at line $LINENO: $BASH_COMMAND)" >&2' ERR

# Wine names Unix files in the locale's character set: make it UTF-8.
export LC_ALL=C.UTF-8
unset SSL_CERT_FILE SSL_CERT_DIR TARN_API_URL TARN_API_TOKEN TARN_SCAN_CONFIG_DIR \
  http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY

. scripts/scan-service-lib.sh
[ -f build/mingw/build.ninja ] || cmake --preset mingw >/dev/null
cmake --build --preset mingw --target tarn-scan installer
setup=$repo/build/mingw/tarn-scan-setup.exe

# A fresh Wine prefix for every run, copied from one made once; console and
# silent programs need no display. Every Wine command has a time limit, so
# that a hang fails the run instead of stalling it.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
unset DISPLAY WAYLAND_DISPLAY
base=$repo/build/wine-installer-base
if [ ! -f "$base/.tarn-ready" ]; then
  rm -rf "$base"
  WINEPREFIX=$base timeout 300 wineboot --init >/dev/null 2>&1
  WINEPREFIX=$base timeout 60 wineserver -w
  touch "$base/.tarn-ready"
fi
export WINEPREFIX=$repo/build/wine-installer
rm -rf "$WINEPREFIX"
cp -a "$base" "$WINEPREFIX"
wine_done() { timeout 60 wineserver -w || true; }
trap 'scan_service_stop; timeout 20 wineserver -k 2>/dev/null || true' EXIT

work=$repo/build/mingw/installer-test
rm -rf "$work"
mkdir -p "$work"
failed=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }  # Wine maps drive Z: to /
# A registry value as reg.exe shows it ("" when absent); reg.exe, like every
# Windows console tool, ends its lines in CR LF.
reg_value() {  # key, value name
  timeout 60 wine reg query "$1" /v "$2" 2>/dev/null |
    sed -n "s/^ *$2 *REG_[A-Z_]* *\(.*\)\r\$/\1/p" || true
}
user_path() { reg_value 'HKCU\Environment' Path; }
set_user_path() { timeout 60 wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null; }
install() {  # setup options; sets rc
  rc=0
  timeout 180 wine "$setup" /S "$@" || rc=$?
  wine_done
}
uninstall() {  # sets rc; the uninstaller hands over to a copy of itself: wait for it
  rc=0
  timeout 180 wine "$progdir/uninstall.exe" /S || rc=$?
  wine_done
}

progdir=$WINEPREFIX/drive_c/Program\ Files/tarn-scan
winprogdir='C:\Program Files\tarn-scan'
user=$(timeout 60 wine cmd /c 'echo %USERNAME%' | sed -n 's/^\(.*\)\r$/\1/p')
wine_done
appdata=$WINEPREFIX/drive_c/users/$user/AppData/Roaming

# The local scan service the night run uploads to.
service_exe=$repo/build/ci/tools/scan-service
if [ ! -x "$service_exe" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target scan-service >/dev/null
  service_exe=$repo/build/release/tools/scan-service
fi
token="setup-$RANDOM$RANDOM/x+y"
scan_service_start "$service_exe" "$work/service.log" --token "$token"
api_url=$scan_service_url

root=$work/Scans-été
mkdir -p "$root/MG1B001_foil"
printf '\xff\xd8\xff\xe0card one' >"$root/MG1B001_foil/card-001.jpg"
wroot=$(winpath "$root")
old_path='C:\keep;%SystemRoot%\keep2'
set_user_path "$old_path"

echo "== a bad option ends a silent install"
install "/ROOT=$wroot" /TIME=25:00 "/APIURL=$api_url" "/TOKEN=$token"
check "a nightly time of 25:00 exits with status 2" test "$rc" = 2
check "... and installs nothing" test ! -e "$progdir"

echo "== silent install"
install "/ROOT=$wroot" /TIME=03:15 "/APIURL=$api_url" "/TOKEN=$token"
check "the installer exits with status 0" test "$rc" = 0
for f in tarn-scan.exe tarn-scan-nightly.cmd tarn-scan-task.xml uninstall.exe README.md LICENSE.txt; do
  check "installed $f" test -f "$progdir/$f"
done
check "the installed program is the one built" cmp -s "$progdir/tarn-scan.exe" build/mingw/tarn-scan.exe
check "the program's folder is appended to the user's PATH" test "$(user_path)" = "$old_path;$winprogdir"
check "the uninstall entry is registered" \
  test "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tarn-scan' DisplayVersion)" = \
  "$(timeout 60 wine "$progdir/tarn-scan.exe" version)"
check "tarn-scan init stored the URL and the token for the installing user" \
  test "$(cat "$appdata/tarn-scan/config.toml" 2>/dev/null)" = "$(printf 'api_url = "%s"\ntoken = "%s"' "$api_url" "$token")"

xml=$work/task.xml
check "the task XML is UTF-16 with a byte order mark" \
  test "$(head -c 2 "$progdir/tarn-scan-task.xml" | od -An -tx1)" = " ff fe"
# The XML as the installer wrote it, but in UTF-8: its lines end in CR LF.
iconv -f UTF-16 -t UTF-8 "$progdir/tarn-scan-task.xml" >"$xml"
cr=$'\r'
has() { grep -qxF -- "$1$cr" "$xml"; }
check "task: daily" has '        <DaysInterval>1</DaysInterval>'
check "task: at the nightly time" grep -qx " *<StartBoundary>[0-9-]*T03:15:00</StartBoundary>$cr" "$xml"
check "task: a missed night runs when the PC is on again" has '    <StartWhenAvailable>true</StartWhenAvailable>'
check "task: wakes the PC" has '    <WakeToRun>true</WakeToRun>'
check "task: runs as the installing user" grep -qx " *<UserId>\(.*\\\\\)\?$user</UserId>$cr" "$xml"
check "task: only while the user is logged on, no stored password" has '      <LogonType>InteractiveToken</LogonType>'
check "task: runs the nightly command" has "      <Command>$winprogdir\\tarn-scan-nightly.cmd</Command>"
check "task: on the scan root" has "      <Arguments>&quot;$wroot&quot;</Arguments>"
check "the token is in no installed file" \
  test -z "$(grep -rlF -- "$token" "$progdir" "$xml" 2>/dev/null)"
check "Wine's Task Scheduler took the task" test -f "$WINEPREFIX/drive_c/windows/system32/tasks/tarn-scan upload"

echo "== two nights through the nightly command"
night() {  # sets rc
  rc=0
  timeout 120 wine cmd /c "$winprogdir\\tarn-scan-nightly.cmd" "$wroot" >"$work/night.out" 2>&1 || rc=$?
}
night
check "the first night exits with status 0" test "$rc" = 0
mkdir -p "$root/MG1B001_foil"  # the first night removed the emptied folder
printf '\xff\xd8\xff\xe0card two' >"$root/MG1B001_foil/card-002.jpg"
night
check "the second night exits with status 0" test "$rc" = 0
log=$root/tarn-scan.log
# The header is cmd's line (it ends in CR LF); tarn-scan's lines end in LF alone.
check "the log dates each night" test "$(grep -c '^===== tarn-scan upload, [0-9].* =====' "$log")" = 2
check "the log holds both summaries" \
  test "$(grep -c '^uploaded=1 skipped=[01] failed=0 ignored=0$' "$log")" = 2
check "both images were uploaded" test -f "$root/_uploaded/MG1B001_foil/card-001.jpg" -a -f "$root/_uploaded/MG1B001_foil/card-002.jpg"
check "the token is not in the log" test -z "$(grep -F -- "$token" "$log")"

echo "== silent uninstall"
uninstall
check "the uninstaller exits with status 0" test "$rc" = 0
check "the program's folder is gone" test ! -e "$progdir"
check "the user's PATH is as before" test "$(user_path)" = "$old_path"
check "the uninstall entry is gone" \
  test -z "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tarn-scan' DisplayName)"
check "the task is gone" test ! -e "$WINEPREFIX/drive_c/windows/system32/tasks/tarn-scan upload"
check "the configuration stays" test -f "$appdata/tarn-scan/config.toml"
check "the scan root and its log stay" test -f "$log" -a -f "$root/_uploaded/MG1B001_foil/card-001.jpg"

echo "== a PATH too long to edit safely"
long_path="C:\\long$(printf ';C:\\tools\\%04d' $(seq 1 120))"
set_user_path "$long_path"
install "/ROOT=$wroot"
check "the installer exits with status 0" test "$rc" = 0
check "the long PATH is left as it was" test "$(user_path)" = "$long_path"
check "without /TOKEN the stored configuration is kept" grep -qF "token = \"$token\"" "$appdata/tarn-scan/config.toml"
uninstall
check "the uninstaller exits with status 0" test "$rc" = 0
check "the long PATH is still as it was" test "$(user_path)" = "$long_path"
check "the program's folder is gone" test ! -e "$progdir"

scan_service_stop
if ((failed)); then
  echo "windows installer: a check failed; the files are in $work and $WINEPREFIX"
  cat "$work/night.out" 2>/dev/null || true
  exit 1
fi
echo "windows installer: $setup ($(stat -c %s "$setup") bytes), checked in $((SECONDS - started)) s"
