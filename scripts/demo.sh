#!/usr/bin/env bash
# A first look at tarn-scan on a fresh Debian machine: installs what it needs,
# builds, starts the local scan service on a free loopback port, makes a small
# tree of batch folders, and runs a dry run, a live upload and the job list.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=$PWD/build/release
tarn=$bin/tarn-scan

work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-demo.XXXXXX")
token="demo-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"

# The stand-in for the seller's service, on a port the system picks.
. scripts/scan-service-lib.sh
trap scan_service_stop EXIT
scan_service_start "$bin/tools/scan-service" "$work/service.log" --token "$token" || exit 1
url=$scan_service_url

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
show() { printf '$ %s\n' "$*"; "$@" || echo "(exit status $?)"; }
image() { mkdir -p "$(dirname "$1")"; { printf '\xff\xd8\xff\xe0demo card %s' "$1"; head -c 2048 /dev/urandom; } >"$1"; }

# A private configuration for the demo, so the user's own stays untouched.
export TARN_SCAN_CONFIG_DIR="$work/config"
step "init: store the API URL and token"
show "$tarn" init --api-url "$url" --token "$token"

root=$work/scans
image "$root/MG1B001_foil/card-001.jpg"
image "$root/MG1B001_foil/card-002.jpg"
image "$root/RB1002_holo/IMG_0007.JPG"
image "$root/RB1002_holo/IMG_0008.png"
printf '$0.25   # rares from the Saturday buy\n' >"$root/RB1002_holo/acquired.txt"
image "$root/0001_foil_magic/scan1.webp"
image "$root/L1B001/front.tif"
image "$root/MY_BOX/unsorted.jpg"
printf 'not an image\n' >"$root/L1B001/notes.txt"
printf '# default unit cost for tonight\n0.1\n' >"$root/acquired.txt"

pairs=$work/pairs
image "$pairs/P2B002_rholo/0001-front.jpg"
image "$pairs/P2B002_rholo/0002-back.jpg"
image "$pairs/P2B002_rholo/0003-front.jpg"
image "$pairs/P2B002_rholo/0004-back.jpg"

step "the tree the scanner left"
(cd "$work" && find scans pairs -type f | sort)

step "dry run: what would be sent (nothing is touched)"
show "$tarn" upload --root "$root" --dry-run

step "live upload (MY_BOX has no game in its name and fails)"
show "$tarn" upload --root "$root"

step "live upload of front/back pairs"
show "$tarn" upload --root "$pairs" --front-and-back

step "the trees afterwards"
(cd "$work" && find scans pairs -type f | sort)
step "scans/manifest.jsonl"
cat "$root/manifest.jsonl"
step "root acquired.txt (kept: the run had a failure)"
cat "$root/acquired.txt"

step "jobs: everything the service holds"
show "$tarn" jobs
step "jobs --status completed (none yet: confirmation happens later, on the service)"
show "$tarn" jobs --status completed

printf '\nDemo files are in %s\n' "$work"
