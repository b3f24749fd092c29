// Writes seeds for portable_frames_fuzz into the folder given: defect-frames files of the
// harness's detector for one and two levels, each behind the harness's leading shape byte.
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "TemplateRig.h"
#include "portable/DefectGeneration.h"

using namespace fpd::portable;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: portable_frames_fuzz_seeds FOLDER\n";
        return 2;
    }
    boost::filesystem::create_directories(argv[1]);
    // Both values leave bit 2 clear, matching the false passed to the folder, save and path calls
    // below.
    for (uint8_t shape : {0, 3}) {
        TemplateRig r(8, 4, 16, shape);
        const uint64_t bytes = r.mode.GetPixelCount() * 2;
        MultiplePartImageBuf light, dark;
        light.Init(bytes, r.cache.levelCount, true, true);
        dark.Init(bytes, r.cache.levelCount, true, true);
        for (uint32_t s = 0; s < r.cache.levelCount; ++s)
            for (uint64_t i = 0; i < bytes; i += 2) {
                // Pixels are two bytes, low byte first: this sets the high byte of each light
                // pixel, and the next line puts the byte offset in the low byte of the dark one,
                // so dark pixel 3 gets 6.
                light.PartData(s)[i + 1] = 0x10;
                dark.PartData(s)[i] = static_cast<uint8_t>(i);
            }
        boost::filesystem::create_directories(DefectFramesFolder(false, r.fpd));
        if (SaveDefectFrames(&light, &dark, 0, false, r.fpd, r.mode, PixelTypeInfo(0, 16)) != 0) return 1;
        std::ifstream in(DefectFramesPath(0, false, r.fpd), std::ios::binary);
        std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The number in the name is the shape, not the level count: levels0.bin and levels3.bin.
        std::ofstream out(std::string(argv[1]) + "/levels" + std::to_string(int(shape)) + ".bin", std::ios::binary);
        // The harness takes byte 0 as the shape and writes the rest as the file, so this must come
        // first.
        out.put(static_cast<char>(shape));
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    return 0;
}
