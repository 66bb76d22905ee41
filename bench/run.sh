#!/usr/bin/env bash
# Rendering benchmark: builds quarnel-bench (Release) when needed and runs it.
# The workload traces are recorded afresh by the project's own scenes, then
# every workload is played at 1, 2, 4 and 8 workers (see README, "Benchmark").
#   bash bench/run.sh [--repeat K] [--workers LIST] [--traces DIR]
# environment: QUARNEL_BENCH_BUILD, the build directory (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUARNEL_BENCH_BUILD:-build-bench}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > "$log" 2>&1 || { cat "$log" >&2; exit 1; }
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$type" = Release ] || echo "bench: $build is a '$type' build, not Release: the times mean little" >&2
cmake --build "$build" --target quarnel-bench -j "$(nproc)" > "$log" 2>&1 || { cat "$log" >&2; exit 1; }
exec "$build/quarnel-bench" "$@"
