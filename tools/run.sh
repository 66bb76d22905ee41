#!/usr/bin/env bash
# Sets everything up, builds the plugin, the tools and the test ROMs, and runs the
# demo ROM through the real Mupen64Plus core headlessly, writing demo.png.
# Pass --window to show the demo in a window instead (needs a display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)"
build/quarnel-plugin-info build/mupen64plus-video-quarnel.so
if [ "${1:-}" = "--window" ]; then
  build/quarnel-host build/roms/demo.z64 --window --frames 3600
else
  build/quarnel-host build/roms/demo.z64 --frames 120 --png demo.png
  echo "wrote demo.png"
fi
