#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan on) and runs
# each for SECONDS (default 600) on a copy of its seed corpus. Crashers are left in
# build/fuzz/<target>-artifacts/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
"$root/scripts/deps.sh"
build="$root/build/fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_FUZZ=ON \
  -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
status=0
for target in "$build"/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  corpus="$build/corpus/$name"
  artifacts="$build/$name-artifacts/"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$root/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  if [ "$name" = "trace_reader" ] || [ "$name" = "process_map" ]; then
    for f in "$root"/examples/traces/*.json "$root"/../shared/data/real/*.json; do
      [ -f "$f" ] && [ "$(stat -c %s "$f")" -lt 300000 ] && cp -n "$f" "$corpus/" || true
    done
  fi
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
      -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" 2>"$build/$name.log"; then
    echo "FAILED: $name (see $build/$name.log and $artifacts)"
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$build/$name.log" || true
  grep -E 'cov: [0-9]+' "$build/$name.log" | tail -1 || true
done
exit $status
