#!/usr/bin/env bash
# Fails when a C++ file of the repository is not laid out as .clang-format says (Debian 12's
# clang-format 14). The files are the ones git tracks, outside third_party/; outside a git checkout,
# every C++ file outside third_party/, the build folders and node_modules/.
# Lay a file out with: clang-format -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-/usr/bin/clang-format}"
command -v "$format" >/dev/null || { echo "check-format: $format not found: run scripts/setup.sh" >&2; exit 1; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:third_party/*')
else
  mapfile -t files < <(find . \( -path ./third_party -o -path './build*' -o -name node_modules \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
[ "${#files[@]}" -gt 0 ] || { echo "check-format: no C++ file found" >&2; exit 1; }

# One message for each file that is not laid out.
if ! "$format" --dry-run -Werror --ferror-limit=1 "${files[@]}"; then
  echo "check-format: the files above are not laid out as .clang-format says; run: clang-format -i <file>" >&2
  exit 1
fi
echo "check-format: ${#files[@]} C++ files laid out as .clang-format says"
