#!/usr/bin/env bash
# Brings a JUCE source folder to the project's own fixes: every *.patch of the patch folder
# (scripts/juce-patches unless given; unified diffs, -p1 from the JUCE folder), applied in name
# order. The JUCE folder records what it carries in .tamboro-patches, one "sha256  file name" line
# a patch in that order (cmake/juce.cmake checks it), and keeps copies of those patches in
# .tamboro-patches.d: a changed set is first taken off again, last patch first, and then applied
# whole, never stacked on an older one. Nothing to do when the record matches.
#
#   juce-patches.sh JUCE_FOLDER LOG_FILE [PATCH_FOLDER]
#
# Exits 1 with the reason at the end of LOG_FILE when the folder cannot be brought there (a patch
# that neither applies nor is already in, or an earlier one that cannot be taken off): the caller
# then needs a fresh JUCE folder.
set -uo pipefail
# Both folders as absolute paths: the patches are applied from inside the JUCE folder.
dir="$(cd "$1" 2>/dev/null && pwd || echo "$1")" log="$2"
patch_dir="${3:-$(dirname "$0")/juce-patches}"
patch_dir="$(cd "$patch_dir" 2>/dev/null && pwd || echo "$patch_dir")"
copies="$dir/.tamboro-patches.d"
strict=(-p1 -F0 --no-backup-if-mismatch -s -f)

names() { (cd "$1" && LC_ALL=C ls "${@:2}" -- *.patch 2>/dev/null); }
wanted="$(for f in $(names "$patch_dir"); do (cd "$patch_dir" && sha256sum -- "$f"); done)"
applied="$(cat "$dir/.tamboro-patches" 2>/dev/null || true)"
[ "$wanted" != "$applied" ] || exit 0

echo "setup: applying the patches of $patch_dir to $dir"
: > "$log"
if [ -d "$copies" ]; then
  for f in $(names "$copies" -r); do
    if ! (cd "$dir" && patch "${strict[@]}" -R --dry-run < "$copies/$f" && patch "${strict[@]}" -R < "$copies/$f") >>"$log" 2>&1; then
      echo "the earlier $f cannot be taken off again" >>"$log"
      exit 1
    fi
  done
fi
rm -rf "$copies" "$dir/.tamboro-patches"
mkdir -p "$copies"
for f in $(names "$patch_dir"); do
  if (cd "$dir" && patch "${strict[@]}" -N --dry-run < "$patch_dir/$f") >>"$log" 2>&1; then
    if ! (cd "$dir" && patch "${strict[@]}" -N < "$patch_dir/$f") >>"$log" 2>&1; then
      echo "$f failed to apply" >>"$log"
      exit 1
    fi
  elif ! (cd "$dir" && patch "${strict[@]}" -R --dry-run < "$patch_dir/$f") >/dev/null 2>&1; then
    # Neither applicable nor already in (a folder patched by hand is accepted when it matches).
    echo "$f does not apply to $dir" >>"$log"
    exit 1
  fi
  cp "$patch_dir/$f" "$copies/$f"
done
if [ -n "$wanted" ]; then printf '%s\n' "$wanted" > "$dir/.tamboro-patches"; fi
