#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus
# for a bounded time: SECONDS each (default 8). New inputs go to a scratch
# folder, never into the corpus; a finding is kept in build-fuzz/ and fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-8}"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF -DQUILLON_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz -j"$(nproc)"
for target in build-fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="${target#build-fuzz/fuzz_}"
  scratch="$(mktemp -d)"
  log="build-fuzz/$name.log"
  echo "fuzzing $name for ${seconds}s"
  found=0
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/$name-" \
            "$scratch" "tests/corpus/$name" >"$log" 2>&1 || found=1
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|SUMMARY|property broken)' "$log" || true
  rm -rf "$scratch"
  if [ "$found" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz_$name found a fault; its input is in build-fuzz/"
    exit 1
  fi
done
