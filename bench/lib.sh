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
