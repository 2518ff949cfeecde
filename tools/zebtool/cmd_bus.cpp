// The chipset SMBus and the I2C bus behind the EC from the shell, in the manner of i2cdetect, i2cget,
// i2cset, i2ctransfer and eeprog. Addresses are in the library's 8-bit form (0xA0 for the EEPROM whose
// 7-bit address is 0x50); with -7 before the operation they are taken in the 7-bit form.
#include <cctype>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

constexpr int kBlockMax = 32;
constexpr int kDumpWidth = 16;

struct BusArgs {
  bool seven_bit = false;
  std::string op;
  Args rest;
};

bool split(const Args& a, BusArgs& out) {
  size_t i = 0;
  if (i < a.size() && a[i] == "-7") {
    out.seven_bit = true;
    ++i;
  }
  if (i >= a.size()) return false;
  out.op = a[i];
  out.rest.assign(a.begin() + static_cast<long>(i) + 1, a.end());
  return true;
}

// A device address in the 8-bit form, or -1.
int32_t device(const BusArgs& b, const std::string& text) {
  if (b.seven_bit) {
    auto a = number(text, 0x01, 0x7F);
    return a ? static_cast<int32_t>(*a << 1) : -1;
  }
  auto a = number(text, 0x02, 0xFE);
  return a && (*a & 1) == 0 ? static_cast<int32_t>(*a) : -1;
}

// Bytes from the arguments, each 0..0xFF; empty on a bad one.
std::vector<uint8_t> bytes(const Args& a, size_t from) {
  std::vector<uint8_t> out;
  for (size_t i = from; i < a.size(); ++i) {
    auto v = number(a[i], 0, 0xFF);
    if (!v) return {};
    out.push_back(static_cast<uint8_t>(*v));
  }
  return out;
}

// Rows of 16 bytes, each starting with its offset, then the printable characters.
void hex_dump(uint32_t offset, const uint8_t* data, size_t count) {
  for (size_t row = 0; row < count; row += kDumpWidth) {
    std::printf("%04X:", static_cast<unsigned>(offset + row));
    const size_t n = std::min<size_t>(kDumpWidth, count - row);
    for (size_t i = 0; i < kDumpWidth; ++i) {
      if (i < n)
        std::printf(" %02x", data[row + i]);
      else
        std::printf("   ");
    }
    std::printf("  |");
    for (size_t i = 0; i < n; ++i) std::putchar(std::isprint(data[row + i]) ? data[row + i] : '.');
    std::printf("|\n");
  }
}

void print_address(int32_t address) { std::printf("0x%02X (7-bit 0x%02X)\n", address, address >> 1); }

int smbus_scan() {
  std::printf("addresses that answer a byte read of command 0x00:\n");
  for (int32_t a = 0x02; a <= 0xFE; a += 2) {
    uint8_t v = 0;
    if (ZEB_SMBus_ByteData(1, a, 0, &v) == NOERROR) print_address(a);
  }
  return NOERROR;
}

int smbus_get(int32_t address, int32_t command, const std::string& width) {
  if (width == "w") {
    int32_t w = 0;
    int32_t status = report("smbus get", ZEB_SMBus_WordData(1, address, command, &w));
    if (status == NOERROR) std::printf("0x%04X\n", static_cast<unsigned>(w & 0xFFFF));
    return status;
  }
  uint8_t v = 0;
  int32_t status = report("smbus get", ZEB_SMBus_ByteData(1, address, command, &v));
  if (status == NOERROR) std::printf("0x%02X\n", v);
  return status;
}

int smbus_set(int32_t address, int32_t command, const std::string& value, const std::string& width) {
  auto v = number(value, 0, width == "w" ? 0xFFFF : 0xFF);
  if (!v) return kUsage;
  if (width == "w") {
    int32_t w = static_cast<int32_t>(*v);
    return report("smbus set", ZEB_SMBus_WordData(0, address, command, &w));
  }
  uint8_t b = static_cast<uint8_t>(*v);
  return report("smbus set", ZEB_SMBus_ByteData(0, address, command, &b));
}

int smbus_eeprom_read(int32_t address, const Args& r) {
  auto offset = number(r[1], 0, 0xFFFF);
  auto count = number(r[2], 1, 0x10000);
  if (!offset || !count) return kUsage;
  std::vector<uint8_t> data(static_cast<size_t>(*count));
  int32_t status =
      report("smbus eeprom-read", ZEB_SMBus_Read_EEPROM(address, static_cast<int32_t>(*offset),
                                                        static_cast<int32_t>(*count), data.data()));
  if (status == NOERROR) hex_dump(static_cast<uint32_t>(*offset), data.data(), data.size());
  return status;
}

int run_smbus(const BusArgs& b) {
  const Args& r = b.rest;
  if (b.op == "status" && r.empty()) {
    int32_t status = ZEB_SMBus_Available();
    std::printf("%s\n", status_name(status));
    return status;
  }
  if (b.op == "scan" && r.empty()) return smbus_scan();
  if (r.size() < 2) return kUsage;
  const int32_t address = device(b, r[0]);
  if (address < 0) return kUsage;
  auto second = number(r[1], 0, 0xFFFF);
  if (!second) return kUsage;
  const auto command = static_cast<int32_t>(*second);
  const bool byte_command = command <= 0xFF;
  if (b.op == "get" && byte_command && (r.size() == 2 || (r.size() == 3 && (r[2] == "b" || r[2] == "w"))))
    return smbus_get(address, command, r.size() == 3 ? r[2] : "b");
  if (b.op == "set" && byte_command && (r.size() == 3 || (r.size() == 4 && (r[3] == "b" || r[3] == "w"))))
    return smbus_set(address, command, r[2], r.size() == 4 ? r[3] : "b");
  if (b.op == "call" && byte_command && r.size() == 3) {
    auto v = number(r[2], 0, 0xFFFF);
    if (!v) return kUsage;
    int32_t value = static_cast<int32_t>(*v), result = 0;
    int32_t status = report("smbus call", ZEB_SMBus_ProcessCall(address, command, &value, &result));
    if (status == NOERROR) std::printf("0x%04X\n", static_cast<unsigned>(result & 0xFFFF));
    return status;
  }
  if (b.op == "block-read" && byte_command && r.size() == 3) {
    auto count = number(r[2], 1, kBlockMax);
    if (!count) return kUsage;
    uint8_t data[kBlockMax] = {};
    int32_t status =
        report("smbus block-read", ZEB_SMBus_Block(1, address, command, static_cast<int32_t>(*count), data));
    if (status == NOERROR) hex_dump(0, data, static_cast<size_t>(*count));
    return status;
  }
  if (b.op == "block-write" && byte_command && r.size() >= 3 && r.size() <= 2 + kBlockMax) {
    std::vector<uint8_t> data = bytes(r, 2);
    if (data.empty()) return kUsage;
    return report("smbus block-write",
                  ZEB_SMBus_Block(0, address, command, static_cast<int32_t>(data.size()), data.data()));
  }
  if (b.op == "eeprom-read" && r.size() == 3) return smbus_eeprom_read(address, r);
  if (b.op == "eeprom-write" && r.size() >= 3) {
    std::vector<uint8_t> data = bytes(r, 2);
    if (data.empty()) return kUsage;
    return report("smbus eeprom-write",
                  ZEB_SMBus_Write_EEPROM(address, command, static_cast<int32_t>(data.size()), data.data()));
  }
  return kUsage;
}

// Reads or writes `count` bytes at a 16-bit offset in transfers of at most 32 bytes.
int32_t i2c_chunks(int32_t address, uint32_t offset, std::vector<uint8_t>& data, bool write) {
  for (size_t done = 0; done < data.size(); done += kBlockMax) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(kBlockMax, data.size() - done));
    const auto at = static_cast<int32_t>(offset + done);
    int32_t status = write ? ZEB_EC_IIC_Word_Addr_Write(address, at, data.data() + done, n)
                           : ZEB_EC_IIC_Word_Addr_Read(address, at, data.data() + done, n);
    if (status != NOERROR) return status;
  }
  return NOERROR;
}

int run_i2c(const BusArgs& b) {
  const Args& r = b.rest;
  if (b.op == "clock" && r.size() == 1) {
    const int32_t code = r[0] == "400" ? 0 : r[0] == "100" ? 1 : r[0] == "50" ? 2 : -1;
    if (code < 0) return kUsage;
    return report("i2c clock", ZEB_EC_IIC_Set_Frequency(code));
  }
  if (b.op == "scan" && r.empty()) {
    std::printf("addresses that acknowledge a quick read:\n");
    for (int32_t a = 0x02; a <= 0xFE; a += 2)
      if (ZEB_EC_IIC_Quick_Read(a) == NOERROR) print_address(a);
    return NOERROR;
  }
  if (r.empty()) return kUsage;
  const int32_t address = device(b, r[0]);
  if (address < 0) return kUsage;
  if (b.op == "quick" && (r.size() == 1 || (r.size() == 2 && (r[1] == "r" || r[1] == "w"))))
    return report("i2c quick", r.size() == 2 && r[1] == "w" ? ZEB_EC_IIC_Quick_Write(address)
                                                            : ZEB_EC_IIC_Quick_Read(address));
  if (b.op == "recv" && r.size() == 1) {
    uint8_t v = 0;
    int32_t status = report("i2c recv", ZEB_EC_IIC_Receive_Byte(address, &v));
    if (status == NOERROR) std::printf("0x%02X\n", v);
    return status;
  }
  if (b.op == "send" && r.size() == 2) {
    auto v = number(r[1], 0, 0xFF);
    if (!v) return kUsage;
    return report("i2c send", ZEB_EC_IIC_Send_Byte(address, static_cast<int32_t>(*v)));
  }
  if (r.size() < 2) return kUsage;
  const bool wide = b.op == "wget" || b.op == "wset" || b.op == "eeprom-read" || b.op == "eeprom-write";
  auto reg = number(r[1], 0, wide ? 0xFFFF : 0xFF);
  if (!reg) return kUsage;
  const auto at = static_cast<int32_t>(*reg);
  if ((b.op == "get" || b.op == "wget") && r.size() <= 3) {
    auto count = r.size() == 3 ? number(r[2], 1, kBlockMax) : std::optional<int64_t>(1);
    if (!count) return kUsage;
    uint8_t data[kBlockMax] = {};
    const auto n = static_cast<int32_t>(*count);
    int32_t status = b.op == "get" ? ZEB_EC_IIC_Byte_Addr_Read(address, at, data, n)
                                   : ZEB_EC_IIC_Word_Addr_Read(address, at, data, static_cast<uint32_t>(n));
    if (report(b.op == "get" ? "i2c get" : "i2c wget", status) == NOERROR)
      hex_dump(static_cast<uint32_t>(at), data, n);
    return status;
  }
  if ((b.op == "set" || b.op == "wset") && r.size() >= 3 && r.size() <= 2 + kBlockMax) {
    std::vector<uint8_t> data = bytes(r, 2);
    if (data.empty()) return kUsage;
    const auto n = static_cast<int32_t>(data.size());
    return b.op == "set" ? report("i2c set", ZEB_EC_IIC_Byte_Addr_Write(address, at, data.data(), n))
                         : report("i2c wset", ZEB_EC_IIC_Word_Addr_Write(address, at, data.data(),
                                                                         static_cast<uint32_t>(n)));
  }
  if (b.op == "eeprom-read" && r.size() == 3) {
    auto count = number(r[2], 1, 0x10000 - at);
    if (!count) return kUsage;
    std::vector<uint8_t> data(static_cast<size_t>(*count));
    int32_t status = report("i2c eeprom-read", i2c_chunks(address, static_cast<uint32_t>(at), data, false));
    if (status == NOERROR) hex_dump(static_cast<uint32_t>(at), data.data(), data.size());
    return status;
  }
  if (b.op == "eeprom-write" && r.size() >= 3 && r.size() - 2 <= static_cast<size_t>(0x10000 - at)) {
    std::vector<uint8_t> data = bytes(r, 2);
    if (data.empty()) return kUsage;
    return report("i2c eeprom-write", i2c_chunks(address, static_cast<uint32_t>(at), data, true));
  }
  return kUsage;
}

}  // namespace

int cmd_smbus(const Args& a) {
  BusArgs b;
  if (!split(a, b)) return kUsage;
  if (int32_t status = init_library(); status != NOERROR) return status;
  return run_smbus(b);
}

int cmd_i2c(const Args& a) {
  BusArgs b;
  if (!split(a, b)) return kUsage;
  if (int32_t status = init_library(); status != NOERROR) return status;
  return run_i2c(b);
}

}  // namespace zebtool
