#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library, rzeb and zebtool with Debian's hardening flags (dpkg-buildflags, every hardening
# feature on) and every warning an error, then runs the programs once on a simulated board.
#
# Usage: scripts/hardened.sh [build-dir]   (default: build-hardened)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-hardened}
jobs=$(nproc 2>/dev/null || echo 2)

cd "$here"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags=$(dpkg-buildflags --get CFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
echo "== CPPFLAGS $cppflags"
echo "== CXXFLAGS $cxxflags"
echo "== LDFLAGS  $ldflags"
# Build type None: the flags above alone decide, as in a Debian package build. Less the debug information
# (-g0 last), which changes neither a warning nor a hardening feature, only the build time.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DZEB_BUILD_TESTS=OFF -DZEB_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cppflags $cflags -g0" -DCMAKE_CXX_FLAGS="$cppflags $cxxflags -g0" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$jobs" --target zebapi zebtool rzeb

# The hardened programs work: a fortified or stack-protected fault would show here first.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZEBAPI_SIM=ZB-EC112A ZEBAPI_SIM_STATE=$work/board.state ZEBAPI_LOCK_DIR=$work
"$build/tools/zebtool/zebtool" info >/dev/null
"$build/tools/zebtool/zebtool" gpio >/dev/null
mkdir -p "$work/root/config" "$work/root/logs"
: >"$work/root/config/user.csv"
RZEB_ROOT=$work/root "$build/RemoteZEB/frame/rzeb" -a admin "hardened-$$" 4 >/dev/null
users=$(RZEB_ROOT=$work/root "$build/RemoteZEB/frame/rzeb" -l)
grep '^admin ' <<<"$users" >/dev/null
echo "== hardened build: ok"
