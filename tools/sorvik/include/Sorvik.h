#pragma once
// Sorvik: a PCIe board with a scatter-gather DMA engine, reached through its kernel driver.
// Every function returns 0 on success, 1 failure (board not open, I/O error), 2 bad buffer or
// length, 4 bad board index (above 3), 8 bad BAR (above 5), 16 bad direction (above 1),
// 258 time-out.
#include <cstddef>
#include <cstdint>

extern "C" {

struct SgdmaRequest {
  uint32_t direction;      // 0 or 1
  uint32_t deviceAddress;  // where the transfer starts on the board
  void *buffer;            // host buffer
  uint32_t length;         // bytes
  uint32_t flag;           // the driver receives 0 when this is 1, else 1
  uint32_t timeout;        // milliseconds to wait for each chunk
};
static_assert(offsetof(SgdmaRequest, direction) == 0, "SgdmaRequest layout");
static_assert(offsetof(SgdmaRequest, deviceAddress) == 4, "SgdmaRequest layout");
static_assert(offsetof(SgdmaRequest, buffer) == 8, "SgdmaRequest layout");
static_assert(offsetof(SgdmaRequest, length) == 16, "SgdmaRequest layout");
static_assert(offsetof(SgdmaRequest, flag) == 20, "SgdmaRequest layout");
static_assert(offsetof(SgdmaRequest, timeout) == 24, "SgdmaRequest layout");
static_assert(sizeof(SgdmaRequest) == 32, "SgdmaRequest layout");

int OpenBoard(uint32_t index);
int CloseBoard(uint32_t index);
int WriteRegisterUlong(uint32_t index, uint32_t bar, uint32_t offset, const uint32_t *data, uint32_t count,
                       uint32_t option);
int ReadRegisterUlong(uint32_t index, uint32_t bar, uint32_t offset, uint32_t *data, uint32_t count,
                      uint32_t option);
int TransferSGDMA(uint32_t index, const SgdmaRequest *request);
// Blocks until the board raises its user interrupt or CancelGetUserInterrupt releases it.
int GetUserInterrupt(uint32_t index, uint32_t *value, int enable);
int CancelGetUserInterrupt(uint32_t index);
}
