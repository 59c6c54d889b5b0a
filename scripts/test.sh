#!/usr/bin/env bash
# Builds Quillon with its tests and benchmarks and runs every test: first the
# Debian package as a newcomer makes and uses it, then the test suites, then
# a short run of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh all
scripts/package.sh
scripts/check-package.sh
# The tests go into the package's build folder: its flags stay as the package
# set them, so the program and its library are not built a second time, and
# the package test checks the package just made and checked instead of
# making its own.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
debs=(build/quillon_*.deb)
export QUILLON_CHECKED_PACKAGE="$PWD/${debs[0]}"
cd build
# three times as many tests as cores: the tests count thirds of a core, as
# CMakeLists.txt says, so that those that wait on a terminal run beside the
# busy ones
ctest --output-on-failure -j"$((3 * $(nproc)))"
# the readers of outside input under the fuzzer, for a few seconds each,
# when clang is there (scripts/deps.sh installs it)
cd ..
if command -v clang++ >/dev/null; then scripts/fuzz.sh 8; fi
