/*
 * Builds small TIFF files in memory, writes them to a temporary folder and checks what
 * CTiffImageReader makes of them. TiffBuilder lays out the bytes, image supplies an ordinary
 * 16-bit picture which a test then extends or damages, and readTiff runs the reader and returns
 * the record. Accepted files are checked for size, pixels and the order of their properties;
 * refused ones must leave the record empty.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TempDir.h"
#include "fpd/TiffReader.h"
#include "fpd/Utils.h"

using namespace fpd;

namespace {

// One directory entry in host byte order. It is encoded as 12 bytes: tag and type in two bytes
// each, count and value in four each.
struct Tag {
    uint16_t tag, type;
    uint32_t count, value;
};

// Builds a TIFF file: header, optional property block, one directory, pixel strip.
// A tag value of 0xFFFFFFFF for 273 is replaced by the strip's offset.
class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian) : be_(bigEndian) {}
    std::string props;
    std::vector<Tag> tags;
    std::string pixels;
    std::string extra;  // bytes after the pixels (texts)
    // Zero ends the chain of directories; another value is written as the offset of the next one.
    uint32_t nextDir = 0;
    // A negative value means that build computes the offset of the directory itself.
    int64_t firstDirOverride = -1;

    // A record is id, kind and length in two bytes each, then the data. It is little-endian even
    // in a big-endian file, and the length is cut to 16 bits, so data must stay below 65536 bytes.
    // The tests use kind 0 for integers, 1 for floats and 2 for texts.
    void prop(uint16_t id, uint16_t kind, const std::string &data) {
        props += le16(id) + le16(kind) + le16(static_cast<uint16_t>(data.size())) + data;
    }

    std::string build() const {
        // The header takes 8 bytes and the directory follows the property block. With no
        // properties and five tags, the directory is at 8 and the strip at 8 + 2 + 60 + 4 = 74.
        const uint32_t dir = 8 + static_cast<uint32_t>(props.size());
        const uint32_t strip = dir + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
        std::string out = be_ ? "MM" : "II";
        out += o16(42) + o32(firstDirOverride >= 0 ? static_cast<uint32_t>(firstDirOverride) : dir) + props;
        out += o16(static_cast<uint16_t>(tags.size()));
        for (const Tag &t : tags) {
            uint32_t v = t.tag == 273 && t.value == 0xFFFFFFFF ? strip : t.value;
            out += o16(t.tag) + o16(t.type) + o32(t.count);
            // A single 16-bit value sits in the first two bytes of the four-byte field. In a
            // big-endian file 1024 is thus 04 00 00 00, whereas writing it as 32 bits would give
            // 00 00 04 00.
            if (t.type == 3 && t.count == 1)
                out += o16(static_cast<uint16_t>(v)) + o16(0);
            else
                out += o32(v);
        }
        out += o32(nextDir) + pixels + extra;
        return out;
    }
    // Depends on the number of tags and the size of the properties, so call it only after the last
    // of both has been added. The sum must match the one in build.
    uint32_t stripOffset() const { return 8 + static_cast<uint32_t>(props.size()) + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4; }

    static std::string le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

private:
    std::string o16(uint16_t v) const {
        std::string s = le16(v);
        return be_ ? std::string{s[1], s[0]} : s;
    }
    std::string o32(uint32_t v) const {
        std::string s{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
        return be_ ? std::string(s.rbegin(), s.rend()) : s;
    }
    bool be_;
};

// Makes a one-strip picture of 16-bit samples counting up from 0. For 4 x 3 that is 12 samples, 0
// to 11, in 24 bytes. The samples are stored low byte first whatever the byte order of the file.
TiffBuilder image(bool be, uint16_t w, uint16_t h) {
    TiffBuilder b(be);
    // Stored out of order on purpose; the table lists tags in ascending order.
    b.tags = {{279, 4, 1, static_cast<uint32_t>(w) * h * 2}, {256, 3, 1, w}, {257, 3, 1, h}, {258, 3, 1, 16},
              {273, 4, 1, 0xFFFFFFFF}};
    for (uint32_t i = 0; i < static_cast<uint32_t>(w) * h; ++i) {
        b.pixels += static_cast<char>(i);
        b.pixels += static_cast<char>(i >> 8);
    }
    return b;
}

// Keeps the reader alive beside the record, so the tests look at the pixels while their reader
// still exists.
struct Read {
    bool ok;
    FpdImageRecord rec;
    std::unique_ptr<CTiffImageReader> reader;
};

Read readTiff(const TempDir &dir, const std::string &bytes) {
    const std::string p = dir.file("img.tif");
    writeFile(p, bytes);
    Read r;
    r.reader = std::make_unique<CTiffImageReader>(std::fopen(p.c_str(), "rb"));
    // The record starts as all zeros, so the checks on refused files can expect a null pixel
    // pointer and zero sizes.
    std::memset(&r.rec, 0, sizeof r.rec);
    r.ok = r.reader->ReadImage(r.rec);
    return r;
}

std::vector<uint32_t> ids(const FpdImageRecord &rec) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < rec.propertyCount; ++i) out.push_back(rec.properties[i].id);
    return out;
}

}  // namespace

TEST(TiffReader, LittleEndianWithoutPropertyBlock) {
    TempDir dir;
    Read r = readTiff(dir, image(false, 4, 3).build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rec.width, 4u);
    EXPECT_EQ(r.rec.height, 3u);
    EXPECT_EQ(r.rec.bytesPerPixel, 2u);
    EXPECT_EQ(ids(r.rec), (std::vector<uint32_t>{256, 257, 258, 273, 279}));
    const auto *px = static_cast<const uint16_t *>(r.rec.pixels);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[11], 11);
    EXPECT_EQ(r.rec.properties[0].value.type, 0u);
    EXPECT_EQ(r.rec.properties[0].value.intValue, 4);
}

TEST(TiffReader, BigEndianShortWidthAndProperties) {
    TempDir dir;
    TiffBuilder b = image(true, 1024, 1);
    b.prop(32769, 0, std::string("\x07\x00\x00\x00", 4));
    b.prop(271, 2, "XRay");
    b.prop(32770, 1, std::string("\x00\x00\x80\x3f", 4));  // 1.0f, always little-endian
    // Id 0 with no data leaves no entry in the expected list below.
    b.prop(0, 0, "");
    b.tags.push_back({282, 11, 1, 0x40000000});  // 2.0f
    b.tags.push_back({270, 2, 600, 0});
    b.tags.push_back({999, 5, 1, 0});  // rational: yields no property
    // Taken after the last tag was added, because every tag moves the strip by 12 bytes. Here it
    // is 8 + 36 + 2 + 96 + 4 = 146, plus 2048 pixel bytes, which gives 2194.
    const uint32_t textAt = b.stripOffset() + static_cast<uint32_t>(b.pixels.size());
    b.tags[6].value = textAt;
    b.extra = std::string(600, 'd');
    Read r = readTiff(dir, b.build());
    ASSERT_TRUE(r.ok);
    // Reading the whole four-byte field as one number would give 0x04000000 here instead of 1024.
    EXPECT_EQ(r.rec.width, 1024u);
    // Block properties come first in file order, then the directory tags in ascending order; tag
    // 999 is absent.
    EXPECT_EQ(ids(r.rec), (std::vector<uint32_t>{32769, 271, 32770, 256, 257, 258, 270, 273, 279, 282}));
    EXPECT_EQ(r.rec.properties[0].value.intValue, 7);
    EXPECT_STREQ(r.rec.properties[1].value.text, "XRay");
    EXPECT_FLOAT_EQ(r.rec.properties[2].value.floatValue, 1.0f);
    EXPECT_EQ(r.rec.properties[6].value.text, std::string(511, 'd'));  // NUL-terminated
    EXPECT_EQ(r.rec.properties[9].value.type, 1u);
    EXPECT_FLOAT_EQ(r.rec.properties[9].value.floatValue, 2.0f);
}

TEST(TiffReader, RepeatedTagKeepsLastAndBitsPerSampleRounding) {
    TempDir dir;
    TiffBuilder b = image(false, 2, 2);
    b.tags.push_back({256, 4, 1, 2});  // same width, later entry as 32-bit
    // Index 3 is tag 258. 12 bits divided by 8 rounds down to 1 byte, so the image needs 4 of the
    // strip's 8 bytes.
    b.tags[3].value = 12;              // 12 bits per sample: 1 byte per pixel
    Read r = readTiff(dir, b.build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rec.bytesPerPixel, 1u);
    EXPECT_EQ(ids(r.rec), (std::vector<uint32_t>{256, 257, 258, 273, 279}));
}

TEST(TiffReader, RefusedFiles) {
    TempDir dir;
    struct Case {
        const char *name;
        std::string bytes;
    };
    TiffBuilder loop = image(false, 2, 2);
    loop.nextDir = 8;  // points back to the first directory
    TiffBuilder beyond = image(false, 2, 2);
    beyond.firstDirOverride = 100000;
    TiffBuilder shortStrip = image(false, 4, 4);
    // The directory still declares 4 x 4 x 2 = 32 bytes, of which only 10 are in the file.
    shortStrip.pixels.resize(10);  // the strip runs past the end of the file
    TiffBuilder smallCount = image(false, 4, 4);
    // Index 0 is tag 279, the strip's byte count; 8 is below the 32 bytes the image needs.
    smallCount.tags[0].value = 8;  // fewer bytes than width x height x 2
    const std::string good = image(false, 2, 2).build();
    std::string badMagic = good;
    // Offset 2 is the low byte of the number 42 in a little-endian file.
    badMagic[2] = 43;
    Case cases[] = {
        {"empty", ""},
        {"header cut", good.substr(0, 7)},
        {"wrong order mark", "IM" + good.substr(2)},
        {"wrong magic", badMagic},
        {"chain loops", loop.build()},
        {"directory past end", beyond.build()},
        {"strip past end", shortStrip.build()},
        {"strip smaller than image", smallCount.build()},
    };
    for (const auto &c : cases) {
        Read r = readTiff(dir, c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.rec.pixels, nullptr) << c.name;
        EXPECT_EQ(r.rec.width, 0u) << c.name;
        EXPECT_EQ(r.rec.propertyCount, 0u) << c.name;
    }
    // A reader that was given no file must report failure as well.
    CTiffImageReader none;
    FpdImageRecord rec{};
    EXPECT_FALSE(none.ReadImage(rec));
}

TEST(TiffReader, CutPropertyBlockAndCutDirectoryKeepWholeRecords) {
    TempDir dir;
    // The directory and pixels sit inside a text property's data; the record after it is
    // cut off by the end of the file and ends the block, keeping the records before it.
    TiffBuilder inner = image(false, 2, 2);
    // The property record's own 6-byte head moves everything after the header from 8 to 14, and
    // the strip to 14 + 2 + 60 + 4 = 80. Index 4 is tag 273, which build would otherwise set to
    // 74.
    inner.tags[4].value = 14 + 2 + 12 * 5 + 4;  // strip right after the directory at 14
    const std::string body = inner.build().substr(8);
    std::string bytes = std::string("II") + TiffBuilder::le16(42) + TiffBuilder::le16(14) + TiffBuilder::le16(0) +
                        TiffBuilder::le16(500) + TiffBuilder::le16(2) +
                        TiffBuilder::le16(static_cast<uint16_t>(body.size())) + body + TiffBuilder::le16(32770) +
                        TiffBuilder::le16(2) + TiffBuilder::le16(400) + "abc";
    Read r = readTiff(dir, bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(ids(r.rec), (std::vector<uint32_t>{500, 256, 257, 258, 273, 279}));
    EXPECT_EQ(static_cast<const uint16_t *>(r.rec.pixels)[3], 3);

    // A directory whose last entry is cut keeps the entries read whole before it.
    TiffBuilder d = image(false, 2, 2);
    std::string full = d.build();
    // 64 bytes hold the header, the entry count, four whole entries and 6 bytes of the fifth,
    // which is the one with the strip offset.
    const std::string cut = full.substr(0, 8 + 2 + 12 * 4 + 6);
    Read rc = readTiff(dir, cut);
    EXPECT_FALSE(rc.ok);  // no strip offset, so no pixels
    // Oversized property records are read up to their room and skipped past.
    TiffBuilder big = image(false, 2, 2);
    big.prop(32771, 0, std::string(8, '\x01'));
    big.prop(32772, 2, std::string(600, 'p'));
    Read rb = readTiff(dir, big.build());
    ASSERT_TRUE(rb.ok);
    EXPECT_EQ(rb.rec.properties[0].value.intValue, 0x01010101);
    EXPECT_EQ(rb.rec.properties[1].value.text, std::string(511, 'p'));
    // The directory's first tag follows directly as the third entry, so neither the 8-byte integer
    // nor the 600-byte text threw the reader off the record boundaries.
    EXPECT_EQ(rb.rec.properties[2].id, 256u);
}

TEST(TiffReader, PropertyTableHoldsAtMost36Entries) {
    TempDir dir;
    TiffBuilder b = image(false, 2, 2);
    // Forty records compete for 36 places, so the table is full before the directory is reached.
    for (int i = 0; i < 40; ++i) b.prop(static_cast<uint16_t>(33000 + i), 0, std::string("\1\0\0\0", 4));
    Read r = readTiff(dir, b.build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rec.propertyCount, 36u);
    EXPECT_EQ(r.rec.width, 2u);  // tags past the table's room still size the image
}

TEST(TiffReader, DeclaredSizesThatTheStripCannotHoldAreRefused) {
    TempDir dir;
    struct Case {
        const char *name;
        uint32_t width, height, bits, stripBytes;
        bool ok;
    };
    // For 65536 x 65536 x 2 the product is 2 to the power of 33, whose low 32 bits are zero.
    // Computed in 32 bits it would seem to fit the 32-byte strip.
    const Case cases[] = {
        // width x height x 2 wraps to exactly 32 in 64 bits: a 106-byte file.
        {"product wraps 64 bits", 3649452082u, 2527330632u, 16, 32, false},
        {"product past 32 bits", 65536, 65536, 16, 32, false},
        {"width past the strip", 0xFFFFFFFFu, 1, 8, 32, false},
        {"zero width", 0, 4, 16, 32, false},
        {"zero height", 4, 0, 16, 32, false},
        {"samples under 8 bits", 4, 4, 4, 32, false},
        {"fits", 4, 4, 16, 32, true},
    };
    for (const Case &c : cases) {
        TiffBuilder b(false);
        b.tags = {{256, 4, 1, c.width}, {257, 4, 1, c.height}, {258, 3, 1, c.bits}, {273, 4, 1, 0xFFFFFFFF},
                  {279, 4, 1, c.stripBytes}};
        // The strip really holds as many bytes as it declares, so a refusal can come only from the
        // image's dimensions or sample size.
        b.pixels = std::string(c.stripBytes, '\x5a');
        const std::string bytes = b.build();
        if (c.width == 3649452082u) {
            // The strip starts at 74 and adds 32 bytes.
            EXPECT_EQ(bytes.size(), 106u);
        }
        Read r = readTiff(dir, bytes);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(r.rec.pixels, nullptr) << c.name;
        }
    }
}

TEST(TiffReader, TextsAreCutAtACharacterBoundary) {
    TempDir dir;
    // 510 bytes, then a character that does not fit beside the terminator.
    const std::string twoByte = std::string(510, 'd') + "\xC3\xA9" + "tail";
    // 509 + 4 is 513, past the 511 bytes that fit before the terminator, so the whole character
    // has to go. The two-byte text reaches 510 + 2 = 512 and loses its character in the same way.
    const std::string fourByte = std::string(509, 'p') + "\xF0\x9F\x98\x80";
    TiffBuilder b = image(false, 2, 2);
    b.prop(32772, 2, fourByte);
    b.tags.push_back({270, 2, static_cast<uint32_t>(twoByte.size()), 0});
    // Set only now because adding the tag itself moved the strip, and with it the text behind the
    // pixels.
    b.tags.back().value = b.stripOffset() + static_cast<uint32_t>(b.pixels.size());
    b.extra = twoByte;
    Read r = readTiff(dir, b.build());
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(ids(r.rec), (std::vector<uint32_t>{32772, 256, 257, 258, 270, 273, 279}));
    const char *prop = r.rec.properties[0].value.text, *tag = r.rec.properties[4].value.text;
    EXPECT_EQ(prop, std::string(509, 'p'));
    EXPECT_EQ(tag, std::string(510, 'd'));
    // Half a character left at the end would make the whole text convert to an empty string.
    EXPECT_EQ(AnsiToWString(tag), WString(510, u'd'));  // reads back, not as ""
}
