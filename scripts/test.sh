#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the full Release build with
# ctest (the C++ layout check among them), the engine and sequencer tests under AddressSanitizer
# with UndefinedBehaviorSanitizer and under ThreadSanitizer, the loop render thread under
# ThreadSanitizer, and the fuzz targets briefly. The five build folders are the presets of
# CMakePresets.json, built at the same time (their long JUCE compiles overlap); the tests then run
# one stage after another, so timing-sensitive tests have the machine to themselves. Every stage
# runs even when an earlier one failed; the last line counts the tests of the whole run, and the
# script fails when any failed or none ran. Every log lies in its build folder.
set -Eeuo pipefail
# Any failing step ends the script with one line naming it (once, from the main shell).
trap 'status=$?; [ "$BASH_SUBSHELL" -ne 0 ] || echo "test: \"$BASH_COMMAND\" failed with status $status (line $LINENO of scripts/test.sh); the output above says why: fix it and run scripts/test.sh again" >&2' ERR
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
jobs="$(nproc)"

# setup.sh reports its own failures.
bash scripts/setup.sh || exit

# The build folder of each preset (binaryDir in CMakePresets.json).
presets=(release asan tsan tsan-juce fuzz)
declare -A folder=([release]=build [asan]=build-asan [tsan]=build-tsan [tsan-juce]=build-tsan-juce [fuzz]=build-fuzz)

# Configures and builds one preset, its output in <folder>/build.log.
build() {
  local dir="${folder[$1]}"
  mkdir -p "$dir"
  { cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs" -- -l "$((jobs + 2))"; } >"$dir/build.log" 2>&1
}

dirs=()
for preset in "${presets[@]}"; do dirs+=("${folder[$preset]}/"); done
echo "== building the presets ${presets[*]} (in ${dirs[*]})"
pids=()
for preset in "${presets[@]}"; do
  build "$preset" & pids+=($!)
done
failed_builds=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed_builds+=("${presets[$i]}")
done
for preset in "${failed_builds[@]}"; do
  tail -n 40 "${folder[$preset]}/build.log" >&2
  echo "test: building the preset $preset failed (its last lines above, the whole output in ${folder[$preset]}/build.log): fix the build and run scripts/test.sh again" >&2
done
if [ "${#failed_builds[@]}" -ne 0 ]; then
  echo "tests: 0 passed, 0 failed (the build failed)"
  exit 1
fi

passed=0 failed=0
# Adds a stage's counts to the run's. A stage that failed without counting a failure (a crash,
# no test found) counts as one failed test, and so does a stage that ran no test.
tally() {
  local stage_passed="$1" stage_failed="$2" status="$3" name="$4"
  if [ "$status" -ne 0 ] && [ "$stage_failed" -eq 0 ]; then stage_failed=1; fi
  if [ "$((stage_passed + stage_failed))" -eq 0 ]; then
    echo "test: $name ran no test" >&2
    stage_failed=1
  fi
  passed=$((passed + stage_passed)) failed=$((failed + stage_failed))
  [ "$stage_failed" -eq 0 ] || echo "test: $name: $stage_failed failed (above; the whole output in its log)" >&2
}

# Runs ctest with a test preset, its output also in <folder>/test.log: ctest_stage <preset> [ctest prefix...]
ctest_stage() {
  local preset="$1"; shift
  local log="${folder[$preset]}/test.log" status=0 line total=0 bad=0
  "$@" ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || status=$?
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)"
  if [ -n "$line" ]; then
    bad="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")"
    total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
  fi
  tally "$((total - bad))" "$bad" "$status" "ctest --preset $preset"
}

echo "== tests (Release)"
# Dialog, web-view and program tests open real windows: give every test a virtual display.
ctest_stage release xvfb-run -a

echo "== engine tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest_stage asan

echo "== engine and sequencer tests under ThreadSanitizer"
ctest_stage tsan

echo "== loop render thread under ThreadSanitizer (beside the live processor, through the dialogs, cancelled)"
log="build-tsan-juce/test.log" status=0
TSAN_OPTIONS="halt_on_error=1" xvfb-run -a ./build-tsan-juce/tests/exchange_tests \
  --gtest_filter='RenderThreadTest.*:ExchangeDialogTest.Wav*' 2>&1 | tee "$log" || status=$?
ok="$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -n 1)"
bad="$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below.*/\1/p' "$log" | tail -n 1)"
tally "${ok:-0}" "${bad:-0}" "$status" "the loop render thread under ThreadSanitizer"

echo "== fuzz targets, briefly and side by side (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
# One target a tests/fuzz/fuzz_*.cpp; a target that was not built counts as failed.
names=() fuzz_pids=()
for source in tests/fuzz/fuzz_*.cpp; do
  name="$(basename "$source" .cpp)" fuzzer="build-fuzz/tests/$(basename "$source" .cpp)"
  names+=("$name")
  if [ ! -x "$fuzzer" ]; then
    echo "test: the fuzz target $name was not built ($fuzzer)" >&2
    fuzz_pids+=(none)
    continue
  fi
  corpus="$fuzzer.corpus"
  rm -rf "$corpus" && mkdir -p "$corpus" && cp tests/fixtures/* "$corpus"/
  "$fuzzer" -max_total_time="${TAMBORO_FUZZ_SECONDS:-30}" -max_len=65536 -print_final_stats=1 "$corpus" \
    >"$fuzzer.log" 2>&1 &
  fuzz_pids+=($!)
done
ok=0 bad=0
for i in "${!names[@]}"; do
  name="${names[$i]}" log="build-fuzz/tests/${names[$i]}.log"
  if [ "${fuzz_pids[$i]}" = none ]; then
    bad=$((bad + 1))
  elif wait "${fuzz_pids[$i]}"; then
    echo "-- $name: $(grep -E "^stat::number_of_executed_units" "$log" || tail -n 1 "$log")"
    ok=$((ok + 1))
  else
    tail -n 60 "$log"
    echo "test: $name found a failure (above; the whole output in $log)" >&2
    bad=$((bad + 1))
  fi
done
tally "$ok" "$bad" 0 "the fuzz targets"

echo "tests: $passed passed, $failed failed"
if [ "$failed" -ne 0 ] || [ "$passed" -eq 0 ]; then exit 1; fi
