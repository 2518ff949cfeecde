# SPDX-License-Identifier: MIT
# The chipset SMBus host through the I/O ports, against the EEPROMs QEMU puts on the bus: SPD parts of 256
# bytes at 7-bit 0x50..0x57 (0xA0..0xAE in the library's 8-bit form), all zeros at power-on. Each check
# writes to its own EEPROM, so they do not depend on each other; 0xA0 is left as it was for the check
# beside the kernel's driver. Needs smbus_pci (the host's PCI function, e.g. 0000:00:1f.3).

# The host's I/O base: BAR 4 of the function, as the kernel read it.
smbus_base() {
  sed -n 5p "/sys/bus/pci/devices/$smbus_pci/resource" | awk '{print $1}'
}

# The library found the host on PCI and drives its registers at the base firmware gave it: after a byte
# read, the host's command and address registers hold what the library wrote there.
smbus_host_on_pci() {
  ok cat "/sys/bus/pci/devices/$smbus_pci/vendor" "/sys/bus/pci/devices/$smbus_pci/class" || return 1
  has '^0x8086$' || return 1
  has '^0x0c0500$' || return 1
  base=$(smbus_base)
  echo "I/O base from BAR 4: $base"
  [ -n "$base" ] && [ $((base)) -ne 0 ] || { echo "no I/O base"; return 1; }
  ok zebtool smbus status || return 1
  is NOERROR || return 1
  ok zebtool smbus get 0xA4 0x21 || return 1
  ok zebtool io read $((base + 3)) || return 1
  has '0x21' || return 1
  ok zebtool io read $((base + 4)) || return 1
  has '0xA5' || return 1
}

# bytes_are ADDRESS COMMAND BYTE...: byte-data reads from COMMAND on give these bytes, one after another.
bytes_are() {
  _address=$1
  _command=$(($2))
  shift 2
  for _byte in "$@"; do
    ok zebtool smbus get "$_address" "$_command" || return 1
    is "$_byte" || return 1
    _command=$((_command + 1))
  done
}

# Byte data: a write, its read-back, and the neighbour left alone.
smbus_byte_data() {
  ok zebtool smbus set 0xA2 0x10 0x5A || return 1
  bytes_are 0xA2 0x10 0x5A 0x00
}

# Word data, low byte first on the wire: the part stores the word's low byte at the command.
smbus_word_data() {
  ok zebtool smbus set 0xA2 0x20 0xBEEF w || return 1
  ok zebtool smbus get 0xA2 0x20 w || return 1
  is 0xBEEF || return 1
  bytes_are 0xA2 0x20 0xEF 0xBE
}

# Block write and read: the write sends the count, then the bytes, and the part stores them from the
# command on; the read takes the first byte as the count, and the library puts that count first.
smbus_block() {
  ok zebtool smbus block-write 0xA8 0x30 0x11 0x22 0x33 || return 1
  bytes_are 0xA8 0x30 0x03 0x11 0x22 0x33 || return 1
  ok zebtool smbus block-read 0xA8 0x30 4 || return 1
  has '^0000: 03 11 22 33 ' || return 1
}

# The library's EEPROM transfer is the one of parts with a 16-bit offset: offset high byte, offset low
# byte, then the data byte. QEMU's SPD parts take a one-byte offset, so they store the low offset byte at
# the high one's place and the data byte after it; the read sends the same two offset bytes, then
# receives the next byte. The bytes the part holds afterwards pin down the wire order.
smbus_eeprom() {
  ok zebtool smbus eeprom-write 0xA6 0x0005 0x77 || return 1
  bytes_are 0xA6 0x00 0x05 0x77 || return 1
  ok zebtool smbus eeprom-read 0xA6 0x0005 1 || return 1
  has '^0005: 77 ' || return 1
}

# An address where nothing answers fails, as a read and as a write.
smbus_absent_address() {
  fails zebtool smbus get 0x30 0 || return 1
  has 'READ_ERROR' || return 1
  fails zebtool smbus set 0x30 0 1 || return 1
  has 'WRITE_ERROR' || return 1
}

# A scan of every address finds the eight EEPROMs and nothing else, and ends well within its bound: the
# host reports a silent address by its device-error bit at once, so no address may wait out the whole
# poll budget. The bound is generous (the fault makes a scan take minutes); it is not a speed goal.
smbus_scan_fast() {
  ok timeout "$smbus_scan_bound" zebtool smbus scan || return 1
  has '^0xA0 ' || return 1
  has '^0xAE ' || return 1
  [ "$(printf '%s\n' "$out" | grep -c '^0x')" -eq 8 ] || { echo "expected exactly the 8 EEPROMs"; return 1; }
}

# True byte of 0xA0 at command 0 with the ports to itself; the check beside the kernel's driver compares
# against it. Run before any driver binds the host.
smbus_true_byte() {
  ok zebtool smbus get 0xA0 0 || return 1
  is "$smbus_a0_byte" || return 1
}

# With the kernel's i2c_i801 bound to the host (Debian loads it on every Intel board), two masters share
# one controller: the library must give the true bytes or fail, never other values as a success; alone,
# and while the kernel runs transactions of its own on the bus without pause (i2cdump through i2c-dev
# over 32 bytes of 0x5A, which a byte of ours must never come back as). Ours: byte reads of 0xA0, and an
# EEPROM read of 32 bytes of 0xAC, which hold zeros. Whether a transaction of the kernel's falls inside
# one of ours is up to the scheduler, so there are many of ours: without a mend, about one in three
# comes back wrong.
smbus_beside_i2c_i801() {
  ok zebtool smbus block-write 0xA2 0x40 $(printf '0x5A %.0s' $(seq 32)) || return 1
  load i2c_i801 i2c_dev || return 1
  run readlink "/sys/bus/pci/devices/$smbus_pci/driver"
  has 'i801_smbus$' || return 1
  bus=$(basename /sys/bus/pci/devices/"$smbus_pci"/i2c-* | sed 's/^i2c-//')
  smbus_true_or_failed zebtool smbus get 0xA0 0 || return 1
  (while :; do i2cdump -y -r 0x41-0x60 "$bus" 0x51 b >/dev/null 2>&1; done) &
  kernel=$!
  result=0
  smbus_true_or_failed zebtool smbus eeprom-read 0xAC 0x0000 32 || result=1
  for _ in $(seq 16); do
    [ "$result" -eq 0 ] && smbus_true_or_failed zebtool smbus get 0xA0 0 || { result=1; break; }
  done
  kill "$kernel"
  wait "$kernel" 2>/dev/null
  return "$result"
}

# smbus_true_or_failed COMMAND...: a read that fails, or gives the true bytes (0xA0's byte, or an EEPROM
# dump of zeros).
smbus_true_or_failed() {
  run "$@"
  [ "$rc" -ne 0 ] && return 0
  case "$out" in
    0x*) is "$smbus_a0_byte" ;;
    *) lacks ' ([0-9a-f][1-9a-f]|[1-9a-f][0-9a-f]) ' ;;
  esac || { echo "a wrong value reported as a success"; return 1; }
}
