// Simulated DMA boards: register windows, sparse device memory, the driver's five control
// codes, timed and hung completions, cancels, the user interrupt and a journal.
#include "DmaBoardSim.h"

#include "SorvikBoardInterface.h"
#include "quillon/platform/DmaDevice.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

using namespace sorvik;
constexpr uint32_t kMaxBoards = 4;
constexpr uint32_t kBars = 6;
constexpr uint32_t kBarBytes = 0x10000;
constexpr uint64_t kPage = 4096;

struct Board {
  std::array<std::vector<uint32_t>, kBars> bars;
  std::map<uint64_t, std::array<uint8_t, kPage>> memory;  // page index -> bytes
  bool interruptLatched = false;
  uint32_t interruptValue = 0;
  Board() {
    for (auto &bar : bars) bar.assign(kBarBytes / 4, 0);
  }
};

struct Device {
  uint32_t board;
};

struct Pending {
  uint32_t board = 0;
  uint32_t code = 0;
  QuillonDmaCompleteFn done = nullptr;
  void *context = nullptr;
  void *out = nullptr;
  uint64_t outLength = 0;
  uint32_t direction = 0;
  uint32_t address = 0;
  bool forever = false;  // hung chunk or interrupt wait
  bool cancelled = false;
  Clock::time_point due;
};

struct Sim {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::unique_ptr<Board>> boards;
  std::list<std::shared_ptr<Pending>> pending;
  std::vector<std::string> journal;
  uint32_t latencyMs = 0;
  int32_t hangChunk = -1;
  uint32_t cancelDelayMs = 0;
  bool recordOnly = false;
  int32_t chunks = 0;
  bool stopping = false;
  std::thread worker;

  Sim() {
    const char *count = std::getenv("QUILLON_DMA_SIM_BOARDS");
    reset(count ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 1);
    worker = std::thread([this] { run(); });
  }
  ~Sim() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    worker.join();
  }

  void reset(uint32_t count) {
    boards.clear();
    for (uint32_t i = 0; i < std::min(count, kMaxBoards); ++i) boards.push_back(std::make_unique<Board>());
    journal.clear();
    latencyMs = 0;
    hangChunk = -1;
    cancelDelayMs = 0;
    recordOnly = false;
    chunks = 0;
  }

  void log(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    journal.emplace_back(line);
  }

  Board *board(uint32_t index) { return index < boards.size() ? boards[index].get() : nullptr; }

  static void copyMemory(Board &b, uint64_t address, uint8_t *host, uint64_t length, bool toHost) {
    while (length > 0) {
      const uint64_t page = address / kPage, offset = address % kPage;
      const uint64_t n = std::min(length, kPage - offset);
      if (toHost) {
        auto it = b.memory.find(page);
        if (it == b.memory.end()) std::memset(host, 0, n);
        else std::memcpy(host, it->second.data() + offset, n);
      } else {
        auto it = b.memory.try_emplace(page).first;
        std::memcpy(it->second.data() + offset, host, n);
      }
      address += n;
      host += n;
      length -= n;
    }
  }

  // Moves a transfer's bytes. `partial`: only the first page (a cancelled chunk).
  uint64_t move(const Pending &p, bool partial) {
    Board *b = board(p.board);
    if (!b) return 0;
    auto *host = static_cast<uint8_t *>(p.out);
    const bool toHost = p.direction == 1;
    const uint64_t first = std::min(p.outLength, kPage);
    if (partial) {
      copyMemory(*b, p.address, host, first, toHost);
      return first;
    }
    if (!recordOnly) {
      copyMemory(*b, p.address, host, p.outLength, toHost);
    } else {
      copyMemory(*b, p.address, host, first, toHost);
      if (p.outLength > kPage) {
        const uint64_t lastStart = (p.outLength - 1) / kPage * kPage;
        copyMemory(*b, p.address + lastStart, host + lastStart, p.outLength - lastStart, toHost);
      }
    }
    return p.outLength;
  }

  // Completes `p` under the lock; returns the status and byte count for its callback.
  std::pair<uint32_t, uint64_t> finish(Pending &p) {
    if (p.code == kTransfer) {
      const uint64_t bytes = move(p, p.cancelled);
      log("done board=%u dir=%u address=0x%08X status=%s", p.board, p.direction, p.address,
          p.cancelled ? "cancelled" : "ok");
      return {p.cancelled ? QUILLON_DMA_ABORTED : QUILLON_DMA_OK, bytes};
    }
    if (p.code == kWaitInterrupt) {
      Board *b = board(p.board);
      if (p.cancelled || !b) return {QUILLON_DMA_ABORTED, 0};
      std::memcpy(p.out, &b->interruptValue, 4);
      b->interruptLatched = false;
      return {QUILLON_DMA_OK, 4};
    }
    return {p.cancelled ? QUILLON_DMA_ABORTED : QUILLON_DMA_OK, 0};
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      auto next = pending.end();
      for (auto it = pending.begin(); it != pending.end(); ++it)
        if (!(*it)->forever && (next == pending.end() || (*it)->due < (*next)->due)) next = it;
      if (next == pending.end()) {
        wake.wait(lock);
        continue;
      }
      if (Clock::now() < (*next)->due) {
        wake.wait_until(lock, (*next)->due);
        continue;
      }
      std::shared_ptr<Pending> p = *next;
      pending.erase(next);
      const auto [status, bytes] = finish(*p);
      lock.unlock();
      p->done(p->context, status, bytes);
      lock.lock();
    }
  }

  void schedule(const std::shared_ptr<Pending> &p, uint32_t delayMs) {
    p->forever = false;
    p->due = Clock::now() + std::chrono::milliseconds(delayMs);
    wake.notify_all();
  }

  uint32_t registers(Board &b, uint32_t board, uint32_t code, const void *in, uint32_t inLength, void *out,
                     uint64_t outLength) {
    if (inLength < 16) return QUILLON_DMA_FAILED;
    uint32_t rec[4];
    std::memcpy(rec, in, sizeof rec);
    const uint32_t bar = rec[0], offset = rec[1], count = rec[2], option = rec[3];
    if (bar >= kBars || offset % 4 || uint64_t(offset) + uint64_t(count) * 4 > kBarBytes ||
        outLength < uint64_t(count) * 4 || (count && !out))
      return QUILLON_DMA_FAILED;
    uint32_t *words = static_cast<uint32_t *>(out);
    if (code == kWriteRegisters) {
      std::string values;
      for (uint32_t i = 0; i < count; ++i) {
        char v[16];
        std::snprintf(v, sizeof v, "%s0x%08X", i ? "," : "", words[i]);
        values += v;
        b.bars[bar][offset / 4 + i] = words[i];
      }
      log("write board=%u bar=%u offset=0x%X count=%u option=%u data=%s", board, bar, offset, count, option,
          values.c_str());
    } else {
      for (uint32_t i = 0; i < count; ++i) words[i] = b.bars[bar][offset / 4 + i];
      log("read board=%u bar=%u offset=0x%X count=%u option=%u", board, bar, offset, count, option);
    }
    return QUILLON_DMA_OK;
  }

  uint32_t submit(Device &d, uint32_t code, const void *in, uint32_t inLength, void *out, uint64_t outLength,
                  QuillonDmaCompleteFn done, void *context, uint64_t *bytes) {
    std::unique_lock<std::mutex> lock(mutex);
    Board *b = board(d.board);
    if (!b) return QUILLON_DMA_FAILED;
    auto p = std::make_shared<Pending>();
    p->board = d.board;
    p->code = code;
    p->done = done;
    p->context = context;
    p->out = out;
    p->outLength = outLength;
    switch (code) {
      case kWriteRegisters:
      case kReadRegisters: {
        const uint32_t rc = registers(*b, d.board, code, in, inLength, out, outLength);
        if (rc != QUILLON_DMA_OK || latencyMs == 0) {
          if (bytes) *bytes = outLength;
          return rc;
        }
        break;  // the values are moved now; completion is reported later
      }
      case kTransfer: {
        if (inLength < 16 || !out || outLength == 0) return QUILLON_DMA_FAILED;
        uint32_t rec[4];
        std::memcpy(rec, in, sizeof rec);
        if (rec[0] > 1 || rec[2] != outLength) return QUILLON_DMA_FAILED;
        p->direction = rec[0];
        p->address = rec[1];
        log("transfer board=%u dir=%u address=0x%08X length=0x%08X flag=%u", d.board, rec[0], rec[1], rec[2],
            rec[3]);
        const bool hang = chunks++ == hangChunk;
        if (hang) {
          p->forever = true;
          pending.push_back(p);
          return QUILLON_DMA_PENDING;
        }
        if (latencyMs == 0) {
          const auto result = finish(*p);
          if (bytes) *bytes = result.second;
          return result.first;
        }
        break;
      }
      case kWaitInterrupt: {
        if (inLength < 4 || !out || outLength < 4) return QUILLON_DMA_FAILED;
        uint32_t enable;
        std::memcpy(&enable, in, 4);
        log("interrupt-wait board=%u enable=%u", d.board, enable);
        if (b->interruptLatched) {
          const auto result = finish(*p);
          if (bytes) *bytes = result.second;
          return result.first;
        }
        p->forever = true;
        pending.push_back(p);
        return QUILLON_DMA_PENDING;
      }
      case kCancelInterrupt: {
        log("interrupt-cancel board=%u", d.board);
        for (auto &q : pending)
          if (q->board == d.board && q->code == kWaitInterrupt && !q->cancelled) {
            q->cancelled = true;
            schedule(q, cancelDelayMs);
          }
        if (bytes) *bytes = 0;
        return QUILLON_DMA_OK;
      }
      default:
        return QUILLON_DMA_FAILED;
    }
    pending.push_back(p);
    schedule(p, latencyMs);
    return QUILLON_DMA_PENDING;
  }

  void cancel(Device &d, void *context) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto &p : pending)
      if (p->board == d.board && p->context == context && !p->cancelled) {
        p->cancelled = true;
        log("cancel board=%u code=0x%08X", p->board, p->code);
        schedule(p, cancelDelayMs);
      }
  }
};

Sim &sim() {
  static Sim instance;
  return instance;
}

int interfacePath(const char *interfaceClass, uint32_t member, char *path, uint32_t pathSize) {
  Sim &s = sim();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!interfaceClass || strcasecmp(interfaceClass, kInterfaceClass) != 0) return 1;
  if (member >= s.boards.size()) return 1;
  std::snprintf(path, pathSize, "/sim/dmaboard/%u", member);
  return 0;
}

void *openDevice(const char *path) {
  Sim &s = sim();
  std::lock_guard<std::mutex> lock(s.mutex);
  unsigned index = 0;
  if (!path || std::sscanf(path, "/sim/dmaboard/%u", &index) != 1 || index >= s.boards.size()) return nullptr;
  s.log("open %s", path);
  return new Device{index};
}

void closeDevice(void *device) {
  auto *d = static_cast<Device *>(device);
  {
    Sim &s = sim();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log("close /sim/dmaboard/%u", d->board);
  }
  delete d;
}

uint32_t submit(void *device, uint32_t code, const void *in, uint32_t inLength, void *out, uint64_t outLength,
                QuillonDmaCompleteFn done, void *context, uint64_t *bytes) {
  return sim().submit(*static_cast<Device *>(device), code, in, inLength, out, outLength, done, context, bytes);
}

void cancel(void *device, void *context) { sim().cancel(*static_cast<Device *>(device), context); }

const QuillonDmaBackendTable kTable = {sizeof(QuillonDmaBackendTable), interfacePath, openDevice, closeDevice,
                                       submit, cancel};

}  // namespace

SIM_EXPORT const QuillonDmaBackendTable *QuillonDmaBackend(void) { return &kTable; }

SIM_EXPORT void DmaBoardSim_Reset(uint32_t boards) {
  Sim &s = sim();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.reset(boards);
}

SIM_EXPORT void DmaBoardSim_SetLatency(uint32_t ms) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  sim().latencyMs = ms;
}

SIM_EXPORT void DmaBoardSim_SetHangChunk(int32_t n) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  sim().hangChunk = n;
}

SIM_EXPORT void DmaBoardSim_SetCancelDelay(uint32_t ms) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  sim().cancelDelayMs = ms;
}

SIM_EXPORT void DmaBoardSim_SetRecordOnly(int on) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  sim().recordOnly = on != 0;
}

SIM_EXPORT void DmaBoardSim_RaiseInterrupt(uint32_t board, uint32_t value) {
  Sim &s = sim();
  std::lock_guard<std::mutex> lock(s.mutex);
  Board *b = s.board(board);
  if (!b) return;
  s.log("interrupt board=%u value=0x%08X", board, value);
  b->interruptLatched = true;
  b->interruptValue = value;
  for (auto &p : s.pending)
    if (p->board == board && p->code == kWaitInterrupt && !p->cancelled) {
      s.schedule(p, 0);
      break;
    }
}

SIM_EXPORT uint32_t DmaBoardSim_Pending(void) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  return static_cast<uint32_t>(sim().pending.size());
}

SIM_EXPORT uint32_t DmaBoardSim_Journal(char *text, uint32_t size) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  std::string all;
  for (const auto &line : sim().journal) all += line + "\n";
  if (text && size) {
    const size_t n = std::min<size_t>(all.size(), size - 1);
    std::memcpy(text, all.data(), n);
    text[n] = '\0';
  }
  return static_cast<uint32_t>(all.size());
}

SIM_EXPORT void DmaBoardSim_ReadMemory(uint32_t board, uint64_t address, void *data, uint64_t length) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  if (Board *b = sim().board(board)) Sim::copyMemory(*b, address, static_cast<uint8_t *>(data), length, true);
}

SIM_EXPORT void DmaBoardSim_WriteMemory(uint32_t board, uint64_t address, const void *data, uint64_t length) {
  std::lock_guard<std::mutex> lock(sim().mutex);
  if (Board *b = sim().board(board))
    Sim::copyMemory(*b, address, static_cast<uint8_t *>(const_cast<void *>(data)), length, false);
}
