#!/usr/bin/env bash
# Live upload of 2,000 images of 100 KiB to the local scan service, side by side
# in one run with what a seller would otherwise script:
#   loop:      one `curl -F ...` process per image, then `mv`;
#   keepalive: one curl process sending the same requests over one connection.
# tarn-scan pauses 5 s after every 100 accepted jobs as a courtesy to the
# service; its figure here is the run's time minus the pauses it printed.
# All contenders ask for compressed answers, as tarn-scan does, so the service
# does the same work for each. tarn-scan and the keep-alive curl take turns
# (ROUNDS each, best counts), so both see the same machine load.
# Then a dry run over 100,000 images in 100 folders against `ls -R`.
#
#   bench/upload_vs_curl.sh      (IMAGES, DRY_IMAGES, ROUNDS to change the sizes)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
IMAGES=${IMAGES:-2000}
DRY_IMAGES=${DRY_IMAGES:-100000}
ROUNDS=${ROUNDS:-2}

build_release
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-bench.XXXXXX")
trap 'scan_service_stop; rm -rf "$work"' EXIT
token=bench-token
scan_service_start "$bin/tools/scan-service" "$work/service.log" --token "$token"
url=$scan_service_url

# make_tree ROOT N PER SIZE: N images of SIZE bytes, PER to a batch folder.
make_tree() {
  local root=$1 n=$2 per=$3 size=$4
  head -c "$size" /dev/urandom >"$work/sample.jpg"
  local d f
  for (( d = 0; d * per < n; d++ )); do
    f=$root/$(printf 'L1B%03d' "$d")
    mkdir -p "$f"
    seq -f "$f/scan%05g.jpg" $((d * per)) $(( (d + 1) * per < n ? (d + 1) * per - 1 : n - 1 )) |
      if [ "$size" = 0 ]; then xargs touch; else xargs -n 1 cp "$work/sample.jpg"; fi
  done
}
make_tree "$work/tree" "$IMAGES" 100 102400

# tarn-scan: the run's time minus its pauses.
mkdir -p "$work/tarnrun"
export TARN_API_URL=$url TARN_API_TOKEN=$token TARN_SCAN_CONFIG_DIR=$work/config
run_tarn() { upload_seconds "$bin" "$work/tree" "$work/tarnrun"; }

# One curl process, one keep-alive connection, the same multipart requests.
run_keepalive() {
  rm -rf "$work/keepalive" && cp -r "$work/tree" "$work/keepalive"
  local cfg=$work/keepalive.curl first=1 img folder t0 t1
  : >"$cfg"
  for img in "$work/keepalive"/L1B*/*.jpg; do
    folder=$(basename "$(dirname "$img")")
    [ "$first" = 1 ] || echo next >>"$cfg"
    first=0
    cat >>"$cfg" <<CFG
url = "$url/api/scans/"
header = "Authorization: Bearer $token"
header = "Expect:"
compressed
output = "/dev/null"
form = "image=@$img;type=application/octet-stream"
form = "game=lorcana"
form = "batch_code=$folder"
form = "finish=normal"
form = "capture_source=scanner"
form = "client_upload_id=$(cat /proc/sys/kernel/random/uuid)"
CFG
  done
  t0=$(now)
  curl -sS -f -K "$cfg"
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

tarn=999999 keepalive=999999
for (( r = 0; r < ROUNDS; r++ )); do
  tarn=$(min "$(run_tarn)" "$tarn")
  keepalive=$(min "$(run_keepalive)" "$keepalive")
done
pauses=$(grep -c '^pausing 5s after' "$work/tarnrun/run.log" || true)

# The curl loop, one process per image, then mv.
rm -rf "$work/loop" && cp -r "$work/tree" "$work/loop"
t0=$(now)
for dir in "$work/loop"/L1B*; do
  folder=$(basename "$dir")
  mkdir -p "$work/loop/_uploaded/$folder"
  for img in "$dir"/*.jpg; do
    curl -sS -o /dev/null -f --compressed -H "Authorization: Bearer $token" -H "Expect:" \
      -F "image=@$img;type=application/octet-stream" -F game=lorcana -F "batch_code=$folder" \
      -F finish=normal -F capture_source=scanner \
      -F "client_upload_id=$(cat /proc/sys/kernel/random/uuid)" "$url/api/scans/"
    mv "$img" "$work/loop/_uploaded/$folder/"
  done
done
t1=$(now)
loop=$(echo "$t1 - $t0" | bc -l)

printf 'live upload of %d images of 100 KiB over loopback HTTP (best of %d rounds)\n' "$IMAGES" "$ROUNDS"
printf '  tarn-scan (minus %d pauses of 5 s): %8.2f s\n' "$pauses" "$tarn"
printf '  curl loop + mv:                     %8.2f s   tarn-scan is %.1fx faster (target >= 5x)\n' "$loop" "$(echo "$loop / $tarn" | bc -l)"
printf '  one curl, keep-alive:               %8.2f s   tarn-scan / curl = %.3f (target <= 1.10)\n' "$keepalive" "$(echo "$tarn / $keepalive" | bc -l)"
grep '^uploaded=' "$work/tarnrun/run.log" | sed 's/^/  tarn-scan summary: /'

# Dry run over many images against ls -R.
rm -rf "$work/tree" "$work/tarnrun" "$work/loop" "$work/keepalive"
make_tree "$work/dry" "$DRY_IMAGES" $((DRY_IMAGES / 100)) 0
best() {  # best of three, in seconds
  local b=999999 t0 t1
  for _ in 1 2 3; do
    t0=$(now); "$@" >/dev/null; t1=$(now)
    b=$(min "$(echo "$t1 - $t0" | bc -l)" "$b")
  done
  echo "$b"
}
dry=$(best "$bin/tarn-scan" upload --root "$work/dry" --dry-run)
ls=$(best ls -R "$work/dry")
printf 'dry run over %d images in 100 folders (best of 3; tarn-scan flushes every line, ls -R buffers)\n' "$DRY_IMAGES"
printf '  tarn-scan --dry-run: %6.3f s\n  ls -R:               %6.3f s   ratio %.2f\n' "$dry" "$ls" "$(echo "$dry / $ls" | bc -l)"
