#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvina against its built-in simulated netdisk.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh
source scripts/env.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found. Start the demo inside a virtual display instead:"
  echo "  xvfb-run -a -s '-screen 0 1600x900x24' bash scripts/demo.sh"
  exit 1
fi
exec "$CORVINA_BUILD_DIR/src/app/corvina" --demo "$@"
