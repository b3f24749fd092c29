// Loads arbitrary bytes as each of the six portable data-file kinds, reads every header field
// and block, and saves the file again (a defect file recomputes its line flags on save).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "portable/DataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = "/tmp/portable_datafile_fuzz_" + std::to_string(getpid()) + ".bin";
    static const std::string out = in + ".out";
    if (std::FILE *f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    volatile uint64_t sink = 0;
    for (uint32_t kind = 1; kind <= 6; ++kind) {
        fpd::portable::DataFileWithHeaderBySdkTemplate file;
        if (!file.Create(kind) || !file.Load(in)) continue;
        for (uint32_t id = 0; id <= 12; ++id) sink = sink + file.GetByte(id) + file.GetWord(id) + file.GetDword(id);
        for (uint32_t i = 0; i <= 64; ++i) sink = sink + file.GetTarget(1, i);
        for (uint32_t b = 0; b < file.Container()->blocks.size(); ++b) {
            const uint64_t n = file.GetBlockLength(b);
            const uint8_t *p = file.GetBlockData(b);
            if (p && n) sink = sink + p[0] + p[n - 1];
        }
        file.SaveAs(out, false);
    }
    (void)sink;
    return 0;
}
