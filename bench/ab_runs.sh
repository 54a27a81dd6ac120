#!/usr/bin/env bash
# Alternating whole runs of two or more vandrel binaries on one input folder, for comparing a
# change against the binary before it on this noisy machine: each round runs every binary in
# turn, each run on a fresh folder of links to the input's files (so no run finds the outputs
# or call-chain files of another), and the medians of wall time, CPU time and minor faults and
# the largest peak RSS are printed per binary, with every wall time.
#
#   bench/ab_runs.sh ROUNDS INPUT_FOLDER BINARY...
set -euo pipefail
rounds="$1"
input="$(realpath "$2")"
shift 2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

for ((round = 1; round <= rounds; round++)); do
  for i in $(seq 0 $(($# - 1))); do
    binary="$(realpath "${@:$((i + 1)):1}")"
    rm -rf "$scratch/run" && mkdir -p "$scratch/run"
    for f in "$input"/*; do ln -s "$f" "$scratch/run/"; done
    /usr/bin/time -f "%e %U %S %M %R" -o "$scratch/time.txt" "$binary" "$scratch/run" \
      >/dev/null 2>&1 || true
    grep -v '^Command' "$scratch/time.txt" >>"$scratch/times_$i.txt"
  done
done

for i in $(seq 0 $(($# - 1))); do
  python3 - "$scratch/times_$i.txt" "${@:$((i + 1)):1}" <<'PY'
import statistics
import sys

rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
walls = [r[0] for r in rows]
cpus = [r[1] + r[2] for r in rows]
rss_mb = max(r[3] for r in rows) / 1024
faults = statistics.median(r[4] for r in rows)
print(f"{sys.argv[2]}: wall median {statistics.median(walls):.2f} s (min {min(walls):.2f}), "
      f"CPU median {statistics.median(cpus):.2f} s, peak RSS {rss_mb:.0f} MB, "
      f"minor faults {faults:.0f}; walls {' '.join(f'{w:.2f}' for w in walls)}")
PY
done
