#!/usr/bin/env bash
# What the HTML page costs: vandrel with and without --html on the generated 100 MB and 1 GB
# corpora (bench/gen_corpus.py --seed 7; alternating runs, medians), the time of the page
# stage alone (from the write of the last statistics file to the write of report.html), and
# the page of a wide system (bench/gen_wide_corpus.py: 300 services, about 5,000 distinct
# chains) opened in headless Chromium. --record writes the tables to bench/RESULTS_html.md.
# Usage: bench/html_bench.sh [--record] [--sizes "100 1000"] [--runs 5]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
record=0
sizes="100 1000"
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --record) record=1 ;;
    --sizes) sizes="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
"$root/scripts/deps.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vandrel -j"$(nproc)" >/dev/null
corpus_root="$root/build/corpus"
results="$build/html_results.tsv"
: >"$results"
scratch="$build/html-scratch"

# run KIND INPUT: one run on a fresh folder of links to INPUT's files; appends a result line.
run() {
  local kind="$1" input="$2" size="$3"
  rm -rf "$scratch" && mkdir -p "$scratch"
  for f in "$input"/*.json; do ln -s "$f" "$scratch/"; done
  local args=()
  [ "$kind" = html ] && args=(--html)
  /usr/bin/time -f "%e %U %S %M" -o "$build/time.txt" "$build/vandrel" "${args[@]}" "$scratch" >/dev/null
  local stage=0
  if [ "$kind" = html ]; then
    stage=$(python3 -c 'import os, sys; d = sys.argv[1]
print((os.stat(d + "/report.html").st_mtime_ns - os.stat(d + "/Stats/cummulative_trace_stats.json").st_mtime_ns) / 1e9)' "$scratch")
  fi
  read -r wall user sys rss <"$build/time.txt"
  echo -e "$size\t$kind\t$wall\t$(python3 -c "print($user + $sys)")\t$rss\t$stage" >>"$results"
}

for size in $sizes; do
  corpus="$corpus_root/$size"
  if [ ! -f "$corpus/.complete" ]; then
    rm -rf "$corpus"
    python3 "$root/bench/gen_corpus.py" "$corpus" --size-mb "$size" --seed 7
    touch "$corpus/.complete"
  fi
  for ((i = 0; i < runs; i++)); do
    run plain "$corpus" "$size"
    run html "$corpus" "$size"
  done
done

# The wide system: its page opened five times in Chromium.
wide="$corpus_root/wide"
if [ ! -f "$wide/.complete" ]; then
  rm -rf "$wide"
  python3 "$root/bench/gen_wide_corpus.py" "$wide" --services 300 --endpoints 50 --calls 50 \
    --traces 1000 --seed 1
  touch "$wide/.complete"
fi
run html "$wide" wide
installed="$(dpkg-query -W -f='${Status}\n' chromium chromium-driver 2>/dev/null | grep -c "install ok installed" || true)"
if [ "$installed" -ne 2 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium chromium-driver >/dev/null
fi
page_open=$(python3 - "$scratch" "$root/tests/browser" <<'PY'
import os, statistics, sys, time
sys.path.insert(0, sys.argv[2])
import webdriver
folder = sys.argv[1]
page = os.path.join(folder, "report.html")
csv = open(os.path.join(folder, "Stats", "cummulative_trace_stats.csv"), encoding="utf-8").read()
chains = len(csv.split("\nCall_chain; ", 1)[1].strip().split("\n")) - 1
browser = webdriver.Browser()
opens, loads = [], []
try:
    for _ in range(5):
        started = time.time()
        browser.open(page)
        opens.append(time.time() - started)
        loads.append(browser.run("return performance.getEntriesByType('navigation')[0].loadEventEnd") / 1000)
    services = browser.run("return document.querySelectorAll('#service-map g.node').length")
    errors = [e for e in browser.console() if e.get("level") == "SEVERE"]
finally:
    browser.close()
print(f"| {services} | {chains} | {os.path.getsize(page) / 1e6:.1f} | {min(opens):.2f} | "
      f"{statistics.median(opens):.2f} | {max(opens):.2f} | {statistics.median(loads):.2f} | "
      f"{len(errors)} |")
PY
)
rm -rf "$scratch"

table=$(python3 - "$results" <<'PY'
import statistics, sys
rows = [l.split("\t") for l in open(sys.argv[1]).read().splitlines()]
by = {}
for size, kind, wall, cpu, rss, stage in rows:
    by.setdefault(size, {}).setdefault(kind, []).append((float(wall), float(cpu), int(rss), float(stage)))
out = ["| input | run | wall median s | CPU median s | peak RSS MB | page stage median s |",
       "|---|---|---|---|---|---|"]
over = []
for size in [s for s in by if s != "wide"] + (["wide"] if "wide" in by else []):
    kinds = by[size]
    med = {}
    for kind in ("plain", "html"):
        if kind not in kinds:
            continue
        r = kinds[kind]
        med[kind] = (statistics.median(x[0] for x in r), statistics.median(x[1] for x in r))
        stage = statistics.median(x[3] for x in r) if kind == "html" else None
        label = f"{size} MB" if size != "wide" else "wide system"
        out.append(f"| {label} | {'vandrel --html' if kind == 'html' else 'vandrel'} | "
                   f"{med[kind][0]:.2f} | {med[kind][1]:.2f} | {max(x[2] for x in r) / 1024:.0f} | "
                   f"{'' if stage is None else f'{stage:.3f}'} |")
    if "plain" in med and "html" in med:
        stage = statistics.median(x[3] for x in kinds["html"])
        over.append(f"- {size} MB: --html costs {100 * (med['html'][1] / med['plain'][1] - 1):+.1f}% CPU, "
                    f"{100 * (med['html'][0] / med['plain'][0] - 1):+.1f}% wall; the page stage alone "
                    f"{stage:.3f} s = {100 * stage / med['plain'][0]:.1f}% of the run without it")
print("\n".join(out) + "\n\n" + "\n".join(over))
PY
)
page_table="| services | call chains | page MB | open min s | open median s | open max s | load event median s | console errors |
|---|---|---|---|---|---|---|---|
$page_open"
echo "$table"
echo
echo "$page_table"
if [ $record -eq 1 ]; then
  {
    echo "# HTML page benchmark"
    echo
    echo "Recorded $(date -u '+%Y-%m-%d %H:%M UTC') by \`bench/html_bench.sh --record\` on $(nproc) cores"
    echo "(load average $(cut -d' ' -f1-3 /proc/loadavg) at the end: the machine is shared, so wall"
    echo "times vary; CPU times and the page stage are the steadier figures). $runs alternating runs per"
    echo "input, medians; corpora by \`bench/gen_corpus.py --seed 7\`."
    echo
    echo "## Cost of --html"
    echo
    echo "$table"
    echo
    echo "## Opening the page of a wide system in Chromium"
    echo
    echo "\`bench/gen_wide_corpus.py --services 300 --endpoints 50 --calls 50 --traces 1000\`: the page"
    echo "opened five times in headless Chromium (tests/browser/webdriver.py): time from the request"
    echo "until the page has loaded."
    echo
    echo "$page_table"
  } >"$root/bench/RESULTS_html.md"
fi
