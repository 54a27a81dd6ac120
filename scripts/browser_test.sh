#!/usr/bin/env bash
# The HTML page in a real browser: installs Debian's chromium and chromium-driver when missing,
# and runs tests/browser/page_test.py with the vandrel of build/test (built first when missing)
# on the examples, a few real exports and an export with hostile names. Screenshots and pages
# stay in build/browser. Prints "browser checks: N passed, M failed"; fails on any failure.
# Usage: scripts/browser_test.sh [VANDREL_BINARY]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
installed="$(dpkg-query -W -f='${Status}\n' chromium chromium-driver 2>/dev/null | grep -c "install ok installed" || true)"
if [ "$installed" -ne 2 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq chromium chromium-driver >/dev/null
fi
binary="${1:-$root/build/test/vandrel}"
if [ ! -x "$binary" ]; then
  cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/test" --target vandrel -j"$(nproc)" >/dev/null
fi
exec python3 "$root/tests/browser/page_test.py" "$binary" "$root/build/browser" \
  "$root/../shared/data/real"
