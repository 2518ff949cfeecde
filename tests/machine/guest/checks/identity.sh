# SPDX-License-Identifier: MIT
# The board's identity as the library reads it from SMBIOS, and its row in the table.

# ZEB_API_Init finds the row of the board name QEMU's SMBIOS tables give; the platform type names the
# row's back-end.
identity_from_smbios() {
  ok cat /sys/class/dmi/id/board_name || return 1
  is "$board_name" || return 1
  ok zebtool info || return 1
  has "^Platform name +$board_name\$" || return 1
  ok zebtool boards --table-only --json || return 1
  has "\"product\":\"$board_name\",\"backend\":$board_backend," || return 1
}

# A board name the table does not hold stops the library at start-up, with the library's own message.
identity_unknown_board() {
  fails zebtool info || return 1
  has "NOSUPPORTED_PLATFORM" || return 1
}
