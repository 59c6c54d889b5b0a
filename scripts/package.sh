#!/usr/bin/env bash
# Builds what the Debian package ships, and nothing else, on every core, and
# makes the package: build/quillon_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF >/dev/null
# cpack builds `all` again on one core before it installs: here it finds it done
cmake --build build -j"$(nproc)"
cd build
rm -f quillon_*.deb
cpack -G DEB
