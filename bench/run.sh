#!/usr/bin/env bash
# Rendering benchmark: builds quarnel-bench (Release) when needed and runs it.
# The workload traces are recorded afresh by the project's own scenes, then
# every workload is played at 1, 2, 4 and 8 workers (see README, "Benchmark").
#   bash bench/run.sh [--repeat K] [--passes P] [--workers LIST] [--traces DIR]
# The soak run plays the heavy trace and the demo ROM (in the real Mupen64Plus
# core, through quarnel-host) for FRAMES frames each (default 10000) at 8 workers
# and fails when resident memory grows or anything is printed on stderr:
#   bash bench/run.sh --soak [FRAMES] [--workers N]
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
if [ "${1:-}" != --soak ]; then
  exec "$build/quarnel-bench" "$@"
fi

shift
frames=10000
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  frames=$1
  shift
fi
# The demo run needs the host runner, the plugin and the demo ROM, which need the
# real core's headers, EGL, libpng and the MIPS cross compiler (tools/setup.sh).
if ! cmake --build "$build" --target quarnel-host mupen64plus-video-quarnel rom_demo -j "$(nproc)" > "$log" 2>&1 ||
   [ ! -x "$build/quarnel-host" ] || [ ! -f "$build/roms/demo.z64" ]; then
  echo "bench: the soak run needs quarnel-host and the demo ROM for the real Mupen64Plus core, which did not build" \
       "(bash tools/setup.sh installs libmupen64plus-dev, libegl-dev, libpng-dev and gcc-mips-linux-gnu):" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
exec "$build/quarnel-bench" --soak "$frames" --host "$build/quarnel-host" --rom "$build/roms/demo.z64" "$@"
