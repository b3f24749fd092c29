// Writes valid seeds for calib_load_fuzz into the folder given: each template kind of its
// small panel, the kind's byte first.
#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <vector>

#include "CalibLoadRig.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"

namespace fs = boost::filesystem;
using namespace calib_load;

// Builds the four templates in a scratch folder, then copies each behind its kind byte into the
// output folder. Returns 2 for a wrong argument count, 1 when a kind is missing and 0 when all
// were written.
int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const fs::path out(argv[1]);
    fs::create_directories(out);
    // Separate from the output folder, so the clean-up at the end cannot touch the seeds.
    const fs::path work = fs::temp_directory_path() / fs::unique_path("calib-load-seeds-%%%%-%%%%");
    fs::create_directories(work / "Correct" / "Default");
    const std::size_t n = kW * kH;

    const std::vector<uint16_t> offset(n, 200);
    fpd::CCommonTemplateFile o(u"offset");
    o.SetImage(kW, kH, offset.data(), n * 2);
    o.SaveToFile(TemplatePath(work, kOffset), true);

    fpd::CGainTemplateFile g;
    g.SetGainImageCount(2);
    g.Create(kW, kH, 0);
    // Two flat images, one per dose point; the sizes passed are in bytes, two per pixel.
    const std::vector<uint16_t> low(n, 1100), high(n, 2100);
    g.WriteImage(0, low.data(), n * 2);
    g.WriteImage(1, high.data(), n * 2);
    g.SetU16(422, 5000);
    g.SetU16(424, 1000);
    g.SetU16(426, 5000);
    g.SetU16(428, 2000);
    g.SaveToFile(TemplatePath(work, kGain), true);

    std::vector<uint8_t> map(n, 0);
    // Two neighbouring pixels in row 3 and the whole of column 9. The row and column arrays stay
    // zero, so that column is marked in the map only.
    map[3 * kW + 4] = map[3 * kW + 5] = 1;
    for (int y = 0; y < kH; ++y) map[static_cast<std::size_t>(y * kW + 9)] = 1;
    const std::vector<uint8_t> rows(kH), columns(kW);
    fpd::CDefectTemplateFile d;
    d.Create(kW, kH, map.data(), rows.data(), columns.data(), nullptr);
    d.SaveToFile(fpd::StringToWString(TemplatePath(work, kDefect)), true);

    std::vector<uint8_t> block(72);
    // Bytes 1 to 72, all different and none zero, so a shifted or missing byte is visible.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
    fpd::CCommonTemplateFile r(u"registration");
    const void *sources[] = {block.data()};
    r.SetBlocks(kW, kH, sources, 1, static_cast<uint32_t>(block.size()));
    r.header[416] = 1;
    r.SaveToFile(TemplatePath(work, kRegistration), true);

    int written = 0;
    for (uint8_t kind = 0; kind < kKinds; ++kind) {
        std::ifstream in(TemplatePath(work, static_cast<Kind>(kind)), std::ios::binary);
        // The extra parentheses around the first iterator matter: without them this line would
        // declare a function.
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty result means the template was not saved or could not be opened. It is not
        // counted, so the exit code becomes 1.
        if (bytes.empty()) continue;
        std::ofstream seed((out / ("kind" + std::to_string(kind))).string(), std::ios::binary);
        // The fuzz target takes this byte modulo kKinds, so values 0 to 3 select exactly the kind
        // that follows.
        seed.put(static_cast<char>(kind));
        seed.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ++written;
    }
    boost::system::error_code ec;
    fs::remove_all(work, ec);
    return written == kKinds ? 0 : 1;
}
