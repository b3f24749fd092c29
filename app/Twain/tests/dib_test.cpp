// Native-transfer bitmaps of every accepted depth, one that is not accepted and broken blocks.
#include "Twain/CDIB.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>
#include <initializer_list>

namespace {

// A packed DIB: header, colour table (BGRA words) and rows given top row first.
QByteArray packed(int width, int height, int bits, const QVector<uint32_t> &table,
                  const QList<QByteArray> &rowsTopFirst, uint32_t compression = 0)
{
    // A positive biHeight marks the rows as stored bottom-up, which is why the loop below appends
    // them last to first.
    DibInfoHeader h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biCompression = compression;
    h.biClrUsed = static_cast<uint32_t>(table.size());
    QByteArray out(reinterpret_cast<const char *>(&h), sizeof h);
    for (uint32_t q : table) {
        const uint32_t le = qToLittleEndian(q);
        out.append(reinterpret_cast<const char *>(&le), 4);
    }
    // Each row is padded to a multiple of four bytes: 10 pixels of 1 bit give 41 / 32 * 4 = 4
    // bytes, 3 pixels of 24 bits give 103 / 32 * 4 = 12.
    const int stride = (width * bits + 31) / 32 * 4;
    for (int i = rowsTopFirst.size() - 1; i >= 0; --i) {
        QByteArray row = rowsTopFirst.at(i);
        // The bytes resize adds are not initialised, so a test may compare only pixels whose bytes
        // it passed in.
        row.resize(stride);
        out.append(row);
    }
    return out;
}

QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray out;
    for (int b : v)
        out.append(static_cast<char>(b));
    return out;
}

// Drops the alpha byte, so expected values made with qRgb, which sets alpha to 255, need the same
// mask.
QRgb at(const QImage &image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST(Dib, OneBitBlackWhitePalette)
{
    // 10 pixels: 1010 0000 11 -> set bits are white.
    const QByteArray dib = packed(10, 1, 1, {0x000000, 0xffffff}, {bytes({0xa0, 0xc0})});
    const QImage image = CDIB::fromPacked(dib.constData(), dib.size()).toImage();
    ASSERT_EQ(image.size(), QSize(10, 1));
    const int expected[] = {1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(at(image, x, 0), expected[x] ? 0xffffffu : 0u) << x;
}

TEST(Dib, FourBitNibblesHighFirst)
{
    QVector<uint32_t> table(16, 0);
    table[1] = 0x0000ff; // blue
    table[2] = 0x00ff00; // green
    table[15] = 0xff0000; // red
    // Three pixels use 12 bits, so the low nibble of each second byte is padding. 0x12 0xf0 reads
    // as entries 1, 2 and 15: blue, green, red. The second row starts with entry 2, so swapped
    // rows would show.
    const QByteArray dib = packed(3, 2, 4, table, {bytes({0x12, 0xf0}), bytes({0x21, 0x00})});
    const QImage image = CDIB::fromPacked(dib.constData(), dib.size()).toImage();
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(at(image, 0, 0), qRgb(0, 0, 255) & 0xffffff);
    EXPECT_EQ(at(image, 1, 0), qRgb(0, 255, 0) & 0xffffff);
    EXPECT_EQ(at(image, 2, 0), qRgb(255, 0, 0) & 0xffffff);
    EXPECT_EQ(at(image, 0, 1), qRgb(0, 255, 0) & 0xffffff); // rows keep their order top to bottom
}

TEST(Dib, EightBitGreyGivesEqualBlueGreenRed)
{
    QVector<uint32_t> grey(256);
    // Entry 77 becomes 0x4d4d4d: each channel equals the index, so the converted bytes must repeat
    // the index three times.
    for (uint32_t i = 0; i < 256; ++i)
        grey[static_cast<int>(i)] = i | i << 8 | i << 16;
    const QByteArray dib = packed(3, 1, 8, grey, {bytes({0, 77, 255})});
    const CDIB full = CDIB::fromPacked(dib.constData(), dib.size()).to24Bit();
    ASSERT_EQ(full.bitCount(), 24);
    const uchar *row = full.row(0);
    const int values[] = {0, 77, 255};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(row[3 * x + c], values[x]) << x << "," << c;
}

TEST(Dib, TwentyFourBitIsCopied)
{
    // Six bytes of pixels per row are padded to eight, so the second row is found only if the
    // stride is respected.
    const QByteArray dib = packed(2, 2, 24, {}, {bytes({1, 2, 3, 4, 5, 6}), bytes({7, 8, 9, 10, 11, 12})});
    const CDIB full = CDIB::fromPacked(dib.constData(), dib.size()).to24Bit();
    ASSERT_FALSE(full.isNull());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(full.row(0)), 6), bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(full.row(1)), 6), bytes({7, 8, 9, 10, 11, 12}));
    const QImage image = full.toImage();
    // Stored bytes run blue, green, red: 1, 2, 3 is red 3, green 2, blue 1.
    EXPECT_EQ(at(image, 0, 0), qRgb(3, 2, 1) & 0xffffff);
}

TEST(Dib, RefusedBitmapsGiveEmptyPictures)
{
    const QByteArray good = packed(4, 4, 8, QVector<uint32_t>(256, 0), {bytes({1}), bytes({2}), bytes({3}), bytes({4})});
    // The unchanged block has to convert, so that the refusals below can be put down to the one
    // thing each case alters.
    ASSERT_FALSE(dibToPixmap(good.constData(), good.size()).isNull());
    const QByteArray sixteen = packed(4, 2, 16, {}, {bytes({1}), bytes({2})});
    const QByteArray compressed = packed(4, 4, 8, QVector<uint32_t>(256, 0), {bytes({1}), bytes({2}), bytes({3}), bytes({4})}, 1);
    QByteArray manyColours = good;
    // The non-const data() detaches the copy, so good keeps its own header. The count of 257 is
    // one more than 8-bit pixels can index.
    reinterpret_cast<DibInfoHeader *>(manyColours.data())->biClrUsed = 257;
    QByteArray hugeHeader = good;
    reinterpret_cast<DibInfoHeader *>(hugeHeader.data())->biSize = 1u << 30;
    // The size is kept apart from the block so the truncated cases can pass the intact bytes with
    // a shorter length; one byte less already leaves the last row incomplete.
    const struct
    {
        const char *name;
        QByteArray block;
        int size;
    } cases[] = {{"16-bit", sixteen, sixteen.size()},
                 {"compressed", compressed, compressed.size()},
                 {"truncated rows", good, good.size() - 1},
                 {"truncated header", good, 20},
                 {"colour table beyond 256", manyColours, manyColours.size()},
                 {"header beyond the block", hugeHeader, hugeHeader.size()}};
    for (const auto &c : cases) {
        EXPECT_TRUE(CDIB::fromPacked(c.block.constData(), static_cast<size_t>(c.size)).isNull()) << c.name;
        EXPECT_TRUE(dibToPixmap(c.block.constData(), static_cast<size_t>(c.size)).isNull()) << c.name;
    }
    // The claimed size of 100 must not lead to a read through the null pointer.
    EXPECT_TRUE(dibToPixmap(nullptr, 100).isNull());
}

} // namespace
