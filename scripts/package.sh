#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package of a built build folder with CPack, lists it, and checks that it holds what an
# installation needs and depends on the runtime packages of the libraries its programs link.
#
# Usage: scripts/package.sh [build-dir]   (default: build; configure it with -DCMAKE_INSTALL_PREFIX=/usr
#        for Debian's multiarch library folder). The package goes to <build-dir>/package/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=$build/package

rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log"
  echo "package: cpack failed" >&2
  exit 1
fi
deb=$(find "$out" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "package: no .deb in $out" >&2; exit 1; }

echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
dpkg -c "$deb" | tee "$out/contents.txt"

status=0
# Each line: a pattern that some path of the listing must match (extended regular expression).
awk '{print $6}' "$out/contents.txt" >"$out/paths.txt"
while read -r pattern; do
  grep -Ex "$pattern" "$out/paths.txt" >/dev/null || { echo "package: nothing matches $pattern" >&2; status=1; }
done <<'PATHS'
\./usr/lib/([a-z0-9_]+-linux-gnu/)?libzebapi\.so\.[0-9]+\.[0-9]+\.[0-9]+
\./usr/lib/([a-z0-9_]+-linux-gnu/)?libzebapi\.so\.[0-9]+
\./usr/lib/([a-z0-9_]+-linux-gnu/)?libzebapi\.so
\./usr/include/zebapi\.h
\./usr/lib/([a-z0-9_]+-linux-gnu/)?pkgconfig/zebapi\.pc
\./usr/lib/([a-z0-9_]+-linux-gnu/)?cmake/zebapi/zebapiConfig\.cmake
\./usr/bin/zebtool
\./usr/sbin/rzeb
\./usr/lib/systemd/system/rzeb\.service
\./usr/lib/tmpfiles\.d/rzeb\.conf
\./usr/share/man/man1/zebtool\.1\.gz
\./usr/share/man/man8/rzeb\.8\.gz
\./usr/share/rzeb/doc/index\.yaml
\./usr/share/rzeb/doc/swagger-ui/swagger-initializer\.js
\./usr/share/doc/zeb/LICENSE
PATHS

# The runtime packages come from the libraries the programs link, never a -dev package.
depends=$(dpkg-deb --field "$deb" Depends)
for runtime in libc6 libstdc\\+\\+6 libssl3; do
  grep -Eq "(^|, )$runtime( |,|$)" <<<"$depends" || { echo "package: Depends lacks $runtime: $depends" >&2; status=1; }
done
if grep -q -- '-dev' <<<"$depends"; then
  echo "package: Depends names a development package: $depends" >&2
  status=1
fi

# The packaged unit, as systemd would read it once the package is installed.
unpacked=$out/root
dpkg-deb --extract "$deb" "$unpacked"
grep -qx 'ExecStart=/usr/sbin/rzeb' "$unpacked/usr/lib/systemd/system/rzeb.service" ||
  { echo "package: the unit does not start /usr/sbin/rzeb" >&2; status=1; }
exit "$status"
