#!/usr/bin/env bash
# Configures and builds everything into $CORVINA_BUILD_DIR (default: build). Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/env.sh
launcher=()
# A compiler cache makes rebuilds in other trees of the same sources cheap.
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Clones of the project in other folders hit the same entries: paths under the project are
  # hashed relative to it (the compile flags map them in the debug information likewise).
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$CORVINA_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$CORVINA_BUILD_DIR"
