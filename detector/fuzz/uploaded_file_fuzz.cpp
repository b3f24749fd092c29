// Files the panel uploads, of any content, through the custom-file container and correction
// file parsers into a scratch folder: nothing may be written outside "<scratch>/in/", and
// nothing below a folder inside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fpd/FpdFile.h"
#include "fpd/panel/E4UpdateFile.h"

namespace {

namespace fs = std::filesystem;

const fs::path &base() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("uploaded-file-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d / "in");
        return d;
    }();
    return dir;
}

void checkConfinedAndClean() {
    for (const auto &e : fs::directory_iterator(base()))
        if (e.path().filename() != "in") std::abort();
    for (const auto &e : fs::directory_iterator(base() / "in"))
        if (!e.is_regular_file()) std::abort();
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(base() / "in")) fs::remove(e.path(), ec);
}

// A custom-file container whose blocks are cut from the input: each block takes a length
// byte and that many bytes.
std::vector<uint8_t> containerOf(const uint8_t *data, size_t size) {
    fpd::CCommonTemplateFile c(u"custom files");
    c.blocks.clear();
    size_t pos = 0;
    while (pos < size && c.blocks.size() < 30) {
        const size_t n = std::min<size_t>(data[pos++], size - pos);
        c.blocks.emplace_back(data + pos, static_cast<uint32_t>(n));
        pos += n;
    }
    const fs::path tmp = base() / "container.tmp";
    std::vector<uint8_t> out;
    if (c.SaveToFile(tmp.string(), false) == 0) {
        std::ifstream in(tmp, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    fs::remove(tmp, ec);
    return out;
}

}  // namespace

// Byte 0: bits 0-2 the kind (0 gain, 1 defect, 2 lag, 3 offset, 4 custom file, 5 custom file
// built as a container from the input, 6-7 gain); bytes 1 and 2: width and height (1 to 16).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const int kind = data[0] & 7;
    const int width = 1 + (data[1] & 15), height = 1 + (data[2] & 15);
    const uint8_t *rest = data + 3;
    const size_t length = size - 3;
    const std::string target = (base() / "in").string();
    switch (kind) {
    case 4:
        fpd::ParseCustomFile(target, rest, length);
        break;
    case 5: {
        const std::vector<uint8_t> container = containerOf(rest, length);
        if (!container.empty()) fpd::ParseCustomFile(target, container.data(), container.size());
        break;
    }
    default: {
        static const int kTypes[] = {2, 4, 5, 1, 0, 0, 2, 2};
        fpd::ParseCorrectionFile(146, kTypes[kind], target + "/correction.tmpl", rest, length, width, height);
        break;
    }
    }
    checkConfinedAndClean();
    return 0;
}
