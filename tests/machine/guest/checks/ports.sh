# SPDX-License-Identifier: MIT
# How the library gets at the ports when root's privilege is cut down.

# iopl refused (a seccomp filter, as a hardened service unit sets): the library falls back to /dev/port
# and SMBus transactions still give the part's bytes. Needs the byte smbus_byte_data wrote.
ports_dev_port_fallback() {
  ok zeb_guest_run no-iopl zebtool smbus get 0xA2 0x10 || return 1
  is 0x5A || return 1
  ok zeb_guest_run no-iopl zebtool smbus set 0xAA 0x01 0x42 || return 1
  ok zebtool smbus get 0xAA 0x01 || return 1
  is 0x42 || return 1
}

# Without CAP_SYS_RAWIO neither iopl nor /dev/port is open to the process: start-up fails with the
# library's status for it, and nothing is read.
ports_refused() {
  fails zeb_guest_run no-rawio zebtool smbus get 0xA2 0x10 || return 1
  has 'CANNOT_SET_IO_PERMISSION' || return 1
}
