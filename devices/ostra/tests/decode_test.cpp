#include <gtest/gtest.h>

#include "OstraDecoder.h"
#include "Zephra.h"
#include "ostra/RawScanFile.h"
#include "ostra/Rows.h"
#include "ostra/ScanGenerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

namespace {

QByteArray bytes(int n, unsigned char b)
{
    return QByteArray(n, static_cast<char>(b));
}

// Data bytes that contain none of the marker bytes.
QByteArray data(int n, unsigned char first = 0x10)
{
    QByteArray d;
    for (int i = 0; i < n; ++i)
        d.append(static_cast<char>(first + i % 64));
    return d;
}

struct RowCase {
    const char *name;
    QByteArray stream;
    QList<QByteArray> rows;  // expected rows, each 2000 bytes
    bool capHead = true;
};

QByteArray padded(QByteArray row)
{
    if (row.size() > 2000)
        row.truncate(2000);
    while (row.size() < 2000)
        row.append('0');
    return row;
}

}  // namespace

TEST(OstraRows, TheDecodingRules)
{
    const QByteArray head = bytes(13, 0xA5);
    const QByteArray tail = bytes(5, 0x55) + bytes(1, 0x00);
    const QByteArray d2000 = data(2000);
    const QByteArray d1990 = data(1990);
    const QByteArray second = data(2000, 0x40);
    // Five 0x55 inside the data end the row; the rest is searched for a new head.
    const QByteArray early = data(100) + bytes(5, 0x55) + bytes(1, 0x01);

    const std::vector<RowCase> cases = {
        {"one row", head + bytes(9, 0xAA) + d2000 + tail, {d2000}},
        {"short row padded with '0'", head + bytes(9, 0xAA) + d1990 + tail, {padded(d1990 + tail)}},
        {"8-byte head opens nothing, the next run needs 10",
         head + bytes(8, 0xAA) + data(50) + bytes(9, 0xAA) + data(50) + bytes(10, 0xAA) + d2000 + tail,
         {d2000}},
        {"0x55 run inside the data ends the row", head + bytes(9, 0xAA) + early + data(500) + tail,
         {padded(early)}},
        {"head right after a tail loses its first 0xAA",
         head + bytes(9, 0xAA) + d2000 + bytes(5, 0x55) + bytes(9, 0xAA) + second + tail +
             bytes(10, 0xAA) + second + tail,
         {padded(d2000 + bytes(5, 0x55) + bytes(1, 0xAA)), second}},
        {"scattered 0xA5 count", bytes(6, 0xA5) + data(3) + bytes(7, 0xA5) + bytes(9, 0xAA) + d2000 + tail,
         {d2000}},
        {"twelve 0xA5 open nothing", bytes(12, 0xA5) + bytes(9, 0xAA) + d2000 + tail, {}},
        {"20-byte head opens at its 16th byte", head + bytes(20, 0xAA) + d2000 + tail,
         {padded(bytes(5, 0xAA) + d2000)}},
        {"no ceiling: a long head opens at its first data byte", head + bytes(20, 0xAA) + d2000 + tail, {d2000},
         false},
        {"a stream ending inside a row loses it", head + bytes(9, 0xAA) + d2000 + tail + bytes(9, 0xAA) + data(700),
         {d2000}},
        {"0xA5 between rows is skipped",
         head + bytes(9, 0xAA) + d2000 + tail + bytes(3, 0xA5) + bytes(9, 0xAA) + second + tail, {d2000, second}},
        {"empty stream", QByteArray(), {}},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.name);
        ostra::RowWalkOptions o;
        o.headCountCap = c.capHead;
        const QByteArray rows = ostra::collectRows(c.stream, o);
        ASSERT_EQ(rows.size(), c.rows.size() * 2000);
        for (int i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(rows.mid(i * 2000, 2000), c.rows[i]) << "row " << i;
    }
}

TEST(OstraRows, AGeneratedStreamComesBackPixelForPixelEvenWhenDamaged)
{
    ostra::PlateScene scene;
    scene.height = 60;
    scene.plate = {200, 10, 300, 40};
    const cv::Mat scan = ostra::drawScan(scene);
    const cv::Mat expected = ostra::nudgedScan(scan);

    ostra::StreamDamage damage;
    damage.shortRows = {3};
    damage.longRows = {7};
    damage.scatteredA5 = 12;
    const QByteArray rows = ostra::collectRows(ostra::encodeScanStream(scan, {}, damage));
    ASSERT_EQ(rows.size(), 60 * 2000);
    for (int r = 0; r < 60; ++r) {
        const auto *p = reinterpret_cast<const unsigned char *>(rows.constData()) + r * 2000;
        const int whole = r == 3 ? 995 : 1000;
        for (int c = 0; c < whole; ++c)
            ASSERT_EQ(p[2 * c] | (p[2 * c + 1] << 8), expected.at<uint16_t>(r, c)) << r << "," << c;
        if (r == 3) {  // the lost bytes read as padding after the tail
            EXPECT_EQ(p[1999], '0');
        }
    }

    // A missing tail runs the row into the next one: one row fewer.
    ostra::StreamDamage noTail;
    noTail.missingTail = {10};
    EXPECT_EQ(ostra::collectRows(ostra::encodeScanStream(scan, {}, noTail)).size(), 59 * 2000);
}

// The decoded plate is a patient's image: no copy of it in the folder the process was started
// from; one, equal to the result, only in the folder the debug switch names.
TEST(OstraDecode, TheResultIsWrittenOnlyWhereTheDebugSwitchAsks)
{
    QTemporaryDir started, debug;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    const QByteArray scan = ostra::encodeScanStream(ostra::drawScan(ostra::scannerScene(300)));
    const struct {
        const char *name;
        QByteArray raw;
    } cases[] = {{"no data", QByteArray()},
                 {"no whole row", bytes(13, 0xA5) + bytes(9, 0xAA) + data(300)},
                 {"a plate", scan}};
    OstraDecoder decoder;
    for (const bool debugCopy : {false, true}) {
        if (debugCopy)
            qputenv("QUILLON_DEBUG_IMAGE_DIR", debug.path().toLocal8Bit());
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " debug " << debugCopy);
            QFile::remove(debug.filePath("1_out16bit_yuanshitu.png"));
            QByteArray raw = c.raw;
            const cv::Mat out = decoder.DecodeOstra(raw, 200);
            ASSERT_EQ(out.type(), CV_16UC1);
            EXPECT_TRUE(QDir(started.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
            const cv::Mat copy = cv::imread(debug.filePath("1_out16bit_yuanshitu.png").toStdString(), cv::IMREAD_UNCHANGED);
            if (!debugCopy) {
                EXPECT_TRUE(copy.empty());
                continue;
            }
            ASSERT_EQ(copy.size(), out.size());
            ASSERT_EQ(copy.type(), CV_16UC1);
            EXPECT_EQ(cv::countNonZero(copy != out), 0);
        }
    }
    // A relative folder is no debug folder: it would be the current one.
    qputenv("QUILLON_DEBUG_IMAGE_DIR", ".");
    QByteArray raw;
    decoder.DecodeOstra(raw, 200);
    EXPECT_TRUE(QDir(started.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    qunsetenv("QUILLON_DEBUG_IMAGE_DIR");
    QDir::setCurrent(old);
}

TEST(OstraDecode, NoWholeRowGivesTheBlankPlate)
{
    OstraDecoder decoder;
    for (QByteArray raw : {QByteArray(), QByteArray(12, char(0xA5)), bytes(13, 0xA5) + bytes(9, 0xAA) + data(300)}) {
        const cv::Mat out = decoder.DecodeOstra(raw, 50);
        EXPECT_EQ(out.size(), cv::Size(800, 1000));
        EXPECT_EQ(out.type(), CV_16UC1);
        EXPECT_EQ(cv::countNonZero(out != 65535), 0);
    }
}

TEST(OstraDecode, AnUnwritableDebugFolderStillDecodes)
{
    QTemporaryDir dir;
    QFile(dir.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    qputenv("QUILLON_DEBUG_IMAGE_DIR", dir.path().toLocal8Bit());
    QByteArray raw;
    const cv::Mat out = OstraDecoder().DecodeOstra(raw, 50);
    EXPECT_EQ(out.size(), cv::Size(800, 1000));
    qunsetenv("QUILLON_DEBUG_IMAGE_DIR");
    QFile(dir.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(RawScanFile, ReadsWhatTheLinkWritesAndRefusesTheRest)
{
    const QByteArray stream = bytes(13, 0xA5) + data(100);
    const QByteArray good = ostra::encodeRawScan(stream);
    EXPECT_EQ(good.left(8).toHex(), "a0b0c0d00000007b");
    EXPECT_EQ(ostra::parseRawScan(good).bytes, stream);

    QByteArray wrongMagic = good;
    wrongMagic[0] = 0x00;
    QByteArray wrongVersion = good;
    wrongVersion[7] = 0x7C;
    QByteArray overlong = good;
    overlong[8] = 0x7F;  // declares ~2 GiB
    const QByteArray truncated = good.left(good.size() - 1);
    for (const QByteArray &bad : {wrongMagic, wrongVersion, overlong, truncated, good.left(6), QByteArray()})
        EXPECT_TRUE(ostra::parseRawScan(bad).bytes.isEmpty());

    QTemporaryDir dir;
    QFile f(dir.filePath("scan.raw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(good);
    f.close();
    EXPECT_EQ(ostra::readRawScanFile(f.fileName()).bytes, stream);
    EXPECT_TRUE(ostra::readRawScanFile(dir.filePath("missing.raw")).bytes.isEmpty());
}

TEST(Zephra, DecodesTheRowsUnclipped)
{
    ostra::PlateScene scene;
    scene.height = 40;
    scene.plate = {200, 5, 300, 30};
    const cv::Mat scan = ostra::drawScan(scene);
    QByteArray stream = ostra::encodeScanStream(scan);
    const cv::Mat out = DecodeOstraData(stream.data(), stream.size());
    ASSERT_EQ(out.type(), CV_16UC1);
    ASSERT_EQ(out.size(), scan.size());
    EXPECT_EQ(cv::countNonZero(out != ostra::nudgedScan(scan)), 0);
    EXPECT_TRUE(DecodeOstraData(nullptr, 0).empty());
    EXPECT_TRUE(DecodeOstraData(stream.data(), 0).empty());
}
