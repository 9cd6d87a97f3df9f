#!/usr/bin/env bash
# Builds the release tree and runs every benchmark; each prints its own figures and targets.
# Usage: bench/run.sh [name-filter]   e.g. bench/run.sh text
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
export CORVINA_BUILD_DIR=${CORVINA_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$CORVINA_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only the benchmarks and what they link, not the tests.
mapfile -t targets < <(ninja -C "$CORVINA_BUILD_DIR" -t targets all | sed -n 's/^\(corvina-bench-[A-Za-z0-9_-]*\): .*/\1/p' | sort -u)
cmake --build "$CORVINA_BUILD_DIR" --target "${targets[@]}"
source scripts/env.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
filter=${1:-}
status=0
while IFS= read -r exe; do
  name=$(basename "$exe")
  [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
  echo "=== $name"
  "$exe" || status=1
done < <(find "$CORVINA_BUILD_DIR/bench" -type f -executable -name 'corvina-bench-*' | sort)
exit $status
