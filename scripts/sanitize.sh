#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library, the server, the tools and the test programs with sanitizers and runs tests under them.
#
# Usage: scripts/sanitize.sh address|thread [build-dir]
#   address  ASan and UBSan, every test; a UBSan finding stops the program   (default dir: build-asan)
#   thread   TSan, the concurrency suites: the library lock (LibraryLock) and every test with
#            "Concurrent" or "Concurrency" in its suite or test name           (default dir: build-tsan).
#            Only the test programs that hold such tests are built (and what they start).
#
# Sanitizer reports go to files in <build-dir>/sanitizer-reports/, so that a report from a process whose
# exit status no test looks at (a server a test started, a forked child) is not lost: any report fails
# the run and is printed. tests/tsan.supp holds the one suppression ThreadSanitizer needs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/build.sh
. "$here/scripts/lib/build.sh"

# The test programs whose sources mention the pattern (a test name split over two lines included):
# tests/zebapi/ is zebapi_tests, tests/zebtool/ zebtool_tests, tests/rzeb/<part>/ rzeb_<part>_tests.
test_programs_with() {
  local pattern=$1
  grep -rlE "$pattern" "$here/tests" --include='*.cpp' |
    sed -E -e "s|^$here/tests/zebapi/.*|zebapi_tests|" -e "s|^$here/tests/zebtool/.*|zebtool_tests|" \
      -e "s|^$here/tests/rzeb/([a-z]+)/.*|rzeb_\1_tests|" |
    sort -u
}

case "${1:-}" in
  address)
    sanitizers=address,undefined
    build=${2:-$here/build-asan}
    selection=()
    targets=(all)
    # Most tests wait rather than compute, under ASan too: twice as many at once as processors.
    test_jobs=$((jobs * 2))
    ;;
  thread)
    sanitizers=thread
    build=${2:-$here/build-tsan}
    pattern='LibraryLock|Concurrent|Concurrency'
    selection=(-R "$pattern")
    mapfile -t targets < <(test_programs_with "$pattern")
    # These tests run threads against each other: one per processor, as they were written for.
    test_jobs=$jobs
    [ ${#targets[@]} -gt 0 ] || { echo "sanitize: no test program holds $pattern" >&2; exit 1; }
    ;;
  *)
    echo "usage: $0 address|thread [build-dir]" >&2
    exit 64
    ;;
esac

zeb_configure "$here" "$build" "${zeb_instrumented_flags[@]}" -DZEB_SANITIZE="$sanitizers" \
  -DZEB_BUILD_BENCH=OFF
echo "== building ${targets[*]}"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export TSAN_OPTIONS="suppressions=$here/tests/tsan.supp:second_deadlock_stack=1:log_path=$reports/tsan"

status=0
ctest --test-dir "$build" --output-on-failure -j"$test_jobs" --timeout 600 --no-tests=error "${selection[@]}" ||
  status=$?
for report in "$reports"/*; do
  [ -f "$report" ] || continue
  echo "== sanitizer report $report"
  cat "$report"
  status=1
done
exit "$status"
