#!/usr/bin/env bash
# Sets everything up, builds and runs every test: a Release build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the worker-pool and
# intake tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=$(nproc)

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== Exactness: committed traces with one worker and with several"
bash tools/exactness.sh build
echo "== Exactness with the SSE2 texel runs (the AVX2 ones are in use where the CPU has AVX2)"
QUARNEL_TEXEL_RUN=sse2 EXACTNESS_WORKERS="3" bash tools/exactness.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE=address,undefined > /dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

echo "== ThreadSanitizer: worker pool and intake"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE=thread > /dev/null
cmake --build build-tsan -j"$jobs" --target quarnel_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/quarnel_tests --gtest_filter='Pool*:Intake*:*Workers*'

if [ -x tools/fuzz-smoke.sh ]; then
  echo "== Fuzz smoke run"
  bash tools/fuzz-smoke.sh
fi
echo "all tests passed"
