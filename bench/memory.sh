#!/usr/bin/env bash
# Peak resident memory of one upload job carrying two images of 10 MiB (the
# largest a job can be), side by side with the same run over a pair of tiny
# images, so the figure shows what the body costs on top of the program's own
# footprint. Target: what a job adds stays within its body size + 8 MiB.
# (The process with its shared libraries, libcurl and OpenSSL, already holds
# about 12 MiB before the first job; curl's own command line tool about 11.)
#
#   bench/memory.sh
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/lib.sh
build_release
work=$(mktemp -d "${TMPDIR:-/tmp}/tarn-memory.XXXXXX")
trap 'scan_service_stop; rm -rf "$work"' EXIT
token=bench-token
scan_service_start "$bin/tools/scan-service" "$work/service.log" --token "$token"
url=$scan_service_url
export TARN_API_URL=$url TARN_API_TOKEN=$token TARN_SCAN_CONFIG_DIR=$work/config

# peak_kib SIZE: max RSS of an upload run over one front/back pair of SIZE bytes each.
peak_kib() {
  local root=$work/root-$1
  mkdir -p "$root/MG1B001_foil"
  head -c "$1" /dev/urandom >"$root/MG1B001_foil/card_front.jpg"
  head -c "$1" /dev/urandom >"$root/MG1B001_foil/card_back.jpg"
  /usr/bin/time -f '%M' -o "$work/rss" "$bin/tarn-scan" upload --root "$root" --front-and-back >"$work/run-$1.log"
  grep -q '^uploaded=2 ' "$work/run-$1.log" || { cat "$work/run-$1.log" >&2; exit 1; }
  cat "$work/rss"
}

big=10485760  # the largest image a job may carry
tiny_kib=$(peak_kib 1024)
big_kib=$(peak_kib "$big")
body_kib=$(( 2 * big / 1024 ))  # the images dominate; the form fields add under 1 KiB
limit_kib=$(( body_kib + 8 * 1024 ))
printf 'peak resident memory, one job with two images (GNU time %%M)\n'
printf '  two 1 KiB images:  %6d KiB\n' "$tiny_kib"
printf '  two 10 MiB images: %6d KiB\n' "$big_kib"
added=$(( big_kib - tiny_kib ))
printf '  the job adds:      %6d KiB (%.2fx its body of %d KiB; limit body + 8 MiB = %d KiB: %s)\n' "$added" \
  "$(echo "$added / $body_kib" | bc -l)" "$body_kib" "$limit_kib" "$([ "$added" -le "$limit_kib" ] && echo within || echo OVER)"
