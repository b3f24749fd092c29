#pragma once
// Device I/O control requests to a DMA board's kernel driver.
//
// Linux has no driver for the board, so the only backend is a simulation module chosen with
// QUILLON_DMA_DEVICE: "sim" loads "DmaBoardSim.so" by name, any other value is the module's path.
// Without the variable no board is present.
//
// A backend module exports `QuillonDmaBackend()` returning the table below (C linkage).
#include "quillon/platform/Export.h"
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

extern "C" {

// Called by the backend exactly once per request that did not complete at once.
typedef void (*QuillonDmaCompleteFn)(void *context, uint32_t status, uint64_t bytes);

// Status values shared with backends (Windows error numbers, as the driver reports them).
enum : uint32_t {
  QUILLON_DMA_OK = 0,
  QUILLON_DMA_FAILED = 31,        // device error
  QUILLON_DMA_ABORTED = 995,      // cancelled
  QUILLON_DMA_PENDING = 997,      // submit: completion follows through the callback
};

struct QuillonDmaBackendTable {
  uint32_t size;  // sizeof(QuillonDmaBackendTable)
  // Path of the interface `member` of the device interface class; 0 when present.
  int (*interfacePath)(const char *interfaceClass, uint32_t member, char *path, uint32_t pathSize);
  void *(*open)(const char *path);  // null on failure
  void (*close)(void *device);
  // Starts a request. Returns QUILLON_DMA_OK (done at once, *bytes set), QUILLON_DMA_PENDING
  // (the callback follows, possibly before this returns) or a failure status.
  uint32_t (*submit)(void *device, uint32_t code, const void *in, uint32_t inLength, void *out,
                     uint64_t outLength, QuillonDmaCompleteFn done, void *context, uint64_t *bytes);
  // Asks a pending request to end; its completion still comes through the callback.
  void (*cancel)(void *device, void *context);
};

typedef const QuillonDmaBackendTable *(*QuillonDmaBackendFn)(void);
}

namespace quillon::platform {

// The backend chosen by QUILLON_DMA_DEVICE, loaded once; null when none is chosen or it fails to load.
QUILLON_PLATFORM_EXPORT const QuillonDmaBackendTable *dmaBackend();

// Path of interface `member` of `interfaceClass`, or nothing when there is no such device.
QUILLON_PLATFORM_EXPORT std::optional<std::string> dmaInterfacePath(const std::string &interfaceClass, uint32_t member);

// An open device; closed by the destructor.
class QUILLON_PLATFORM_EXPORT DmaDevice {
 public:
  static std::unique_ptr<DmaDevice> open(const std::string &path);
  ~DmaDevice();
  DmaDevice(const DmaDevice &) = delete;
  DmaDevice &operator=(const DmaDevice &) = delete;
  void *handle() const { return handle_; }
  const QuillonDmaBackendTable *backend() const { return backend_; }

 private:
  DmaDevice(const QuillonDmaBackendTable *backend, void *handle) : backend_(backend), handle_(handle) {}
  const QuillonDmaBackendTable *backend_;
  void *handle_;
};

// One I/O control request with its own completion object. The destructor cancels a request
// still pending and waits for its completion, so the backend never signals a freed object.
class QUILLON_PLATFORM_EXPORT DmaRequest {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  enum class Start { Completed, Pending, Failed };

  explicit DmaRequest(DmaDevice &device) : device_(device) {}
  ~DmaRequest();
  DmaRequest(const DmaRequest &) = delete;
  DmaRequest &operator=(const DmaRequest &) = delete;

  Start submit(uint32_t code, const void *in, uint32_t inLength, void *out, uint64_t outLength);
  // True when the request has ended within `timeoutMs` (kInfinite: no limit).
  bool wait(uint32_t timeoutMs);
  void cancel();
  bool done() const;
  uint32_t status() const;  // valid once done
  uint64_t bytes() const;

 private:
  static void onComplete(void *context, uint32_t status, uint64_t bytes);
  DmaDevice &device_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool done_ = false;
  uint32_t status_ = QUILLON_DMA_OK;
  uint64_t bytes_ = 0;
};

}  // namespace quillon::platform
