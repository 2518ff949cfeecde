# SPDX-License-Identifier: MIT
# zebtool doctor on a real kernel must say what the library finds.

# The board name is the one the library reads (the SMBIOS board name; the product name is left as many
# boards' firmware leaves it), matched as the library matches; port access is the library's own attempt,
# not a guess from capability bits: granted through /dev/port where iopl is refused, refused without
# CAP_SYS_RAWIO.
doctor_tells_the_truth() {
  run zebtool doctor --port 1
  has "^ok +product +'$board_name' is table row" || return 1
  has '^ok +privileges .*port access granted' || return 1
  run zeb_guest_run no-iopl zebtool doctor --port 1
  has '^ok +privileges .*/dev/port present, port access granted' || return 1
  run zeb_guest_run no-rawio zebtool doctor --port 1
  has '^fail +privileges .*port access refused \(CANNOT_SET_IO_PERMISSION\)' || return 1
}
