#!/usr/bin/env bash
# The archive lookup of the set-up against a table of apt configurations: apt's one-line
# sources.list, deb822 .sources files, both together, options in brackets, http, https and
# mirror lists, mirror paths of any name, the security archive and other vendors beside the
# main archive, downloaded Release files and configurations without any Debian archive.
# Usage: debian_archive_test.sh <path of scripts/debian-archive.sh>
set -euo pipefail
lookup="$1"
failures=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# check <case> <expected address, or "fail"> [<kind> <text>]...
# Kinds: "list" (the one-line sources.list), "parts:<name>" (a file in sources.list.d),
# "release:<lists file prefix>" (a downloaded Release file with one empty Packages index, as
# "apt-get update" leaves them).
check() {
  local name="$1" expected="$2"
  shift 2
  local dir="$work/case"
  rm -rf "$dir"
  mkdir -p "$dir/parts" "$dir/lists"
  : > "$dir/sources.list"
  while [ "$#" -gt 0 ]; do
    case "$1" in
      list) printf '%s\n' "$2" > "$dir/sources.list" ;;
      parts:*) printf '%s\n' "$2" > "$dir/parts/${1#parts:}" ;;
      release:*)
        printf '%s\n' "$2" > "$dir/lists/${1#release:}_Release"
        : > "$dir/lists/${1#release:}_main_binary-amd64_Packages" ;;
    esac
    shift 2
  done

  local out err status=0
  out="$(DEBIAN_CODENAME=bookworm bash "$lookup" -o Dir::Etc::sourcelist="$dir/sources.list" \
           -o Dir::Etc::sourceparts="$dir/parts" -o Dir::State::Lists="$dir/lists" \
           -o APT::Architecture=amd64 -o APT::Architectures::=amd64 2>"$dir/stderr")" || status=$?
  err="$(cat "$dir/stderr")"

  if [ "$expected" = fail ]; then
    if [ "$status" -eq 0 ] || [ -n "$out" ] || [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] ||
       [[ "$err" != "debian-archive: "* ]]; then
      echo "FAIL $name: expected one line of error and a non-zero status, got status $status, output '$out', error '$err'"
      failures=$((failures + 1))
    fi
  elif [ "$status" -ne 0 ] || [ "$out" != "$expected" ]; then
    echo "FAIL $name: expected '$expected', got status $status, output '$out', error '$err'"
    failures=$((failures + 1))
  fi
}

check "debootstrap's one line" "http://deb.debian.org/debian/" \
  list "deb http://deb.debian.org/debian bookworm main"

check "installer's sources.list, security first, comments and source lines" "http://deb.debian.org/debian/" \
  list "#deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 NETINST]/ bookworm main

deb http://security.debian.org/debian-security bookworm-security main non-free-firmware
deb-src http://security.debian.org/debian-security bookworm-security main non-free-firmware
deb http://deb.debian.org/debian/ bookworm main non-free-firmware
deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware
deb http://deb.debian.org/debian/ bookworm-updates main non-free-firmware"

check "options in brackets, https, a mirror path not ending in debian" "https://mirror.example.net/pub/linux/deb/" \
  list "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] https://mirror.example.net/pub/linux/deb bookworm contrib main"

check "only a deb-src line" "http://ftp.de.debian.org/debian/" \
  list "deb-src http://ftp.de.debian.org/debian bookworm main"

check "deb822 with the main and the security archive" "http://deb.debian.org/debian/" \
  parts:debian.sources "Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"

check "deb822, security stanza first, two https mirrors" "https://mirror.one.example/archive/" \
  parts:debian.sources "Types: deb deb-src
URIs: https://security.debian.org/debian-security
Suites: bookworm-security
Components: main

Types: deb
URIs: https://mirror.one.example/archive https://mirror.two.example/debian
Suites: bookworm
Components: main contrib non-free-firmware"

check "other vendors before Debian, both forms together" "http://ftp.uk.debian.org/debian/" \
  list "deb [signed-by=/usr/share/keyrings/docker.gpg] https://download.docker.com/linux/debian bookworm stable
deb https://packages.cloud.google.com/apt cloud-sdk-bookworm main" \
  parts:a-nodesource.sources "Types: deb
URIs: https://deb.nodesource.com/node_20.x
Suites: nodistro
Components: main" \
  parts:debian.sources "Types: deb
URIs: http://ftp.uk.debian.org/debian
Suites: bookworm
Components: main"

check "Release files name the Debian archive among look-alikes" "https://deb.debian.org/debian/" \
  list "deb https://security.debian.org/debian-security bookworm-security main
deb https://repo.vendor.example/debian bookworm main
deb https://deb.debian.org/debian bookworm main" \
  release:security.debian.org_debian-security_dists_bookworm-security "Origin: Debian
Label: Debian-Security
Codename: bookworm-security
Date: Sat, 20 May 2025 00:00:00 UTC
Components: main
Architectures: amd64" \
  release:repo.vendor.example_debian_dists_bookworm "Origin: Vendor
Label: Vendor
Codename: bookworm
Date: Sat, 20 May 2025 00:00:00 UTC
Components: main
Architectures: amd64" \
  release:deb.debian.org_debian_dists_bookworm "Origin: Debian
Label: Debian
Suite: oldstable
Codename: bookworm
Date: Sat, 20 May 2025 00:00:00 UTC
Components: main
Architectures: amd64"

check "a cloud image's mirror list" "mirror+file:/etc/apt/mirrors/debian.list/" \
  parts:debian.sources "Types: deb deb-src
URIs: mirror+file:///etc/apt/mirrors/debian.list
Suites: bookworm bookworm-updates bookworm-backports
Components: main

Types: deb deb-src
URIs: mirror+file:///etc/apt/mirrors/debian-security.list
Suites: bookworm-security
Components: main"

check "no sources at all" fail
check "only the security archive" fail \
  list "deb http://security.debian.org/debian-security bookworm-security main"
check "only a CD-ROM and commented-out lines" fail \
  list "deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1]/ bookworm main
# deb http://deb.debian.org/debian bookworm main"
check "only another release" fail \
  list "deb http://deb.debian.org/debian bullseye main"
check "a broken sources file" fail \
  list "deb http://deb.debian.org/debian"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
