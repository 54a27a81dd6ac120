#!/usr/bin/env bash
# Makes docs/report.png, the screenshot of the HTML page in the README: builds vandrel (Release),
# runs it with --html on a copy of examples/traces (caching service redis-cache) and has
# headless Chromium (Debian's chromium, installed when missing) take the top of the page.
# Usage: scripts/screenshot.sh [OUTPUT_PNG]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/report.png}")"
"$root/scripts/deps.sh"
if ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq chromium >/dev/null
fi
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVANDREL_BUILD_TESTS=OFF \
  -DVANDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target vandrel -j"$(nproc)" >/dev/null
work="$root/build/screenshot"
rm -rf "$work" && mkdir -p "$work/examples"
cp "$root"/examples/traces/*.json "$work/examples/"
"$root/build/release/vandrel" --html --caching-process redis-cache "$work/examples" >/dev/null
mkdir -p "$(dirname "$out")"
chromium --headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage --hide-scrollbars \
  --user-data-dir="$work/profile" --disable-background-networking --disable-component-update \
  --disable-sync --no-first-run --window-size=1280,2300 --screenshot="$out" \
  "file://$work/examples/report.html" >/dev/null 2>&1
echo "wrote $out"
