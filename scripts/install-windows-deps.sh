#!/usr/bin/env bash
# Installs, as root with apt-get, what the Windows leg needs on top of
# scripts/install-deps.sh: the MinGW-w64 cross compiler and zlib built for it,
# Wine to run the result, NSIS for the installer, and dpkg-dev plus deb-src
# entries so that apt-get source can unpack the Debian sources that
# scripts/windows-deps.sh builds. Called by scripts/windows-test.sh; safe to
# run again.
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev nsis)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0

# deb-src entries for the machine's own Debian suites, from the mirrors its
# deb entries already use (one-line .list files and deb822 .sources files).
# Only the release, -updates and -security suites: other suites (backports,
# third-party archives) would let apt-get source pick versions other than
# the installed ones. Suites that already have deb-src entries are left out.
src_list=/etc/apt/sources.list.d/tarn-scan-src.sources
. /etc/os-release
codename=${VERSION_CODENAME:?/etc/os-release names no release}
shopt -s nullglob
lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
sources=(/etc/apt/sources.list.d/*.sources)
shopt -u nullglob
existing=()
for f in "${lists[@]}"; do [ -f "$f" ] && existing+=("$f"); done
for f in "${sources[@]}"; do [ "$f" = "$src_list" ] || existing+=("$f"); done

# Prints one deb822 stanza per entry; reads the files named on the command line.
src_text=$(awk -v codename="$codename" '
  function debian_suite(s) {
    return s == codename || s == codename "-updates" || s == codename "-security" || s == codename "/updates"
  }
  function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
  # One entry: type, URIs, suites and components (space-separated), Signed-By.
  function entry(type, uris, suites, comps, signed,   n, i, s, kept) {
    n = split(suites, s, " ")
    for (i = 1; i <= n; i++) {
      if (type == "deb-src") { have[uris " " s[i]] = 1; continue }
      if (type != "deb" || !debian_suite(s[i]) || uris ~ /^cdrom:/) continue
      want[++count] = uris SUBSEP s[i] SUBSEP comps SUBSEP signed
    }
  }
  function flush(   t, n, i) {
    if (enabled != "no" && uris != "" && suites != "") {
      n = split(types, t, " ")
      for (i = 1; i <= n; i++) entry(t[i], uris, suites, comps, signed)
    }
    types = uris = suites = comps = signed = enabled = ""; field = ""
  }
  FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
  # deb822: "Field: value", continuation lines start with white space.
  deb822 && /^[ \t]*#/ { next }
  deb822 && /^[ \t]*$/ { flush(); next }
  deb822 && /^[ \t]/ { if (field == "signed-by") signed = signed "\n" $0; next }
  deb822 {
    field = tolower(substr($0, 1, index($0, ":") - 1)); value = trim(substr($0, index($0, ":") + 1))
    gsub(/[ \t]+/, " ", value)
    if (field == "types") types = value
    else if (field == "uris") uris = value
    else if (field == "suites") suites = value
    else if (field == "components") comps = value
    else if (field == "enabled") enabled = tolower(value)
    else if (field == "signed-by") signed = $0 ~ /:[ \t]*$/ ? "" : value
    next
  }
  # One-line form: deb [options] URI SUITE COMPONENT...
  {
    sub(/#.*/, "")
    if (NF < 3) next
    type = $1; signed = ""; rest = $0; sub(/^[ \t]*[^ \t]+[ \t]+/, "", rest)
    if (rest ~ /^\[/) {
      opts = substr(rest, 2, index(rest, "]") - 2); rest = substr(rest, index(rest, "]") + 1)
      n = split(opts, o, " ")
      for (i = 1; i <= n; i++) if (tolower(o[i]) ~ /^signed-by=/) signed = substr(o[i], 11)
    }
    n = split(trim(rest), w, " ")
    if (n < 3) next
    c = w[3]; for (i = 4; i <= n; i++) c = c " " w[i]
    entry(type, w[1], w[2], c, signed)
  }
  END {
    flush()
    if (!count) exit 3
    # One stanza per mirror, components and key, with its suites in order.
    for (i = 1; i <= count; i++) {
      split(want[i], e, SUBSEP)
      if ((e[1] " " e[2]) in have || (e[1] " " e[2]) in done) continue
      done[e[1] " " e[2]] = 1
      key = e[1] SUBSEP e[3] SUBSEP e[4]
      if (!(key in group)) { group[key] = ++groups; order[groups] = key }
      suites_of[key] = suites_of[key] (suites_of[key] == "" ? "" : " ") e[2]
    }
    for (i = 1; i <= groups; i++) {
      split(order[i], e, SUBSEP)
      if (i > 1) print ""
      print "Types: deb-src"; print "URIs: " e[1]; print "Suites: " suites_of[order[i]]; print "Components: " e[2]
      if (e[3] != "") print "Signed-By: " e[3]
    }
  }
' "${existing[@]}" </dev/null) || {
  echo "install-windows-deps: no deb entry for $codename in /etc/apt/sources.list{,.d}" >&2
  exit 1
}

if [ -z "$src_text" ]; then
  # Every suite has deb-src entries of its own.
  if [ -f "$src_list" ]; then
    $SUDO rm -f "$src_list"
    $SUDO apt-get update -qq
    updated=1
  fi
elif [ ! -f "$src_list" ] || [ "$(cat "$src_list")" != "$src_text" ]; then
  printf '%s\n' "$src_text" | $SUDO tee "$src_list" >/dev/null
  $SUDO apt-get update -qq
  updated=1
fi
if ((!updated)) && ! compgen -G '/var/lib/apt/lists/*_source_Sources*' >/dev/null; then
  $SUDO apt-get update -qq
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  ((updated)) || $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
