#!/usr/bin/env bash
# Installs what building, testing and running Quarnel needs on Debian 12.
set -euo pipefail

packages=(
  cmake g++ make pkg-config libgtest-dev
  libmupen64plus-dev libmupen64plus2 mupen64plus-data mupen64plus-rsp-hle mupen64plus-rsp-z64
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev
  gcc-mips-linux-gnu binutils-mips-linux-gnu
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
