#!/usr/bin/env bash
# Builds vandrel (Release) and runs it with the given arguments, or with --html on
# examples/traces/ (the page lands in examples/traces/report.html).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANDREL_BUILD_TESTS=OFF \
  -DVANDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target vandrel -j"$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
  set -- --html "$root/examples/traces/"
fi
exec "$root/build/release/vandrel" "$@"
