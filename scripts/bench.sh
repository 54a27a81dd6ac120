#!/usr/bin/env bash
# Whole-run benchmark against the simdjson parse floor (simdjson parsing every value of the
# input, nothing else), three times each, alternating, on generated inputs:
#   100 / 1000   folders of 100 MB and 1 GB (bench/gen_corpus.py --seed 7): the parse floor,
#                vandrel (default threads), vandrel --threads 1 and vandrel -o bincode;
#   single600    one file of 600 MB joined from the 1 GB folder: the floor on that file and
#                vandrel, with default threads and with --threads 1;
#   otlp1000     the same 1 GB of traces once as Jaeger JSON and once as OTLP JSON Lines
#                (gen_corpus.py --otlp-out): vandrel on each.
# Prints one table (medians; peak RSS the largest of the runs); --record also writes it to
# bench/RESULTS.md. Usage: scripts/bench.sh [--record] [--inputs "100 1000 single600 otlp1000"]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
record=0
inputs="100 1000 single600 otlp1000"
while [ $# -gt 0 ]; do
  case "$1" in
    --record) record=1 ;;
    --inputs) inputs="$2"; shift ;;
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

# make_corpus NAME: generates build/corpus/NAME once.
make_corpus() {
  local name="$1" dir="$corpus_root/$1"
  [ -f "$dir/.complete" ] && return 0
  rm -rf "$dir"
  case "$name" in
    single600)
      make_corpus 1000
      mkdir -p "$dir"
      python3 "$root/bench/join_exports.py" "$corpus_root/1000" "$dir/all.json" --size-mb 600
      ;;
    otlp1000)
      mkdir -p "$dir"
      python3 "$root/bench/gen_corpus.py" "$dir/jaeger" --size-mb 1000 --seed 7 \
        --otlp-out "$dir/otlp"
      ;;
    *) python3 "$root/bench/gen_corpus.py" "$dir" --size-mb "$name" --seed 7 ;;
  esac
  touch "$dir/.complete"
}

# run LABEL INPUT_NAME INPUT_DIR KIND ARGS...: one timed run on a fresh folder of links.
run() {
  local label="$1" input="$2" dir="$3" kind="$4"
  shift 4
  local scratch="$build/scratch"
  rm -rf "$scratch" && mkdir -p "$scratch"
  for f in "$dir"/*; do ln -s "$f" "$scratch/"; done
  local bytes
  bytes=$(cat "$dir"/* | wc -c)
  if [ "$kind" = floor ]; then
    /usr/bin/time -v -o "$build/time.txt" "$build/parse_floor" "$scratch" >/dev/null
  else
    /usr/bin/time -v -o "$build/time.txt" "$build/vandrel" "$@" "$scratch" >/dev/null
  fi
  python3 - "$build/time.txt" "$input" "$bytes" "$label" >>"$results" <<'PY'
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
}

for input in $inputs; do
  make_corpus "$input"
  dir="$corpus_root/$input"
  for _ in 1 2 3; do
    case "$input" in
      otlp1000)
        run "vandrel, Jaeger JSON" "$input" "$dir/jaeger" vandrel
        run "vandrel, OTLP JSON Lines" "$input" "$dir/otlp" vandrel
        ;;
      single600)
        run "parse floor" "$input" "$dir" floor
        run "vandrel" "$input" "$dir" vandrel
        run "vandrel --threads 1" "$input" "$dir" vandrel --threads 1
        ;;
      *)
        run "parse floor" "$input" "$dir" floor
        run "vandrel" "$input" "$dir" vandrel
        run "vandrel --threads 1" "$input" "$dir" vandrel --threads 1
        run "vandrel -o bincode" "$input" "$dir" vandrel -o bincode
        ;;
    esac
  done
done
rm -rf "$build/scratch"
table=$(python3 - "$results" <<'PY'
import statistics, sys
rows = [l.split("\t") for l in open(sys.argv[1]).read().splitlines()]
by = {}
order = []
for name, nbytes, label, wall, cpu, rss, faults in rows:
    key = (name, int(nbytes))
    if key not in by:
        order.append(key)
    runs = by.setdefault(key, {})
    if label not in runs:
        runs[label] = []
    runs[label].append((float(wall), float(cpu), int(rss), int(faults)))
out = ["| input | MB | run | wall median s | CPU median s | MB/s | vs floor | peak RSS / input | minor faults |",
       "|---|---|---|---|---|---|---|---|---|"]
walls = {}
for name, nbytes in order:
    runs = by[(name, nbytes)]
    floor = statistics.median(r[0] for r in runs["parse floor"]) if "parse floor" in runs else None
    for label, rs in runs.items():
        wall = statistics.median(r[0] for r in rs)
        cpu = statistics.median(r[1] for r in rs)
        rss = max(r[2] for r in rs)
        faults = statistics.median(r[3] for r in rs)
        walls[(name, label)] = (wall, nbytes)
        ratio = f"{wall / floor:.2f}x" if floor else "--"
        out.append(f"| {name} | {nbytes / 1e6:.0f} | {label} | {wall:.2f} | {cpu:.2f} | "
                   f"{nbytes / 1e6 / wall:.0f} | {ratio} | {rss / nbytes:.2f} | {faults:.0f} |")
notes = []
if ("100", "vandrel") in walls and ("1000", "vandrel") in walls:
    for label in ("parse floor", "vandrel", "vandrel --threads 1", "vandrel -o bincode"):
        if ("100", label) in walls and ("1000", label) in walls:
            notes.append(f"Time for 1000 MB / time for 100 MB ({label}): "
                         f"{walls[('1000', label)][0] / walls[('100', label)][0]:.2f}x")
for size in ("100", "1000"):
    if (size, "vandrel -o bincode") in walls and (size, "vandrel") in walls:
        notes.append(f"{size} MB, -o bincode time / json time: "
                     f"{walls[(size, 'vandrel -o bincode')][0] / walls[(size, 'vandrel')][0]:.2f}x")
if ("otlp1000", "vandrel, OTLP JSON Lines") in walls:
    j = walls[("otlp1000", "vandrel, Jaeger JSON")]
    o = walls[("otlp1000", "vandrel, OTLP JSON Lines")]
    notes.append(f"Same traces, OTLP JSON Lines time / Jaeger JSON time: {o[0] / j[0]:.2f}x")
print("\n".join(out) + "\n\n" + "\n".join(f"- {n}" for n in notes))
PY
)
echo "$table"
if [ $record -eq 1 ]; then
  {
    echo "# Benchmark results"
    echo
    echo "Recorded $(date -u '+%Y-%m-%d %H:%M UTC') by \`scripts/bench.sh --record\` on $(nproc) cores;"
    echo "generated inputs (see the script); medians of 3 alternating runs."
    echo
    echo "$table"
  } >"$root/bench/RESULTS.md"
fi
