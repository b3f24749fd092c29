#pragma once
// Detectors reported by the core's scan: filled on the core's thread, read by the page.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fpd/HostScanSync.h"

namespace exposuretool {

struct FoundDetector {
    std::string name;
    uint64_t lastSeen = 0;
    uint32_t kind = 0;
    std::string address;
};

class FoundList {
public:
    // A record of kind 0 refreshes the entry of its name or appends one; texts are read only
    // within their fields.
    void OnScanRecord(const fpd::ScanRecord *record, uint64_t tick);
    void Clear();
    std::vector<FoundDetector> Entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<FoundDetector> entries_;
};

}  // namespace exposuretool
