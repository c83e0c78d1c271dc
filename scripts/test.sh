#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the full Release build with
# ctest, the engine and sequencer tests under AddressSanitizer with UndefinedBehaviorSanitizer and
# under ThreadSanitizer, the loop render thread under ThreadSanitizer, and the fuzz targets briefly.
# The five build folders are built at the same time (their long JUCE compiles overlap); the tests
# then run one stage after another, so timing-sensitive tests have the machine to themselves.
set -Eeuo pipefail
# Any failing step ends the script with one line naming it (once, from the main shell).
trap 'status=$?; [ "$BASH_SUBSHELL" -ne 0 ] || echo "test: \"$BASH_COMMAND\" failed with status $status (line $LINENO of scripts/test.sh); the output above says why: fix it and run scripts/test.sh again" >&2' ERR
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
jobs="$(nproc)"

# setup.sh reports its own failures.
bash scripts/setup.sh || exit

# Configures and builds one folder, its output in <folder>.log: build <folder> <targets> -- <cmake options>
build() {
  local dir="$1"; shift
  local targets=()
  while [ "$1" != "--" ]; do targets+=(--target "$1"); shift; done
  shift
  { cmake -S . -B "$dir" -G Ninja "$@" &&
    cmake --build "$dir" -j "$jobs" "${targets[@]}" -- -l "$((jobs + 2))"; } >"$dir.log" 2>&1
}

echo "== building build/ (Release), build-asan/, build-tsan/, build-tsan-juce/ and build-fuzz/"
pids=() names=()
build build -- -DCMAKE_BUILD_TYPE=Release & pids+=($!) names+=(build)
build build-asan -- -DCMAKE_BUILD_TYPE=Debug -DTAMBORO_WITH_JUCE=OFF -DTAMBORO_BENCHMARKS=OFF \
  -DTAMBORO_SANITIZE=address,undefined & pids+=($!) names+=(build-asan)
build build-tsan -- -DCMAKE_BUILD_TYPE=Debug -DTAMBORO_WITH_JUCE=OFF -DTAMBORO_BENCHMARKS=OFF \
  -DTAMBORO_SANITIZE=thread & pids+=($!) names+=(build-tsan)
build build-tsan-juce exchange_tests -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBORO_BENCHMARKS=OFF \
  -DTAMBORO_SANITIZE=thread & pids+=($!) names+=(build-tsan-juce)
CC=clang CXX=clang++ build build-fuzz fuzzers -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBORO_FUZZ=ON \
  -DTAMBORO_BENCHMARKS=OFF -DTAMBORO_SANITIZE=address,undefined & pids+=($!) names+=(build-fuzz)
failed=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
done
for name in "${failed[@]}"; do
  tail -n 40 "$name.log" >&2
  echo "test: building $name failed (its last lines above, the whole output in $name.log): fix the build and run scripts/test.sh again" >&2
done
[ "${#failed[@]}" -eq 0 ] || exit 1

echo "== tests (Release)"
# Dialog, web-view and program tests open real windows: give every test a virtual display.
(cd build && xvfb-run -a ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)

echo "== engine tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-asan && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)

echo "== engine and sequencer tests under ThreadSanitizer"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)

echo "== loop render thread under ThreadSanitizer (beside the live processor, through the dialogs, cancelled)"
(cd build-tsan-juce && TSAN_OPTIONS="halt_on_error=1" xvfb-run -a ./tests/exchange_tests \
  --gtest_filter='RenderThreadTest.*:ExchangeDialogTest.Wav*')

echo "== fuzz targets, briefly and side by side (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
fuzzers=(build-fuzz/tests/fuzz_*)
[ -x "${fuzzers[0]}" ] || { echo "test: no fuzz target was built in build-fuzz/tests" >&2; exit 1; }
fuzz_pids=()
for fuzzer in "${fuzzers[@]}"; do
  corpus="$fuzzer.corpus"
  rm -rf "$corpus" && mkdir -p "$corpus" && cp tests/fixtures/* "$corpus"/
  "$fuzzer" -max_total_time="${TAMBORO_FUZZ_SECONDS:-30}" -max_len=65536 -print_final_stats=1 "$corpus" \
    >"$fuzzer.log" 2>&1 &
  fuzz_pids+=($!)
done
found=0
for i in "${!fuzzers[@]}"; do
  name="$(basename "${fuzzers[$i]}")"
  if wait "${fuzz_pids[$i]}"; then
    echo "-- $name: $(grep -E "^stat::number_of_executed_units" "${fuzzers[$i]}.log" || tail -n 1 "${fuzzers[$i]}.log")"
  else
    tail -n 60 "${fuzzers[$i]}.log"
    echo "test: $name found a failure (above; the whole output in ${fuzzers[$i]}.log)" >&2
    found=1
  fi
done
[ "$found" -eq 0 ] || exit 1
