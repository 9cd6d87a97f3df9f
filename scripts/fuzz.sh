#!/usr/bin/env bash
# Builds the libFuzzer targets in a Clang tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-fuzz/, or $CORVINA_FUZZ_DIR) and runs each for the given seconds (default 600), at most
# $CORVINA_FUZZ_PARALLEL (default 2) at a time and niced, from seeds written into the tree.
# Prints per fuzzer the inputs run and the crashes found; exits non-zero when any fuzzer crashed.
#   bash scripts/fuzz.sh [seconds] [fuzzer...]
#     fuzzers: data-package listing share-records json cookies memlib
# The same targets replay their seeds in every ordinary build, run by ctest (Fuzz.*).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(data-package listing share-records json cookies memlib)
parallel=${CORVINA_FUZZ_PARALLEL:-2}
dir=${CORVINA_FUZZ_DIR:-build-fuzz}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Coverage instrumentation on every library, so the fuzzers see the branches of the code they feed.
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCORVINA_SANITIZE="address;undefined" -DCORVINA_BUILD_APP=OFF -DCORVINA_BUILD_BENCH=OFF \
  -DCORVINA_LIBFUZZER=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
build_targets=(corvina-fuzz-seeds)
for t in "${targets[@]}"; do build_targets+=("corvina-fuzz-$t"); done
nice -n 10 cmake --build "$dir" --target "${build_targets[@]}" -- -j 2

runs="$dir/fuzz-runs"
rm -rf "$runs/seeds"
"$dir/tests/fuzz/corvina-fuzz-seeds" "$runs/seeds"

# The library loader's target lives with the loader's tests.
program() { if [ "$1" = memlib ]; then echo "$dir/tests/memlib/corvina-fuzz-memlib"; else echo "$dir/tests/fuzz/corvina-fuzz-$1"; fi; }

run_one() {
  local t=$1 out="$runs/$1"
  rm -rf "$out" && mkdir -p "$out/corpus" "$out/artifacts"
  # The corpus grows in the tree only; the seeds stay as written.
  nice -n 10 "$(program "$t")" "$out/corpus" "$runs/seeds/$t" \
    -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" >"$out/log" 2>&1 || true
}

pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p"; done

status=0
for t in "${targets[@]}"; do
  out="$runs/$t"
  runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -n 1)
  crashes=$(find "$out/artifacts" -type f | wc -l)
  [ -n "$runs_done" ] || runs_done="unknown (see $out/log)"
  echo "$t: inputs run: $runs_done, crashes: $crashes"
  if [ "$crashes" -gt 0 ]; then
    status=1
    find "$out/artifacts" -type f | sed 's/^/  /'
  fi
done
exit $status
