#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The machine stage: the library's Linux provider, zebtool and rzeb on an emulated PC that nobody here
# wrote. Builds an initramfs from a build folder (the library, zebtool, rzeb, the guest checks of
# tests/machine/ with their helper, busybox, the kernel modules the checks load and the shared libraries
# of it all), boots Debian's kernel on QEMU's q35 machine under TCG once per board of tests/machine/boards/
# with that board's name in SMBIOS, and reads the checks' results from the serial console. Fails when a
# check fails, when a guest ends without its summary, or when a boot outlives its time limit; the guest's
# output (each check's name, PASS or FAIL, a failed check's transcript) is shown as it comes and kept in
# <build-dir>/machine/<board>.log.
#
# Usage: scripts/machine.sh [build-dir] [board...]   (default: build, every board)
# Needs what scripts/deps.sh installs (QEMU, busybox-static, cpio, kmod and the unpacked kernel). Given a
# folder with no build, it configures the release build and builds what the guest needs.
# ZEB_MACHINE_BOOT_SECONDS (default 300) bounds each boot; ZEB_MACHINE_VERBOSE=1 shows the transcripts of
# passed checks too; ZEB_MACHINE_CHECKS=name,name runs only those checks (while working on them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/build.sh
. "$here/scripts/lib/build.sh"
# shellcheck source=lib/guest_kernel.sh
. "$here/scripts/lib/guest_kernel.sh"

build=${1:-$here/build}
build=${build%/}
[ $# -gt 0 ] && shift
boards=("$@")
boot_seconds=${ZEB_MACHINE_BOOT_SECONDS:-300}
command_line="console=ttyS0 quiet loglevel=3 panic=-1 mitigations=off"
[ "${ZEB_MACHINE_VERBOSE:-0}" = 0 ] || command_line+=" zeb.verbose"
[ -z "${ZEB_MACHINE_CHECKS:-}" ] || command_line+=" zeb.checks=$ZEB_MACHINE_CHECKS"
guest=$here/tests/machine
# What the checks load, by name; their dependencies come from modules.dep.
modules=(i2c-smbus i2c-i801 i2c-dev msr softdog iTCO_wdt lpc_ich)

missing() {
  echo "machine: $* missing: run scripts/deps.sh" >&2
  exit 1
}
command -v qemu-system-x86_64 >/dev/null || missing "qemu-system-x86_64"
command -v cpio >/dev/null || missing "cpio"
[ -x /bin/busybox ] && file -L /bin/busybox | grep -q 'statically linked' || missing "the static busybox"
release=$(zeb_guest_kernel_release) || true
[ -n "$release" ] && [ -f "$zeb_guest_kernel/boot/vmlinuz-$release" ] || missing "the guest kernel"
kernel_modules=$zeb_guest_kernel/lib/modules/$release
[ -f "$kernel_modules/modules.dep" ] || missing "$kernel_modules/modules.dep"

library=$build/zebapi/libzebapi.so
zebtool=$build/tools/zebtool/zebtool
rzeb=$build/RemoteZEB/frame/rzeb
helper=$build/tests/machine/zeb_guest_run
if [ ! -f "$build/CMakeCache.txt" ]; then
  zeb_configure_release "$here" "$build" -DZEB_BUILD_BENCH=OFF
fi
cmake --build "$build" -j"$jobs" --target zebapi zebtool rzeb zeb_guest_run web_docs >/dev/null

work=$build/machine
tree=$work/root
rm -rf "$tree"
mkdir -p "$tree"/{bin,usr/bin,usr/lib,usr/share/zeb,proc,sys,dev,run,tmp,machine}

# Programs, the library, and every shared library they load, at the paths the loader looks in.
cp /bin/busybox "$tree/bin/busybox"
cp "$zebtool" "$rzeb" "$helper" "$tree/usr/bin/"
cp -d "$library"* "$tree/usr/lib/"
copy_libraries() {
  local lib
  for lib in $(ldd "$@" | awk '/=> \// {print $3} /^\t\/[^ ]+ \(/ {print $1}' | sort -u); do
    case "$lib" in
      "$build"/*) continue ;;  # the library itself, already in /usr/lib
    esac
    mkdir -p "$tree$(dirname "$lib")"
    cp -L "$lib" "$tree$lib"
  done
}
copy_libraries "$zebtool" "$rzeb" "$helper" "$(readlink -f "$library")"
cp -R "$build/docs" "$tree/usr/share/zeb/doc"

# The modules and their dependencies, uncompressed (busybox's modprobe reads plain .ko files), with a
# modules.dep that lists only them.
guest_modules=$tree/lib/modules/$release
mkdir -p "$guest_modules"
declare -A wanted=()
resolve() {
  local name=${1//_/-} line path dep
  line=$(grep -E "(^|/)(${name}|${name//-/_})\.ko(\.[a-z]+)?:" "$kernel_modules/modules.dep" | head -n 1)
  [ -n "$line" ] || { echo "machine: module $1 not in $kernel_modules/modules.dep" >&2; exit 1; }
  path=${line%%:*}
  [ -n "${wanted[$path]:-}" ] && return
  wanted[$path]=1
  for dep in ${line#*:}; do
    dep=$(basename "$dep")
    resolve "${dep%%.ko*}"
  done
}
for module in "${modules[@]}"; do resolve "$module"; done
plain() { sed -E 's/\.ko\.(xz|zst|gz)\b/.ko/g'; }
for path in "${!wanted[@]}"; do
  out=$guest_modules/$(plain <<<"$path")
  mkdir -p "$(dirname "$out")"
  case "$path" in
    *.ko.xz) xz -dc "$kernel_modules/$path" >"$out" ;;
    *.ko.zst) zstd -qdc "$kernel_modules/$path" >"$out" ;;
    *.ko.gz) gzip -dc "$kernel_modules/$path" >"$out" ;;
    *) cp "$kernel_modules/$path" "$out" ;;
  esac
  grep -E "^${path//./\\.}:" "$kernel_modules/modules.dep" | plain >>"$guest_modules/modules.dep"
done

cp "$guest/guest/init" "$tree/init"
chmod 755 "$tree/init"
cp -R "$guest/guest/harness.sh" "$guest/guest/checks" "$guest/boards" "$tree/machine/"
initrd=$work/initrd.gz
(cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0 | gzip -1) >"$initrd"
echo "machine: guest image $(du -h "$initrd" | cut -f1), kernel $release"

if [ ${#boards[@]} -eq 0 ]; then
  for file in "$guest"/boards/*.sh; do boards+=("$(basename "$file" .sh)"); done
fi

# boot <board>: one boot, the guest's output shown as it comes and kept in <board>.log.
boot() {
  local board=$1 cpu log status=0
  [ -f "$guest/boards/$board.sh" ] || { echo "machine: no tests/machine/boards/$board.sh" >&2; return 1; }
  cpu=$(sed -n 's/^qemu_cpu=//p' "$guest/boards/$board.sh")
  log=$work/$board.log
  echo "== machine: $board (-cpu ${cpu:-qemu64})"
  # Product name (type 1) as many boards' firmware leaves it; the library reads the board name (type 2).
  timeout --foreground -k 10 "$boot_seconds" qemu-system-x86_64 \
    -machine q35 -accel tcg -cpu "${cpu:-qemu64}" -smp 1 -m 384 \
    -nographic -no-reboot -nic none \
    -kernel "$zeb_guest_kernel/boot/vmlinuz-$release" -initrd "$initrd" \
    -append "$command_line" \
    -smbios "type=1,manufacturer=To be filled by O.E.M.,product=To be filled by O.E.M." \
    -smbios "type=2,manufacturer=ZEB,product=$board,serial=ZEB-GUEST-0001" \
    </dev/null 2>&1 | sed -u 's/\r//g; s/\x1bc//g; s/\x1b\[[0-9;?]*[a-zA-Z]//g' | tee "$log" || true
  if ! grep -q "^SUMMARY board $board: " "$log"; then
    echo "machine: $board ended without its summary (time limit ${boot_seconds} s, or a guest fault)"
    status=1
  fi
  if grep -q '^FAIL ' "$log"; then status=1; fi
  return "$status"
}

status=0
for board in "${boards[@]}"; do boot "$board" || status=1; done
passed=$(cat "$work"/*.log | grep -c '^PASS ' || true)
failed=$(cat "$work"/*.log | grep -c '^FAIL ' || true)
echo "machine: $passed passed, $failed failed"
# A check filter that names no check, or a guest that ran none, proves nothing.
[ "$passed" -gt 0 ] || { echo "machine: no check ran" >&2; status=1; }
exit "$status"
