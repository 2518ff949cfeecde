// SPDX-License-Identifier: MIT
// The chipset SMBus and the I2C bus behind the EC from the shell, in the manner of i2cdetect, i2cget,
// i2cset, i2ctransfer and eeprog. Addresses are in the library's 8-bit form (0xA0 for the EEPROM whose
// 7-bit address is 0x50); with -7 they are taken in the 7-bit form.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "commands.h"
#include "json_writer.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Turns the smbus and i2c command lines into library calls on a device address. Each bus has one
// BusArgs that the parser fills and the chosen operation reads; Bus ties the two together, and its
// callback stores the operation's status in the context before a possible hint about the address
// form. Operations that take an address convert it with device() first and then make their library
// calls inside with_library. Results go out as a hex value, a hex dump or a list of scanned
// addresses.
constexpr int kBlockMax = 32;
constexpr int kDumpWidth = 16;

// The arguments of every bus operation; which ones an operation takes depends on it.
struct BusArgs {
  // Bound to a flag on the bus command and to another on each operation, so -7 is accepted on
  // either side of the operation's name.
  bool seven_bit = false;
  std::string address;
  // The count of 1 is what get and wget use when no count is given. value holds whichever single
  // number an operation takes: the data to write, the word of a process call or the clock in kHz.
  int64_t reg = 0, count = 1, value = 0;
  // The quick operation stores its direction here as well. It compares with "w" only, so the
  // default "b" means a read there.
  std::string width = "b";
  std::vector<std::string> data;
  bool json = false;
};

// A device address in the 8-bit form.
int32_t device(const BusArgs& b) {
  // The shift makes room for bit 0, which carries the transfer direction on the wire: 0x50 becomes
  // 0xA0. The limits 0x01..0x7F therefore give results from 0x02 to 0xFE, the same span as the
  // 8-bit form below.
  if (b.seven_bit) return static_cast<int32_t>(number_arg(b.address, 0x01, 0x7F, "7-bit address", true) << 1);
  const int64_t a = number_arg(b.address, 0x02, 0xFE, "address", true);
  // An odd number such as 0xA1 is an address with the read bit included, which is neither of the
  // two accepted forms. The code relies on usage_error not returning, since the line after it
  // would pass the odd address on.
  if ((a & 1) != 0)
    usage_error("address: " + b.address + " is not an 8-bit address (bit 0 set); give 7-bit addresses after -7");
  return static_cast<int32_t>(a);
}

// Parses the byte arguments in order. The limit of 0xFF in number_arg is what makes the narrowing
// cast lossless. Callers run this before with_library, so a malformed byte ends the command before
// anything is written.
std::vector<uint8_t> bytes(const std::vector<std::string>& texts) {
  std::vector<uint8_t> out;
  for (const std::string& t : texts) out.push_back(static_cast<uint8_t>(number_arg(t, 0, 0xFF, "byte", true)));
  return out;
}

// Rows of 16 bytes, each starting with its offset, then the printable characters.
void hex_dump(uint32_t offset, const uint8_t* data, size_t count) {
  // The printed offset is the caller's start plus the position in the data, so 20 bytes from
  // 0x0100 give a row 0100 with 16 bytes and a row 0110 with 4. A count of 0 prints nothing.
  for (size_t row = 0; row < count; row += kDumpWidth) {
    std::printf("%04X:", static_cast<unsigned>(offset + row));
    const size_t n = std::min<size_t>(kDumpWidth, count - row);
    // Runs over the full width even in a short last row: the missing bytes become three blanks
    // each, which keeps the character column aligned.
    for (size_t i = 0; i < kDumpWidth; ++i) {
      if (i < n)
        std::printf(" %02x", data[row + i]);
      else
        std::printf("   ");
    }
    std::printf("  |");
    // isprint is defined only for EOF and values that fit an unsigned char, so the elements must
    // stay uint8_t; a signed char above 0x7F would be out of its range.
    for (size_t i = 0; i < n; ++i) std::putchar(std::isprint(data[row + i]) ? data[row + i] : '.');
    std::printf("|\n");
  }
}

// The addresses a scan found, in both forms: text lines after a heading, or one JSON array.
void print_scan(const char* heading, const std::vector<int32_t>& found, bool json) {
  // The heading is left out here so that the output stays a single JSON document. A scan that
  // found nothing prints an empty array.
  if (json) {
    JsonWriter w;
    w.begin_array();
    for (int32_t a : found) w.begin_object().key("address").integer(a).key("address_7bit").integer(a >> 1).end_object();
    w.end_array();
    return;
  }
  std::printf("%s:\n", heading);
  for (int32_t a : found) std::printf("0x%02X (7-bit 0x%02X)\n", a, a >> 1);
}

// Tries the 127 even addresses from 0x02 to 0xFE in ascending order and collects those for which
// the probe returns true. A failed probe counts as a silent address and not as an error, so the
// scan ends with NOERROR even when nothing was found.
template <class Answers>
int32_t scan(const char* heading, bool json, Answers answers) {
  std::vector<int32_t> found;
  for (int32_t a = 0x02; a <= 0xFE; a += 2)
    if (answers(a)) found.push_back(a);
  print_scan(heading, found, json);
  return NOERROR;
}

// Most datasheets and i2c-tools give 7-bit addresses; one of those given in the library's 8-bit form
// names another device. When such a request fails, say how the address was taken.
void hint_seven_bit(const BusArgs& b, int status) {
  // Nothing to explain after a success, a usage error or a request already made with -7. The
  // address is empty for operations that take none, such as scan and status.
  if (status == NOERROR || status == kUsage || b.seven_bit || b.address.empty()) return;
  char* end = nullptr;
  // Base 0 accepts decimal, 0x and leading-zero octal numbers.
  const long a = std::strtol(b.address.c_str(), &end, 0);
  // Only an even number from 0x02 to 0x7E can be read both ways. With 0x50 the request went to
  // 7-bit address 0x28, and the hint offers -7 or 0xA0 instead. From 0x80 up a number does not fit
  // in seven bits, and an odd one was refused by device().
  if (*end != '\0' || a < 0x02 || a >= 0x80 || (a & 1) != 0) return;
  std::fprintf(stderr,
               "hint: %s was taken as an 8-bit address (7-bit 0x%02lX); for the 7-bit address 0x%02lX give -7 "
               "or 0x%02lX\n",
               b.address.c_str(), a >> 1, a, a << 1);
}

// A read whose value is printed in hex on success.
int print_hex(const char* what, int32_t status, unsigned value, int digits) {
  // digits is the minimum width with leading zeros: 2 for a byte, so 5 prints as 0x05, and 4 for a
  // word. value is passed by copy, so callers must finish the library call before they build the
  // arguments; nested in the same call, value could be read before the library has filled it.
  if (report(what, status) == NOERROR) std::printf("0x%0*X\n", digits, value);
  return status;
}

int smbus_get(int32_t address, const BusArgs& b) {
  const auto command = static_cast<int32_t>(b.reg);
  // The width is "b" or "w" because the parser admits nothing else, so whatever is not a word is
  // read as a byte. The leading 1 in these library calls selects a read, and smbus_set passes 0
  // for a write.
  if (b.width == "w") {
    int32_t w = 0;
    const int32_t status = ZEB_SMBus_WordData(1, address, command, &w);
    // The word arrives in a 32-bit int; the mask keeps the low 16 bits, so the output has no more
    // than four digits.
    return print_hex("smbus get", status, static_cast<unsigned>(w & 0xFFFF), 4);
  }
  uint8_t v = 0;
  const int32_t status = ZEB_SMBus_ByteData(1, address, command, &v);
  return print_hex("smbus get", status, v, 2);
}

int smbus_set(int32_t address, const BusArgs& b) {
  const auto command = static_cast<int32_t>(b.reg);
  if (b.width == "w") {
    // The library takes the data by pointer in both directions, so a write needs a local variable
    // to point at.
    int32_t w = static_cast<int32_t>(b.value);
    return report("smbus set", ZEB_SMBus_WordData(0, address, command, &w));
  }
  // The parser lets values up to 0xFFFF through because the width is a separate argument. Without
  // this test a byte write of 0x1FF would be cut to 0xFF by the cast below.
  if (b.value > 0xFF) usage_error("value: a byte write takes 0..0xFF, not " + std::to_string(b.value) + " (w for a word)");
  uint8_t v = static_cast<uint8_t>(b.value);
  return report("smbus set", ZEB_SMBus_ByteData(0, address, command, &v));
}

// Reads or writes at a 16-bit offset in transfers of at most 32 bytes.
int32_t i2c_chunks(int32_t address, uint32_t offset, std::vector<uint8_t>& data, bool write) {
  // 70 bytes from offset 0x0100 become transfers of 32 at 0x0100, 32 at 0x0120 and 6 at 0x0140.
  // Both callers have checked that offset plus size stays within 0x10000, so at never exceeds
  // 0xFFFF. Empty data makes no transfer and returns NOERROR.
  for (size_t done = 0; done < data.size(); done += kBlockMax) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(kBlockMax, data.size() - done));
    const auto at = static_cast<int32_t>(offset + done);
    const int32_t status = write ? ZEB_EC_IIC_Word_Addr_Write(address, at, data.data() + done, n)
                                 : ZEB_EC_IIC_Word_Addr_Read(address, at, data.data() + done, n);
    // Stops at the first failure without undoing anything: chunks already written stay in the
    // device, and the caller learns the status but not how far the transfer got.
    if (status != NOERROR) return status;
  }
  return NOERROR;
}

// Builds the subcommands of one bus; each operation validates its own arguments before the library
// is touched.
class Bus {
 public:
  // The object is needed only while the commands are being built. The callbacks keep their own
  // share of args, which therefore outlives it; ctx is held by reference and must still exist when
  // the command line is parsed.
  Bus(CLI::App* bus, Context& ctx, std::shared_ptr<BusArgs> args) : bus_(bus), ctx_(ctx), a_(std::move(args)) {}

  // name, help, the arguments it takes, and what it does with the device address.
  template <class Run>
  CLI::App* op(const char* name, const char* help, Run run) {
    CLI::App* c = bus_->add_subcommand(name, help);
    // Writes to the same variable as the flag on the bus command, because an option after the
    // operation's name is looked up on the operation.
    c->add_flag("-7", a_->seven_bit, "addresses in the 7-bit form (0x50 for 0xA0)");
    // Captures the context and the arguments themselves rather than this: the Bus is a local
    // variable of add_smbus or add_i2c and is gone by the time the parser calls back.
    c->callback([&ctx = ctx_, a = a_, run] {
      ctx.status = run(*a);
      hint_seven_bit(*a, ctx.status);
    });
    return c;
  }
  // An operation whose answer can also be one JSON document.
  template <class Run>
  CLI::App* json_op(const char* name, const char* help, Run run) {
    // Only the flag is added here. run has to look at json itself and choose its output, as scan
    // does through print_scan.
    CLI::App* c = op(name, help, run);
    add_json_flag(c, a_->json);
    return c;
  }
  // Positional arguments are filled in the order in which they are added, so the order of the
  // address, reg, width, count and data calls for an operation is its command-line syntax.
  void address(CLI::App* c) const {
    c->add_option("address", a_->address, "device address, 8-bit form (0xA0), or 7-bit after -7")->required();
  }
  // max bounds the number to what the operation can send, 0xFF for a one-byte register or command
  // and 0xFFFF for a two-byte one, so the later casts to int32_t lose nothing.
  void reg(CLI::App* c, const char* name, const char* help, int64_t max) const {
    c->add_option(name, a_->reg, help)->required()->check(number_in(0, max, true));
  }
  void width(CLI::App* c) const {
    c->add_option("width", a_->width, "b (byte, default) or w (word)")->check(CLI::IsMember({"b", "w"}));
  }
  // The range also applies when the argument is optional; if it is left out, the default in
  // BusArgs stands. Operations with a fixed 32-byte buffer depend on max to keep the count within
  // it.
  void count(CLI::App* c, int64_t max, bool required) const {
    CLI::Option* o = c->add_option("count", a_->count, "number of bytes, 1.." + std::to_string(max));
    o->check(number_in(1, max));
    if (required) o->required();
  }
  // At least one byte is always required, so no write operation starts with empty data. A max of 0
  // means no upper limit, which the EEPROM writes use because they check the end offset
  // themselves.
  void data(CLI::App* c, size_t max) const {
    CLI::Option* o = c->add_option("bytes", a_->data, "bytes to write, 0..0xFF each")->required();
    if (max != 0) o->expected(1, static_cast<int>(max));
  }

 private:
  CLI::App* bus_;
  Context& ctx_;
  std::shared_ptr<BusArgs> a_;
};

void add_smbus(CLI::App& app, Context& ctx) {
  CLI::App* smbus = app.add_subcommand("smbus", "the chipset's SMBus (i2cget, i2cset, eeprog)");
  // Exactly one operation must follow, so a bare "smbus" is a parse error; the bus command has no
  // default as brightness has.
  smbus->require_subcommand(1);
  auto a = std::make_shared<BusArgs>();
  smbus->add_flag("-7", a->seven_bit, "addresses in the 7-bit form (0x50 for 0xA0)");
  Bus bus(smbus, ctx, a);

  // The name of the status is the answer here, so it is printed directly, for NOERROR as well as
  // for a failure.
  bus.op("status", "the controller's state", [](const BusArgs&) {
    return with_library([] {
      const int32_t status = ZEB_SMBus_Available();
      std::printf("%s\n", status_name(status));
      return status;
    });
  });
  bus.json_op("scan", "addresses that answer a byte read of command 0 (up to 2 s per silent address)",
              [](const BusArgs& b) {
                return with_library([&] {
                  // The 1 in the probe selects a read, so nothing is written to the devices. The
                  // byte itself is thrown away; only the status matters.
                  return scan("addresses that answer a byte read of command 0x00", b.json, [](int32_t a) {
                    uint8_t v = 0;
                    return ZEB_SMBus_ByteData(1, a, 0, &v) == NOERROR;
                  });
                });
              });
  CLI::App* get = bus.op("get", "byte or word read (i2cget)", [](const BusArgs& b) {
    // The address is resolved outside with_library, so a wrong one is refused before the library
    // call is attempted. The other operations with an address keep the same order.
    const int32_t address = device(b);
    return with_library([&] { return smbus_get(address, b); });
  });
  bus.address(get);
  bus.reg(get, "command", "command byte, 0..0xFF", 0xFF);
  bus.width(get);

  CLI::App* set = bus.op("set", "byte or word write (i2cset)", [](const BusArgs& b) {
    const int32_t address = device(b);
    return with_library([&] { return smbus_set(address, b); });
  });
  bus.address(set);
  bus.reg(set, "command", "command byte, 0..0xFF", 0xFF);
  // Added before the width, giving "smbus set 0xA0 0x10 0x1234 w". The upper limit has to allow
  // for a word; smbus_set narrows it for a byte.
  set->add_option("value", a->value, "0..0xFF, or 0..0xFFFF for a word")->required()->check(number_in(0, 0xFFFF, true));
  bus.width(set);

  CLI::App* call = bus.op("call", "process call: write a word, read the answer", [](const BusArgs& b) {
    const int32_t address = device(b);
    return with_library([&] {
      int32_t value = static_cast<int32_t>(b.value), result = 0;
      // The command byte is in reg and the word to send in value; the answer comes back in a
      // separate variable, of which the low 16 bits are printed.
      const int32_t status = ZEB_SMBus_ProcessCall(address, static_cast<int32_t>(b.reg), &value, &result);
      return print_hex("smbus call", status, static_cast<unsigned>(result & 0xFFFF), 4);
    });
  });
  bus.address(call);
  bus.reg(call, "command", "command byte, 0..0xFF", 0xFF);
  call->add_option("word", a->value, "0..0xFFFF")->required()->check(number_in(0, 0xFFFF, true));

  CLI::App* block_read = bus.op("block-read", "block read; the first byte is the count the device reported",
                                [](const BusArgs& b) {
                                  const int32_t address = device(b);
                                  return with_library([&] {
                                    // Sized by the same constant as the limit on count below;
                                    // raising one without the other would let the library write
                                    // past the array.
                                    uint8_t data[kBlockMax] = {};
                                    const auto n = static_cast<int32_t>(b.count);
                                    const int32_t status = report(
                                        "smbus block-read", ZEB_SMBus_Block(1, address, static_cast<int32_t>(b.reg), n, data));
                                    if (status == NOERROR) hex_dump(0, data, static_cast<size_t>(n));
                                    return status;
                                  });
                                });
  bus.address(block_read);
  bus.reg(block_read, "command", "command byte, 0..0xFF", 0xFF);
  bus.count(block_read, kBlockMax, true);

  CLI::App* block_write = bus.op("block-write", "block write of 1 to 32 bytes", [](const BusArgs& b) {
    const int32_t address = device(b);
    std::vector<uint8_t> data = bytes(b.data);
    return with_library([&] {
      return report("smbus block-write", ZEB_SMBus_Block(0, address, static_cast<int32_t>(b.reg),
                                                         static_cast<int32_t>(data.size()), data.data()));
    });
  });
  bus.address(block_write);
  bus.reg(block_write, "command", "command byte, 0..0xFF", 0xFF);
  bus.data(block_write, kBlockMax);

  CLI::App* eeprom_read = bus.op("eeprom-read", "hex dump of an EEPROM with a 16-bit offset", [](const BusArgs& b) {
    const int32_t address = device(b);
    // The end may equal 0x10000 but not pass it: offset 0xFFF0 with 16 bytes reaches the last byte
    // at 0xFFFF, and 17 bytes are refused. The sum is taken in 64 bits and cannot overflow.
    if (b.reg + b.count > 0x10000) usage_error("count: offset + count must stay within 0x10000");
    return with_library([&] {
      std::vector<uint8_t> data(static_cast<size_t>(b.count));
      const int32_t status = report("smbus eeprom-read", ZEB_SMBus_Read_EEPROM(address, static_cast<int32_t>(b.reg),
                                                                                static_cast<int32_t>(b.count), data.data()));
      if (status == NOERROR) hex_dump(static_cast<uint32_t>(b.reg), data.data(), data.size());
      return status;
    });
  });
  bus.address(eeprom_read);
  bus.reg(eeprom_read, "offset", "0..0xFFFF", 0xFFFF);
  bus.count(eeprom_read, 0x10000, true);

  CLI::App* eeprom_write = bus.op("eeprom-write", "write bytes into an EEPROM with a 16-bit offset (eeprog)",
                                  [](const BusArgs& b) {
                                    const int32_t address = device(b);
                                    std::vector<uint8_t> data = bytes(b.data);
                                    // The number of bytes is known only after parsing, so this
                                    // takes the place of an upper limit on the argument and
                                    // applies the same bound as eeprom-read.
                                    if (b.reg + static_cast<int64_t>(data.size()) > 0x10000)
                                      usage_error("bytes: offset + count must stay within 0x10000");
                                    return with_library([&] {
                                      return report("smbus eeprom-write",
                                                    ZEB_SMBus_Write_EEPROM(address, static_cast<int32_t>(b.reg),
                                                                           static_cast<int32_t>(data.size()), data.data()));
                                    });
                                  });
  bus.address(eeprom_write);
  bus.reg(eeprom_write, "offset", "0..0xFFFF", 0xFFFF);
  bus.data(eeprom_write, 0);
}

void add_i2c(CLI::App& app, Context& ctx) {
  CLI::App* i2c = app.add_subcommand("i2c", "the I2C bus behind the EC (i2cdetect, i2cget, i2ctransfer, eeprog)");
  i2c->require_subcommand(1);
  auto a = std::make_shared<BusArgs>();
  i2c->add_flag("-7", a->seven_bit, "addresses in the 7-bit form (0x50 for 0xA0)");
  Bus bus(i2c, ctx, a);

  CLI::App* clock = bus.op("clock", "the bus clock in kHz", [](const BusArgs& b) {
    // Maps the three speeds to the library's codes: 400 to 0, 100 to 1 and 50 to 2. The last case
    // needs no test of its own because the parser admits only these three values.
    const int32_t code = b.value == 400 ? 0 : b.value == 100 ? 1 : 2;
    return with_library([&] { return report("i2c clock", ZEB_EC_IIC_Set_Frequency(code)); });
  });
  clock->add_option("khz", a->value, "400, 100 or 50")->required()->check(CLI::IsMember({400, 100, 50}));

  bus.json_op("scan", "addresses that acknowledge a quick read", [](const BusArgs& b) {
    return with_library([&] {
      // A quick read transfers no data byte, so the acknowledgement alone decides whether an
      // address is listed.
      return scan("addresses that acknowledge a quick read", b.json,
                  [](int32_t a) { return ZEB_EC_IIC_Quick_Read(a) == NOERROR; });
    });
  });
  CLI::App* quick = bus.op("quick", "quick read (r, default) or write (w): does the device acknowledge?",
                           [](const BusArgs& b) {
                             const int32_t address = device(b);
                             return with_library([&] {
                               return report("i2c quick", b.width == "w" ? ZEB_EC_IIC_Quick_Write(address)
                                                                         : ZEB_EC_IIC_Quick_Read(address));
                             });
                           });
  bus.address(quick);
  quick->add_option("direction", a->width, "r or w")->check(CLI::IsMember({"r", "w"}));

  CLI::App* recv = bus.op("recv", "receive one byte", [](const BusArgs& b) {
    const int32_t address = device(b);
    return with_library([&] {
      uint8_t v = 0;
      const int32_t status = ZEB_EC_IIC_Receive_Byte(address, &v);  // before v is read
      return print_hex("i2c recv", status, v, 2);
    });
  });
  bus.address(recv);

  CLI::App* send = bus.op("send", "send one byte", [](const BusArgs& b) {
    const int32_t address = device(b);
    return with_library([&] { return report("i2c send", ZEB_EC_IIC_Send_Byte(address, static_cast<int32_t>(b.value))); });
  });
  bus.address(send);
  send->add_option("byte", a->value, "0..0xFF")->required()->check(number_in(0, 0xFF, true));

  // Defines four operations, get and set for one-byte register addresses and wget and wset for
  // two-byte ones. wide is captured by value because the loop variable no longer exists when a
  // callback runs.
  for (bool wide : {false, true}) {
    CLI::App* get = bus.op(wide ? "wget" : "get",
                           wide ? "read at a two-byte register address" : "read at a one-byte register address",
                           [wide](const BusArgs& b) {
                             const int32_t address = device(b);
                             return with_library([&] {
                               uint8_t data[kBlockMax] = {};
                               const auto n = static_cast<int32_t>(b.count);
                               const auto at = static_cast<int32_t>(b.reg);
                               const int32_t status = wide ? ZEB_EC_IIC_Word_Addr_Read(address, at, data, static_cast<uint32_t>(n))
                                                           : ZEB_EC_IIC_Byte_Addr_Read(address, at, data, n);
                               if (report(wide ? "i2c wget" : "i2c get", status) == NOERROR)
                                 hex_dump(static_cast<uint32_t>(at), data, static_cast<size_t>(n));
                               return status;
                             });
                           });
    bus.address(get);
    bus.reg(get, "register", wide ? "0..0xFFFF" : "0..0xFF", wide ? 0xFFFF : 0xFF);
    // The count is optional here, unlike in the block and EEPROM reads, so "i2c get 0xA0 0x10"
    // reads a single byte.
    bus.count(get, kBlockMax, false);

    CLI::App* set = bus.op(wide ? "wset" : "set",
                           wide ? "write at a two-byte register address" : "write at a one-byte register address",
                           [wide](const BusArgs& b) {
                             const int32_t address = device(b);
                             std::vector<uint8_t> data = bytes(b.data);
                             return with_library([&] {
                               const auto at = static_cast<int32_t>(b.reg);
                               const auto n = static_cast<int32_t>(data.size());
                               return wide ? report("i2c wset", ZEB_EC_IIC_Word_Addr_Write(address, at, data.data(),
                                                                                           static_cast<uint32_t>(n)))
                                           : report("i2c set", ZEB_EC_IIC_Byte_Addr_Write(address, at, data.data(), n));
                             });
                           });
    bus.address(set);
    bus.reg(set, "register", wide ? "0..0xFFFF" : "0..0xFF", wide ? 0xFFFF : 0xFF);
    bus.data(set, kBlockMax);
  }

  CLI::App* eeprom_read = bus.op("eeprom-read", "hex dump of an EEPROM with a 16-bit offset, in 32-byte transfers",
                                 [](const BusArgs& b) {
                                   const int32_t address = device(b);
                                   if (b.reg + b.count > 0x10000) usage_error("count: offset + count must stay within 0x10000");
                                   return with_library([&] {
                                     std::vector<uint8_t> data(static_cast<size_t>(b.count));
                                     const auto at = static_cast<uint32_t>(b.reg);
                                     // The whole range is read before anything is printed, so a
                                     // failure in a later chunk gives an error and no partial
                                     // dump.
                                     const int32_t status = report("i2c eeprom-read", i2c_chunks(address, at, data, false));
                                     if (status == NOERROR) hex_dump(at, data.data(), data.size());
                                     return status;
                                   });
                                 });
  bus.address(eeprom_read);
  bus.reg(eeprom_read, "offset", "0..0xFFFF", 0xFFFF);
  bus.count(eeprom_read, 0x10000, true);

  CLI::App* eeprom_write = bus.op("eeprom-write", "write bytes into an EEPROM with a 16-bit offset, in 32-byte transfers",
                                  [](const BusArgs& b) {
                                    const int32_t address = device(b);
                                    std::vector<uint8_t> data = bytes(b.data);
                                    if (b.reg + static_cast<int64_t>(data.size()) > 0x10000)
                                      usage_error("bytes: offset + count must stay within 0x10000");
                                    return with_library([&] {
                                      return report("i2c eeprom-write",
                                                    i2c_chunks(address, static_cast<uint32_t>(b.reg), data, true));
                                    });
                                  });
  bus.address(eeprom_write);
  bus.reg(eeprom_write, "offset", "0..0xFFFF", 0xFFFF);
  bus.data(eeprom_write, 0);
}

}  // namespace

// Each bus gets its own BusArgs, so a flag or value parsed for one never reaches the other.
void add_bus_commands(CLI::App& app, Context& ctx) {
  add_smbus(app, ctx);
  add_i2c(app, ctx);
}

}  // namespace zebtool
