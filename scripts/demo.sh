#!/usr/bin/env bash
# Shows the library on a simulated board: identity, then the board table.
# Usage: scripts/demo.sh [product name]   (default: the first board of the table)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEB_BUILD_DIR:-$here/build}

if [ ! -x "$build/tools/zebtool/zebtool" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target zebtool
fi
zebtool="$build/tools/zebtool/zebtool"

product=${1:-$("$zebtool" boards | head -n 1 | cut -f 1)}
export ZEBAPI_SIM="$product"
export ZEBAPI_LOCK_DIR=${ZEBAPI_LOCK_DIR:-${TMPDIR:-/tmp}}

echo "== zebtool info (simulated board \"$product\")"
"$zebtool" info
echo
echo "== zebtool boards (prefix, back-end type, variant, platform code, board id, secondary type)"
"$zebtool" boards
