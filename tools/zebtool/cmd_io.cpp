// SPDX-License-Identifier: MIT
// Raw port and MSR access.
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "zebapi.h"

namespace zebtool {
namespace {

// Registers `io read`, `io write` and `msr read`, which pass raw values between the shell and the
// library. Parsing fills one shared Args; the chosen callback then narrows the fields to the
// library's types, runs the call through with_library and leaves the result in ctx.status. The
// callbacks share ownership of the Args because parsing starts only after add_io_commands has
// returned; ctx is held by reference and must outlive the parse.
struct Args {
  int64_t port = 0, value = 0, index = 0;
  std::string width = "b";
};

int bytes_of(const std::string& width) { return width == "d" ? 4 : width == "w" ? 2 : 1; }

int io_read(uint16_t port, int width) {
  uint32_t value = 0;
  int32_t status = NOERROR;
  if (width == 1) {
    uint8_t v = 0;
    status = ZEB_Read_IO_Byte(port, &v);
    value = v;
  } else if (width == 2) {
    uint16_t v = 0;
    status = ZEB_Read_IO_Word(port, &v);
    value = v;
  } else {
    status = ZEB_Read_IO_DWord(port, &value);
  }
  // Two hex digits per byte, zero-padded: a word read of 0x1F prints 0x001F. A failed read prints
  // nothing on stdout.
  if (status == NOERROR) std::printf("0x%0*X\n", width * 2, value);
  return report("io read", status);
}

int io_write(uint16_t port, int width, uint32_t v) {
  const int32_t status = width == 1   ? ZEB_Write_IO_Byte(port, static_cast<uint8_t>(v))
                         : width == 2 ? ZEB_Write_IO_Word(port, static_cast<uint16_t>(v))
                                      : ZEB_Write_IO_DWord(port, v);
  return report("io write", status);
}

void add_width(CLI::App* c, Args& a) {
  c->add_option("width", a.width, "b (8 bits, default), w (16) or d (32)")->check(CLI::IsMember({"b", "w", "d"}));
}

}  // namespace

void add_io_commands(CLI::App& app, Context& ctx) {
  auto a = std::make_shared<Args>();
  CLI::App* io = app.add_subcommand("io", "raw I/O-port access");
  io->require_subcommand(1);

  CLI::App* read = io->add_subcommand("read", "read a port");
  read->add_option("port", a->port, "0..0xFFFF")->required()->check(number_in(0, 0xFFFF, true));
  add_width(read, *a);
  read->callback([&ctx, a] {
    ctx.status = with_library([&] { return io_read(static_cast<uint16_t>(a->port), bytes_of(a->width)); });
  });

  CLI::App* write = io->add_subcommand("write", "write a port");
  write->add_option("port", a->port, "0..0xFFFF")->required()->check(number_in(0, 0xFFFF, true));
  // The width may not be parsed yet, so this admits the widest range and the callback narrows it.
  write->add_option("value", a->value, "fits the width")->required()->check(number_in(0, 0xFFFFFFFFLL, true));
  add_width(write, *a);
  write->callback([&ctx, a] {
    const int width = bytes_of(a->width);
    const int64_t max = width == 4 ? 0xFFFFFFFFLL : (1LL << (8 * width)) - 1;
    // Called for its throw, the returned number being dropped: 0x1FF with width b is 511, above
    // 255, so it ends as a usage error before io_write's cast could cut it to 0xFF.
    number_arg(std::to_string(a->value), 0, max, "value", true);
    ctx.status = with_library(
        [&] { return io_write(static_cast<uint16_t>(a->port), width, static_cast<uint32_t>(a->value)); });
  });

  CLI::App* msr = app.add_subcommand("msr", "model-specific registers of the processor");
  msr->require_subcommand(1);
  CLI::App* msr_read = msr->add_subcommand("read", "read an MSR (64 bits)");
  msr_read->add_option("index", a->index, "0..0xFFFFFFFF")->required()->check(number_in(0, 0xFFFFFFFFLL, true));
  msr_read->callback([&ctx, a] {
    ctx.status = with_library([&] {
      uint32_t low = 0, high = 0;
      const int32_t status = ZEB_Read_MSR(static_cast<uint32_t>(a->index), &low, &high);
      // Both halves are padded to eight digits so that the low one keeps its place: high 1 and low
      // 2 print 0x0000000100000002.
      if (status == NOERROR) std::printf("0x%08" PRIX32 "%08" PRIX32 "\n", high, low);
      return report("msr read", status);
    });
  });
}

}  // namespace zebtool
