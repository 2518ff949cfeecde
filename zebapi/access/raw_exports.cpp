// SPDX-License-Identifier: MIT
// Raw port and MSR exports: no lock, no availability flag, and a failed access is not reported.
#include "access/primitives.h"
#include "core/state.h"
#include "zebapi.h"

using namespace zeb;

namespace {
// Runs one hardware access for a caller of the library, provided the library is initialised. Each
// export wraps its primitive in a lambda for after_init, which either answers INITIAL_ERROR
// without running it, or runs it and answers NOERROR. The primitive's own result is dropped on the
// way, so after a failed port read the caller's variable still holds what it held before.
int32_t after_init(auto&& access) {
  if (!initialised()) return INITIAL_ERROR;
  access();
  return NOERROR;
}
}  // namespace

extern "C" {

ZEB_EXPORT int32_t ZEB_Read_IO_Byte(uint16_t port, uint8_t* value) {
  return after_init([&] { io_read_byte(port, value); });
}
ZEB_EXPORT int32_t ZEB_Read_IO_Word(uint16_t port, uint16_t* value) {
  return after_init([&] { io_read_word(port, value); });
}
ZEB_EXPORT int32_t ZEB_Read_IO_DWord(uint16_t port, uint32_t* value) {
  return after_init([&] { io_read_dword(port, value); });
}
ZEB_EXPORT int32_t ZEB_Write_IO_Byte(uint16_t port, uint8_t value) {
  return after_init([&] { io_write_byte(port, value); });
}
ZEB_EXPORT int32_t ZEB_Write_IO_Word(uint16_t port, uint16_t value) {
  return after_init([&] { io_write_word(port, value); });
}
ZEB_EXPORT int32_t ZEB_Write_IO_DWord(uint16_t port, uint32_t value) {
  return after_init([&] { io_write_dword(port, value); });
}
ZEB_EXPORT int32_t ZEB_Read_MSR(uint32_t index, uint32_t* low, uint32_t* high) {
  return after_init([&] { msr_read(index, low, high); });
}

}  // extern "C"
