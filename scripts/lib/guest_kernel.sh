# SPDX-License-Identifier: MIT
# Sourced by scripts/deps.sh, which fetches Debian's kernel for the emulated PC, and scripts/machine.sh,
# which boots it. The kernel is unpacked, never installed, into a cache outside the work tree, so that
# every clone and work tree of one user shares one copy (about 400 MB): ZEB_MACHINE_CACHE, else the
# user's cache folder. <cache>/kernel links to the unpacked tree in use.
zeb_machine_cache=${ZEB_MACHINE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/zeb-machine}
zeb_guest_kernel=$zeb_machine_cache/kernel

# zeb_guest_kernel_release: the release name of the unpacked kernel (the folder under lib/modules).
zeb_guest_kernel_release() {
  local modules
  modules=$(find "$zeb_guest_kernel/lib/modules" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
  [ -n "$modules" ] && basename "$modules"
}
