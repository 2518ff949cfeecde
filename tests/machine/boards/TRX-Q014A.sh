# SPDX-License-Identifier: MIT
# TRX-Q014A: a type-1 Super I/O board (GPIO, watchdog, hardware monitor on the chip) whose chipset SMBus
# is the Intel-style host at 00:1f.3, as on QEMU's q35, which has no Super I/O chip. scripts/machine.sh
# boots it with the -cpu model below; the rest is read by the checks in the guest.
qemu_cpu=Skylake-Client-v1

board_name=TRX-Q014A
board_backend=1
smbus_pci=0000:00:1f.3
smbus_a0_byte=0x00
smbus_scan_bound=30
# QEMU's Skylake-Client: family 6, model 94, stepping 3.
cpu_vendor=GenuineIntel
cpu_family=6
cpu_model=5E
cpu_stepping=3

board_checks() {
  check identity-from-smbios identity_from_smbios
  check smbus-host-on-pci smbus_host_on_pci
  check smbus-true-byte smbus_true_byte
  check smbus-byte-data smbus_byte_data
  check smbus-word-data smbus_word_data
  check smbus-block smbus_block
  check smbus-eeprom smbus_eeprom
  check smbus-absent-address smbus_absent_address
  check smbus-scan-fast smbus_scan_fast
  check ports-dev-port-fallback ports_dev_port_fallback
  check ports-refused ports_refused
  check superio-absent-gpio superio_absent_gpio
  check superio-absent-watchdog superio_absent_watchdog
  check cpu-identity cpu_identity
  check cpu-temperature-without-msr cpu_temperature_without_msr
  check cpu-msr-with-module cpu_msr_with_module
  check doctor-tells-the-truth doctor_tells_the_truth
  check rzeb-answers rzeb_answers
  # Last: the kernel's driver keeps the host from then on.
  check smbus-beside-i2c-i801 smbus_beside_i2c_i801
}
