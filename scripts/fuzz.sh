#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus
# for a bounded time: SECONDS each (default 8), as many at once as there are
# cores. New inputs go to a scratch folder, never into the corpus; a finding
# is kept in build-fuzz/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-8}"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF -DQUILLON_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz -j"$(nproc)"

# Runs one target; its report goes to the output in one piece when it ends.
fuzz() {
  local target="$1" name="${1#build-fuzz/fuzz_}"
  local scratch log="build-fuzz/${name}.log" found=0
  scratch="$(mktemp -d)"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/$name-" \
            "$scratch" "tests/corpus/$name" >"$log" 2>&1 || found=1
  rm -rf "$scratch"
  {
    echo "fuzzed $name for ${seconds}s"
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|SUMMARY|property broken)' "$log" || true
    if [ "$found" -ne 0 ]; then
      tail -n 40 "$log"
      echo "fuzz_$name found a fault; its input is in build-fuzz/"
    fi
  } >"$log.report"
  return "$found"
}

pids=()
names=()
for target in build-fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  # a core each: no target gets less of the processor than it would alone
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  fuzz "$target" &
  pids+=("$!")
  names+=("${target#build-fuzz/fuzz_}")
done
failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "build-fuzz/${names[$i]}.log.report"
done
exit "$failed"
