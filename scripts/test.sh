#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything from scratch and runs every test, then the same suite under the sanitizers and every
# fuzz target. Usage: scripts/test.sh [build-dir]   (default: build)
#
# Stages, each in its own folder beside the build folder, each also runnable alone:
#   1. RelWithDebInfo build, every test                         <build-dir>
#   2. the Debian package of that build, listed and checked     scripts/package.sh <build-dir>
#   3. Debian's hardening flags and -Werror, library and tools  scripts/hardened.sh <build-dir>-hardened
#   4. ASan and UBSan build, every test                         scripts/sanitize.sh address <build-dir>-asan
#   5. TSan build, the concurrency suites                       scripts/sanitize.sh thread <build-dir>-tsan
#   6. every fuzz target for FUZZ_SECONDS (25) seconds each     scripts/fuzz.sh <build-dir>-fuzz
# The first failing stage ends the run; the time of each stage run is printed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
build=${build%/}
jobs=$(nproc 2>/dev/null || echo 2)

timings=()
print_timings() {
  [ ${#timings[@]} -eq 0 ] && return
  echo "== stage times"
  printf '%s\n' "${timings[@]}"
}
trap print_timings EXIT

stage() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== stage: $name"
  "$@"
  local line
  printf -v line '%-34s %5d s' "$name" $((SECONDS - start))
  timings+=("$line")
}

build_and_test() {
  # Installed under /usr, as the package installs it (and with Debian's multiarch library folder).
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
}

rm -rf "$build" "$build-asan" "$build-tsan" "$build-fuzz" "$build-hardened"
stage "build, every test" build_and_test
stage "Debian package" bash "$here/scripts/package.sh" "$build"
stage "hardening flags, -Werror" bash "$here/scripts/hardened.sh" "$build-hardened"
stage "ASan+UBSan, every test" bash "$here/scripts/sanitize.sh" address "$build-asan"
stage "TSan, concurrency suites" bash "$here/scripts/sanitize.sh" thread "$build-tsan"
stage "fuzz targets" bash "$here/scripts/fuzz.sh" "$build-fuzz"
