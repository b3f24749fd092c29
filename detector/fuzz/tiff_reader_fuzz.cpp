// Reads arbitrary bytes as a TIFF file and touches everything the record points at.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fpd/TiffReader.h"
#include "fpd/Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The process id in the name keeps parallel fuzzing processes from overwriting each other's
    // input.
    static const std::string path = "/tmp/tiff_reader_fuzz_" + std::to_string(getpid()) + ".tif";
    std::FILE *w = std::fopen(path.c_str(), "wb");
    if (!w) return 0;
    std::fwrite(data, 1, size, w);
    std::fclose(w);
    fpd::CTiffImageReader reader(std::fopen(path.c_str(), "rb"));
    fpd::FpdImageRecord rec;
    std::memset(&rec, 0, sizeof rec);
    if (reader.ReadImage(rec)) {
        // Volatile, so the compiler cannot drop the reads below, whose sum is otherwise unused.
        volatile unsigned sum = 0;
        const auto *px = static_cast<const uint8_t *>(rec.pixels);
        uint64_t n = 0;
        // A successful read whose size check fails counts as a crash. Width 4, height 3 and 2
        // bytes per pixel give n = 24, so px[0] to px[23] are read.
        if (!fpd::CheckedProduct({rec.width, rec.height, rec.bytesPerPixel}, n)) __builtin_trap();
        for (uint64_t i = 0; i < n; ++i) sum += px[i];
        for (uint32_t i = 0; i < rec.propertyCount; ++i) sum += static_cast<unsigned>(strnlen(rec.properties[i].value.text, 512));
        (void)sum;
    }
    return 0;
}
