#!/usr/bin/env bash
# The one test command (CI runs it):
#   1. builds vandrel with its tests (Release) and runs them all through CTest;
#   1b. opens the HTML page of a few runs in headless Chromium (scripts/browser_test.sh);
#   2. builds the whole test suite again with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build/asan, clang) and runs it through CTest: the whole-run tests then run the sanitized
#      executable too;
#   3. builds the executable and the tests again with ThreadSanitizer (build/tsan, clang, no
#      mimalloc) and runs the tests of the threads through CTest: the whole runs of several
#      threads (4 and 15 among them) then run the instrumented executable, so a race fails;
#   4. runs each libFuzzer target, built in the same tree as stage 2 (one instrumented build
#      serves both), on its seed corpus for VANDREL_FUZZ_SECONDS (default 20) seconds.
# With --unit only stage 1 runs (the quick check while working).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
unit_only=0
[ "${1:-}" = "--unit" ] && unit_only=1
"$root/scripts/deps.sh"

echo "== Release build and tests"
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/test" -j"$jobs"
summary="$root/build/ctest-summary.txt"
(cd "$root/build/test" && ctest --output-on-failure -j"$jobs") | tee "$summary"
[ $unit_only -eq 1 ] && exit 0

echo "== The HTML page in headless Chromium"
browser="$root/build/browser-summary.txt"
"$root/scripts/browser_test.sh" "$root/build/test/vandrel" | tee "$browser"

echo "== AddressSanitizer + UBSan build and tests"
# clang compiles the instrumented code three times faster than g++ (and fuzz.sh needs it anyway).
CXX=clang++ cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=Release -DVANDREL_SANITIZE=ON \
  -DVANDREL_FUZZ=ON -DVANDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/asan" -j"$jobs"
# Any report ends the process with an error (leaks included, but for the memory Graphviz and
# the libraries it loads keep for the life of the process).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$root/build/asan" && ctest --output-on-failure -j"$jobs" --timeout 900) | tee -a "$summary"

echo "== ThreadSanitizer build and the tests of the threads"
# Only what the stage runs: the executable and the test binary.
CXX=clang++ cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=Release -DVANDREL_TSAN=ON \
  -DVANDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/tsan" -j"$jobs" --target vandrel vandrel_tests
# Any report ends the process with status 66 (the whole-run tests expect 0 or 101); what is
# reported inside Graphviz's libraries is suppressed (the file says why).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66:suppressions=$root/tests/tsan_suppressions.txt"
(cd "$root/build/tsan" && ctest --output-on-failure -j"$jobs" --timeout 900 \
  -R '^(Threads|SharedTask|TaskThread|BoundedQueue|HeldLines|OtlpLines)\.') | tee -a "$summary"
unset TSAN_OPTIONS

echo "== Fuzz targets on their seed corpora"
VANDREL_FUZZ_BUILD="$root/build/asan" "$root/scripts/fuzz.sh" "${VANDREL_FUZZ_SECONDS:-20}"

# One closing line over the three test runs and the browser checks (the fuzz stage fails the
# script on any finding).
total=$(grep -Eo 'tests failed out of [0-9]+' "$summary" | awk '{ s += $5 } END { print s + 0 }')
failed=$(grep -Eo '[0-9]+ tests failed out of' "$summary" | awk '{ s += $1 } END { print s + 0 }')
# The browser checks count as one test each.
browser_passed=$(grep -Eo 'browser checks: [0-9]+ passed' "$browser" | awk '{ print $3 }')
browser_failed=$(grep -Eo '[0-9]+ failed$' "$browser" | awk '{ print $1 }')
total=$((total + browser_passed + browser_failed))
failed=$((failed + browser_failed))
echo "tests: $((total - failed)) passed, $failed failed"
