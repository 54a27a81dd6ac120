#!/usr/bin/env bash
# Checks that every C++ file of the repository is as clang-format (.clang-format) makes it;
# lists the files that are not, and fails then.
#
#   scripts/check_format.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0)
for file in "${unformatted[@]}"; do echo "not formatted: $file"; done
echo "format: ${#unformatted[@]} files differ from clang-format"
[ ${#unformatted[@]} -eq 0 ]
