#!/usr/bin/env bash
# The set-up's patching of the fetched JUCE on a small stand-in folder: a first run applies the
# patches in name order and records them, a second changes nothing, a patch dropped into the
# folder later and a changed patch are applied to the unpatched source (the earlier set is taken
# off first, nothing is stacked), also with the folders given as relative paths, a folder that
# cannot take a patch is reported, and the
# configure-time check accepts exactly the recorded set.
# Usage: juce_patches_test.sh <scripts/juce-patches.sh> <cmake/juce-patches.cmake>
set -uo pipefail
sync="$1" check="$2"
failures=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
juce="$work/juce" patches="$work/patches" log="$work/log"

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_text() { [ "$(cat "$juce/$1")" = "$2" ] || fail "$3: $1 holds '$(cat "$juce/$1")', not '$2'"; }
expect_check() {
  if cmake -DJUCE_DIR="$juce" -DPATCH_DIR="$patches" -P "$check" >"$work/check.log" 2>&1; then
    [ "$1" = pass ] || fail "$2: the configure check accepted the folder"
  else
    [ "$1" = fail ] || fail "$2: the configure check refused the folder: $(cat "$work/check.log")"
    [ "$1" = pass ] || tr -s " \n" "  " < "$work/check.log" | grep -q "run scripts/setup.sh" || fail "$2: the check's message names no remedy"
  fi
}
# make_patch <name> <file> <old line> <new line>
make_patch() {
  mkdir -p "$work/a" "$work/b"
  printf '%s\n' "$3" > "$work/a/$2"
  printf '%s\n' "$4" > "$work/b/$2"
  (cd "$work" && diff -u "a/$2" "b/$2") > "$patches/$1"
}
run() { bash "$sync" "$juce" "$log" "$patches" > "$work/out" 2>&1; }

mkdir -p "$juce" "$patches"
printf 'one\n' > "$juce/first.txt"
printf 'two\n' > "$juce/second.txt"
printf 'three\n' > "$juce/third.txt"
make_patch 01-first.patch first.txt one ONE
make_patch 02-second.patch second.txt two TWO
expect_check fail "unpatched"

run || fail "first run: $(cat "$log")"
expect_text first.txt ONE "first run"
expect_text second.txt TWO "first run"
[ "$(cat "$juce/.tamboro-patches")" = "$(cd "$patches" && sha256sum 01-first.patch 02-second.patch)" ] ||
  fail "first run: the record is $(cat "$juce/.tamboro-patches")"
expect_check pass "first run"

run || fail "second run"
[ ! -s "$work/out" ] || fail "second run did something: $(cat "$work/out")"
expect_text first.txt ONE "second run"

# Another patch dropped in later.
make_patch 03-third.patch third.txt three THREE
expect_check fail "new patch, not applied"
run || fail "new patch: $(cat "$log")"
expect_text third.txt THREE "new patch"
expect_text first.txt ONE "new patch"
[ "$(wc -l < "$juce/.tamboro-patches")" -eq 3 ] || fail "new patch: the record has not three lines"
expect_check pass "new patch"

# A changed patch replaces its earlier version.
make_patch 01-first.patch first.txt one Uno
run || fail "changed patch: $(cat "$log")"
expect_text first.txt Uno "changed patch"
expect_text second.txt TWO "changed patch"
expect_check pass "changed patch"

# Folders given relative to the current folder: the earlier set is taken off and the new one
# applied all the same.
make_patch 02-second.patch second.txt two Dos
(cd "$work" && bash "$sync" juce log patches) > "$work/out" 2>&1 || fail "relative folders: $(cat "$log")"
expect_text second.txt Dos "relative folders"
expect_text first.txt Uno "relative folders"
expect_check pass "relative folders"

# A folder changed by hand where a patch goes cannot take it.
rm -rf "$juce/.tamboro-patches" "$juce/.tamboro-patches.d"
printf 'something else\n' > "$juce/first.txt"
if run; then fail "a folder that cannot take the patch was accepted"; fi
grep -q "01-first.patch does not apply" "$log" || fail "no reason given: $(cat "$log")"
expect_check fail "refused folder"

[ "$failures" -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
