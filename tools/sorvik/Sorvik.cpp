// The DMA board library over the driver's I/O control requests.
#include "Sorvik.h"
#include "SorvikBoardInterface.h"

#include "quillon/platform/DmaDevice.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

// Checks the arguments of the exported calls, finds the open board in g_boards and sends I/O
// control requests to its driver. OpenBoard must succeed before registers, transfers or interrupt
// waits can reach a board. Register and interrupt requests go through request(), which waits as
// long as they take; a transfer is cut into chunks by TransferSGDMA, and transferChunk sends each
// with a time limit. Transfers in the same direction take turns on a lock, while register calls
// take none, so an engine can be stopped in the middle of a transfer.
#define SORVIK_EXPORT extern "C" __attribute__((visibility("default")))

using quillon::platform::DmaDevice;
using quillon::platform::DmaRequest;

namespace {

enum Result : int {
  kOk = 0,
  kFailed = 1,
  kBadBuffer = 2,
  kBadIndex = 4,
  kBadBar = 8,
  kBadDirection = 16,
  kTimeout = 258,
};

constexpr uint32_t kBoards = 4;
constexpr uint32_t kMaxBar = 5;
constexpr uint32_t kMaxChunk = 0x20000000;
constexpr uint32_t kStopValue = 0x08000000;
// Indexed by direction without a check here; TransferSGDMA has refused directions above 1 before
// any chunk is sent.
constexpr uint32_t kStopOffset[2] = {0x100, 0x140};
using namespace sorvik;

// Goes to the driver as raw bytes, so field order and size must stay as they are; the register
// words themselves travel in a separate buffer.
struct RegisterRecord {
  uint32_t bar;
  uint32_t offset;
  uint32_t count;
  uint32_t option;
};
static_assert(sizeof(RegisterRecord) == 16, "register record");

struct TransferRecord {
  uint32_t direction;
  uint32_t deviceAddress;
  uint32_t length;
  uint32_t flag;
};
static_assert(sizeof(TransferRecord) == 16, "transfer record");

struct Board {
  uint32_t index = 0;
  std::unique_ptr<DmaDevice> device;  // null while not open
  // One lock per direction: opposite directions may overlap, and a caller waiting for a busy
  // direction can give up after a time.
  std::array<std::timed_mutex, 2> directionLocks;
  std::mutex openLock;
};

// Not locked: one thread opens and closes a board while no other call uses it.
std::array<Board *, kBoards> g_boards;

// Wait for a direction lock; the shipped value is 50000 ms, QUILLON_SORVIK_LOCK_WAIT_MS
// (read when the library is loaded) shortens it for tests.
uint32_t g_lockWaitMs = 50000;

__attribute__((constructor)) void onLoad() {
  g_boards.fill(nullptr);
  if (const char *wait = std::getenv("QUILLON_SORVIK_LOCK_WAIT_MS"); wait && *wait)
    g_lockWaitMs = static_cast<uint32_t>(std::strtoul(wait, nullptr, 10));
}

__attribute__((destructor)) void onUnload() {
  // Device handles are left to the system.
  for (Board *&board : g_boards) {
    if (board) (void)board->device.release();
    delete board;
    board = nullptr;
  }
}

// Sends one request and waits for it without limit when it is pending.
bool request(DmaDevice &device, uint32_t code, const void *in, uint32_t inLength, void *out, uint64_t outLength) {
  DmaRequest req(device);
  switch (req.submit(code, in, inLength, out, outLength)) {
    case DmaRequest::Start::Completed:
      return true;
    case DmaRequest::Start::Pending:
      // The driver may still use in and out, which can lie on the caller's stack, so the call must
      // not return before the request ends.
      req.wait(DmaRequest::kInfinite);
      return req.status() == QUILLON_DMA_OK;
    case DmaRequest::Start::Failed:
      break;
  }
  return false;
}

int registers(uint32_t code, uint32_t index, uint32_t bar, uint32_t offset, const uint32_t *data, uint32_t count,
              uint32_t option) {
  if (index >= kBoards) return kBadIndex;
  if (bar > kMaxBar) return kBadBar;
  Board *board = g_boards[index];
  if (!board || !board->device) return kFailed;
  if (count && !data) return kFailed;
  const RegisterRecord record{bar, offset, count, option};
  // The out argument carries the words for writes as well as reads, hence the const_cast. The
  // product is taken in 64 bits: a count of 0x40000000 would give a length of 0 in 32.
  return request(*board->device, code, &record, sizeof record, const_cast<uint32_t *>(data), uint64_t(count) * 4)
             ? kOk
             : kFailed;
}

// One chunk of a transfer: 0, 1 or 258. Returns only once the driver is done with the chunk,
// so nothing reaches the caller's buffer after TransferSGDMA has returned.
int transferChunk(Board &board, const TransferRecord &record, void *buffer, uint32_t timeoutMs) {
  DmaRequest req(*board.device);
  switch (req.submit(kTransfer, &record, sizeof record, buffer, record.length)) {
    case DmaRequest::Start::Completed:
      return kOk;
    case DmaRequest::Start::Failed:
      return kFailed;
    case DmaRequest::Start::Pending:
      break;
  }
  if (req.wait(timeoutMs)) return req.status() == QUILLON_DMA_OK ? kOk : kFailed;
  // Stop the engine, give the request one more time-out to end, then cancel it and wait for it.
  const uint32_t stop = kStopValue;
  // The result is not looked at, since the request has to be waited for whether or not the stop
  // was written.
  registers(kWriteRegisters, board.index, 0, kStopOffset[record.direction], &stop, 1, 0);
  if (!req.wait(timeoutMs)) {
    req.cancel();
    req.wait(DmaRequest::kInfinite);
  }
  // Also the result when the request ended during the second wait, whatever its status.
  return kTimeout;
}

}  // namespace

SORVIK_EXPORT int OpenBoard(uint32_t index) {
  if (index >= kBoards) return kBadIndex;
  // Opens are not counted: a second one succeeds without doing anything, and one CloseBoard ends
  // them all.
  if (g_boards[index]) return kOk;
  Board *board = new (std::nothrow) Board;
  if (!board) return kFailed;
  board->index = index;
  g_boards[index] = board;
  bool opened;
  {
    std::lock_guard<std::mutex> lock(board->openLock);
    if (!board->device) {
      if (auto path = quillon::platform::dmaInterfacePath(kInterfaceClass, index))
        board->device = DmaDevice::open(*path);
    }
    opened = board->device != nullptr;
  }
  if (!opened) {
    delete board;
    g_boards[index] = nullptr;
    return kFailed;
  }
  return kOk;
}

SORVIK_EXPORT int CloseBoard(uint32_t index) {
  if (index >= kBoards) return kBadIndex;
  Board *board = g_boards[index];
  if (!board) return kFailed;
  {
    std::lock_guard<std::mutex> lock(board->openLock);
    board->device.reset();
  }
  // The guard's block has ended by now, because openLock is part of the board and must not be
  // destroyed while held.
  delete board;
  g_boards[index] = nullptr;
  return kOk;
}

SORVIK_EXPORT int WriteRegisterUlong(uint32_t index, uint32_t bar, uint32_t offset, const uint32_t *data,
                                     uint32_t count, uint32_t option) {
  return registers(kWriteRegisters, index, bar, offset, data, count, option);
}

SORVIK_EXPORT int ReadRegisterUlong(uint32_t index, uint32_t bar, uint32_t offset, uint32_t *data, uint32_t count,
                                    uint32_t option) {
  return registers(kReadRegisters, index, bar, offset, data, count, option);
}

SORVIK_EXPORT int TransferSGDMA(uint32_t index, const SgdmaRequest *request) {
  if (index >= kBoards) return kBadIndex;
  Board *board = g_boards[index];
  if (!board || !board->device) return kFailed;
  if (!request) return kBadBuffer;
  if (request->direction > 1) return kBadDirection;
  if (!request->buffer || request->length == 0) return kBadBuffer;
  // The board's address space is 32 bits: a transfer may end at 4 GiB but not wrap past it.
  if (uint64_t(request->deviceAddress) + request->length > (uint64_t(1) << 32)) return kBadBuffer;

  std::timed_mutex &lock = board->directionLocks[request->direction];
  if (!lock.try_lock_for(std::chrono::milliseconds(g_lockWaitMs))) return kTimeout;
  std::lock_guard<std::timed_mutex> hold(lock, std::adopt_lock);

  auto *position = static_cast<uint8_t *>(request->buffer);
  uint32_t address = request->deviceAddress;
  uint32_t remaining = request->length;
  const uint32_t flag = request->flag == 1 ? 0 : 1;
  while (remaining > 0) {
    const uint32_t chunk = remaining < kMaxChunk ? remaining : kMaxChunk;
    const TransferRecord record{request->direction, address, chunk, flag};
    // A chunk that fails or times out ends the transfer; the chunks before it stay moved, and the
    // caller is not told how many there were.
    if (const int rc = transferChunk(*board, record, position, request->timeout); rc != kOk) return rc;
    // For a transfer ending at 4 GiB this wraps to 0 after the last chunk, when remaining reaches
    // 0 too and the address is not used again.
    address += chunk;
    position += chunk;
    remaining -= chunk;
  }
  return kOk;
}

SORVIK_EXPORT int GetUserInterrupt(uint32_t index, uint32_t *value, int enable) {
  if (index >= kBoards) return kBadIndex;
  Board *board = g_boards[index];
  if (!board || !board->device) return kFailed;
  const uint32_t enableValue = enable ? 1 : 0;
  uint32_t result = 0;
  // A failed or cancelled wait is reported as value 0 with kOk, not as an error.
  if (!request(*board->device, kWaitInterrupt, &enableValue, sizeof enableValue, &result, sizeof result))
    result = 0;
  if (value) *value = result;
  return kOk;
}

SORVIK_EXPORT int CancelGetUserInterrupt(uint32_t index) {
  if (index >= kBoards) return kBadIndex;
  if (Board *board = g_boards[index]; board && board->device)
    request(*board->device, kCancelInterrupt, nullptr, 0, nullptr, 0);
  return kOk;
}
