#pragma once
// The board driver's device interface: its interface class and the I/O control codes the
// library sends. The simulated board honours the same interface.
#include <cstdint>

namespace sorvik {

constexpr const char *kInterfaceClass = "{E2B678A0-E28E-4847-8301-D950B606D3E4}";
constexpr uint32_t kWriteRegisters = 0x1916E806;
constexpr uint32_t kReadRegisters = 0x1916E809;
constexpr uint32_t kTransfer = 0x1916E822;
constexpr uint32_t kWaitInterrupt = 0x1916E82D;
constexpr uint32_t kCancelInterrupt = 0x1916E830;

}  // namespace sorvik
