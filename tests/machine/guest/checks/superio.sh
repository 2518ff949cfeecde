# SPDX-License-Identifier: MIT
# A board row whose Super I/O chip is not there (q35 has none: its configuration ports read all ones).
# The chip's families must fail; nothing may be made up from all-ones registers.

superio_absent_gpio() {
  fails zebtool gpio || return 1
}

superio_absent_watchdog() {
  fails zebtool wdt status || return 1
}
