#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages, fetches JUCE 8 from Debian's
# own source package into third_party/ (git-ignored) and installs the page's npm packages.
# Safe to run again: each step checks whether it is already done. Every failure says in one line
# what failed and what to do, and ends the script with a non-zero status.
set -Eeuo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

fail() { echo "setup: $*" >&2; exit 1; }
# The backstop for a failure without a message of its own (printed once, by the main shell).
trap 'status=$?; [ "$BASH_SUBSHELL" -ne 0 ] || echo "setup: \"$BASH_COMMAND\" failed with status $status (line $LINENO of scripts/setup.sh); fix the cause reported above and run it again" >&2' ERR

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates patch
  libgtest-dev libgmock-dev libbenchmark-dev clang clang-format libclang-rt-14-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
  zlib1g-dev libflac-dev libvorbis-dev libogg-dev libicu-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libxcomposite-dev libxrender-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth python3
  # The page's browser tests, the MIDI, WAV and standalone-program tests, a window manager
  # that minimises the host window of the editor tests.
  chromium python3-mido sndfile-programs sox jackd2 libxtst-dev openbox
)
# A newer Node.js from elsewhere brings its own npm, which Debian's npm package conflicts with.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

is_installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

missing=()
for p in "${packages[@]}"; do
  is_installed "$p" || missing+=("$p")
done
# One libcurl development package is enough; keep whichever is present.
is_installed libcurl4-openssl-dev || is_installed libcurl4-gnutls-dev || missing+=(libcurl4-gnutls-dev)

juce_version="8.0.6+ds-2"
juce_dir="$here/third_party/juce"
need_juce=0
if [ ! -f "$juce_dir/CMakeLists.txt" ] || [ "$(cat "$juce_dir/.debian-version" 2>/dev/null)" != "$juce_version" ]; then
  need_juce=1
fi

# The project's own fixes to JUCE (scripts/juce-patches) go onto the fetched source through
# scripts/juce-patches.sh, which records what the folder carries.
sync_juce_patches() { bash "$here/scripts/juce-patches.sh" "$1" "$2"; }

# A JUCE folder that cannot take the patches is fetched again. Without the patch command (a fresh
# machine) that is found out once the packages are in.
sync_later=0
if [ "$need_juce" -eq 0 ]; then
  if command -v patch >/dev/null; then
    patch_log="$(mktemp)" || fail "cannot create a temporary file"
    if ! sync_juce_patches "$juce_dir" "$patch_log"; then
      tail -n 5 "$patch_log" | sed 's/^/setup:   /' >&2
      echo "setup: $juce_dir does not take the patches of scripts/juce-patches (above); fetching a fresh copy" >&2
      need_juce=1
    fi
    rm -f "$patch_log"
  else
    sync_later=1
  fi
fi

sudo_cmd=()
if [ "${#missing[@]}" -gt 0 ] && [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "installing ${missing[*]} needs root: run this as root, or install sudo"
  sudo_cmd=(sudo)
fi

work=""
cleanup() { [ -z "$work" ] || rm -rf "$work"; }
trap cleanup EXIT

# Shows the tail of a step's log when the step failed.
show_log() { tail -n 30 "$1" >&2; }

# Installing packages and fetching JUCE both need the Debian archive: without one, say so
# (debian-archive.sh does) before anything changes.
if [ "${#missing[@]}" -gt 0 ] || [ "$need_juce" -eq 1 ]; then
  archive="$(bash "$here/scripts/debian-archive.sh")" || exit 1
fi

# JUCE 8 comes from Debian's trixie source package, through a private apt state so that the
# system's apt and dpkg state stay untouched. Its source index is fetched first: that also shows,
# before anything is installed, that the archive is there and can be reached.
private_apt=()
if [ "$need_juce" -eq 1 ]; then
  mkdir -p "$here/third_party" || fail "cannot create $here/third_party: check the permissions of the checkout"
  # Inside third_party, so that the finished source moves into place in one rename.
  work="$(mktemp -d "$here/third_party/.juce-fetch.XXXXXX")" || fail "cannot create a temporary folder in $here/third_party"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/prefparts" "$work/src"
  cat > "$work/trixie.sources" <<SRC
Types: deb-src
URIs: $archive
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  private_apt=(
    -o Dir::Etc::sourcelist="$work/trixie.sources" -o Dir::Etc::sourceparts="$work/parts"
    -o Dir::Etc::preferences=/dev/null -o Dir::Etc::preferencesparts="$work/prefparts"
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
    -o Dir::Cache::archives="$work/cache/archives" -o Dir::State::status=/dev/null
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root -o Acquire::Languages=none
    -o APT::Update::Error-Mode=any
    -o APT::Architecture=amd64 -o APT::Architectures::=amd64
  )
  echo "setup: reading the JUCE source index from $archive"
  if ! apt-get "${private_apt[@]}" update -qq >"$work/update.log" 2>&1; then
    show_log "$work/update.log"
    fail "cannot fetch Debian trixie's source index from $archive (apt's messages above): check the network and that this mirror carries trixie, then run again"
  fi
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  log="$(mktemp)" || fail "cannot create a temporary file"
  # jackd2 asks whether jackd may run with realtime priority; the tests need no such limits.
  if [[ " ${missing[*]} " == *" jackd2 "* ]] &&
     ! echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections >"$log" 2>&1; then
    show_log "$log"
    fail "cannot preseed jackd2's debconf question (messages above)"
  fi
  # A third-party source that fails to update does not stop the set-up; a missing Debian
  # package does, at the install.
  if ! "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >"$log" 2>&1; then
    show_log "$log"
    fail "apt-get update failed (apt's messages above): check the network and apt's sources, then run again"
  fi
  if ! "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
    show_log "$log"
    fail "installing the packages failed (apt's messages above): fix what apt reports, then run again"
  fi
  rm -f "$log"
fi

if [ "$need_juce" -eq 1 ]; then
  echo "setup: fetching JUCE $juce_version source"
  # apt-get source checks every file against the signed index before dpkg-source unpacks it.
  if ! (cd "$work/src" && apt-get "${private_apt[@]}" source -qq "juce=$juce_version") >"$work/source.log" 2>&1; then
    show_log "$work/source.log"
    fail "cannot download the JUCE $juce_version source package from $archive (apt's messages above): check the network, then run again"
  fi
  src="$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' -print -quit)"
  [ -n "$src" ] && [ -f "$src/CMakeLists.txt" ] ||
    fail "the JUCE source package unpacked without a CMakeLists.txt: run again; if it persists, the archive's juce package has changed"
  grep -qE 'project\(JUCE VERSION 8\.' "$src/CMakeLists.txt" ||
    fail "the fetched JUCE source is not version 8: the archive's juce $juce_version package is not what this project needs"
  echo "$juce_version" > "$src/.debian-version"
  if ! sync_juce_patches "$src" "$work/patch.log"; then
    show_log "$work/patch.log"
    fail "the patches in scripts/juce-patches do not apply to a fresh JUCE $juce_version (messages above): fix the patch named there"
  fi
  # Swap the complete, checked source into place; an older copy goes only once the new one is in.
  if [ -e "$juce_dir" ]; then
    mv "$juce_dir" "$work/old" || fail "cannot move the old $juce_dir aside: check its permissions"
  fi
  if ! mv "$src" "$juce_dir"; then
    [ ! -e "$work/old" ] || mv "$work/old" "$juce_dir"
    fail "cannot move the JUCE source into $juce_dir: check the permissions of third_party"
  fi
  echo "setup: JUCE $juce_version with the patches of scripts/juce-patches is in $juce_dir"
fi

if [ "$sync_later" -eq 1 ]; then
  patch_log="$(mktemp)" || fail "cannot create a temporary file"
  if ! sync_juce_patches "$juce_dir" "$patch_log"; then
    show_log "$patch_log"
    fail "$juce_dir does not take the patches of scripts/juce-patches (messages above): remove $juce_dir and run this again to fetch a fresh copy"
  fi
  rm -f "$patch_log"
fi

# The page's build and test tools, exactly as package-lock.json pins them.
page="$here/resources/page"
if [ -f "$page/package-lock.json" ] &&
   { [ ! -d "$page/node_modules" ] || [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; }; then
  command -v npm >/dev/null || fail "npm is missing: install Debian's npm package (or Node.js with its npm), then run again"
  echo "setup: installing the page's npm packages"
  log="$(mktemp)" || fail "cannot create a temporary file"
  if ! (cd "$page" && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1; then
    show_log "$log"
    fail "npm ci in resources/page failed (npm's messages above): check the network access to the npm registry, then run again"
  fi
  rm -f "$log"
fi
echo "setup: done"
