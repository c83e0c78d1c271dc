#!/usr/bin/env bash
# Sets up a fresh machine, builds the deliverables and installs the plug-in
# into ~/.vst3, where VST3 hosts on Linux look for it.
set -Eeuo pipefail
# Any failing step ends the script with one line naming it (once, from the main shell).
trap 'status=$?; [ "$BASH_SUBSHELL" -ne 0 ] || echo "run: \"$BASH_COMMAND\" failed with status $status (line $LINENO of scripts/run.sh); the output above says why: fix it and run scripts/run.sh again" >&2' ERR
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

# setup.sh reports its own failures.
bash scripts/setup.sh || exit
cmake --preset release
cmake --build build -j "$(nproc)" --target Tamboro_VST3 Tamboro_Standalone

bundle="build/Tamboro_artefacts/Release/VST3/Tamboro.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tamboro.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Tamboro.vst3"

# The standalone program; closing its window (or Ctrl+C here) saves the session and quits.
program="build/Tamboro_artefacts/Release/Standalone/Tamboro"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display to show Tamboro on: start $here/$program from a desktop session"
  exit 0
fi
echo "Starting $program: close its window (or press Ctrl+C here) to quit"
exec "$program"
