#pragma once
// Test controls of the simulated DMA boards (DmaBoardSim.so). The module is found by the
// platform's DMA seam with QUILLON_DMA_DEVICE; a test loads the same module to steer it.
#include <cstdint>

extern "C" {
// Forgets every board, request and journal line and sets the number of boards (0..4).
// At load the count comes from QUILLON_DMA_SIM_BOARDS (default 1).
void DmaBoardSim_Reset(uint32_t boards);
// Every request then completes after `ms` (0: at once, inside the submit).
void DmaBoardSim_SetLatency(uint32_t ms);
// Transfer chunk number `n` (counted from 0 since the reset) hangs until it is cancelled; -1: none.
void DmaBoardSim_SetHangChunk(int32_t n);
// A cancelled request completes `ms` after the cancel. A cancelled transfer has moved its
// first page by then (written into the host buffer for direction 1).
void DmaBoardSim_SetCancelDelay(uint32_t ms);
// Transfers touch the host buffer only at the first and last page of each chunk.
void DmaBoardSim_SetRecordOnly(int on);
// Completes the board's pending interrupt wait with `value` (or the next one, when none waits).
void DmaBoardSim_RaiseInterrupt(uint32_t board, uint32_t value);
// Requests not yet completed.
uint32_t DmaBoardSim_Pending(void);
// The journal, one line per event; copies at most size-1 bytes and returns the full length.
uint32_t DmaBoardSim_Journal(char *text, uint32_t size);
// Device memory of a board (unwritten bytes read as 0).
void DmaBoardSim_ReadMemory(uint32_t board, uint64_t address, void *data, uint64_t length);
void DmaBoardSim_WriteMemory(uint32_t board, uint64_t address, const void *data, uint64_t length);
}
