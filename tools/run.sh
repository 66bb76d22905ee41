#!/usr/bin/env bash
# Sets everything up, builds the plugin and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)"
build/quarnel-plugin-info build/mupen64plus-video-quarnel.so
