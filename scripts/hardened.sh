#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the library, rzeb and zebtool carry Debian's hardening (full RELRO with immediate binding,
# PIE, the stack protector, fortified calls) and that the hardened programs work on a simulated board.
# The test run's normal build is this configuration (dpkg-buildflags' flags, warnings as errors), so the
# whole suite runs against hardened programs; this script checks the folder it built. Given a folder
# with no build, it configures and builds the three targets first.
#
# Usage: scripts/hardened.sh [build-dir]          (default: build)
#        scripts/hardened.sh --check <binary>...  the hardening checks alone (scripts/package.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/build.sh
. "$here/scripts/lib/build.sh"

status=0
fail() { echo "hardened: $*" >&2; status=1; }
# has <file> <what> <pattern> <command...>: the command's output about the file matches the pattern.
has() {
  local file=$1 what=$2 pattern=$3 listing
  shift 3
  # Read whole first: grep -q leaving early would fail the pipe and read as a missing feature.
  listing=$("$@" "$file" 2>/dev/null) || true
  grep -Eq "$pattern" <<<"$listing" || fail "$(basename "$file") lacks $what"
}
check_hardening() {
  local binary
  for binary in "$@"; do
    [ -f "$binary" ] || { fail "missing $binary"; continue; }
    has "$binary" "full RELRO" 'GNU_RELRO' readelf -lW
    has "$binary" "immediate binding (BIND_NOW)" '\((FLAGS|FLAGS_1)\).*\b(BIND_NOW|NOW)\b' readelf -dW
    has "$binary" "the stack protector" '__stack_chk_fail' readelf --dyn-syms -W
    has "$binary" "fortified calls" '__[a-z_]+_chk(@|$| )' readelf --dyn-syms -W
    case "$binary" in
      *.so | *.so.*) ;;
      *) has "$binary" "position independence (PIE)" 'Type: +DYN' readelf -hW ;;
    esac
  done
}

# The packaged binaries (scripts/package.sh): the checks alone.
if [ "${1:-}" = "--check" ]; then
  shift
  check_hardening "$@"
  exit "$status"
fi

build=${1:-$here/build}
library=$build/zebapi/libzebapi.so
zebtool=$build/tools/zebtool/zebtool
rzeb=$build/RemoteZEB/frame/rzeb
if [ ! -x "$rzeb" ] || [ ! -x "$zebtool" ] || [ ! -f "$library" ]; then
  zeb_configure_release "$here" "$build" -DZEB_BUILD_TESTS=OFF -DZEB_BUILD_BENCH=OFF
  cmake --build "$build" -j"$jobs" --target zebapi zebtool rzeb
fi
check_hardening "$(readlink -f "$library")" "$zebtool" "$rzeb"

# The hardened programs work: a fortified or stack-protected fault would show here first.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZEBAPI_SIM=ZB-EC112A ZEBAPI_SIM_STATE=$work/board.state ZEBAPI_LOCK_DIR=$work
"$zebtool" info >/dev/null
"$zebtool" gpio >/dev/null
mkdir -p "$work/root/config" "$work/root/logs"
: >"$work/root/config/user.csv"
RZEB_ROOT=$work/root "$rzeb" -a admin "hardened-$$" 4 >/dev/null
users=$(RZEB_ROOT=$work/root "$rzeb" -l)
grep '^admin ' <<<"$users" >/dev/null || fail "rzeb -l does not list the account rzeb -a made"
[ "$status" -eq 0 ] && echo "== hardened build: ok"
exit "$status"
