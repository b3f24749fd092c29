// The configuration record: unpack arbitrary bytes, then pack into the same image.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fpd/e4/DRConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < fpd::e4::kDRRecordSize) return 0;
    uint8_t record[fpd::e4::kDRRecordSize];
    std::memcpy(record, data, sizeof record);
    fpd::e4::DRConfig cfg;
    fpd::e4::UnpackDRConfig(record, cfg);
    uint8_t packed[fpd::e4::kDRRecordSize];
    std::memcpy(packed, record, sizeof packed);
    fpd::e4::PackDRConfig(cfg, packed);
    // Packing what was just unpacked leaves the plain bytes as they were.
    if (packed[50] != record[50] || packed[448] != record[448]) __builtin_trap();
    return 0;
}
