#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything from scratch and runs every test, the real-kernel checks on an emulated PC, then the
# same suite under the sanitizers and every fuzz target. What CI runs.
#
# Usage: scripts/test.sh [build-dir]           the full run            (default build-dir: build)
#        scripts/test.sh --quick [build-dir]   the development loop: stage 1 only, incremental
#
# Stages, each in its own folder beside the build folder, each also runnable alone:
#   1. the release build (Debian's hardening flags, warnings     <build-dir>
#      as errors), every test
#   2. the Debian package of that build, listed and checked      scripts/package.sh <build-dir>
#   3. the hardening of that build's programs, and a run of them scripts/hardened.sh <build-dir>
#   4. that build on Debian's kernel in QEMU (q35), per board    scripts/machine.sh <build-dir>
#   5. ASan and UBSan build, every test                          scripts/sanitize.sh address <build-dir>-asan
#   6. TSan build, the concurrency suites                        scripts/sanitize.sh thread <build-dir>-tsan
#   7. every fuzz target for FUZZ_SECONDS (25) seconds each      scripts/fuzz.sh <build-dir>-fuzz
# The first failing stage ends the run; the time of every stage run, the failed one included, is printed
# at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/build.sh
. "$here/scripts/lib/build.sh"

quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi
build=${1:-$here/build}
build=${build%/}

timings=()
run_start=$SECONDS
print_timings() {
  [ ${#timings[@]} -eq 0 ] && return
  echo "== stage times"
  printf '%s\n' "${timings[@]}"
  printf '%-40s %5d s\n' "all" $((SECONDS - run_start))
}
trap print_timings EXIT

stage() {
  local name=$1
  shift
  local start=$SECONDS status=0 line
  echo "== stage: $name"
  "$@" || status=$?
  printf -v line '%-40s %5d s%s' "$name" $((SECONDS - start)) "$([ "$status" -eq 0 ] || echo "   FAILED ($status)")"
  timings+=("$line")
  return "$status"
}

# Most tests wait (for a server, a child, a simulated board) rather than compute: twice as many at once as
# there are processors keeps both busy.
test_jobs=$((jobs * 2))

# Chained: a stage runs where a failure does not stop the script by itself.
build_and_test() {
  zeb_configure_release "$here" "$build" &&
    cmake --build "$build" -j"$jobs" &&
    ctest --test-dir "$build" --output-on-failure -j"$test_jobs" --timeout 600
}

if [ "$quick" -eq 1 ]; then
  stage "build, every test (incremental)" build_and_test
  exit 0
fi

rm -rf "$build" "$build-asan" "$build-tsan" "$build-fuzz" "$build-hardened"
stage "build, every test" build_and_test
stage "Debian package" bash "$here/scripts/package.sh" "$build"
stage "hardening of the build" bash "$here/scripts/hardened.sh" "$build"
stage "emulated PC, real kernel" bash "$here/scripts/machine.sh" "$build"
stage "ASan+UBSan, every test" bash "$here/scripts/sanitize.sh" address "$build-asan"
stage "TSan, concurrency suites" bash "$here/scripts/sanitize.sh" thread "$build-tsan"
stage "fuzz targets" bash "$here/scripts/fuzz.sh" "$build-fuzz"
