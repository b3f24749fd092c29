#pragma once
// Reads one uncompressed single-strip detector image from a TIFF file, with the private
// property block that the detector's files carry between the header and the first
// directory. Every offset and count is checked against the file's size.
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "fpd/Records.h"

namespace fpd {

class CTiffImageReader {
public:
    static constexpr std::size_t kMaxProperties = 36;

    CTiffImageReader() = default;
    explicit CTiffImageReader(std::FILE *file) : file_(file) {}
    CTiffImageReader(const CTiffImageReader &) = delete;
    CTiffImageReader &operator=(const CTiffImageReader &) = delete;
    ~CTiffImageReader() { Close(); }

    // The reader takes the opened file ("rb") and closes it.
    void SetFile(std::FILE *file) { file_ = file; }
    // Fills the record: pixels, size, bytes per pixel and the property table (both owned
    // by the reader). False, with the record untouched, for no file, a file that is not a
    // valid TIFF file, or pixel data that the file does not hold whole.
    bool ReadImage(FpdImageRecord &record);
    void Close();

    const std::vector<uint32_t> &DirectoryOffsets() const { return dirOffsets_; }

private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    bool readAt(uint64_t offset, void *dst, std::size_t n);
    uint16_t order16(uint16_t v) const;
    uint32_t order32(uint32_t v) const;
    bool ReadHeader();
    bool CheckDirectoryChain();
    bool ReadProperties(std::vector<ImageProperty> &list);
    void ReadDirectory(uint32_t offset);
    bool ReadTags(std::vector<ImageProperty> &list);
    bool ReadPixels(void *&pixels);
    void append(std::vector<ImageProperty> &list, const ImageProperty &p);
    static void storeText(ImageProperty &p, const char *text, std::size_t n);

    std::FILE *file_ = nullptr;
    uint64_t fileSize_ = 0;
    uint16_t byteOrder_ = 0, magic_ = 0;
    uint32_t firstDir_ = 0, curDir_ = 0, nextDir_ = 0;
    uint32_t width_ = 0, height_ = 0, bitsPerSample_ = 0;
    bool propertiesRead_ = false;
    std::vector<uint32_t> dirOffsets_;
    std::map<uint16_t, Entry> entries_;
    uint32_t stripOffset_ = 0, stripByteCount_ = 0, prevByteCount_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<ImageProperty> table_;
};

}  // namespace fpd
