#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang from Debian) and runs
# each for a short, fixed time from its seed corpus under fuzz/corpus/. New
# inputs go to a scratch folder, so the seeds in the repository stay as they
# are; a crash leaves its input in build/fuzz/crashes/ and fails the script.
#
#   scripts/fuzz.sh [SECONDS per target, default 12]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-12}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/crashes
status=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  mkdir -p "$work/$name"
  if build/fuzz/fuzz/"${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=build/fuzz/crashes/"$name"- -print_final_stats=0 \
      "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    printf 'fuzz %-14s %s\n' "$name" "$(grep -o 'Done [0-9]* runs' "$work/$name.log" | tail -n1)"
  else
    printf 'fuzz %-14s FAILED\n' "$name"
    tail -n 40 "$work/$name.log"
    status=1
  fi
done
exit $status
