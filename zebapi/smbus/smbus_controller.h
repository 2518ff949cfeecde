// SPDX-License-Identifier: MIT
// Where a board's chipset SMBus host controller sits and how it is driven: filled by the discovery at
// every ZEB_API_Init and only read afterwards.
#pragma once

#include <cstdint>
#include <utility>

#include "core/state.h"

namespace zeb {

inline constexpr uint8_t kSmbNoEnableRegister = 0xFF;

struct SmbusController {
  uint8_t smb_pci_dev = 0;
  uint8_t smb_pci_fn = 0;
  uint8_t smb_enable_reg = kSmbNoEnableRegister;  // configuration register whose bit 0 enables decoding
  uint8_t smb_bar_reg = 0;                        // configuration register holding the I/O base

  // Register offsets from smb_base.
  uint8_t smb_sts = 0;
  uint8_t smb_ctl = 0;
  uint8_t smb_cmd = 0;
  uint8_t smb_addr = 0;
  uint8_t smb_d0 = 0;
  uint8_t smb_d1 = 0;
  uint8_t smb_blk = 0;
  uint8_t smb_aux = 0;
  uint8_t smb_aux_value = 0;  // written to smb_aux around block transactions

  // Control codes that start each transaction.
  uint8_t smb_op_byte_data = 0;
  uint8_t smb_op_word_data = 0;
  uint8_t smb_op_proc_call = 0;
  uint8_t smb_op_block = 0;

  uint16_t smb_base = 0;
  // 1 once the discovery located the controller at a base it can be driven at, with no kernel driver
  // bound to it; 0 otherwise (the family answers NOT_READY).
  int32_t smb_ready = 0;
  char kernel_driver[32] = {};  // the kernel driver bound to the controller's PCI function, if one is
};

// The controller of a context, as its discovery found it. A context never looked at has none (not ready).
const SmbusController& found_controller(const BoardContext& ctx);
// The same, to be filled in: a context never looked at gets an empty record first.
SmbusController& found_controller(BoardContext& ctx);
// The primary context's: the one every transaction runs on.
inline const SmbusController& primary_controller() {
  return found_controller(std::as_const(state().primary));
}

}  // namespace zeb
