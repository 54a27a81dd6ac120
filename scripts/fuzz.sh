#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan on) and runs
# each for SECONDS (default 600) on a copy of its seed corpus: fuzz/corpus/<target>, plus the
# example traces and the small real exports (Jaeger and OTLP) for the trace reader, the
# "processes" members of those documents for the process map, and the real OTLP exports for
# the OTLP reader and the reading in pieces.
# Crashers are left in build/fuzz/<target>-artifacts/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (targets by name, e.g. trace_reader; default all)
# VANDREL_FUZZ_BUILD names a build tree configured with VANDREL_FUZZ=ON to use instead of
# build/fuzz (test.sh passes its sanitized test build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
shift || true
"$root/scripts/deps.sh"
build="${VANDREL_FUZZ_BUILD:-$root/build/fuzz}"
if [ -z "${VANDREL_FUZZ_BUILD:-}" ]; then
  CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_FUZZ=ON \
    -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_BENCH=OFF >/dev/null
fi
# Only the targets asked for are built.
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" _fuzz.cpp)"); done
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null
real="$root/../shared/data/real"
otlp="$root/../shared/data/otlp"

# Seed documents: the examples and the real exports below 300 KB.
seed_documents() {
  for f in "$root"/examples/traces/*.json "$real"/*.json; do
    [ -f "$f" ] && [ "$(stat -c %s "$f")" -lt 300000 ] && echo "$f"
  done
  return 0
}

status=0
for name in "${targets[@]}"; do
  target="$build/${name}_fuzz"
  corpus="$build/corpus/$name"
  artifacts="$build/$name-artifacts/"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$root/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  case "$name" in
    trace_reader | trace_stats)
      seed_documents | while read -r f; do cp -n "$f" "$corpus/"; done
      if [ "$name" = trace_reader ]; then
        for f in "$otlp"/*.json "$otlp"/*.jsonl; do
          [ -f "$f" ] && [ "$(stat -c %s "$f")" -lt 300000 ] && cp -n "$f" "$corpus/"
        done
      fi
      ;;
    otlp_reader | json_pieces)
      for f in "$otlp"/*.json "$otlp"/*.jsonl; do
        [ -f "$f" ] && [ "$(stat -c %s "$f")" -lt 300000 ] && cp -n "$f" "$corpus/"
      done
      ;;
    process_map)
      seed_documents | python3 -c '
import hashlib, json, sys
out = sys.argv[1]
for path in sys.stdin.read().split():
    try:
        doc = json.load(open(path, encoding="utf-8"))
        items = doc["data"] if isinstance(doc["data"], list) else [doc["data"]]
    except Exception:
        continue
    for item in items:
        if isinstance(item, dict) and "processes" in item:
            text = json.dumps(item["processes"], separators=(",", ":")).encode()
            name = hashlib.sha1(text).hexdigest()[:16]
            open(f"{out}/seed_{name}", "wb").write(text)
' "$corpus"
      ;;
  esac
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
      -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" 2>"$build/$name.log"; then
    echo "FAILED: $name (see $build/$name.log and $artifacts)"
    tail -40 "$build/$name.log"
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$build/$name.log" || true
  grep -E 'cov: [0-9]+' "$build/$name.log" | tail -1 || true
done
exit $status
