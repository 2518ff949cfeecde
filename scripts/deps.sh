#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcpp-httplib-dev libspdlog-dev libfmt-dev libssl-dev openssl
  nlohmann-json3-dev
  # zebtool's command line; jq reads its --json output in the examples.
  libcli11-dev jq
  curl procps
  # Packaging and its checks: CPack's Debian generator (file, dpkg-shlibdeps from dpkg-dev), and
  # systemd-analyze and systemd-tmpfiles for the service files.
  file dpkg-dev systemd
  # The packages' check as a distribution's archive makes it.
  lintian
  # The monitor summary's network figure.
  bwm-ng
  # Prometheus and promtool: the metrics the tools and the server expose are checked by Prometheus's
  # own parser. Installed always, so that the tests that use them run the same on every machine.
  prometheus
  # The connection benchmarks' load (bench/), and the test that counts the server's system calls.
  wrk strace
  # The fuzz targets: clang with libFuzzer and its sanitizer runtimes, and the symbolizer for their
  # reports. gcc's own sanitizer runtimes come with build-essential.
  clang-14 libclang-rt-14-dev llvm-14
  # The web tests: the API description's linter, Swagger UI and playwright-core come from npm (web/),
  # the browser they drive is Debian's.
  chromium
  # The emulated PC of the machine stage (scripts/machine.sh): QEMU, the guest's shell and tools, the
  # initramfs archiver, and depmod for the module list of the kernel fetched below.
  qemu-system-x86 busybox-static cpio kmod
)
# The machines come with Node.js 20 and its npm (Debian's npm would conflict with that nodejs); Debian's
# own only where there is none.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all packages present"
else
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's own kernel for the emulated PC: the image package that linux-image-amd64 depends on, fetched
# and unpacked into the machine cache (scripts/lib/guest_kernel.sh), never installed on this host. A
# cache holding an unpacked kernel is kept as it is, so a run with everything present needs no network.
# shellcheck source=lib/guest_kernel.sh
. "$(dirname "$0")/lib/guest_kernel.sh"
if [ -n "$(zeb_guest_kernel_release)" ] && [ -f "$zeb_guest_kernel"/boot/vmlinuz-"$(zeb_guest_kernel_release)" ]; then
  echo "deps: guest kernel present ($(zeb_guest_kernel_release))"
else
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  image=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
  if [ -z "$image" ]; then
    $SUDO apt-get update -qq
    image=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
  fi
  [ -n "$image" ] || { echo "deps: no kernel image package behind linux-image-amd64" >&2; exit 1; }
  mkdir -p "$zeb_machine_cache"
  fetch=$(mktemp -d "$zeb_machine_cache/fetch.XXXXXX")
  trap 'rm -rf "$fetch"' EXIT
  # apt's download sandbox user cannot write into root's home: as root, download as root.
  sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
  (cd "$fetch" && apt-get download -qq "${sandbox[@]}" "$image")
  dpkg-deb -x "$fetch"/"$image"_*.deb "$fetch/tree"
  version=$(dpkg-deb --field "$fetch"/"$image"_*.deb Version)
  # The package leaves modules.dep to its installation; the stage resolves module dependencies from it.
  release=$(basename "$(find "$fetch/tree/lib/modules" -mindepth 1 -maxdepth 1 -type d | head -n 1)")
  /sbin/depmod -b "$fetch/tree" "$release"
  rm -rf "$zeb_machine_cache/$image-$version"
  mv "$fetch/tree" "$zeb_machine_cache/$image-$version"
  ln -sfn "$image-$version" "$zeb_guest_kernel"
  rm -rf "$fetch"
  trap - EXIT
  echo "deps: guest kernel $image $version unpacked into $zeb_machine_cache"
fi

# The npm packages at the versions web/package-lock.json pins, into web/node_modules. No install
# scripts: none of them needs one (swagger-ui-dist's only reports usage).
web=$(cd "$(dirname "$0")/../web" && pwd)
if ! cmp -s "$web/package-lock.json" "$web/node_modules/.installed-lock.json" 2>/dev/null; then
  (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$web/package-lock.json" "$web/node_modules/.installed-lock.json"
else
  echo "deps: npm packages present"
fi
