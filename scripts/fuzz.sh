#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every libFuzzer target (tests/fuzz/*_fuzz.cpp, clang-14 with ASan and UBSan) and runs each for a
# fixed time, starting from its corpus in tests/fuzz/corpus/<target>/, as many targets at once as there
# are processors. Fails when a target finds a crash, a sanitizer report or a broken property, and prints
# the input that did it.
#
# Usage: scripts/fuzz.sh [build-dir] [seconds per target]   (defaults: build-fuzz, FUZZ_SECONDS or 25)
#
# The repository's corpora are only read; what a run discovers goes to <build-dir>/corpus/<target>/.
# To keep a new input that matters (a fixed crash, a case worth starting from), copy it into the
# target's corpus folder by hand; keep the seeds few and small.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-fuzz}
seconds=${2:-${FUZZ_SECONDS:-25}}
# shellcheck source=lib/build.sh
. "$here/scripts/lib/build.sh"

CC=clang-14 CXX=clang++-14 zeb_configure "$here" "$build" "${zeb_instrumented_flags[@]}" \
  -DZEB_BUILD_FUZZ=ON -DZEB_BUILD_TESTS=OFF
cmake --build "$build" -j"$jobs" --target fuzz_targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Debian installs clang-14's symbolizer under a versioned name only.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

run_target() {
  local name=$1
  local seeds="$here/tests/fuzz/corpus/$name"
  local found="$build/corpus/$name"
  local artifacts="$build/artifacts/$name"
  local dict="$here/tests/fuzz/dict/$name.dict"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts/")
  local corpora=("$found")
  if [ -f "$dict" ]; then options+=(-dict="$dict"); fi
  if [ -d "$seeds" ]; then corpora+=("$seeds"); fi
  rm -rf "$artifacts"
  mkdir -p "$found" "$artifacts"
  echo "== fuzz $name: ${seconds}s from $(find "${corpora[@]}" -type f | wc -l) inputs"
  if ! "$build/tests/fuzz/$name" "${options[@]}" "${corpora[@]}" >"$build/$name.log" 2>&1; then
    # Written whole once the target ends, so that targets running beside it do not cut into it.
    {
      echo "== fuzz $name failed:"
      tail -n 60 "$build/$name.log"
      for input in "$artifacts"/*; do
        [ -f "$input" ] || continue
        echo "-- input $input (base64):"
        base64 -w 0 "$input"
        echo
      done
      echo "fuzz: $name failed; reproduce with $build/tests/fuzz/$name <input>"
    } >"$build/$name.failure"
    cat "$build/$name.failure" >&2
    return 1
  fi
  echo "== fuzz $name: $(grep -E '^Done' "$build/$name.log" || echo done)"
}

# Each target is one process on one processor: run them side by side, each for its whole time, and
# report every failure, not only the first.
status=0
running=0
for source in "$here"/tests/fuzz/*_fuzz.cpp; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$(basename "$source" .cpp)" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"
