#!/usr/bin/env bash
# Builds Quillon alone (no tests, so no test libraries to install) and
# starts it on the simulated machine. Extra arguments go to the program
# (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh program
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quillon
exec build/quillon --port sim "$@"
