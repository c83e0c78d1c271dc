#!/usr/bin/env bash
# Sets up a fresh machine, builds the deliverables and installs the plug-in
# into ~/.vst3, where VST3 hosts on Linux look for it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target Tamboro_VST3 Tamboro_Standalone

bundle="build/Tamboro_artefacts/Release/VST3/Tamboro.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tamboro.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Tamboro.vst3"
