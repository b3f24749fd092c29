#include "Wifi/KovoFrames.h"
#include "Tools/QTools.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace KovoFrames;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

QByteArray head(float factor, const QVector<int> &time)
{
    QByteArray h;
    quint32 raw;
    std::memcpy(&raw, &factor, 4);
    appendInt(h, qint32(raw));
    for (int v : time)
        appendInt(h, v);
    h.append(QByteArray(kImageHeadSize - h.size(), '\x7f'));
    return h;
}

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
    QByteArray out = record.left(4);
    appendInt(out, readInt(record.constData() + 4) + more);
    return out + record.mid(8);
}

}  // namespace

TEST(KovoFrames, HostFramesAreByteExact)
{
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
    for (const Case &c : cases)
        EXPECT_EQ(c.frame.toHex().toStdString(), c.bytes.toHex().toStdString()) << c.name;
}

TEST(KovoFrames, ImagesOfEachMessageType)
{
    const QByteArray h = head(0.05f, {2026, 3, 4, 5, 6, 7});
    const QByteArray one = record(0.03f, {2025, 12, 1, 9, 8, 7}, "one");
    const QByteArray two = record(0.04f, {2026, 1, 2, 3, 4, 5}, "two");
    const QByteArray three = record(0.05f, {2026, 11, 30, 23, 59, 58}, "three");
    const QByteArray empty = record(0.03f, {2025, 1, 1, 0, 0, 0}, QByteArray());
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
        bool whole = !c.whole;
        const QVector<KovoImageData> images = imagesOf(c.type, c.payload, QByteArray(), &whole);
        EXPECT_EQ(whole, c.whole) << c.name;
        ASSERT_EQ(images.size(), c.images.size()) << c.name;
        for (int i = 0; i < images.size(); ++i)
            EXPECT_EQ(images[i].data, c.images[i]) << c.name << " " << i;

        // Views of a received message hold the same bytes and outlive the receiver's buffer.
        QVector<KovoImageData> views;
        {
            QByteArray message = QByteArray(8, '\0') + c.payload;
            views = imagesOf(c.type, QByteArray::fromRawData(message.constData() + 8, c.payload.size()), message);
        }
        ASSERT_EQ(views.size(), c.images.size()) << c.name;
        for (int i = 0; i < views.size(); ++i)
            EXPECT_EQ(views[i].data, c.images[i]) << c.name << " view " << i;
    }
}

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

TEST(KovoFrames, FactorThatIsNoPositiveNumberIsRefused)
{
    for (float bad : {std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.05f}) {
        SCOPED_TRACE(bad);
        const QVector<KovoImageData> headed = imagesOf(20, head(bad, {2026, 1, 1, 1, 1, 1}) + "img");
        ASSERT_EQ(headed.size(), 1);
        EXPECT_EQ(headed[0].measurementFactor, 0.02f);
        EXPECT_EQ(headed[0].data, "img");
        const QVector<KovoImageData> stored = imagesOf(21, record(bad, {2026, 1, 2, 3, 4, 5}, "one"));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0].measurementFactor, 0.02f);
    }
}
