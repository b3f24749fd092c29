// Feeds its input as a raw defect frame pair, a "defect frames" container, a "DcMap"
// coefficient file and a "defect_grid.ini" to LoadDefectFrame, CDynamicCoefficientFile and the
// grid-partition reader, clipper and log.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fpd/Utils.h"
#include "morvane/DefectFinderSetup.h"
#include "morvane/DefectFrames.h"
#include "morvane/DynamicCoefficientFile.h"

using namespace morvane;
namespace fs = std::filesystem;

namespace {

const fs::path &workDir() {
    // The lambda runs once, at the first call. The process number in the name keeps parallel
    // fuzzers from overwriting each other's files.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("defect_frames_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(d / "dftlight");
        fs::create_directories(d / "dftdark");
        return d;
    }();
    return dir;
}

// Truncates, so a short input leaves no tail of a longer one before it. The stream closes on
// return, and the readers then see the whole file.
void write(const fs::path &path, const uint8_t *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

}  // namespace

// The first four bytes choose sizes and modes, and the rest becomes the content of every file.
// With exactly four bytes the files are empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const fs::path &dir = workDir();
    const int W = 1 + data[0] % 16, H = 1 + data[1] % 16;
    // Two bits per margin, each 0 to 3: the byte 0xE4 gives 0, 1, 2, 3.
    const RawMargins m{data[2] & 3, (data[2] >> 2) & 3, (data[2] >> 4) & 3, (data[2] >> 6) & 3};
    const uint8_t *body = data + 4;
    const size_t n = size - 4;
    write(dir / "dftlight" / "1.raw", body, n);
    // Half the length of the light file, so the two files of a pair differ in size unless the body
    // is empty or a single byte is rounded away.
    write(dir / "dftdark" / "1.raw", body, n / 2);
    write(dir / "1.dff", body, n);
    write(dir / "defect_grid.ini", body, n);
    write(dir / "DcMap", body, n);

    std::vector<uint16_t> light(std::size_t(W * H)), dark(std::size_t(W * H));
    DefectFrameSource src;
    src.prefix = fpd::NarrowToWide(dir.string() + "/");
    // Count, index and mask are taken from separate bits and may contradict each other: a byte of
    // 2 gives one TFT but index 1.
    src.tftCount = 1 + (data[3] & 1);
    src.tftIndex = (data[3] >> 1) & 1;
    src.tftMask = (data[3] >> 2) & 3;
    src.rawMode = true;
    LoadDefectFrame(light.data(), dark.data(), W, H, m, src, 1);
    // The same frame number again, now from the container instead of the raw pair. Results are
    // ignored, since a refusal is a valid outcome.
    src.rawMode = false;
    LoadDefectFrame(light.data(), dark.data(), W, H, m, src, 1);

    CDynamicCoefficientFile coefficients;
    // A lookup is made only in a file that loaded.
    if (coefficients.LoadFromFile((dir / "DcMap").string()) == 0) {
        DynamicCoefficients wanted;
        wanted.pga = data[0];
        wanted.binning = data[1] & 3;
        coefficients.FindCoefficients(wanted);
    }

    GridPartitionSetup s;
    s.width = s.fullWidth = 8 + data[0] % 120;
    s.height = s.fullHeight = 8 + data[1] % 120;
    for (auto &e : s.entries) {
        // Tiles run from 1 to 40 while a panel side starts at 8, so a tile can be larger than the
        // panel.
        e.tileWidth = 1 + data[2] % 40;
        e.tileHeight = 1 + data[3] % 40;
    }
    s.threads = 1 + data[3] % 4;
    s.readFromFile = true;
    s.gridIniPath = (dir / "defect_grid.ini").string();
    CGridPartition built[6], clipped[6];
    // Clipping and logging need cells, so they run only when the ini gave a partition. The clipped
    // cells go to their own array and built stays the source.
    if (BuildGridPartitionFromFile(s, built)) {
        ClipGridPartition(s, built, clipped);
        GridPartitionLogLines(clipped);
    }
    return 0;
}
