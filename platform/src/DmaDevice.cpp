#include "quillon/platform/DmaDevice.h"

#include "quillon/platform/Paths.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>

namespace quillon::platform {

namespace {
const QuillonDmaBackendTable *loadBackend() {
  const char *choice = std::getenv("QUILLON_DMA_DEVICE");
  if (!choice || !*choice) return nullptr;
  const std::string module =
      std::string(choice) == "sim" ? runtimeLibraryName("DmaBoardSim") : std::string(choice);
  void *lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto entry = reinterpret_cast<QuillonDmaBackendFn>(dlsym(lib, "QuillonDmaBackend"));
  const QuillonDmaBackendTable *table = entry ? entry() : nullptr;
  if (!table || table->size < sizeof(QuillonDmaBackendTable)) return nullptr;
  return table;  // the module stays loaded for the life of the process
}
}  // namespace

const QuillonDmaBackendTable *dmaBackend() {
  static const QuillonDmaBackendTable *backend = loadBackend();
  return backend;
}

std::optional<std::string> dmaInterfacePath(const std::string &interfaceClass, uint32_t member) {
  const QuillonDmaBackendTable *backend = dmaBackend();
  if (!backend) return std::nullopt;
  char path[512] = {};
  if (backend->interfacePath(interfaceClass.c_str(), member, path, sizeof path) != 0) return std::nullopt;
  path[sizeof path - 1] = '\0';
  return std::string(path);
}

std::unique_ptr<DmaDevice> DmaDevice::open(const std::string &path) {
  const QuillonDmaBackendTable *backend = dmaBackend();
  if (!backend) return nullptr;
  void *handle = backend->open(path.c_str());
  if (!handle) return nullptr;
  return std::unique_ptr<DmaDevice>(new DmaDevice(backend, handle));
}

DmaDevice::~DmaDevice() { backend_->close(handle_); }

DmaRequest::~DmaRequest() {
  bool pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending = pending_ && !done_;
  }
  if (pending) {
    cancel();
    wait(kInfinite);
  }
}

DmaRequest::Start DmaRequest::submit(uint32_t code, const void *in, uint32_t inLength, void *out,
                                     uint64_t outLength) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
    done_ = false;
  }
  uint64_t bytes = 0;
  const uint32_t rc = device_.backend()->submit(device_.handle(), code, in, inLength, out, outLength,
                                                &DmaRequest::onComplete, this, &bytes);
  std::lock_guard<std::mutex> lock(mutex_);
  if (rc == QUILLON_DMA_PENDING) return Start::Pending;
  pending_ = false;
  done_ = true;
  status_ = rc;
  bytes_ = rc == QUILLON_DMA_OK ? bytes : 0;
  return rc == QUILLON_DMA_OK ? Start::Completed : Start::Failed;
}

void DmaRequest::onComplete(void *context, uint32_t status, uint64_t bytes) {
  auto *self = static_cast<DmaRequest *>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->done_ = true;
  self->status_ = status;
  self->bytes_ = bytes;
  self->cv_.notify_all();
}

bool DmaRequest::wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs == kInfinite) {
    cv_.wait(lock, [this] { return done_; });
    return true;
  }
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
}

void DmaRequest::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_ || done_) return;
  }
  device_.backend()->cancel(device_.handle(), this);
}

bool DmaRequest::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

uint32_t DmaRequest::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

uint64_t DmaRequest::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace quillon::platform
