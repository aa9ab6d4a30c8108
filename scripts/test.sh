#!/usr/bin/env bash
# Installs the dependencies, builds with AddressSanitizer, UndefinedBehaviorSanitizer
# and warnings as errors, and runs the whole test suite and each fuzz target
# for a few seconds; builds and checks the .deb and the install rules; then
# the Windows leg (the MinGW-w64 cross-build, its tests under Wine and an
# end-to-end upload) and the Windows installer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
bash scripts/fuzz.sh
bash scripts/linux-package-test.sh
bash scripts/windows-test.sh
bash scripts/windows-installer-test.sh
