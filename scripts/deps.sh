#!/usr/bin/env bash
# Installs the Debian packages Quillon builds and tests with, when missing.
set -euo pipefail
packages=(g++ cmake make pkg-config libncurses-dev libsodium-dev libevdev-dev nlohmann-json3-dev
          libgtest-dev libbenchmark-dev libexpat1-dev tmux
          dpkg-dev groff-base man-db  # the package and manual page tests
          clang libclang-rt-dev)  # the fuzz targets (scripts/fuzz.sh)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
