// Writes the seed corpora of the detector file harnesses into DIR, one folder per harness:
// tiff_reader_fuzz (TIFF files, among them one whose declared size wraps 64 bits),
// fpd_file_fuzz (detector files of every kind) and portable_datafile_fuzz (a data file of
// each of the portable engine's six kinds).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fpd/FpdFile.h"
#include "portable/DataFile.h"

namespace {

// Builds small files byte by byte for the TIFF seeds and lets the file classes save the others.
// The byte-order helpers return strings, so a TIFF is put together by joining them in file order.
// Each write feeds one success flag without stopping the run, so one failed seed does not keep the
// later ones from being written.
std::string le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }
std::string be16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }

// One directory entry, 12 bytes in the file. For tag 273 the value given is ignored, as the
// strip's place is worked out from the layout.
struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

// Header, property block, one directory, then the strip.
std::string tiff(bool be, const std::string &props, const std::vector<Entry> &entries, const std::string &strip) {
    auto o16 = be ? be16 : le16;
    auto o32 = be ? be32 : le32;
    // The directory follows the 8-byte header and the properties; the strip follows the entry
    // count, the entries and a 4-byte zero link. With no properties and five entries the directory
    // is at 8 and the strip at 8 + 2 + 60 + 4 = 74.
    const uint32_t dir = 8 + static_cast<uint32_t>(props.size());
    const uint32_t stripAt = dir + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    std::string out = (be ? "MM" : "II") + o16(42) + o32(dir) + props + o16(static_cast<uint16_t>(entries.size()));
    for (const Entry &e : entries) {
        const uint32_t v = e.tag == 273 ? stripAt : e.value;
        out += o16(e.tag) + o16(e.type) + o32(e.count);
        // A single 16-bit value sits in the first two bytes of the four-byte field. In big-endian
        // order 16 must be 00 10 00 00; written as 32 bits it would read as 0.
        out += e.type == 3 && e.count == 1 ? o16(static_cast<uint16_t>(v)) + o16(0) : o32(v);
    }
    return out + o32(0) + strip;
}

bool put(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the test, so the file is closed even after a short write, and an
    // error while flushing counts as a failure.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0755);
    const std::string tif = dir + "/tiff_reader_fuzz", fpdDir = dir + "/fpd_file_fuzz",
                      data = dir + "/portable_datafile_fuzz";
    // Results are ignored because the folders may already exist; one that could not be made shows
    // up when its files fail to save.
    for (const std::string &d : {tif, fpdDir, data}) ::mkdir(d.c_str(), 0755);
    bool ok = true;

    // 4 x 3 pixels of 2 bytes are 24 bytes, the count given under tag 279.
    const std::string px(4 * 3 * 2, '\x11');
    ok &= put(tif + "/small-le.tif",
              tiff(false, "", {{256, 3, 1, 4}, {257, 3, 1, 3}, {258, 3, 1, 16}, {273, 4, 1, 0}, {279, 4, 1, 24}}, px));
    // The property block stays little-endian even inside the big-endian file. It is 36 bytes long,
    // which puts the directory at 44.
    const std::string props = le16(32769) + le16(0) + le16(4) + le32(7) + le16(271) + le16(2) + le16(4) + "XRay" +
                              le16(32770) + le16(1) + le16(4) + le32(0x3F800000) + le16(0) + le16(0) + le16(0);
    ok &= put(tif + "/props-be.tif",
              tiff(true, props, {{256, 3, 1, 4}, {257, 4, 1, 3}, {258, 3, 1, 16}, {273, 4, 1, 0}, {279, 4, 1, 24},
                                  {282, 11, 1, 0x40000000}},
                   px));
    // 3 649 452 082 x 2 527 330 632 pixels of 2 bytes: the product wraps to 32 in 64 bits,
    // the size of the strip this 106-byte file holds.
    ok &= put(tif + "/oversized.tif",
              tiff(false, "",
                   {{256, 4, 1, 3649452082u}, {257, 4, 1, 2527330632u}, {258, 3, 1, 16}, {273, 4, 1, 0},
                    {279, 4, 1, 32}},
                   std::string(32, '\x22')));

    std::vector<uint16_t> pixels(8 * 4, 0x1234);
    fpd::CCommonTemplateFile offset(u"offset");
    offset.SetImage(8, 4, pixels.data(), static_cast<uint32_t>(pixels.size() * 2));
    ok &= offset.SaveToFile(std::string(fpdDir + "/offset.bin"), false) == fpd::kOk;
    // The same object is saved a second time with only this field changed, so the plain file has
    // to be written first.
    offset.Scrambled.Set(1);
    ok &= offset.SaveToFile(std::string(fpdDir + "/offset-scrambled.bin"), false) == fpd::kOk;
    fpd::CGainTemplateFile gain;
    gain.Create(8, 4, 0);
    ok &= gain.SaveToFile(std::string(fpdDir + "/gain.bin"), false) == fpd::kOk;
    std::vector<uint8_t> map(8 * 4, 0), rows(4, 0), cols(8, 0);
    map[5] = 1;
    fpd::CDefectTemplateFile defect;
    defect.Create(8, 4, map.data(), rows.data(), cols.data(), cols.data());
    // The qualified name calls the base class's save directly, past any override in the defect
    // class.
    ok &= defect.CFpdFileBase::SaveToFile(std::string(fpdDir + "/defect.bin"), false) == fpd::kOk;
    fpd::CVtMapFile vt;
    vt.blocks[0] = fpd::CDataBlock(24);
    ok &= vt.SaveToFile(std::string(fpdDir + "/vt.bin"), false) == fpd::kOk;
    fpd::CFirmwarePackFile pack;
    pack.blocks[5] = fpd::CDataBlock(266 + 8);
    // Stores 8, the number of bytes the block has after its first 266.
    pack.blocks[5].data[262] = 8;
    ok &= pack.SaveToFile(std::string(fpdDir + "/firmware.bin"), false) == fpd::kOk;

    // Portable data files: an 8 x 4 detector, every block of the kind filled with a pattern.
    for (uint32_t kind = fpd::portable::kFileOffset; kind <= fpd::portable::kFileLag2; ++kind) {
        fpd::portable::DataFileWithHeaderBySdkTemplate file;
        ok &= file.Create(kind);
        if (kind == fpd::portable::kFileDefect)
            static_cast<fpd::CDefectTemplateFile *>(file.Container())
                ->Create(8, 4, map.data(), rows.data(), cols.data(), cols.data());
        ok &= file.SetWordField(8, 1) && file.SetWordField(4, 2);
        if (kind == fpd::portable::kFileGain) ok &= file.SetWordField(2, 7);
        // Taken from the container Create made, so each kind fills as many blocks as it has.
        const uint32_t blocks = static_cast<uint32_t>(file.Container()->blocks.size());
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t *p = nullptr;
            ok &= file.ResizeBlock(8 * 4 * 2, &p, b, true);
            // The value is cut to a byte, so 37 x 7 = 259 becomes 3 in block 0. Adding the block
            // number makes the blocks differ. A null pointer skips the fill.
            for (uint32_t i = 0; p && i < 8 * 4 * 2; ++i) p[i] = static_cast<uint8_t>(i * 7 + b);
        }
        ok &= file.SaveAs(data + "/kind" + std::to_string(kind) + ".bin", false);
    }
    // 1 means at least one seed failed; a wrong argument count has already returned 2.
    return ok ? 0 : 1;
}
