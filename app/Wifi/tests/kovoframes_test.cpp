/*
 * Checks the frames built for a Kovo device and the pictures read back from its messages, all in
 * memory and without a connection. Small builders first put together heads, records and TIFF files
 * byte by byte, so a test can give a length, a size or an offset that no encoder would write.
 * Tables of cases then send these bytes through the frame builders, imagesOf and
 * readPictureHeader, and compare the result with values written out by hand. For pictures the same
 * bytes also go to OpenCV's decoder, so that the size read from the header is held against the
 * size really decoded.
 */
#include "Wifi/KovoFrames.h"
#include "Tools/QTools.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace KovoFrames;

namespace {

// The spaces are there for the reader of the tables: they set the 32-bit words and the text fields
// apart, and are dropped before the digits are turned into bytes.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Builds the head that stands before an image: the factor, then the time as integers, then filler
// up to kImageHeadSize. The factor and the times together must not be longer than that size. The
// filler is 0x7f and not zero, so a field read from the wrong place would give a conspicuous
// number.
QByteArray head(float factor, const QVector<int> &time)
{
    QByteArray h;
    quint32 raw;
    // The bits of the float are carried over unchanged, because appendInt takes an integer. A cast
    // would turn 0.05 into 0, and a NaN could not be passed on at all.
    std::memcpy(&raw, &factor, 4);
    appendInt(h, qint32(raw));
    for (int v : time)
        appendInt(h, v);
    h.append(QByteArray(kImageHeadSize - h.size(), '\x7f'));
    return h;
}

// One stored image as it comes in a message of type 21: type, length, head, image. The length
// counts the head and the image but not the eight bytes of type and length before them, so the
// next record begins at 8 + length.
QByteArray record(float factor, const QVector<int> &time, const QByteArray &image, int type = 22)
{
    QByteArray r;
    appendInt(r, type);
    appendInt(r, kImageHeadSize + image.size());
    return r + head(factor, time) + image;
}

// The record with a length that claims more bytes than it carries.
QByteArray lying(const QByteArray &record, int more)
{
    // Bytes 0 to 3 hold the type and bytes 4 to 7 the length. Just the length is replaced, and
    // everything from byte 8 on is kept, so the record stays as long as it was while it claims to
    // be longer.
    QByteArray out = record.left(4);
    appendInt(out, readInt(record.constData() + 4) + more);
    return out + record.mid(8);
}

}  // namespace

// Holds each frame the host sends against its bytes in full. A frame is a type, the length of what
// follows, and the payload, with integers in little-endian order: progress 10000 is 0x2710 and
// stands as 10 27 00 00. The two heartbeats carry 0x64 = 100 for V1.0.0 and 0x3fb = 1019 for
// V1.0.19.
TEST(KovoFrames, HostFramesAreByteExact)
{
    // The outer length covers the inner records with their own eight-byte beginnings. In the list
    // of two, a.bin takes 8 + 16 + 5 = 29 bytes and bb takes 8 + 16 + 2 = 26, which makes 55 =
    // 0x37. The package of p.b and xyz is (8 + 3) + (8 + 3) = 22 = 0x16, and without file bytes
    // the second part still stands there with length 0.
    struct Case {
        const char *name;
        QByteArray frame;
        QByteArray bytes;
    } cases[] = {
        {"heartbeat V1.0.0", shortCommand(1, QTools::versionNumberOf("V1.0.0")), hex("01000000 04000000 64000000")},
        {"heartbeat V1.0.19", shortCommand(1, QTools::versionNumberOf("V1.0.19")), hex("01000000 04000000 fb030000")},
        {"inquiry", versionInquiry(), hex("0d000000 00000000")},
        {"open", shortCommand(2, 0), hex("02000000 04000000 00000000")},
        {"close", shortCommand(3, 0), hex("03000000 04000000 00000000")},
        {"received", shortCommand(4, 0), hex("04000000 04000000 00000000")},
        {"resend", shortCommand(5, 0), hex("05000000 04000000 00000000")},
        {"progress", shortCommand(6, 10000), hex("06000000 04000000 10270000")},
        {"sync", shortCommand(7, 0), hex("07000000 04000000 00000000")},
        {"list of two", listFrame(8, {{0, 1, 0, 9}, {1, 1, 0, 17}}, {"a.bin", "bb"}),
         hex("08000000 37000000"
             "0e000000 15000000 00000000 01000000 00000000 09000000 612e62696e"
             "0e000000 12000000 01000000 01000000 00000000 11000000 6262")},
        {"push one", listFrame(12, {{0, 1, 0, 17}}, {""}),
         hex("0c000000 18000000 0e000000 10000000 00000000 01000000 00000000 11000000")},
        {"package", packageFrame(9, "p.b", "xyz"),
         hex("09000000 16000000 0a000000 03000000 702e62 0b000000 03000000 78797a")},
        {"package without file", packageFrame(9, "p", QByteArray()),
         hex("09000000 11000000 0a000000 01000000 70 0b000000 00000000")},
    };
    // Compared as hexadecimal text, so that a failure prints both frames in readable form.
    for (const Case &c : cases)
        EXPECT_EQ(c.frame.toHex().toStdString(), c.bytes.toHex().toStdString()) << c.name;
}

// Type 19 is an image and nothing else, type 20 a head and one image, type 21 any number of
// records, none included. That is why an empty payload is whole for type 21 but not for type 19.
TEST(KovoFrames, ImagesOfEachMessageType)
{
    const QByteArray h = head(0.05f, {2026, 3, 4, 5, 6, 7});
    const QByteArray one = record(0.03f, {2025, 12, 1, 9, 8, 7}, "one");
    const QByteArray two = record(0.04f, {2026, 1, 2, 3, 4, 5}, "two");
    const QByteArray three = record(0.05f, {2026, 11, 30, 23, 59, 58}, "three");
    const QByteArray empty = record(0.03f, {2025, 1, 1, 0, 0, 0}, QByteArray());
    // The last field tells whether the payload was used up without a fault. A fault does not cost
    // the images before it: a record of another type, or one longer than the bytes left, ends the
    // reading and keeps what was found. A record that merely has no image bytes is passed over and
    // the reading goes on, so the outcome is "a" and "c" but not whole.
    struct Case {
        const char *name;
        int type;
        QByteArray payload;
        QVector<QByteArray> images;
        bool whole;
    } cases[] = {
        {"19 whole payload", 19, "abc", {"abc"}, true},
        {"19 without bytes", 19, "", {}, false},
        {"20 head only", 20, h, {}, false},
        {"20 head and one byte", 20, h + "Z", {"Z"}, true},
        {"20 shorter than a head", 20, "xy", {}, false},
        {"21 three records", 21, one + two + three, {"one", "two", "three"}, true},
        {"21 no stored image", 21, "", {}, true},
        {"21 first record of another type", 21, record(0.03f, {2025, 1, 1, 0, 0, 0}, "img", 23), {}, false},
        {"21 one record without image bytes", 21, empty, {}, false},
        {"21 record without image bytes is passed over", 21,
         record(0.03f, {2025, 1, 1, 0, 0, 0}, "a") + empty + record(0.03f, {2025, 1, 1, 0, 0, 0}, "c"), {"a", "c"},
         false},
        {"21 truncated second record", 21,
         record(0.03f, {2025, 1, 1, 0, 0, 0}, "a") + record(0.03f, {2025, 1, 1, 0, 0, 0}, "bbbb").left(60), {"a"},
         false},
        {"21 last record claims 50,000 bytes more", 21, one + two + lying(three, 50000), {"one", "two"}, false},
        {"21 middle record of another type", 21, one + record(0.04f, {2026, 1, 2, 3, 4, 5}, "two", 99) + three,
         {"one"}, false},
        {"21 bytes behind the last record", 21, one + "xyz", {"one"}, false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of what is expected, so the check fails if imagesOf leaves the
        // flag unwritten.
        bool whole = !c.whole;
        const QVector<KovoImageData> images = imagesOf(c.type, c.payload, QByteArray(), &whole);
        EXPECT_EQ(whole, c.whole) << c.name;
        // Must stop the test here, since the loop below indexes both lists by the same number.
        ASSERT_EQ(images.size(), c.images.size()) << c.name;
        for (int i = 0; i < images.size(); ++i)
            EXPECT_EQ(images[i].data, c.images[i]) << c.name << " " << i;

        // Views of a received message hold the same bytes and outlive the receiver's buffer.
        QVector<KovoImageData> views;
        {
            // The payload starts behind eight bytes, as in a received frame, and is passed as a
            // raw view that owns nothing. The message goes along as the third argument because it
            // owns those bytes. Both are gone at the end of this block, so the comparison after it
            // holds only if each image keeps its bytes alive by itself.
            QByteArray message = QByteArray(8, '\0') + c.payload;
            views = imagesOf(c.type, QByteArray::fromRawData(message.constData() + 8, c.payload.size()), message);
        }
        ASSERT_EQ(views.size(), c.images.size()) << c.name;
        for (int i = 0; i < views.size(); ++i)
            EXPECT_EQ(views[i].data, c.images[i]) << c.name << " view " << i;
    }
}

// The three types differ in what they take from a head. Type 21 gives factor and time, with month,
// day and clock filled up to two digits: 2025, 12, 1, 9, 8, 7 becomes 2025-12-01 09:08:07. Type 20
// gives the factor but leaves the time empty, although the head holds one. Type 19 has no head and
// gets the factor 0.02.
TEST(KovoFrames, HeadGivesFactorAndTwoDigitTime)
{
    const QByteArray stored = record(0.03f, {2025, 12, 1, 9, 8, 7}, "one") + record(0.04f, {2026, 1, 2, 13, 4, 5}, "two");
    const QVector<KovoImageData> images = imagesOf(21, stored);
    ASSERT_EQ(images.size(), 2);
    EXPECT_FLOAT_EQ(images[0].measurementFactor, 0.03f);
    EXPECT_EQ(images[0].imageTime, "2025-12-01 09:08:07");
    EXPECT_FLOAT_EQ(images[1].measurementFactor, 0.04f);
    EXPECT_EQ(images[1].imageTime, "2026-01-02 13:04:05");

    const QVector<KovoImageData> headed = imagesOf(20, head(0.0694f, {2026, 1, 1, 1, 1, 1}) + "img");
    ASSERT_EQ(headed.size(), 1);
    EXPECT_FLOAT_EQ(headed[0].measurementFactor, 0.0694f);
    EXPECT_TRUE(headed[0].imageTime.isEmpty());
    const QVector<KovoImageData> plain = imagesOf(19, "img");
    EXPECT_FLOAT_EQ(plain[0].measurementFactor, 0.02f);
    EXPECT_TRUE(plain[0].imageTime.isEmpty());
}

// A factor that is NaN, infinite, zero or negative is replaced by 0.02, the value an image without
// a head gets. The image itself is kept, since its bytes do not depend on the factor.
TEST(KovoFrames, FactorThatIsNoPositiveNumberIsRefused)
{
    for (float bad : {std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.05f}) {
        SCOPED_TRACE(bad);
        const QVector<KovoImageData> headed = imagesOf(20, head(bad, {2026, 1, 1, 1, 1, 1}) + "img");
        ASSERT_EQ(headed.size(), 1);
        // Compared exactly and not as nearly equal: the replacement is a constant and no result of
        // arithmetic.
        EXPECT_EQ(headed[0].measurementFactor, 0.02f);
        EXPECT_EQ(headed[0].data, "img");
        const QVector<KovoImageData> stored = imagesOf(21, record(bad, {2026, 1, 2, 3, 4, 5}, "one"));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0].measurementFactor, 0.02f);
    }
}

namespace {

// Gives an empty array when OpenCV refuses to write the format. The picture test asserts that its
// bytes are not empty, so such a case fails there under its own name.
QByteArray encode(const char *suffix, const cv::Mat &m)
{
    std::vector<uchar> out;
    if (!cv::imencode(suffix, m, out))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
}

cv::Mat grey(int width, int height, int type = CV_8UC1)
{
    // OpenCV takes the rows first, so height and width change places here. The upper bound of the
    // noise is not reached: values go to 59999 for 16 bits and to 249 for 8 bits.
    cv::Mat m(height, width, type);
    cv::randu(m, 0, type == CV_16UC1 ? 60000 : 250);
    return m;
}

// A TIFF of one directory with these (tag, type, value) entries, the values inline, and the
// pixel bytes after it; big-endian for "MM".
QByteArray tiff(const QVector<std::array<quint32, 3>> &entries, int pixelBytes, bool motorola = false)
{
    QByteArray out;
    // Writes the lowest bytes of a number in the file's byte order. For four bytes the shifts run
    // 24, 16, 8, 0 in big-endian order and 0, 8, 16, 24 in little-endian order.
    const auto put = [&](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = motorola ? 8 * (bytes - 1 - i) : 8 * i;
            out.append(char((v >> shift) & 0xFF));
        }
    };
    out.append(motorola ? "MM" : "II");
    put(42, 2);
    put(8, 4);
    put(quint32(entries.size()), 2);
    // The pixels follow the 8-byte header, the 2-byte count, 12 bytes for each entry and the
    // 4-byte offset of the next directory. With nine entries that is 8 + 2 + 108 + 4 = 122.
    const quint32 pixels = quint32(8 + 2 + 12 * entries.size() + 4);
    for (const auto &e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(1, 4);
        // The place and the byte count of a strip (273, 279) or a tile (324, 325) are known only
        // here, so whatever value the caller gave for these tags is replaced.
        const quint32 value = (e[0] == 273 || e[0] == 324) ? pixels : (e[0] == 279 || e[0] == 325) ? quint32(pixelBytes) : e[2];
        // A type 3 value is a 16-bit number and stands in the first half of the four-byte field.
        // Big-endian 16 must be 00 10 00 00; written as four bytes it would be 00 00 00 10, and a
        // reader would take 0 from it.
        if (e[1] == 3) {
            put(value, 2);
            put(0, 2);
        } else {
            put(value, 4);
        }
    }
    put(0, 4);
    return out + QByteArray(pixelBytes, '\x11');
}

// A plain 16-bit grey TIFF in strips: width, length, and then further entries.
QByteArray greyTiff(quint32 width, quint32 length, int pixelBytes, const QVector<std::array<quint32, 3>> &more = {},
                    bool motorola = false)
{
    // Nine entries, a number the two-directory case below relies on. The whole picture is one
    // strip, as the rows per strip equal the length; 20 x 10 pixels of 16 bits need 400 pixel
    // bytes.
    QVector<std::array<quint32, 3>> e = {{256, 4, width}, {257, 4, length}, {258, 3, 16}, {259, 3, 1},
                                         {262, 3, 1},     {273, 4, 0},      {277, 3, 1},  {278, 4, length},
                                         {279, 4, 0}};
    e += more;
    // TIFF wants its entries in ascending order of tag. Entries added with a tag that is already
    // there end up next to the first one, which is how a width comes to be given twice.
    std::sort(e.begin(), e.end(), [](const auto &a, const auto &b) { return a[0] < b[0]; });
    return tiff(e, pixelBytes, motorola);
}

// A plain 16-bit grey TIFF of one tile of tileSide x tileSide pixels.
QByteArray tiledTiff(quint32 width, quint32 length, quint32 tileSide)
{
    // These entries are already in ascending order, so they go in unsorted. The tile is stored in
    // full even where it reaches past the picture: a side of 1024 takes 2 x 1024 x 1024 bytes for
    // a picture of 20 x 10.
    return tiff({{256, 4, width}, {257, 4, length}, {258, 3, 16}, {259, 3, 1}, {262, 3, 1}, {277, 3, 1},
                 {322, 4, tileSide}, {323, 4, tileSide}, {324, 4, 0}, {325, 4, 0}},
                int(2 * tileSide * tileSide));
}

}  // namespace

// Every format whose size is read from its header: one that fits the largest sensor is decoded to
// that size; one too large, or one whose header gives no size or a false one, is refused by its
// header alone, whatever bytes follow. Formats the decoder takes but whose size is not read are
// refused with their name; bytes of no format are left to the decoder's own answer.
TEST(KovoFrames, APictureIsSizedByItsHeaderBeforeItIsDecoded)
{
    const QString tooLarge = QStringLiteral("its size %1 x %2 is larger than the device's largest sensor");
    QByteArray jpegWithoutHeight = encode(".jpg", grey(40, 30));
    // FF C0 begins the frame header of a baseline JPEG. Behind the marker come two bytes of length
    // and one of sample depth, so the height lies at offsets 5 and 6.
    const int sof = jpegWithoutHeight.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    jpegWithoutHeight[sof + 5] = 0;  // a height given later by a marker the decoder does not take
    jpegWithoutHeight[sof + 6] = 0;
    QByteArray bmpWithoutWidth = encode(".bmp", grey(40, 30));
    // The width of a BMP lies at byte 18, behind the 14-byte file header and the 4-byte size of
    // the next header. The height follows at 22.
    bmpWithoutWidth.replace(18, 4, QByteArray(4, '\0'));
    QByteArray pngTooLarge = encode(".png", grey(40, 30));
    // The width of a PNG begins at byte 16: 8 bytes of signature, 4 of chunk length and 4 of chunk
    // name. 0xea60 is 60000.
    pngTooLarge.replace(16, 8, hex("0000ea60 0000ea60"));  // 60000 x 60000, the pixels of 40 x 30
    cv::Mat colour(30, 40, CV_32FC3, cv::Scalar(0.5, 0.25, 0.125));
    // A sensor's blank picture, packed as tight as its format goes: still taken.
    const cv::Mat black(1800, 1300, CV_16UC1, cv::Scalar(0));
    std::vector<uchar> packed;
    cv::imencode(".png", black, packed, {cv::IMWRITE_PNG_COMPRESSION, 9});
    // Copied out at once, because the next call to imencode fills the same vector again.
    const QByteArray blackPng(reinterpret_cast<const char *>(packed.data()), int(packed.size()));
    cv::imencode(".jpg", grey(1000, 1500), packed, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const QByteArray progressive(reinterpret_cast<const char *>(packed.data()), int(packed.size()));
    // Long application segments before the frame header.
    QByteArray lateFrame = encode(".jpg", grey(1000, 1500));
    // Each segment says 0xFFFF, a length that counts its own two bytes, so 0xFFFD bytes of data
    // follow. With the marker that is 65537 bytes, four times over. They go in at byte 2, right
    // behind the marker that opens the file.
    for (int i = 0; i < 4; ++i)
        lateFrame.insert(2, QByteArray("\xFF\xE1\xFF\xFF", 4) + QByteArray(0xFFFD, 'x'));
    // A second directory of 60000 x 60000 behind the first: the first is the picture.
    QByteArray twoDirectories = greyTiff(20, 10, 400);
    // The offset of the next directory stands behind the nine entries, at 8 + 2 + 108 = 118. The
    // second directory is appended at 122 + 400 = 522, so the four bytes here become 0a 02 00 00.
    const int next = 8 + 2 + 12 * 9;
    const QByteArray second = greyTiff(60000, 60000, 16).mid(8, 2 + 12 * 9 + 4);
    const quint32 secondAt = quint32(twoDirectories.size());
    for (int i = 0; i < 4; ++i)
        twoDirectories[next + i] = char((secondAt >> (8 * i)) & 0xFF);
    twoDirectories += second;
    QByteArray farDirectory = greyTiff(20, 10, 400);
    // As a little-endian number this is 0xfffffff0, 16 bytes short of 4 GB, so an end computed
    // from it in 32 bits could wrap round to a small number.
    farDirectory.replace(4, 4, hex("f0ffffff"));
    QByteArray topDown = encode(".bmp", grey(1300, 1800));
    topDown.replace(22, 4, hex("f8f8ffff"));  // -1800
    const QString cutJpeg = QStringLiteral("its JPEG bytes end before its picture does");
    const QByteArray wholeJpeg = encode(".jpg", grey(1000, 1500));
    // The limit is on the sides and holds in both orientations: 1300 x 1800 and 1800 x 1300 are
    // taken, while 1301 x 1800 is refused, and so is 3 x 5000 with its mere 15,000 pixels. An
    // empty refusal together with an empty format means that the bytes were not recognised, which
    // is no refusal.
    const struct {
        const char *name;
        QByteArray bytes;
        QString format;
        int width, height;  // 0: none read
        QString refusal;    // empty: decoded to width x height
    } cases[] = {
        {"PNG, 16-bit, the largest sensor", encode(".png", grey(1300, 1800, CV_16UC1)), "PNG", 1300, 1800, {}},
        {"PNG, too large", encode(".png", grey(3, 5000, CV_16UC1)), "PNG", 3, 5000, tooLarge.arg(3).arg(5000)},
        {"PNG, 60000 x 60000 in a few bytes", pngTooLarge, "PNG", 60000, 60000, tooLarge.arg(60000).arg(60000)},
        {"PNG, 16-bit, a sensor's blank picture packed tight", blackPng, "PNG", 1300, 1800, {}},
        {"JPEG, progressive", progressive, "JPEG", 1000, 1500, {}},
        {"JPEG cut in its scan", wholeJpeg.left(wholeJpeg.size() * 9 / 10), "JPEG", 1000, 1500, cutJpeg},
        {"JPEG, progressive, cut in a scan", progressive.left(progressive.size() - 100), "JPEG", 1000, 1500, cutJpeg},
        {"JPEG without its last two bytes", wholeJpeg.chopped(2), "JPEG", 1000, 1500, cutJpeg},
        {"JPEG with its frame header behind 256 KB of other segments", lateFrame, "JPEG", 1000, 1500, {}},
        {"TIFF of two directories", twoDirectories, "TIFF", 20, 10, {}},
        {"TIFF whose directory lies 4 GB on", farDirectory, "TIFF", 0, 0, "its TIFF header gives no size"},
        {"BMP stored top-down", topDown, "BMP", 1300, 1800, {}},
        {"PGM with comments everywhere", QByteArray("P5#a\n#b\n 2#c\n#d\n3#e\n255\n123456"), "PNM", 2, 3, {}},
        {"PGM with a comment line right after its magic number", QByteArray("P5# made here\n2 3\n255\n123456"), "PNM",
         2, 3, {}},
        {"PBM in text with a comment right after its magic number", QByteArray("P1#x\n3 2\n0 1 0\n1 0 1\n"), "PNM",
         3, 2, {}},
        {"PNG, cut inside its header", encode(".png", grey(40, 30)).left(20), "PNG", 0, 0, "its PNG header gives no size"},
        {"JPEG", encode(".jpg", grey(1000, 1500)), "JPEG", 1000, 1500, {}},
        {"JPEG, too large", encode(".jpg", grey(1301, 1800)), "JPEG", 1301, 1800, tooLarge.arg(1301).arg(1800)},
        {"JPEG without a height", jpegWithoutHeight, "JPEG", 0, 0, "its JPEG header gives no size"},
        {"BMP", encode(".bmp", grey(1800, 1300)), "BMP", 1800, 1300, {}},
        {"BMP, too large", encode(".bmp", grey(3, 5000)), "BMP", 3, 5000, tooLarge.arg(3).arg(5000)},
        {"BMP without a width", bmpWithoutWidth, "BMP", 0, 0, "its BMP header gives no size"},
        {"PGM, 16-bit", encode(".pgm", grey(1000, 1500, CV_16UC1)), "PNM", 1000, 1500, {}},
        {"PGM with comments", QByteArray("P5\n# made here\n 2 # wide\n3\n255\n123456"), "PNM", 2, 3, {}},
        {"PGM, 60000 x 60000 in a few bytes", QByteArray("P5\n60000 60000\n65535\n\1\2\3\4"), "PNM", 60000, 60000,
         tooLarge.arg(60000).arg(60000)},
        {"PGM with a size of eleven digits", QByteArray("P5\n10000000000 1\n255\n\1"), "PNM", 0, 0,
         "its PNM header gives no size"},
        {"TIFF, 16-bit", encode(".tiff", grey(1000, 1500, CV_16UC1)), "TIFF", 1000, 1500, {}},
        {"TIFF, big-endian", greyTiff(20, 10, 400, {}, true), "TIFF", 20, 10, {}},
        {"TIFF, too large", encode(".tiff", grey(3, 5000, CV_16UC1)), "TIFF", 3, 5000, tooLarge.arg(3).arg(5000)},
        {"TIFF, 60000 x 60000 in a few bytes", greyTiff(60000, 60000, 16), "TIFF", 60000, 60000,
         tooLarge.arg(60000).arg(60000)},
        {"TIFF whose size is given twice", greyTiff(20, 10, 400, {{256, 4, 60000}}), "TIFF", 0, 0,
         "its TIFF header gives its size twice"},
        {"TIFF in a tile of 1024 x 1024", tiledTiff(20, 10, 1024), "TIFF", 20, 10, {}},
        {"TIFF in a tile of 1808 x 1808", tiledTiff(1300, 1800, 1808), "TIFF", 1300, 1800, {}},
        {"TIFF with tiles larger than the picture", greyTiff(20, 10, 400, {{322, 4, 1040}, {323, 4, 1040}}), "TIFF",
         0, 0, "its TIFF header gives tiles larger than the picture"},
        {"TIFF without a length", tiff({{256, 4, 20}, {258, 3, 16}, {277, 3, 1}}, 400), "TIFF", 0, 0,
         "its TIFF header gives no size"},
        {"TIFF whose directory lies past its bytes", greyTiff(20, 10, 400).left(40), "TIFF", 0, 0,
         "its TIFF header gives no size"},
        {"WebP", encode(".webp", grey(40, 30)), "WebP", 0, 0,
         "its format WebP is not one whose size is read before it is decoded"},
        {"JPEG 2000", encode(".jp2", grey(400, 300)), "JPEG 2000", 0, 0,
         "its format JPEG 2000 is not one whose size is read before it is decoded"},
        {"Sun raster", encode(".ras", grey(40, 30)), "Sun raster", 0, 0,
         "its format Sun raster is not one whose size is read before it is decoded"},
        {"Radiance HDR", encode(".hdr", colour), "Radiance HDR", 0, 0,
         "its format Radiance HDR is not one whose size is read before it is decoded"},
        {"PAM", encode(".pam", grey(40, 30)), "PAM", 0, 0,
         "its format PAM is not one whose size is read before it is decoded"},
        {"PFM", encode(".pfm", cv::Mat(30, 40, CV_32FC1, cv::Scalar(0.5))), "PFM", 0, 0,
         "its format PFM is not one whose size is read before it is decoded"},
        {"not a picture", QByteArray("not a picture at all"), "", 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const PictureHeader h = readPictureHeader(c.bytes);
        EXPECT_EQ(h.format, c.format);
        EXPECT_EQ(h.refusal, c.refusal);
        if (c.width > 0) {
            EXPECT_EQ(h.width, c.width);
            EXPECT_EQ(h.height, c.height);
        }
        // Decodes the bytes in the form decodableBytes gives them. The matrix only points at these
        // bytes, so the local array must live until imdecode has returned. IMREAD_ANYDEPTH keeps
        // 16-bit pixels at their depth.
        const auto decoded = [&c] {
            const QByteArray bytes = decodableBytes(c.bytes);
            return cv::imdecode(cv::Mat(1, bytes.size(), CV_8UC1, const_cast<char *>(bytes.constData())),
                                cv::IMREAD_ANYDEPTH);
        };
        if (c.refusal.isEmpty() && !c.format.isEmpty()) {
            // What the header gave is what the decoder makes of the bytes.
            const cv::Mat m = decoded();
            EXPECT_EQ(m.cols, c.width);
            EXPECT_EQ(m.rows, c.height);
            // Cut anywhere in its header, it gives no size or its own.
            for (int n = 0; n < qMin(c.bytes.size(), 300); ++n) {
                // A number cut in the middle must not pass for a whole one: a PNM that ends after
                // the 15 of a height of 1500 may not report 15.
                const PictureHeader cut = readPictureHeader(c.bytes.left(n));
                if (cut.refusal.isEmpty() && !cut.format.isEmpty()) {
                    EXPECT_EQ(cut.width, c.width) << n;
                    EXPECT_EQ(cut.height, c.height) << n;
                } else if (n >= 3) {
                    // Below three bytes nothing is asked. From there on a cut file must be
                    // unknown, without a size, a JPEG that ends too early, or too short for its
                    // pixels. A refusal as too large would mean that a size was read wrongly.
                    EXPECT_TRUE(cut.refusal.endsWith("header gives no size") || cut.format.isEmpty() ||
                                cut.refusal == cutJpeg ||
                                cut.refusal.contains("pixels cannot come in"))
                        << n << " " << cut.refusal.toStdString();
                }
            }
        }
        // Shows that the refusal is a choice and not a missing codec: the decoder would give a
        // picture for these bytes.
        if (c.refusal.startsWith("its format")) {
            EXPECT_FALSE(decoded().empty()) << "a format the decoder takes";
        }
    }
}
