# SPDX-License-Identifier: MIT
# The processor QEMU emulates (-cpu), read through CPUID, and its MSRs through the kernel's msr driver.
# Needs cpu_vendor, cpu_family, cpu_model (hex, two digits) and cpu_stepping of the board's -cpu model.

# The library's CPUID figures are the model's, and the kernel's own reading agrees. (zebtool cpu ends
# with the temperature's status, which depends on the msr module: only the figures are checked here.)
cpu_identity() {
  run zebtool cpu
  has "^Vendor +$cpu_vendor\$" || return 1
  has "^Family +$cpu_family\$" || return 1
  has "^Model +0x$cpu_model\$" || return 1
  has "^Stepping +$cpu_stepping\$" || return 1
  ok grep -m 4 -E '^(vendor_id|cpu family|model|stepping)[[:space:]]*:' /proc/cpuinfo || return 1
  has "^vendor_id.*: $cpu_vendor\$" || return 1
  has "^cpu family.*: $cpu_family\$" || return 1
  has "^model.*: $((0x$cpu_model))\$" || return 1
  has "^stepping.*: $cpu_stepping\$" || return 1
}

# Without the msr module (Debian does not load it) the processor's temperature cannot be read: the
# reading is an error, and the metrics carry no sample for it and say it failed.
cpu_temperature_without_msr() {
  unload msr || return 1
  fails zebtool sensors processor || return 1
  has '^cpu_temperature 1: status 8 \(READ_ERROR\)$' || return 1
  lacks '^cpu_temperature +processor ' || return 1
  run zebtool metrics
  lacks 'zeb_temperature_celsius\{[^}]*sensor="processor"' || return 1
  has '^zeb_reading_ok\{[^}]*family="cpu_temperature",sensor="processor"\} 0$' || return 1
}

# With the msr module an MSR QEMU emulates reads true: the local APIC's base register of the boot
# processor (base 0xFEE00000, enabled, bootstrap processor).
cpu_msr_with_module() {
  load msr || return 1
  ok ls /dev/cpu/0/msr || return 1
  ok zebtool msr read 0x1B || return 1
  is 0x00000000FEE00900 || return 1
}
