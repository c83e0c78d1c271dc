#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test:
# the full build with ctest, then the engine tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the plain C++ tests (engine, sequencer) and the
# loop render thread under ThreadSanitizer.
set -Eeuo pipefail
# Any failing step ends the script with one line naming it (once, from the main shell).
trap 'status=$?; [ "$BASH_SUBSHELL" -ne 0 ] || echo "test: \"$BASH_COMMAND\" failed with status $status (line $LINENO of scripts/test.sh); the output above says why: fix it and run scripts/test.sh again" >&2' ERR
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
jobs="$(nproc)"

# setup.sh reports its own failures.
bash scripts/setup.sh || exit

echo "== build and test (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
# The kit dialog tests open real windows: give every test a virtual display.
(cd build && xvfb-run -a ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)

echo "== engine tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBORO_WITH_JUCE=OFF \
  -DTAMBORO_BENCHMARKS=OFF -DTAMBORO_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)

echo "== engine and sequencer tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMBORO_WITH_JUCE=OFF \
  -DTAMBORO_BENCHMARKS=OFF -DTAMBORO_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600)

echo "== loop render thread under ThreadSanitizer (beside the live processor, through the dialogs, cancelled)"
cmake -S . -B build-tsan-juce -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBORO_BENCHMARKS=OFF \
  -DTAMBORO_SANITIZE=thread
cmake --build build-tsan-juce -j "$jobs" --target exchange_tests
(cd build-tsan-juce && TSAN_OPTIONS="halt_on_error=1" xvfb-run -a ./tests/exchange_tests \
  --gtest_filter='RenderThreadTest.*:ExchangeDialogTest.Wav*')

echo "== fuzz targets, briefly (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBORO_FUZZ=ON \
  -DTAMBORO_BENCHMARKS=OFF -DTAMBORO_SANITIZE=address,undefined
cmake --build build-fuzz -j "$jobs" --target fuzzers
for fuzzer in build-fuzz/tests/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  corpus="$(mktemp -d)"
  cp tests/fixtures/* "$corpus"/
  echo "-- $(basename "$fuzzer")"
  log="$(mktemp)"
  if ! "$fuzzer" -max_total_time="${TAMBORO_FUZZ_SECONDS:-30}" -max_len=65536 -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$(basename "$fuzzer") found a failure" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$log" || tail -n 2 "$log"
  rm -rf "$corpus" "$log"
done
