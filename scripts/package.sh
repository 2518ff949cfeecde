#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages of a built build folder with CPack (libzebapi4, libzebapi-dev, rzeb, zebtool and
# their -dbgsym packages), lists them, and checks them as a distribution would: lintian without an error,
# the files an installation needs in the package that should hold them, the dependencies between them and
# on the runtime packages of the libraries the programs link, and stripped, hardened binaries whose debug
# information is in the -dbgsym package.
#
# Usage: scripts/package.sh [build-dir]   (default: build; configured by scripts/lib/build.sh's release
#        configuration, as scripts/test.sh does). The packages go to <build-dir>/package/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=$build/package

rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cmake --build . --target deb_changelog man_pages >/dev/null &&
      cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log"
  echo "package: cpack failed" >&2
  exit 1
fi

status=0
fail() { echo "package: $*" >&2; status=1; }
deb_of() { find "$out" -maxdepth 1 -name "$1_*.$2" | head -n 1; }

# CPack's -dbgsym packages list their files with the staging path in md5sums and have no copyright or
# changelog; they are remade as Debian's own are: md5sums of the package's paths, and the documentation
# folder a link to the main package's, which they depend on at the same version.
fix_dbgsym() {
  local ddeb=$1 main tree
  main=$(dpkg-deb --field "$ddeb" Package)
  main=${main%-dbgsym}
  tree=$(mktemp -d)
  dpkg-deb --raw-extract "$ddeb" "$tree"
  mkdir -p "$tree/usr/share/doc"
  ln -s "$main" "$tree/usr/share/doc/$main-dbgsym"
  (cd "$tree" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum >DEBIAN/md5sums)
  dpkg-deb --root-owner-group --build "$tree" "$ddeb" >/dev/null
  rm -rf "$tree"
}
for ddeb in "$out"/*.ddeb; do
  [ -f "$ddeb" ] || continue
  fix_dbgsym "$ddeb"
done

for package in libzebapi4 libzebapi-dev rzeb zebtool; do
  deb=$(deb_of "$package" deb)
  [ -n "$deb" ] || { fail "no $package package in $out"; continue; }
  echo "== $deb"
  dpkg-deb --field "$deb" Package Version Architecture Section Depends
  dpkg -c "$deb" | tee "$out/$package.contents" | awk '{print $6}' >"$out/$package.paths"
done
for package in libzebapi4 rzeb zebtool; do
  [ -n "$(deb_of "$package-dbgsym" ddeb)" ] || fail "no $package-dbgsym package in $out"
done
[ "$status" -eq 0 ] || exit "$status"

# Each line: a package and a pattern that some path of its listing must match (extended regular expression).
while read -r package pattern; do
  grep -Ex "$pattern" "$out/$package.paths" >/dev/null || fail "nothing in $package matches $pattern"
done <<'PATHS'
libzebapi4 \./usr/lib/([a-z0-9_]+-linux-gnu/)?libzebapi\.so\.[0-9]+\.[0-9]+\.[0-9]+
libzebapi4 \./usr/lib/([a-z0-9_]+-linux-gnu/)?libzebapi\.so\.[0-9]+
libzebapi-dev \./usr/lib/([a-z0-9_]+-linux-gnu/)?libzebapi\.so
libzebapi-dev \./usr/include/zebapi\.h
libzebapi-dev \./usr/lib/([a-z0-9_]+-linux-gnu/)?pkgconfig/zebapi\.pc
libzebapi-dev \./usr/lib/([a-z0-9_]+-linux-gnu/)?cmake/zebapi/zebapiConfig\.cmake
zebtool \./usr/bin/zebtool
zebtool \./usr/share/man/man1/zebtool\.1\.gz
zebtool \./usr/lib/systemd/system/zeb-metrics\.timer
rzeb \./usr/sbin/rzeb
rzeb \./usr/lib/systemd/system/rzeb\.service
rzeb \./usr/lib/tmpfiles\.d/rzeb\.conf
rzeb \./usr/share/man/man8/rzeb\.8\.gz
rzeb \./usr/share/rzeb/doc/index\.yaml
rzeb \./usr/share/rzeb/doc/swagger-ui/swagger-initializer\.js
libzebapi4 \./usr/share/doc/libzebapi4/copyright
libzebapi4 \./usr/share/doc/libzebapi4/changelog\.gz
PATHS
# The library and its development link are each in one package only.
if grep -Eq 'libzebapi\.so$' "$out/libzebapi4.paths"; then fail "libzebapi4 holds the development link"; fi
if grep -Eq 'libzebapi\.so\.[0-9]' "$out/libzebapi-dev.paths"; then fail "libzebapi-dev holds the library"; fi

# The dependencies: the programs and the development files on the library at its exact version, the
# runtime packages from what the programs link, never a -dev package.
version=$(dpkg-deb --field "$(deb_of libzebapi4 deb)" Version)
for package in libzebapi-dev rzeb zebtool; do
  depends=$(dpkg-deb --field "$(deb_of "$package" deb)" Depends)
  grep -Fq "libzebapi4 (= $version)" <<<"$depends" || fail "$package does not depend on libzebapi4 (= $version): $depends"
  if [ "$package" != libzebapi-dev ] && grep -q -- '-dev' <<<"$depends"; then
    fail "$package depends on a development package: $depends"
  fi
done
for runtime in libc6 libstdc\\+\\+6 libssl3; do
  grep -Eq "(^|, )$runtime( |,|$)" <<<"$(dpkg-deb --field "$(deb_of rzeb deb)" Depends)" ||
    fail "rzeb's Depends lacks $runtime"
done
dpkg-deb --info "$(deb_of libzebapi4 deb)" shlibs | grep -Eq '^libzebapi [0-9]+ libzebapi4' ||
  fail "libzebapi4 has no shlibs file naming itself"

# The packaged binaries: stripped, hardened, and their debug information in the -dbgsym package.
unpacked=$out/root
for deb in "$out"/*.deb "$out"/*.ddeb; do dpkg-deb --extract "$deb" "$unpacked"; done
for binary in "$unpacked"/usr/sbin/rzeb "$unpacked"/usr/bin/zebtool "$unpacked"/usr/lib/*/libzebapi.so.*.*.*; do
  [ -f "$binary" ] || { fail "missing $binary"; continue; }
  sections=$(readelf -SW "$binary")
  if grep -q '\.debug_info' <<<"$sections"; then fail "$(basename "$binary") is not stripped"; fi
  build_id=$(readelf -nW "$binary" | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
  [ -f "$unpacked/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ] ||
    fail "no debug information for $(basename "$binary") (build id $build_id) in its -dbgsym package"
done
bash "$here/scripts/hardened.sh" --check "$unpacked/usr/lib"/*/libzebapi.so.*.*.* "$unpacked/usr/bin/zebtool" \
  "$unpacked/usr/sbin/rzeb" || status=1

# The packaged unit, as systemd would read it once the package is installed.
grep -qx 'ExecStart=/usr/sbin/rzeb' "$unpacked/usr/lib/systemd/system/rzeb.service" ||
  fail "the unit does not start /usr/sbin/rzeb"

# lintian, as a distribution's archive runs it: no error (warnings are printed).
command -v lintian >/dev/null || { fail "lintian is missing (scripts/deps.sh installs it)"; exit 1; }
lintian --tag-display-limit 0 "$out"/*.deb "$out"/*.ddeb 2>&1 | grep -v 'running with root privileges' |
  tee "$out/lintian.txt" || true
if grep -q '^E:' "$out/lintian.txt"; then fail "lintian reports errors"; fi
exit "$status"
