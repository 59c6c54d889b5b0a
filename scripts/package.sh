#!/usr/bin/env bash
# Builds what the Debian package ships, and nothing else, on every core, with
# the distribution's hardening flags, and makes the package:
# build/quillon_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
# fortified functions, stack protector, read-only relocations, immediate binding
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# cpack builds `all` again on one core before it installs: here it finds it done
cmake --build build -j"$(nproc)"
cd build
rm -f quillon_*.deb
cpack -G DEB
