#!/usr/bin/env bash
# What the journal of jobs in flight costs a live upload: this tree's
# tarn-scan against the same tree built with the journal's writes turned off
# (a one-line patch, applied to a scratch copy under build/, never to this
# tree), uploading the same IMAGES images of 100 KiB to one local scan
# service. IMAGES stays under 100 so no courtesy pause falls in a run; the
# builds take turns for ROUNDS rounds, and both the best and the mean count.
# Target: at most 5% slower.
#
#   bench/journal_cost.sh        (IMAGES, ROUNDS to change)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
IMAGES=${IMAGES:-98}
ROUNDS=${ROUNDS:-25}

build_release
with=$bin
base_src=$PWD/build/bench-no-journal
rm -rf "$base_src"
mkdir -p "$base_src"
git ls-files -z | xargs -0 cp --parents -t "$base_src"
# Every record returns before it is written; the rest of the run is the same.
sed -i 's|^Status journal::append(const std::string& line) {$|&\n  if (!line.empty()) return {};|' \
  "$base_src/src/journal.cc"
grep -q 'if (!line.empty()) return {};' "$base_src/src/journal.cc" || { echo "the patch no longer applies" >&2; exit 1; }
(cd "$base_src" && cmake --preset release >/dev/null && cmake --build --preset release --target tarn-scan >/dev/null)
without=$base_src/build/release

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-bench.XXXXXX")
trap 'scan_service_stop; rm -rf "$work"' EXIT
token=bench-token
scan_service_start "$with/tools/scan-service" "$work/service.log" --token "$token"
export TARN_API_URL=$scan_service_url TARN_API_TOKEN=$token TARN_SCAN_CONFIG_DIR=$work/config

head -c 102400 /dev/urandom >"$work/sample.jpg"
for (( i = 0; i < IMAGES; i++ )); do
  f=$work/tree/L1B00$((i % 2))
  mkdir -p "$f"
  cp "$work/sample.jpg" "$f/scan$i.jpg"
done

best_without=999999 best_with=999999 sum_without=0 sum_with=0
for (( r = 0; r < ROUNDS; r++ )); do
  t=$(upload_seconds "$without" "$work/tree" "$work")
  best_without=$(min "$t" "$best_without")
  sum_without=$(echo "$sum_without + $t" | bc -l)
  t=$(upload_seconds "$with" "$work/tree" "$work")
  best_with=$(min "$t" "$best_with")
  sum_with=$(echo "$sum_with + $t" | bc -l)
done
mean_without=$(echo "$sum_without / $ROUNDS" | bc -l)
mean_with=$(echo "$sum_with / $ROUNDS" | bc -l)
printf 'live upload of %d images of 100 KiB over loopback HTTP, no pause (%d rounds each, taking turns)\n' "$IMAGES" "$ROUNDS"
printf '  journal writes off:  best %6.3f s  mean %6.3f s\n' "$best_without" "$mean_without"
printf '  journal (this tree): best %6.3f s  mean %6.3f s   ratio best %.3f, mean %.3f (target <= 1.05)\n' \
  "$best_with" "$mean_with" "$(echo "$best_with / $best_without" | bc -l)" "$(echo "$mean_with / $mean_without" | bc -l)"
