# SPDX-License-Identifier: MIT
# The board's identity as the library reads it from SMBIOS, and its row in the table.

# ZEB_API_Init finds the row of the board name QEMU's SMBIOS tables give (the table lists the row with
# its back-end), and the serial number is the board's, as the kernel shows it.
identity_from_smbios() {
  ok cat /sys/class/dmi/id/board_name || return 1
  is "$board_name" || return 1
  serial=$(cat /sys/class/dmi/id/board_serial)
  ok zebtool info || return 1
  has "^Platform name +$board_name\$" || return 1
  has "^Serial number +$serial\$" || return 1
  ok zebtool boards --table-only --json || return 1
  has "\"product\":\"$board_name\",\"backend\":$board_backend," || return 1
}
