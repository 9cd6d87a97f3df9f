#!/usr/bin/env bash
# Formats the project's C++ sources with clang-format and the project's .clang-format.
#   bash scripts/format.sh                    rewrites the files that differ
#   bash scripts/format.sh --check [FILE...]  changes nothing; names the files that differ
#                                             and fails (every source when no file is given)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
check=false
if [[ "${1:-}" == "--check" ]]; then
  check=true
  shift
fi
if (($#)); then
  files=("$@")
else
  # Tracked files and new ones not yet added, so a check before a commit sees them too.
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
                         'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
fi
command -v clang-format >/dev/null || { echo "format: clang-format is not installed" >&2; exit 1; }
if ! $check; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
differ=()
for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if ((${#differ[@]})); then
  printf '%s: not formatted as .clang-format says\n' "${differ[@]}"
  echo "${#differ[@]} of ${#files[@]} files differ; fix them with: bash scripts/format.sh"
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
