#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the whole suite (library, server, tools, tests) with sanitizers and runs tests under them.
#
# Usage: scripts/sanitize.sh address|thread [build-dir]
#   address  ASan and UBSan, every test; a UBSan finding stops the program   (default dir: build-asan)
#   thread   TSan, the concurrency suites: the library lock (LibraryLock) and every test with
#            "Concurrent" or "Concurrency" in its suite or test name           (default dir: build-tsan)
#
# Sanitizer reports go to files in <build-dir>/sanitizer-reports/, so that a report from a process whose
# exit status no test looks at (a server a test started, a forked child) is not lost: any report fails
# the run and is printed. tests/tsan.supp holds the one suppression ThreadSanitizer needs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
  address)
    sanitizers=address,undefined
    build=${2:-$here/build-asan}
    selection=()
    ;;
  thread)
    sanitizers=thread
    build=${2:-$here/build-tsan}
    selection=(-R 'LibraryLock|Concurrent|Concurrency')
    ;;
  *)
    echo "usage: $0 address|thread [build-dir]" >&2
    exit 64
    ;;
esac

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEB_SANITIZE="$sanitizers" \
  -DZEB_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export TSAN_OPTIONS="suppressions=$here/tests/tsan.supp:second_deadlock_stack=1:log_path=$reports/tsan"

status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600 --no-tests=error "${selection[@]}" ||
  status=$?
for report in "$reports"/*; do
  [ -f "$report" ] || continue
  echo "== sanitizer report $report"
  cat "$report"
  status=1
done
exit "$status"
