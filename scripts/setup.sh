#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages and fetches
# JUCE 8 from Debian's own source package into third_party/ (git-ignored).
# Safe to run again: each step checks whether it is already done.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
  zlib1g-dev libflac-dev libvorbis-dev libogg-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libxcomposite-dev libxrender-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth python3
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# One libcurl development package is enough; keep whichever is present.
if ! dpkg-query -W -f='${Status}' libcurl4-openssl-dev 2>/dev/null | grep -q "install ok installed" &&
   ! dpkg-query -W -f='${Status}' libcurl4-gnutls-dev 2>/dev/null | grep -q "install ok installed"; then
  missing+=(libcurl4-gnutls-dev)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  log="$(mktemp)"
  if ! { "${sudo_cmd[@]}" apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: package installation failed" >&2
    exit 1
  fi
  rm -f "$log"
fi

# JUCE 8 from Debian's trixie source package, through a private apt state so
# that the system's apt and dpkg state stay untouched.
juce_version="8.0.6+ds-2"
juce_dir="$here/third_party/juce"
if [ ! -f "$juce_dir/CMakeLists.txt" ] || [ "$(cat "$juce_dir/.debian-version" 2>/dev/null)" != "$juce_version" ]; then
  work="$here/third_party/.apt"
  rm -rf "$work" "$juce_dir"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/prefparts" "$work/src"
  archive=$(grep -hoE '^URIs: *http[^ ]*debian/?$' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 | sed 's/^URIs: *//')
  [ -n "$archive" ] || archive=$(grep -hoE '^deb +http[^ ]*debian/? ' /etc/apt/sources.list 2>/dev/null | head -n1 | awk '{print $2}')
  [ -n "$archive" ] || { echo "setup: cannot find the Debian archive address in the apt sources" >&2; exit 1; }
  cat > "$work/trixie.sources" <<SRC
Types: deb deb-src
URIs: $archive
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_opts=(
    -o Dir::Etc::sourcelist="$work/trixie.sources" -o Dir::Etc::sourceparts="$work/parts"
    -o Dir::Etc::preferences=/dev/null -o Dir::Etc::preferencesparts="$work/prefparts"
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
    -o Dir::Cache::archives="$work/cache/archives" -o Dir::State::status=/dev/null
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root
    -o APT::Architecture=amd64 -o APT::Architectures::=amd64
  )
  echo "setup: fetching JUCE $juce_version source"
  apt-get "${apt_opts[@]}" update -qq
  (cd "$work/src" && apt-get "${apt_opts[@]}" source -qq "juce=$juce_version")
  src=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n1)
  [ -n "$src" ] && [ -f "$src/CMakeLists.txt" ] || { echo "setup: JUCE source missing" >&2; exit 1; }
  grep -qE 'project\(JUCE VERSION 8\.' "$src/CMakeLists.txt" || { echo "setup: JUCE source is not version 8" >&2; exit 1; }
  mv "$src" "$juce_dir"
  echo "$juce_version" > "$juce_dir/.debian-version"
  rm -rf "$work"
fi
echo "setup: done"
