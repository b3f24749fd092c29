// Loads arbitrary bytes as a detector file, from memory and from a file, through every kind.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fpd/FpdFile.h"

// Parses the input once from memory, then writes it to a scratch file and loads that file as each
// template and pack type in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fpd::CFpdFileBase mem;
    mem.LoadFromBuffer(data, static_cast<uint32_t>(size));

    // Named once per process, so parallel runs do not overwrite each other's file, and each input
    // reuses it.
    static const std::string path = "/tmp/fpd_file_fuzz_" + std::to_string(getpid()) + ".bin";
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const fpd::WString wpath = fpd::StringToWString(path);
    fpd::CGainTemplateFile gain(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
    gain.LoadFromFile(wpath);
    fpd::CDefectTemplateFile defect;
    defect.LoadFromFile(wpath, true);
    defect.LoadDefect(wpath, true);
    fpd::CFirmwarePackFile pack;
    // The target information is read only from a pack that loaded.
    if (pack.LoadFromFile(wpath) == 0) {
        const uint8_t *block = nullptr, *image = nullptr;
        pack.GetTargetInfo(block, image);
    }
    fpd::CVtMapFile vt;
    vt.LoadFromFile(wpath);
    return 0;
}
