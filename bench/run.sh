#!/usr/bin/env bash
# Rendering benchmark: records the demo ROM's command stream once through the
# real host (trace on), then replays it with quarnel-replay at several worker
# counts and prints the median and minimum time per play.
#   bash bench/run.sh [FRAMES] [REPEAT]
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-120}
repeat=${2:-5}
build=build
[ -x "$build/quarnel-host" ] && [ -x "$build/quarnel-replay" ] && [ -f "$build/roms/demo.z64" ] || {
  echo "bench: build first (cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j)" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$OLDPWD/$build/quarnel-host" "$OLDPWD/$build/roms/demo.z64" --frames "$frames" --trace > /dev/null)
trace=$(ls "$work"/*.dpt | head -n 1)
echo "trace: $(basename "$trace"), $(stat -c %s "$trace") bytes, $frames frames"
for workers in 1 2 4 $(nproc); do
  printf 'workers=%-3s ' "$workers"
  "$build/quarnel-replay" "$trace" --workers "$workers" --repeat "$repeat"
done
