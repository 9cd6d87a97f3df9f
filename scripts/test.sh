#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh
source scripts/env.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$CORVINA_BUILD_DIR" --output-on-failure --timeout 600 -j2
