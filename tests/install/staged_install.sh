#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a staging folder and uses the staged files as a board owner would: a C program
# built with pkg-config and one built with find_package(zebapi), both run on a simulated board; the staged
# zebtool and rzeb; the systemd unit checked by systemd-analyze; and, as root, the server's root folder
# made by the tmpfiles.d entry and served from.
#
# Usage: staged_install.sh <build-dir> <product>; the install directories (relative to the prefix) come
# from the environment: LIBDIR INCLUDEDIR BINDIR SBINDIR MANDIR DOCDIR DOCROOT UNITDIR TMPFILESDIR.
set -euo pipefail
build=$1
product=$2
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill -KILL "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "staged install: $*" >&2
  exit 1
}

stage=$work/stage
cmake --install "$build" --prefix "$stage" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
lib=$stage/$LIBDIR

# The library with its SONAME and the two links, and everything else the installation promises.
version=$(cd "$lib" && ls libzebapi.so.*.*.* 2>/dev/null | head -n 1)
[ -n "$version" ] && [ -f "$lib/$version" ] && [ ! -L "$lib/$version" ] || fail "no versioned libzebapi.so.X.Y.Z in $lib"
soname=$(readelf -d "$lib/$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
major=${version#libzebapi.so.}
major=${major%%.*}
[ "$soname" = "libzebapi.so.$major" ] || fail "SONAME is '$soname', not libzebapi.so.$major"
[ "$(readlink "$lib/$soname")" = "$version" ] || fail "$soname does not link to $version"
[ "$(readlink "$lib/libzebapi.so")" = "$soname" ] || fail "libzebapi.so does not link to $soname"
for file in "$INCLUDEDIR/zebapi.h" "$LIBDIR/pkgconfig/zebapi.pc" "$LIBDIR/cmake/zebapi/zebapiConfig.cmake" \
  "$LIBDIR/cmake/zebapi/zebapiConfigVersion.cmake" "$LIBDIR/cmake/zebapi/zebapiTargets.cmake" \
  "$MANDIR/man1/zebtool.1.gz" "$MANDIR/man8/rzeb.8.gz" "$UNITDIR/rzeb.service" "$TMPFILESDIR/rzeb.conf" \
  "$UNITDIR/zeb-metrics.service" "$UNITDIR/zeb-metrics.timer" \
  "$DOCROOT/index.yaml" "$DOCROOT/index.html" "$DOCDIR/README.md" "$DOCDIR/LICENSE"; do
  [ -f "$stage/$file" ] || fail "missing $file"
done
for program in "$BINDIR/zebtool" "$SBINDIR/rzeb"; do
  [ -x "$stage/$program" ] || fail "missing program $program"
done
for page in "$MANDIR/man1/zebtool.1.gz" "$MANDIR/man8/rzeb.8.gz"; do
  [ "$(zcat "$stage/$page" | head -c 4)" = ".TH " ] || fail "$page is no man page"
done

# A user's program, built against the staged files only and run on a simulated board.
export ZEBAPI_SIM=$product ZEBAPI_LOCK_DIR=$work
unset ZEBAPI_SIM_STATE ZEBAPI_SIM_CONFIG
cat >"$work/app.c" <<'C'
#include <stdio.h>
#include <zebapi.h>

int main(void) {
  char name[80], version[16];
  int32_t status = ZEB_API_Init();
  if (status != NOERROR) { printf("init failed: %d\n", status); return status; }
  ZEB_API_GetVersion(version);
  ZEB_Board_GetPlatformName(name);
  printf("%s on %s\n", version, name);
  return ZEB_API_Uninit();
}
C
flags=$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs zebapi) || fail "pkg-config does not know zebapi"
case " $flags " in *" -I$stage/$INCLUDEDIR "*) ;; *) fail "pkg-config gives another header folder: $flags" ;; esac
case " $flags " in *" -L$lib "*) ;; *) fail "pkg-config gives another library folder: $flags" ;; esac
# shellcheck disable=SC2086
cc -Wall -Werror "$work/app.c" $flags -o "$work/app" || fail "the program does not build with: $flags"
loads() { LD_LIBRARY_PATH=$lib ldd "$1" | grep -F "$lib/$soname" >/dev/null; }  # grep -q would cut ldd off
loads "$work/app" || fail "the program does not load the staged library"
out=$(LD_LIBRARY_PATH=$lib "$work/app") || fail "the program failed: $out"
case "$out" in *" on $product"*) ;; *) fail "unexpected output: $out" ;; esac

# The same program through the CMake package.
mkdir -p "$work/cmake-app"
cp "$work/app.c" "$work/cmake-app/app.c"
cat >"$work/cmake-app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app LANGUAGES C)
find_package(zebapi 4 REQUIRED)
add_executable(app app.c)
target_link_libraries(app PRIVATE zebapi::zebapi)
CMAKE
cmake -S "$work/cmake-app" -B "$work/cmake-app/build" -DCMAKE_PREFIX_PATH="$stage" >"$work/cmake-app.log" 2>&1 &&
  cmake --build "$work/cmake-app/build" >>"$work/cmake-app.log" 2>&1 || { cat "$work/cmake-app.log"; fail "find_package(zebapi) build failed"; }
out=$(LD_LIBRARY_PATH=$lib "$work/cmake-app/build/app") || fail "the CMake-built program failed: $out"
case "$out" in *" on $product"*) ;; *) fail "unexpected output: $out" ;; esac

# The staged programs.
loads "$stage/$BINDIR/zebtool" || fail "zebtool does not load the staged library"
LD_LIBRARY_PATH=$lib "$stage/$BINDIR/zebtool" info >/dev/null || fail "staged zebtool info failed"
loads "$stage/$SBINDIR/rzeb" || fail "rzeb does not load the staged library"
LD_LIBRARY_PATH=$lib "$stage/$SBINDIR/rzeb" -h >/dev/null || fail "staged rzeb -h failed"

# The unit names the staged server and passes systemd's own checks.
unit=$stage/$UNITDIR/rzeb.service
grep -qx "ExecStart=$stage/$SBINDIR/rzeb" "$unit" || fail "the unit does not start the installed rzeb"
command -v systemd-analyze >/dev/null || fail "systemd-analyze missing (Debian package systemd, scripts/deps.sh)"
grep -qx "ExecStart=$stage/$BINDIR/zebtool metrics --output .*" "$stage/$UNITDIR/zeb-metrics.service" ||
  fail "the metrics unit does not run the installed zebtool"
# It reports what it ignores (an unknown value, a misspelt key) without failing: any report counts.
for checked in "$unit" "$stage/$UNITDIR/zeb-metrics.service" "$stage/$UNITDIR/zeb-metrics.timer"; do
  report=$(systemd-analyze verify --man=no "$checked" 2>&1) && [ -z "$report" ] ||
    fail "systemd-analyze verify $(basename "$checked"): ${report:-failed}"
done

# The root folder as the tmpfiles.d entry makes it (it sets root as owner, so only root can try it).
if [ "$(id -u)" -ne 0 ]; then
  echo "staged install: tmpfiles check skipped (needs root)"
  exit 0
fi
sysroot=$work/sysroot
mkdir -p "$sysroot"
systemd-tmpfiles --root="$sysroot" --create "$stage/$TMPFILESDIR/rzeb.conf" || fail "systemd-tmpfiles refuses rzeb.conf"
root=$sysroot/var/rzeb
for entry in ".:750" "config:700" "config/user.csv:600" "fw:700" "logs:750"; do
  path=$root/${entry%%:*}
  [ -e "$path" ] || fail "tmpfiles did not create ${entry%%:*}"
  mode=$(stat -c %a "$path")
  [ "$mode" = "${entry##*:}" ] || fail "${entry%%:*} has mode $mode, not ${entry##*:}"
  [ "$(stat -c %U "$path")" = root ] || fail "${entry%%:*} is not root's"
done
[ ! -s "$root/config/user.csv" ] || fail "user.csv is not empty"
[ "$(readlink "$root/doc")" = "$stage/$DOCROOT" ] || fail "doc links to $(readlink "$root/doc")"

# And the staged server serves from it: an account, then a request.
export RZEB_ROOT=$root RZEB_LISTEN=127.0.0.1 LD_LIBRARY_PATH=$lib
"$stage/$SBINDIR/rzeb" -a admin "staged-$$" 4 >/dev/null || fail "rzeb -a failed in the prepared root"
[ "$(stat -c %a "$root/config/user.csv")" = 600 ] || fail "user.csv lost its mode"
for _ in 1 2 3 4 5; do
  port=$((20000 + (RANDOM % 40000)))
  "$stage/$SBINDIR/rzeb" -s "$port" >"$work/server.out" 2>&1 &
  server=$!
  for _ in $(seq 100); do
    if curl -sf "http://127.0.0.1:$port/index.yaml" -o "$work/index.yaml"; then break 2; fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
done
[ -n "$server" ] || { cat "$work/server.out"; fail "the staged server did not serve"; }
cmp -s "$work/index.yaml" "$stage/$DOCROOT/index.yaml" || fail "the served index.yaml is not the installed one"
key=$(curl -sf -X POST "http://127.0.0.1:$port/qv/v1/zeb/api/login" -d "{\"username\":\"admin\",\"password\":\"staged-$$\"}" |
  sed -n 's/.*"apikey":"\([^"]*\)".*/\1/p')
[ -n "$key" ] || fail "no login on the staged server"
board=$(curl -sf -H "X-API-Key: $key" "http://127.0.0.1:$port/qv/v1/zeb/board") || fail "the board route failed"
case "$board" in *"$product"*) ;; *) fail "the board route answers $board" ;; esac
kill -TERM "$server"
wait "$server" || true
server=""
[ "$(stat -c %a "$root/logs/rzeblog.log")" = 640 ] || fail "the log is not 0640"
echo "staged install: ok ($stage)"
