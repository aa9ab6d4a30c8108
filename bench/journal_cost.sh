#!/usr/bin/env bash
# What the journal of jobs in flight costs a live upload: the same upload of
# IMAGES images of 100 KiB by this tree's tarn-scan and by a build of
# BASELINE (a commit without the journal), taking turns (ROUNDS each, best
# counts) against one local scan service. Times are the run's time minus the
# 5 s pauses it printed. Target: at most 5% slower.
#
#   bench/journal_cost.sh        (IMAGES, ROUNDS, BASELINE to change)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
IMAGES=${IMAGES:-1000}
ROUNDS=${ROUNDS:-5}
BASELINE=${BASELINE:-8209de9}  # the last commit before the journal

build_release
new_bin=$bin
base_src=$PWD/build/bench-baseline
if [ "$(git -C "$base_src" rev-parse HEAD 2>/dev/null)" != "$(git rev-parse "$BASELINE")" ]; then
  git worktree remove --force "$base_src" 2>/dev/null || rm -rf "$base_src"
  git worktree add --detach "$base_src" "$BASELINE" >/dev/null
fi
(cd "$base_src" && cmake --preset release >/dev/null && cmake --build --preset release --target tarn-scan >/dev/null)
base_bin=$base_src/build/release

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-bench.XXXXXX")
trap 'scan_service_stop; rm -rf "$work"' EXIT
token=bench-token
scan_service_start "$new_bin/tools/scan-service" "$work/service.log" --token "$token"
url=$scan_service_url

head -c 102400 /dev/urandom >"$work/sample.jpg"
for (( d = 0; d * 100 < IMAGES; d++ )); do
  f=$work/tree/$(printf 'L1B%03d' "$d")
  mkdir -p "$f"
  for (( i = d * 100; i < (d + 1) * 100 && i < IMAGES; i++ )); do cp "$work/sample.jpg" "$f/scan$i.jpg"; done
done

export TARN_API_URL=$url TARN_API_TOKEN=$token TARN_SCAN_CONFIG_DIR=$work/config

base=999999 new=999999
for (( r = 0; r < ROUNDS; r++ )); do
  base=$(min "$(upload_seconds "$base_bin" "$work/tree" "$work")" "$base")
  new=$(min "$(upload_seconds "$new_bin" "$work/tree" "$work")" "$new")
done
printf 'live upload of %d images of 100 KiB over loopback HTTP (best of %d rounds, pauses left out)\n' "$IMAGES" "$ROUNDS"
printf '  without the journal (%s): %7.3f s\n' "$BASELINE" "$base"
printf '  with the journal (this tree):  %7.3f s   ratio %.3f (target <= 1.05)\n' "$new" "$(echo "$new / $base" | bc -l)"
