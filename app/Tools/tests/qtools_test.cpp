/*
 * Pins down the exact results of the QTools helpers for versions, texts, colours, JSON, bytes,
 * files and images, including what they give for malformed input. Most cases are tables of input
 * and expected output. Tests that touch the disk work in a temporary folder of their own, and
 * those whose helpers read settings point Global's data root there first. That root is shared by
 * the whole process, so these tests set it back to empty at their end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "Global/Global.h"
#include "Setting/SettingStore.h"
#include "Tools/QTools.h"

namespace {
// An unreadable file gives an empty array, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(QToolsVersion, Compare)
{
    // Parts compare as numbers, so 10 is above 9. A part that one side lacks does not decide:
    // "V1.0" equals "V1.0.1". A fourth part counts when both have it, and a text without the
    // leading V ranks below the same version with it.
    const struct { const char *a, *b; int result; } cases[] = {
        {"V1.0.10", "V1.0.9", 1}, {"V1.0.9", "V1.0.10", -1}, {"V1.0", "V1.0.1", 0},
        {"1.2.3", "V1.2.3", -1}, {"V2.0.0", "V1.9.9", 1}, {"", "", 0}, {"V1.0.1.0", "V1.0.1.5", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(QTools::compareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(QToolsVersion, NumberOfText)
{
    // The first three parts are written one after the other and read as one number: 1, 0 and 19
    // give 1019. A missing third part counts as 0, so "V1.0" gives 100, and a fourth part is
    // ignored.
    const struct { const char *version; int number; } cases[] = {
        {"V1.0.19", 1019}, {"V1.0.1.0", 101}, {"V1.10.0", 1100}, {"V2.0.0", 200}, {"V1.0", 100},
        {"v1.0.17", 1017}, {"Vx.y.z", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(QTools::versionNumberOf(c.version), c.number) << c.version;
}

TEST(QToolsVersion, NumberFromSettings)
{
    QTemporaryDir dir;
    Global::setDataRoot(dir.path());
    // Missing file: fallback "V1.0.0" and the current time.
    EXPECT_EQ(QTools::getVersionNumber(), 100);
    // Now the default file holds V1.0.17.
    EXPECT_EQ(QTools::getVersionNumber(), 1017);
    SettingStore().UpdateVersionSetting("V1.0.19");
    EXPECT_EQ(QTools::getVersionNumber(), 1019);
    Global::setDataRoot(QString());
}

TEST(QToolsText, TwoDigitsStripAndSizes)
{
    EXPECT_EQ(QTools::twoDigits(7), "07");
    EXPECT_EQ(QTools::twoDigits(0), "00");
    // A zero is put before every number below 10, including negative ones, so -3 becomes "0-3".
    EXPECT_EQ(QTools::twoDigits(-3), "0-3");
    EXPECT_EQ(QTools::twoDigits(10), "10");
    EXPECT_EQ(QTools::stripExtension("archive.tar.gz"), "archive.tar");
    EXPECT_EQ(QTools::stripExtension("name"), "name");
    EXPECT_EQ(QTools::stripExtension(""), "");
    // Each unit starts at exactly 1024 of the one before: 1023 is still in bytes, and 1536 / 1024
    // gives 1.50K. Negative sizes stay in bytes.
    const struct { qint64 bytes; const char *text; } sizes[] = {
        {512, "512B"}, {1023, "1023B"}, {-5, "-5B"}, {1024, "1.00K"}, {1536, "1.50K"},
        {1048576, "1.00M"}, {1073741824, "1.00G"}, {5368709120LL, "5.00G"}};
    for (const auto &c : sizes)
        EXPECT_EQ(QTools::sizeToText(c.bytes), QString(c.text)) << c.bytes;
    EXPECT_EQ(QTools::textLength("abc"), 3);
    EXPECT_LT(QTools::compareTrimmed("  abc ", "abd"), 0);
    EXPECT_EQ(QTools::compareTrimmed(" abc\t", "abc"), 0);
    EXPECT_GT(QTools::compareTrimmed("b", "a"), 0);
}

TEST(QToolsText, BoundedBufferAndBytes)
{
    // The caller owns the returned buffer and frees it with delete[].
    char *small = QTools::qstr2buffer("hello");
    EXPECT_STREQ(small, "hello");
    delete[] small;
    char *big = QTools::qstr2buffer(QString(300, QChar(0x4E2D)));  // 3 bytes per character
    // The text would need 900 bytes, but at most 99 fit before the closing zero: 33 characters of
    // 3 bytes.
    EXPECT_EQ(std::strlen(big), 99u);
    EXPECT_EQ(QString::fromUtf8(big), QString(33, QChar(0x4E2D)));
    delete[] big;
    // 98 + 3 = 101 bytes exceed the 99 available, so the last character is dropped whole instead
    // of being split.
    char *edge = QTools::qstr2buffer(QString(98, 'a') + QChar(0x4E2D));  // would cross the end
    EXPECT_EQ(std::strlen(edge), 98u);
    delete[] edge;
    const QByteArray z = QTools::qstr2char("ab");
    EXPECT_EQ(z.constData()[2], '\0');
}

TEST(QToolsText, Codecs)
{
    const QString chinese = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87");
    EXPECT_EQ(QTools::decodeUtf8OrGbk(chinese.toUtf8()), chinese);
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    ASSERT_NE(gbk, nullptr);
    EXPECT_EQ(QTools::decodeUtf8OrGbk(gbk->fromUnicode(chinese)), chinese);
    EXPECT_EQ(QTools::reencodeUtf8(chinese), chinese);
    // The length of 7 puts the zero byte inside the string; the result ends before it.
    EXPECT_EQ(QTools::localToUtf8(std::string("abc\0def", 7)), "abc");

    QTemporaryDir dir;
    Global::setDataRoot(dir.path());
    QDir().mkpath(dir.path() + "/Config");
    {
        // The QSettings object lives in its own block because its destructor writes the file,
        // which has to be on disk before str2qstr runs.
        QSettings ini(dir.path() + "/Config/RERAZORU.ini", QSettings::IniFormat);
        ini.setValue("FontForm/format", "1");
    }
    EXPECT_EQ(QTools::str2qstr(chinese.toUtf8().toStdString() + std::string(1, '\0') + "tail"), chinese);
    Global::setDataRoot(QString());
}

TEST(QToolsColour, TextsBothWays)
{
    EXPECT_EQ(QTools::colorToString(QColor(255, 0, 0), "RGB"), "255_0_0");
    EXPECT_EQ(QTools::colorToString(QColor(1, 2, 3, 4), "RGBA"), "1_2_3_4");
    // The format name is case-sensitive: an unknown one such as "rgb" gives green, whatever the
    // colour.
    EXPECT_EQ(QTools::colorToString(QColor(1, 2, 3), "rgb"), "0_255_0");
    // Fewer than three parts give white. A value over 255 keeps its low byte, 300 - 256 = 44, and
    // a part that is empty or no number counts as 0. A fourth part is ignored, so the result is
    // opaque.
    const struct { const char *text; QColor colour; } cases[] = {
        {"", Qt::white}, {"12_34", Qt::white}, {"300_0_0", QColor(44, 0, 0)},
        {"1_2_3_200", QColor(1, 2, 3)}, {"a_5_6", QColor(0, 5, 6)}, {"10__20", QColor(10, 0, 20)}};
    for (const auto &c : cases) {
        const QColor got = QTools::stringToColor(c.text);
        EXPECT_EQ(got, c.colour) << c.text;
        EXPECT_EQ(got.alpha(), 255);
    }
}

TEST(QToolsJson, ObjectsOnly)
{
    EXPECT_EQ(QTools::stringToJson(R"({"code":1000})").value("code").toInt(), 1000);
    EXPECT_TRUE(QTools::stringToJson("[1,2]").isEmpty());
    EXPECT_TRUE(QTools::stringToJson("not json").isEmpty());
    // Reading stops at the zero character, so the junk after it does not make the JSON invalid.
    EXPECT_EQ(QTools::stringToJson(QString(R"({"a":1})") + QChar(0) + "junk").value("a").toInt(), 1);
}

TEST(QToolsBytes, LittleEndian)
{
    EXPECT_EQ(QTools::intToByte(0x01020304), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(QTools::intToByte(-1), QByteArray("\xff\xff\xff\xff", 4));
    const unsigned char raw[] = {0xFE, 0xFF, 0xFF, 0xFF};
    // With the lowest byte first these four bytes are 0xFFFFFFFE, which is -2 as a signed number.
    // byteToInt gives 254, the value of the first byte alone.
    EXPECT_EQ(QTools::readInt32(raw), -2);
    EXPECT_EQ(QTools::byteToInt(raw), 254);
}

TEST(QToolsFiles, BinaryContainer)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/scan.bin";
    ASSERT_TRUE(QTools::writeBinFile(QByteArray("\x01\x02\x03", 3), path));
    // Eight fixed bytes come first, then the length with its highest byte first, unlike intToByte,
    // and then the data.
    EXPECT_EQ(readAll(path), QByteArray("\xA0\xB0\xC0\xD0\x00\x00\x00\x7B\x00\x00\x00\x03\x01\x02\x03", 15));
    QByteArray back;
    ASSERT_TRUE(QTools::readBinFile(back, path));
    EXPECT_EQ(back, QByteArray("\x01\x02\x03", 3));

    ASSERT_TRUE(QTools::writeBinFile(QByteArray(), path));
    // A null array is stored with FF FF FF FF in place of a length, and no data follows.
    EXPECT_EQ(readAll(path).mid(8), QByteArray("\xFF\xFF\xFF\xFF", 4));

    // Mismatches leave the argument alone.
    const struct { QByteArray content; } bad[] = {
        {QByteArray()}, {QByteArray("\xA0\xB0\xC0\xD1\x00\x00\x00\x7B", 8)},
        {QByteArray("\xA0\xB0\xC0\xD0\x00\x00\x00\x7C", 8)}, {QByteArray("\xA0\xB0", 2)}};
    for (const auto &c : bad) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        QByteArray keep("keep");
        EXPECT_FALSE(QTools::readBinFile(keep, path));
        EXPECT_EQ(keep, "keep");
    }
    QByteArray keep("keep");
    EXPECT_FALSE(QTools::readBinFile(keep, dir.path() + "/missing.bin"));
    // A folder that does not exist cannot be written: false.
    EXPECT_FALSE(QTools::writeBinFile("x", dir.path() + "/no/such/folder/f.bin"));
}

TEST(QToolsFiles, CopyMoveMd5AndFolders)
{
    QTemporaryDir dir;
    const QString src = dir.path() + "/a.txt";
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    EXPECT_EQ(QTools::fileMd5(src), "900150983cd24fb0d6963f7d28e17f72");
    // A missing file gives the MD5 of empty input, not an empty text, so the result does not tell
    // a missing file from an empty one.
    EXPECT_EQ(QTools::fileMd5(dir.path() + "/none"), "d41d8cd98f00b204e9800998ecf8427e");

    const QString copy = dir.path() + "/x/y/b.txt";
    EXPECT_TRUE(QTools::copyFile(src, copy, false));
    EXPECT_FALSE(QTools::copyFile(src, copy, false));  // never overwrites
    // With true as the last argument the source is removed after copying, so a.txt is gone from
    // here on.
    EXPECT_TRUE(QTools::copyFile(src, dir.path() + "/c.txt", true));
    EXPECT_FALSE(QTools::fileExists(src));
    EXPECT_TRUE(QTools::moveFile(dir.path() + "/c.txt", dir.path() + "/m/d.txt"));
    // The target already exists, so the move is refused and the source stays, which is why
    // removing it succeeds next.
    EXPECT_FALSE(QTools::moveFile(copy, dir.path() + "/m/d.txt"));
    EXPECT_TRUE(QTools::removeFile(copy));
    EXPECT_FALSE(QTools::removeFile(copy));
    EXPECT_TRUE(QTools::makeDir(dir.path() + "/p/q"));
    // A folder that already exists counts as success.
    EXPECT_TRUE(QTools::makeDir(dir.path() + "/p/q"));
    EXPECT_TRUE(QTools::removeDir(dir.path() + "/p"));
    EXPECT_FALSE(QTools::fileExists(dir.path() + "/p"));

    for (const char *name : {"2.png", "1.jpg", "notes.txt"}) {
        QFile img(dir.path() + "/" + name);
        ASSERT_TRUE(img.open(QIODevice::WriteOnly));
    }
    // The files are empty, so they are picked by their names, and the list is sorted although
    // 2.png was made first.
    EXPECT_EQ(QTools::listImageFiles(dir.path()), QStringList({"1.jpg", "2.png"}));
}

TEST(QToolsFiles, DataRoot)
{
    Global::setDataRoot(QString());
    EXPECT_EQ(QTools::getDataRoot(), QDir::currentPath());
    Global::setDataRoot("/some/root");
    EXPECT_EQ(QTools::getDataRoot(), "/some/root");
    Global::setDataRoot(QString());
}

TEST(QToolsImage, NormalisedWriting)
{
    QTemporaryDir dir;
    // The encoded path is kept in a variable because constData() points into it and is used by
    // several calls.
    const QByteArray path = (dir.path() + "/n.png").toLocal8Bit();
    cv::Mat flat(3, 3, CV_16UC1, cv::Scalar(700));
    ASSERT_TRUE(QTools::imwriteNormalized(path.constData(), flat));
    cv::Mat back = cv::imread(path.constData(), cv::IMREAD_UNCHANGED);
    // Equal pixels leave no range to stretch, so the whole picture becomes 0.
    EXPECT_EQ(cv::countNonZero(back), 0);

    cv::Mat ramp = (cv::Mat_<uint16_t>(1, 3) << 0, 50, 200);
    ASSERT_TRUE(QTools::imwriteNormalized(path.constData(), ramp));
    // IMREAD_UNCHANGED keeps the 16-bit single channel; the default mode would convert to 8-bit
    // colour, and the reads as uint16_t would be wrong.
    back = cv::imread(path.constData(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(back.type(), CV_16UC1);
    EXPECT_EQ(back.at<uint16_t>(0, 0), 0);
    // The range 0 to 200 is stretched to 0 to 255, so 50 becomes 50 * 255 / 200 = 63.75. The
    // pixels stay 16 bits wide all the same.
    EXPECT_EQ(back.at<uint16_t>(0, 1), 64);  // 63.75 rounds
    EXPECT_EQ(back.at<uint16_t>(0, 2), 255);
    EXPECT_FALSE(QTools::writeImage());
}
