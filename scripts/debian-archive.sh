#!/usr/bin/env bash
# Prints the address of the Debian archive that this machine's apt sources use, for example
# "http://deb.debian.org/debian/". apt itself reads the sources, so the one-line sources.list,
# deb822 .sources files and entries with options all count alike.
#
# The main archive is, in this order of preference:
# 1. an entry whose downloaded Release file says Origin "Debian" and Label "Debian" (this leaves
#    out the security archive, whose Label is "Debian-Security", and every other vendor);
# 2. before the first "apt-get update", the first entry for this release's codename with the
#    component "main" (the security archive's suite is "<codename>-security").
# Only http and https addresses count, and apt's mirror lists ("mirror+file:", as on Debian's
# cloud images), which the set-up's private apt state reads as apt does. Any arguments go to
# apt-get, so that a test can point the lookup at other sources (-o Dir::Etc::sourcelist=...
# -o Dir::Etc::sourceparts=... -o Dir::State::Lists=...); DEBIAN_CODENAME replaces the codename
# from /etc/os-release.
set -euo pipefail

fail() { echo "debian-archive: $*" >&2; exit 1; }

codename="${DEBIAN_CODENAME:-$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}" || true)}"
[ -n "$codename" ] || fail "cannot tell the Debian release: /etc/os-release names no VERSION_CODENAME"

format='$(TARGET_OF)|$(REPO_URI)|$(RELEASE)|$(COMPONENT)|$(ORIGIN)|$(LABEL)'
with_release="$(apt-get "$@" indextargets --format "$format" 2>&1)" ||
  fail "apt cannot read its sources: ${with_release//$'\n'/ }"
without_release="$(apt-get "$@" indextargets --no-release-info --format "$format" 2>&1)" ||
  fail "apt cannot read its sources: ${without_release//$'\n'/ }"

archive="$(printf '%s\n--\n%s\n' "$with_release" "$without_release" | awk -F'|' -v codename="$codename" '
  $0 == "--" { second = 1; next }
  !(($1 == "deb" || $1 == "deb-src") && $2 ~ /^(https?:\/\/|mirror(\+(file|https?))?:)/ && $4 == "main") { next }
  !second {
    origin[$2 "|" $3] = $5
    if ($5 == "Debian" && $6 == "Debian" && !tier1) tier1 = $2
    next
  }
  $3 == codename && !(($2 "|" $3) in origin) && !tier2 { tier2 = $2 }
  END { print tier1 ? tier1 : tier2 }')"

[ -n "$archive" ] ||
  fail "apt's sources name no Debian archive for $codename (apt-cache policy lists them); add one, e.g. the line \"deb http://deb.debian.org/debian $codename main\" in /etc/apt/sources.list"
echo "$archive"
