#!/usr/bin/env bash
# tarn-scan against a broken or hostile service (tools/rogue_service.cc and
# the local scan service on loopback), each case side by side with a
# well-behaved one:
#   - peak resident memory (GNU time %M) of an upload whose 201 answer is
#     50 MB, and of jobs printing a 300 MB listing (stdout compared byte for
#     byte), against the same with a tiny answer; target: under 64 MiB;
#   - an answer that inflates to 4 GiB (gzip) under a 2 GiB address-space
#     limit: one error line, no abort;
#   - a 500 whose body holds line breaks and a fake summary: one summary line;
#   - an https service that redirects to plain http: nothing arrives there;
#   - init over a config.toml that is a symbolic link: the target untouched.
# Takes about two minutes (the redirect case waits through the retries).
#
#   bench/hostile.sh
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/lib.sh
build_release
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-hostile.XXXXXX")
rogues=()
cleanup() {
  for pid in "${rogues[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  scan_service_stop
  rm -rf "$work"
}
trap cleanup EXIT
export TARN_API_TOKEN=bench-token TARN_SCAN_CONFIG_DIR=$work/config
status=0
# verdict TEXT TEST...: prints TEXT and whether the test holds.
verdict() {
  local text=$1
  shift
  if "$@"; then printf '  %s: ok\n' "$text"; else printf '  %s: FAILED\n' "$text"; status=1; fi
}

# start_rogue LOG MODE [ARG]: sets rogue_url.
start_rogue() {
  local log=$1 port=
  shift
  "$bin/tools/rogue-service" "$@" >"$log" 2>&1 &
  rogues+=($!)
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -n1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "rogue-service $* did not start" >&2; exit 1; }
  rogue_url="http://127.0.0.1:$port"
}

# upload_once NAME: an upload of one small image to $TARN_API_URL; sets rc.
upload_once() {
  local root=$work/root-$1
  mkdir -p "$root/MG1B001_foil"
  head -c 2048 /dev/urandom >"$root/MG1B001_foil/card.jpg"
  rc=0
  /usr/bin/time -f '%M' -o "$work/$1.rss" "$bin/tarn-scan" upload --root "$root" \
    >"$work/$1.out" 2>"$work/$1.err" || rc=$?
}

mib() { echo "scale=1; $1 / 1024" | bc; }

echo "== memory: upload receiving a 201 answer"
for size in 100 52428800; do
  start_rogue "$work/rogue-201-$size.log" big-201 "$size"
  TARN_API_URL=$rogue_url upload_once "big201-$size"
  grep -q '^uploaded=1 ' "$work/big201-$size.out" || { cat "$work/big201-$size.out" "$work/big201-$size.err"; exit 1; }
  printf '  %9d-byte answer: peak %6s MiB, job id %s\n' "$size" "$(mib "$(cat "$work/big201-$size.rss")")" \
    "$(sed -n 's/.*"job_id":\([^,]*\),.*/\1/p' "$work/root-big201-$size/manifest.jsonl")"
done
verdict "under 64 MiB" [ "$(cat "$work/big201-52428800.rss")" -lt 65536 ]

echo "== memory: jobs printing a listing"
for size in 100 314572800; do
  start_rogue "$work/rogue-200-$size.log" big-200 "$size"
  "$bin/tools/rogue-service" list "$size" >"$work/want-$size"
  rc=0
  TARN_API_URL=$rogue_url /usr/bin/time -f '%M' -o "$work/jobs-$size.rss" "$bin/tarn-scan" jobs \
    >"$work/jobs-$size.out" 2>"$work/jobs-$size.err" || rc=$?
  [ "$(tail -c1 "$work/want-$size" | od -An -c | tr -d ' ')" = '\n' ] || echo >>"$work/want-$size"
  same=$(cmp -s "$work/want-$size" "$work/jobs-$size.out" && echo byte-identical || echo DIFFERENT)
  printf '  %9d-byte listing: peak %6s MiB, exit %d, stdout %s\n' "$size" \
    "$(mib "$(cat "$work/jobs-$size.rss")")" "$rc" "$same"
done
verdict "under 64 MiB and identical" [ "$(cat "$work/jobs-314572800.rss")" -lt 65536 -a "$same" = byte-identical ]

echo "== gzip bomb (4 GiB inflated) under ulimit -v 2097152"
start_rogue "$work/rogue-bomb.log" gzip-bomb 4
rc=0
(ulimit -v 2097152; TARN_API_URL=$rogue_url exec "$bin/tarn-scan" jobs) >"$work/bomb.out" 2>"$work/bomb.err" || rc=$?
printf '  jobs: exit %d, stderr %d line(s): %s\n' "$rc" "$(wc -l <"$work/bomb.err")" "$(head -c 200 "$work/bomb.err")"
verdict "one line, exit 1 (no abort)" [ "$rc" -eq 1 -a "$(wc -l <"$work/bomb.err")" -eq 1 ]

echo "== forged 500 body"
start_rogue "$work/rogue-500.log" forged-500
TARN_API_URL=$rogue_url upload_once forged
printf '  stdout:\n'; sed 's/^/    /' "$work/forged.out"
verdict "exactly one uploaded= line" [ "$(grep -c '^uploaded=' "$work/forged.out")" -eq 1 ]

echo "== https service redirecting to plain http"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1
start_rogue "$work/rogue-plain.log" record
redirects=$(printf 'redirect:%s/api/scans/,' $(seq 8 | sed "s|.*|$rogue_url|") | sed 's/,$//')
scan_service_start "$bin/tools/scan-service" "$work/tls.log" --token "$TARN_API_TOKEN" \
  --cert "$work/cert.pem" --key "$work/key.pem" --script "$redirects"
SSL_CERT_FILE=$work/cert.pem TARN_API_URL=https://127.0.0.1:$scan_service_port upload_once redirect
printf '  %s\n' "$(grep '^FAIL' "$work/redirect.out" | head -n1)"
printf '  bytes received over plain http: %s\n' "$(grep -c '^received' "$work/rogue-plain.log" || true) connection(s)"
verdict "nothing in clear text" [ "$(grep -c '^received' "$work/rogue-plain.log" || true)" -eq 0 ]

echo "== init over a symbolic link"
mkdir -p "$work/config"
printf 'precious\n' >"$work/target"
cp "$work/target" "$work/target.before"
ln -s "$work/target" "$work/config/config.toml"
"$bin/tarn-scan" init --token secret-token >/dev/null
printf '  config.toml: %s, mode %s\n' "$(stat -c %F "$work/config/config.toml")" "$(stat -c %a "$work/config/config.toml")"
verdict "target untouched" cmp -s "$work/target" "$work/target.before"
exit $status
