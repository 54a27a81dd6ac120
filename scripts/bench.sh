#!/usr/bin/env bash
# Whole-run benchmark: the parse floor (simdjson parsing every value of the corpus, nothing
# else) against vandrel with default options and with -o bincode, on a generated 100 MB and
# 1 GB corpus, three times each, alternating. Prints one table; --record also writes it to
# bench/RESULTS.md. Usage: scripts/bench.sh [--record] [--sizes "100 1000"]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
record=0
sizes="100 1000"
while [ $# -gt 0 ]; do
  case "$1" in
    --record) record=1 ;;
    --sizes) sizes="$2"; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
"$root/scripts/deps.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vandrel parse_floor -j"$(nproc)" >/dev/null
corpus_root="$root/build/corpus"
results="$build/bench_results.tsv"
: >"$results"
for size in $sizes; do
  corpus="$corpus_root/$size"
  if [ ! -f "$corpus/.complete" ]; then
    rm -rf "$corpus"
    python3 "$root/bench/gen_corpus.py" "$corpus" --size-mb "$size" --seed 7
    touch "$corpus/.complete"
  fi
  bytes=$(cat "$corpus"/*.json | wc -c)
  for run in 1 2 3; do
    for kind in floor json bincode; do
      scratch="$build/scratch"
      rm -rf "$scratch" && mkdir -p "$scratch"
      for f in "$corpus"/*.json; do ln -s "$f" "$scratch/"; done
      case "$kind" in
        floor) cmd=("$build/parse_floor" "$scratch") ;;
        json) cmd=("$build/vandrel" "$scratch") ;;
        bincode) cmd=("$build/vandrel" -o bincode "$scratch") ;;
      esac
      /usr/bin/time -v -o "$build/time.txt" "${cmd[@]}" >/dev/null
      python3 - "$build/time.txt" "$size" "$bytes" "$kind" >>"$results" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
def field(name):
    return re.search(re.escape(name) + r":\s*(.+)", text).group(1).strip()
wall = field("Elapsed (wall clock) time (h:mm:ss or m:ss)")
parts = [float(p) for p in wall.split(":")]
secs = sum(p * 60 ** i for i, p in enumerate(reversed(parts)))
cpu = float(field("User time (seconds)")) + float(field("System time (seconds)"))
rss = int(field("Maximum resident set size (kbytes)")) * 1024
faults = int(field("Minor (reclaiming a frame) page faults"))
print("\t".join(map(str, [sys.argv[2], sys.argv[3], sys.argv[4], secs, cpu, rss, faults])))
PY
    done
  done
done
rm -rf "$build/scratch"
table=$(python3 - "$results" <<'PY'
import statistics, sys
rows = [l.split("\t") for l in open(sys.argv[1]).read().splitlines()]
by = {}
for size, nbytes, kind, wall, cpu, rss, faults in rows:
    by.setdefault((int(size), int(nbytes)), {}).setdefault(kind, []).append(
        (float(wall), float(cpu), int(rss), int(faults)))
out = ["| input MB | run | wall median s | CPU median s | MB/s | vs floor | peak RSS / input | minor faults |",
       "|---|---|---|---|---|---|---|---|"]
walls = {}
for (size, nbytes), kinds in sorted(by.items()):
    floor = statistics.median(w for w, _, _, _ in kinds["floor"])
    for kind in ("floor", "json", "bincode"):
        runs = kinds[kind]
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        rss = max(r[2] for r in runs)
        faults = statistics.median(r[3] for r in runs)
        walls[(size, kind)] = wall
        name = {"floor": "parse floor", "json": "vandrel", "bincode": "vandrel -o bincode"}[kind]
        out.append(f"| {nbytes / 1e6:.0f} | {name} | {wall:.2f} | {cpu:.2f} | {nbytes / 1e6 / wall:.0f} | "
                   f"{wall / floor:.2f}x | {rss / nbytes:.2f} | {faults:.0f} |")
sizes = sorted({s for s, _ in walls})
if len(sizes) >= 2:
    small, big = sizes[0], sizes[-1]
    for kind in ("floor", "json", "bincode"):
        out.append(f"\nScaling {big} MB / {small} MB ({kind}): {walls[(big, kind)] / walls[(small, kind)]:.2f}x")
print("\n".join(out))
PY
)
echo "$table"
if [ $record -eq 1 ]; then
  {
    echo "# Benchmark results"
    echo
    echo "Recorded $(date -u '+%Y-%m-%d %H:%M UTC') by \`scripts/bench.sh --record\` on $(nproc) cores;"
    echo "corpus made by \`bench/gen_corpus.py --seed 7\`; medians of 3 alternating runs, single thread."
    echo
    echo "$table"
  } >"$root/bench/RESULTS.md"
fi
