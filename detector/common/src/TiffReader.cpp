/*
 * Reads a TIFF image from an open file into an FpdImageRecord: the property records stored from
 * byte 8 on, the tags of one directory and the pixel strip. ReadImage runs these steps in that
 * order, because ReadPixels works from the sizes and strip position that ReadTags leaves in
 * members. Data is fetched through readAt, which depends on the file size recorded by ReadHeader,
 * so the header has to be parsed first. The finished record points into buffers the reader owns,
 * and Close frees them.
 */
#include "fpd/TiffReader.h"

#include <cstring>

#include "fpd/Utils.h"

namespace fpd {

namespace {
// Both bytes of a mark are equal, so its value is the same in either byte order and can be
// compared before the order is known.
constexpr uint16_t kII = 0x4949, kMM = 0x4D4D;
}

// Frees the buffers that a filled FpdImageRecord may point into, so the record's pointers end
// here. Clearing file_ lets a second call skip the file.
void CTiffImageReader::Close() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    table_.clear();
    table_.shrink_to_fit();
    if (file_) {
        std::fflush(file_);
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool CTiffImageReader::readAt(uint64_t offset, void *dst, std::size_t n) {
    // The offset is checked first so that fileSize_ - offset cannot wrap; a test of offset + n
    // could overflow.
    if (!file_ || offset > fileSize_ || n > fileSize_ - offset) return false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, n, file_) == n;
}

// Expects a value already assembled low byte first. In an MM file the bytes 00 2A come from le16
// as 0x2A00 and leave here as 0x002A, which is 42.
uint16_t CTiffImageReader::order16(uint16_t v) const {
    return byteOrder_ == kMM ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
}

uint32_t CTiffImageReader::order32(uint32_t v) const {
    return byteOrder_ == kMM ? __builtin_bswap32(v) : v;
}

// Built from single bytes, so neither the host's byte order nor the alignment of p matters.
static uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
static uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool CTiffImageReader::ReadHeader() {
    if (!file_) return false;
    // A non-zero byteOrder_ marks a header that was parsed before. The later failure paths set it
    // back to 0 to keep that meaning.
    if (byteOrder_ != 0) return true;
    if (fseeko(file_, 0, SEEK_END) != 0) return false;
    off_t size = ftello(file_);
    if (size < 0) return false;
    fileSize_ = static_cast<uint64_t>(size);
    uint8_t h[8];
    if (!readAt(0, h, 8)) return false;
    uint16_t order = le16(h);
    if (order != kII && order != kMM) return false;
    // Must be set before the magic number is decoded, since order16 consults it.
    byteOrder_ = order;
    magic_ = order16(le16(h + 2));
    if (magic_ != 42) {
        byteOrder_ = 0;
        return false;
    }
    firstDir_ = order32(le32(h + 4));
    // ReadTags starts from nextDir_, so its first call reads the first directory.
    curDir_ = nextDir_ = firstDir_;
    if (!CheckDirectoryChain()) {
        byteOrder_ = 0;
        return false;
    }
    return true;
}

// Requires each directory offset to be larger than the one before, so links that point backwards
// cannot make the walk endless. Such a link, or one past the end of the file, fails the header; a
// directory cut off by the end only stops the walk.
bool CTiffImageReader::CheckDirectoryChain() {
    dirOffsets_.clear();
    uint32_t offset = firstDir_, previous = 0;
    while (offset != 0) {
        if (offset <= previous || offset > fileSize_) {
            dirOffsets_.clear();
            return false;
        }
        dirOffsets_.push_back(offset);
        uint8_t b[4];
        if (!readAt(offset, b, 2)) break;
        // A directory is a 2-byte count, 12 bytes per entry and the next offset. At offset 8 with
        // 10 entries the link is at 8 + 2 + 120 = 130.
        uint64_t nextAt = static_cast<uint64_t>(offset) + 2 + static_cast<uint64_t>(order16(le16(b))) * 12;
        if (!readAt(nextAt, b, 4)) break;
        uint32_t next = order32(le32(b));
        if (next == 0) break;
        previous = offset;
        offset = next;
    }
    return true;
}

// Texts of up to 512 bytes from the file: cut at a character boundary so that the value
// stays NUL-terminated UTF-8 and reads back.
void CTiffImageReader::storeText(ImageProperty &p, const char *text, std::size_t n) {
    CopyTextField(p.value.text, sizeof p.value.text, text, strnlen(text, n));
}

// Entries past kMaxProperties are dropped without an error, which keeps the list within the
// capacity ReadImage reserves.
void CTiffImageReader::append(std::vector<ImageProperty> &list, const ImageProperty &p) {
    if (list.size() < kMaxProperties) list.push_back(p);
}

bool CTiffImageReader::ReadProperties(std::vector<ImageProperty> &list) {
    if (propertiesRead_) return true;
    propertiesRead_ = true;
    if (!ReadHeader()) return false;
    uint64_t pos = 8;
    for (;;) {
        uint8_t head[6];
        if (!readAt(pos, head, 6)) break;
        // These records are low byte first even in an MM file, so order16 is not applied.
        const uint16_t id = le16(head), kind = le16(head + 2), size = le16(head + 4);
        if (id == 0 || size == 0 || kind > 2) break;
        if (pos + 6 + size > fileSize_) break;  // cut off by the end of the file
        ImageProperty p;
        // Zeroed so that a number record shorter than 4 bytes leaves the rest of its value 0.
        std::memset(&p, 0, sizeof p);
        p.id = id;
        p.value.type = kind;
        // Data beyond the value's room is skipped.
        char text[sizeof p.value.text];
        void *dst = kind == 0 ? static_cast<void *>(&p.value.intValue)
                  : kind == 1 ? static_cast<void *>(&p.value.floatValue)
                              : static_cast<void *>(text);
        const std::size_t room = kind == 2 ? sizeof text : 4;
        const std::size_t n = size < room ? size : room;
        if (!readAt(pos + 6, dst, n)) break;
        if (kind == 2) storeText(p, text, n);
        append(list, p);
        // Steps by the declared size, not by the bytes kept: an integer record of size 10 stores 4
        // bytes, and the next one starts at pos + 16.
        pos += 6 + static_cast<uint64_t>(size);
    }
    return true;
}

void CTiffImageReader::ReadDirectory(uint32_t offset) {
    uint8_t b[12];
    if (!readAt(offset, b, 2)) return;
    const uint16_t count = order16(le16(b));
    if (count == 0) {
        curDir_ = nextDir_ = 0;
        return;
    }
    curDir_ = offset;
    entries_.clear();
    uint64_t pos = static_cast<uint64_t>(offset) + 2;
    for (uint16_t i = 0; i < count; ++i, pos += 12) {
        if (!readAt(pos, b, 12)) return;
        Entry e{order16(le16(b)), order16(le16(b + 2)), order32(le32(b + 4)), order32(le32(b + 8))};
        // If a tag occurs twice, the later entry replaces the earlier one.
        entries_[e.tag] = e;
    }
    if (readAt(pos, b, 4)) nextDir_ = order32(le32(b));
    else nextDir_ = 0;
}

bool CTiffImageReader::ReadTags(std::vector<ImageProperty> &list) {
    if (!file_) return false;
    ReadDirectory(nextDir_);
    for (const auto &kv : entries_) {
        const Entry &e = kv.second;
        ImageProperty p;
        std::memset(&p, 0, sizeof p);
        p.id = e.tag;
        switch (e.type) {
        case 1:
        case 2: {
            p.value.type = kValueText;
            char text[sizeof p.value.text];
            const uint32_t n = e.count < sizeof text ? e.count : static_cast<uint32_t>(sizeof text);
            if (readAt(e.value, text, n)) storeText(p, text, n);
            break;
        }
        case 3:
        case 4: {
            p.value.type = kValueInt;
            uint32_t v = e.value;
            // A single 16-bit value fills the first two bytes of the 4-byte field. For 3072, MM
            // gives 0x0C000000 and needs the upper half; II gives 0x00000C00 and needs the lower.
            if (e.type == 3 && e.count == 1) v = byteOrder_ == kMM ? (v >> 16) : (v & 0xFFFF);
            p.value.intValue = static_cast<int32_t>(v);
            switch (e.tag) {
            case 256: width_ = v; break;
            case 257: height_ = v; break;
            case 258: bitsPerSample_ = v; break;
            case 273: stripOffset_ = v; break;
            case 279:
                prevByteCount_ = stripByteCount_;
                stripByteCount_ = v;
                break;
            default: break;
            }
            break;
        }
        case 11:
            p.value.type = kValueFloat;
            // The field holds the bits of a float, so they are copied, not converted: 0x3F800000
            // becomes 1.0.
            std::memcpy(&p.value.floatValue, &e.value, 4);
            break;
        default:
            continue;  // other types yield no property
        }
        append(list, p);
    }
    return true;
}

bool CTiffImageReader::ReadPixels(void *&pixels) {
    // Pixels already present in the record are kept, and no strip is read.
    if (pixels) return true;
    // Width, height and sample size come from the file: each must be at least 1 and fit the
    // strip, and their product is taken with overflow checks before it is compared.
    const uint32_t bytes = bitsPerSample_ / 8;
    for (uint32_t factor : {width_, height_, bytes})
        if (factor == 0 || factor > stripByteCount_) return false;
    uint64_t need = 0;
    // An image of 3072 x 3072 at 16 bits needs a strip of at least 18874368 bytes. An offset below
    // 8 would lie inside the file header.
    if (!CheckedProduct({width_, height_, bytes}, need) || stripByteCount_ < need || stripOffset_ < 8) return false;
    if (static_cast<uint64_t>(stripOffset_) + stripByteCount_ > fileSize_) return false;
    if (pixels_.size() != stripByteCount_) {
        pixels_.clear();
        pixels_.shrink_to_fit();
        pixels_.resize(stripByteCount_);
    }
    if (!readAt(stripOffset_, pixels_.data(), stripByteCount_)) return false;
    pixels = pixels_.data();
    return true;
}

bool CTiffImageReader::ReadImage(FpdImageRecord &record) {
    std::vector<ImageProperty> list;
    if (!ReadProperties(list)) return false;
    if (!ReadTags(list)) return false;
    void *pixels = record.pixels;
    if (!ReadPixels(pixels)) return false;
    table_.assign(list.begin(), list.end());
    // Has to come before data() is taken, because a reallocation would leave record.properties
    // dangling.
    table_.reserve(kMaxProperties);
    // The record is first written here, so a failed read leaves it as it was.
    record.pixels = pixels;
    record.propertyCount = static_cast<uint32_t>(table_.size());
    record.properties = table_.empty() ? nullptr : table_.data();
    record.width = width_;
    record.height = height_;
    record.bytesPerPixel = bitsPerSample_ / 8;
    return true;
}

}  // namespace fpd
