// libNimbre stand-in. Template file: "NMBT", then width, height and mean as int32 LE, then
// width x height int32 LE averages of the calibration frames.
#include "rq/Nimbre.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#define NIMBRE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_logPath;

void note(const std::string &text)
{
    if (g_logPath.empty())
        return;
    if (FILE *f = std::fopen(g_logPath.c_str(), "ab")) {
        std::fprintf(f, "%s\n", text.c_str());
        std::fclose(f);
    }
}

std::string narrow(const char16_t *w)
{
    std::string out;
    if (!w)
        return out;
    for (; *w; ++w) {
        char32_t c = *w;
        if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(w[1]) - 0xDC00);
            ++w;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

constexpr char kMagic[4] = {'N', 'M', 'B', 'T'};
constexpr int kHeader = 16;

void putInt(std::vector<unsigned char> &b, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>((std::uint32_t(v) >> (8 * i)) & 0xFF));
}

std::int32_t getInt(const unsigned char *p)
{
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

std::int32_t clampTo(std::int64_t v, int bits)
{
    const std::int64_t top = (std::int64_t(1) << std::clamp(bits, 1, 31)) - 1;
    return std::int32_t(std::clamp<std::int64_t>(v, 0, top));
}

}  // namespace

NIMBRE_EXPORT int InitLog(const char *logPath)
{
    g_logPath = logPath ? logPath : "";
    note(std::string("InitLog ") + g_logPath);
    return 0;
}

NIMBRE_EXPORT int InitAiModule(const char *modelPath)
{
    note(std::string("InitAiModule ") + (modelPath ? modelPath : ""));
    return 0;
}

NIMBRE_EXPORT int GenCorrectionFile(const char16_t *rawFolder, const char16_t *templatePath, int width, int height,
                                    int /*bits*/, const float * /*params*/, int /*mode*/)
{
    const std::string folder = narrow(rawFolder);
    note("GenCorrectionFile " + folder);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return 1;
    std::vector<std::string> files;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".raw") == 0)
                files.push_back(folder + "/" + n);
        }
        closedir(d);
    }
    if (files.empty())
        return 2;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<std::int64_t> sum(count, 0);
    std::vector<unsigned char> buf(count * 4);
    for (const auto &f : files) {
        struct stat st {};
        if (stat(f.c_str(), &st) != 0 || std::size_t(st.st_size) != buf.size())
            return 3;
        std::ifstream in(f, std::ios::binary);
        if (!in.read(reinterpret_cast<char *>(buf.data()), std::streamsize(buf.size())))
            return 3;
        for (std::size_t k = 0; k < count; ++k)
            sum[k] += getInt(&buf[4 * k]);
    }
    std::vector<unsigned char> out(kMagic, kMagic + 4);
    std::int64_t total = 0;
    std::vector<std::int32_t> avg(count);
    for (std::size_t k = 0; k < count; ++k) {
        avg[k] = std::int32_t(sum[k] / std::int64_t(files.size()));
        total += avg[k];
    }
    putInt(out, width);
    putInt(out, height);
    putInt(out, std::int32_t(total / std::int64_t(count)));
    for (auto v : avg)
        putInt(out, v);
    std::ofstream o(narrow(templatePath), std::ios::binary | std::ios::trunc);
    if (!o.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size())))
        return 4;
    return 0;
}

NIMBRE_EXPORT int DataCorrect(const std::int32_t *in, int width, int height, int bits, int, int,
                              const unsigned char *templateBytes, int templateSize, const float *,
                              std::int32_t *out, int outWidth, int outHeight)
{
    if (!in || !out || !templateBytes || width <= 0 || height <= 0 || outWidth != width || outHeight != height)
        return 1;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (templateSize < kHeader || std::memcmp(templateBytes, kMagic, 4) != 0 ||
        getInt(templateBytes + 4) != width || getInt(templateBytes + 8) != height ||
        std::size_t(templateSize) != kHeader + count * 4)
        return 2;
    const std::int64_t mean = getInt(templateBytes + 12);
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t t = std::max<std::int32_t>(getInt(templateBytes + kHeader + 4 * k), 1);
        out[k] = clampTo(std::int64_t(in[k]) * mean / t, bits);
    }
    return 0;
}

NIMBRE_EXPORT int Alg_ImagePreProcess(const std::int32_t *in, int width, int height, int, int, void *, int, int method,
                                      const float *, std::int32_t *out, std::int32_t *, std::int32_t *, std::int32_t *,
                                      void *)
{
    if (!in || !out || width <= 0 || height <= 0 || method == 99)
        return 1;
    std::copy(in, in + std::size_t(width) * std::size_t(height), out);
    return 0;
}

NIMBRE_EXPORT int Alg_ImagePostProcess(std::int32_t *frame, int width, int height, int bits, int method,
                                       const float *)
{
    if (!frame || width <= 0 || height <= 0 || method >= 100)
        return 1;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (method == 1) {
        // Contrast stretch to the full range of the bit depth.
        const auto [lo, hi] = std::minmax_element(frame, frame + count);
        const std::int64_t a = *lo, b = *hi;
        const std::int64_t top = (std::int64_t(1) << std::clamp(bits, 1, 31)) - 1;
        if (b > a)
            for (std::size_t k = 0; k < count; ++k)
                frame[k] = std::int32_t((frame[k] - a) * top / (b - a));
    } else if (method == 2) {
        // 3 x 3 sharpen (centre 5, edge neighbours -1); border pixels stay.
        std::vector<std::int32_t> src(frame, frame + count);
        for (int y = 1; y + 1 < height; ++y)
            for (int x = 1; x + 1 < width; ++x) {
                const std::size_t k = std::size_t(y) * std::size_t(width) + std::size_t(x);
                const std::int64_t v = 5 * std::int64_t(src[k]) - src[k - 1] - src[k + 1] - src[k - std::size_t(width)] -
                                       src[k + std::size_t(width)];
                frame[k] = clampTo(v, bits);
            }
    }
    return 0;
}

NIMBRE_EXPORT int EncodeData(std::int32_t *frame, int width, int height, int)
{
    if (!frame || width <= 0 || height <= 0)
        return 1;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    for (std::size_t k = 0; k < count; ++k)
        frame[k] = std::int32_t((std::uint32_t(frame[k]) & 0xFFFFu) | 0x5A000000u);
    return 0;
}
