#!/usr/bin/env bash
# Whole runs of vandrel on one generated corpus in its input formats, for bench/RESULTS_otlp.md:
#   1. the Jaeger form against the OTLP JSON Lines form (MB/s of input, CPU time, peak RSS),
#      and whether both wrote the same statistics and call-chain files;
#   2. a single large OTLP document (peak RSS against its size);
#   3. the Jaeger form compressed with gzip (.json.gz) against the plain run and against
#      `zcat > /dev/null` over the same files.
# Runs alternate between the forms; medians of ROUNDS (default 3) are printed.
#
#   bench/input_formats.sh [BINARY] [SIZE_MB] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$(realpath "${1:-$root/build/test/vandrel}")"
size_mb="${2:-200}"
rounds="${3:-3}"
corpus="$root/build/corpus"
jaeger="$corpus/tj$size_mb"
otlp="$corpus/to$size_mb"
if [ ! -f "$jaeger/.complete" ] || [ ! -f "$otlp/.complete" ]; then
  python3 "$root/bench/gen_corpus.py" "$jaeger" --size-mb "$size_mb" --seed 7 --otlp-out "$otlp"
  touch "$jaeger/.complete" "$otlp/.complete"
fi
mkdir -p "$root/build"
work="$(mktemp -d "$root/build/bench-inputs.XXXXXX")"
trap 'rm -rf "$work"' EXIT

bytes_of() { find "$1" -maxdepth 1 -type f \( -name '*.json*' -o -name '*.ndjson*' \) -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

# copy SOURCE NAME: a fresh copy of a corpus folder to run on (outputs are written into it).
# The OTLP files take the names of the Jaeger files (the kind is told by the content), so that
# both folders are listed, and their traces read, in the same order.
copy() {
  rm -rf "$work/$2"
  mkdir -p "$work/$2"
  for f in "$1"/*; do
    local name
    name="$(basename "$f")"
    name="${name%.jsonl}"
    cp "$f" "$work/$2/${name%.json}.json"
  done
}

# measure LABEL FOLDER: one run; appends "wall cpu rss_kb" to $work/LABEL.times.
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$binary" "$2" >/dev/null 2>"$work/err" ||
    { cat "$work/err"; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time" >>"$work/$1.times"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
column() { awk -v c="$2" '{ print $c }' "$work/$1.times" | median; }

report() {
  local label="$1" bytes="$2"
  local wall cpu rss
  wall="$(column "$label" 1)"
  cpu="$(column "$label" 2)"
  rss="$(column "$label" 3)"
  awk -v l="$label" -v b="$bytes" -v w="$wall" -v c="$cpu" -v r="$rss" 'BEGIN {
    printf "| %s | %.1f | %.2f | %.2f | %.0f | %.0f | %.2f |\n",
      l, b / 1e6, w, c, b / 1e6 / c, r / 1024, r * 1024 / b }'
}

echo "binary: $binary"
echo
echo "| run | input MB | wall s | CPU s | MB/s (CPU) | peak RSS MiB | peak RSS / input |"
echo "|---|---|---|---|---|---|---|"

# 1. Jaeger and OTLP JSON Lines.
jbytes="$(bytes_of "$jaeger")"
obytes="$(bytes_of "$otlp")"
for _ in $(seq "$rounds"); do
  copy "$jaeger" j && measure jaeger "$work/j"
  copy "$otlp" o && measure otlp "$work/o"
done
report jaeger "$jbytes"
report otlp "$obytes"
if diff -r "$work/j/Stats" "$work/o/Stats" >/dev/null && diff -r "$work/j/CallChain" "$work/o/CallChain" >/dev/null; then
  same="identical"
else
  same="DIFFERENT"
fi

# 2. The OTLP corpus as one document (its first half: the lines' resource spans in one array).
mkdir -p "$work/doc"
python3 - "$otlp" "$work/doc/all.json" "$((size_mb / 2))" <<'EOF'
import os, sys
src, out, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]) * 1000 * 1000
pieces, size = [], 0
for name in sorted(os.listdir(src)):
    if not name.endswith(".jsonl"):
        continue
    for line in open(os.path.join(src, name)):
        line = line.strip()
        if line:
            pieces.append(line[len('{"resourceSpans":['):-2])
            size += len(line)
    if size > limit:
        break
with open(out, "w") as f:
    f.write('{"resourceSpans":[' + ",".join(pieces) + "]}\n")
EOF
dbytes="$(bytes_of "$work/doc")"
for _ in $(seq "$rounds"); do
  rm -rf "$work/doc/Stats" "$work/doc/CallChain" "$work/doc/Traces"
  measure document "$work/doc/all.json"
done
report document "$dbytes"

# 3. gzip: the Jaeger form compressed, against the plain run and zcat.
mkdir -p "$work/gz-src"
for f in "$jaeger"/*.json; do gzip -6 -c "$f" >"$work/gz-src/$(basename "$f").gz"; done
zbytes="$(bytes_of "$work/gz-src")"
for _ in $(seq "$rounds"); do
  copy "$jaeger" p && measure plain "$work/p"
  rm -rf "$work/z" && cp -r "$work/gz-src" "$work/z" && measure gzip "$work/z"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" sh -c "zcat $work/gz-src/*.gz > /dev/null"
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time" >>"$work/zcat.times"
done
report plain "$jbytes"
report gzip "$jbytes"
report zcat "$jbytes"
echo
echo "Jaeger and OTLP runs: statistics and call-chain files $same."
echo "gzip files: $(awk -v b="$zbytes" 'BEGIN { printf "%.1f MB", b / 1e6 }'); OTLP / Jaeger MB/s (CPU):" \
  "$(awk -v j="$(column jaeger 2)" -v o="$(column otlp 2)" -v jb="$jbytes" -v ob="$obytes" \
    'BEGIN { printf "%.2f", (ob / o) / (jb / j) }')"
echo "gzip run CPU - plain run CPU: $(awk -v g="$(column gzip 2)" -v p="$(column plain 2)" \
  'BEGIN { printf "%.2f s", g - p }'); zcat CPU: $(column zcat 2) s"
