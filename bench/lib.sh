# Shared by the benchmark scripts (sourced, from the project's root): a
# release build, and the helper that starts the local scan service on a free
# loopback port.

# Builds the release preset; sets bin.
build_release() {
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
  bin=$PWD/build/release
}

# The local scan service: scan_service_start / scan_service_stop.
. scripts/scan-service-lib.sh

now() { date +%s.%N; }
min() { echo "if ($1 < $2) $1 else $2" | bc -l; }

# upload_seconds BIN TREE WORK: a live upload by BIN/tarn-scan of a fresh copy
# of TREE (made at WORK/root, its output in WORK/run.log); prints the run's
# time in seconds minus the 5 s courtesy pauses it printed.
upload_seconds() {
  local bin=$1 tree=$2 work=$3 t0 t1 pauses
  rm -rf "$work/root" && cp -r "$tree" "$work/root"
  t0=$(now)
  "$bin/tarn-scan" upload --root "$work/root" >"$work/run.log"
  t1=$(now)
  pauses=$(grep -c '^pausing 5s after' "$work/run.log" || true)
  echo "$t1 - $t0 - 5 * $pauses" | bc -l
}
