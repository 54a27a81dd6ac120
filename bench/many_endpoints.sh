#!/usr/bin/env bash
# Whole runs on corpora of many end-points (bench/gen_endpoints.py: three traces per end-point),
# to see how a run grows with its end-points: wall time, CPU time, peak RSS and minor faults
# per corpus, the median of ROUNDS runs (peak RSS the largest). Each run gets a fresh folder of
# links to the corpus's files in SCRATCH, and its call-chain folder there (-c, absolute), so a
# tmpfs SCRATCH (/dev/shm) measures the run without the disk's fsync and write times.
#
#   bench/many_endpoints.sh BINARY [ROUNDS] [SCRATCH] [END-POINTS...]
#
# Defaults: 3 rounds, a temporary folder under /tmp, 1000 5000 20000 50000 end-points. The
# corpora are generated once into build/endpoints/N.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$(realpath "$1")"
rounds="${2:-3}"
scratch_parent="${3:-/tmp}"
shift $(($# < 3 ? $# : 3))
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1000 5000 20000 50000)
scratch="$(mktemp -d "$scratch_parent/many_endpoints.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

for n in "${counts[@]}"; do
  corpus="$root/build/endpoints/$n"
  if [ ! -f "$corpus/.complete" ]; then
    rm -rf "$corpus"
    python3 "$root/bench/gen_endpoints.py" "$corpus" --endpoints "$n" >/dev/null
    touch "$corpus/.complete"
  fi
  : >"$scratch/times.txt"
  for ((round = 1; round <= rounds; round++)); do
    rm -rf "$scratch/run" && mkdir -p "$scratch/run/cc"
    for f in "$corpus"/*.json; do ln -s "$f" "$scratch/run/"; done
    /usr/bin/time -f "%e %U %S %M %R" -o "$scratch/time.txt" \
      "$binary" -c "$scratch/run/cc" "$scratch/run" >/dev/null 2>"$scratch/err.txt" ||
      { cat "$scratch/err.txt" >&2; exit 1; }
    grep -v '^Command' "$scratch/time.txt" >>"$scratch/times.txt"
  done
  python3 - "$scratch/times.txt" "$n" <<'PY'
import statistics
import sys

rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
n = int(sys.argv[2])
wall = statistics.median(r[0] for r in rows)
cpu = statistics.median(r[1] + r[2] for r in rows)
rss_mb = max(r[3] for r in rows) / 1024
faults = statistics.median(r[4] for r in rows)
print(f"{n:>6} end-points: wall {wall:6.2f} s, CPU {cpu:6.2f} s, peak RSS {rss_mb:5.0f} MB "
      f"({rss_mb * 1024 / n:5.1f} KB per end-point), minor faults {faults:7.0f}; "
      f"walls {' '.join(f'{r[0]:.2f}' for r in rows)}")
PY
done
