/*
 * Checks the conversions between cv::Mat and QImage in both directions, and the view that lays a
 * QImage over a matrix's pixels. Small matrices and images with known values are converted and
 * often read at the last pixel, where a wrong row stride shows. Ownership is checked by releasing
 * the source before the result is read, or by writing to a copy and comparing the source. Qt
 * warnings are collected through a message handler installed for a single test.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "processing/matqimage.h"

namespace {

QStringList g_messages;
// Qt takes a plain function pointer as message handler, so the text goes into a global. While this
// is installed, the text of other message types is dropped.
void capture(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_messages << text;
}

}  // namespace

TEST(MatQImage, MatricesToImagesByType)
{
    cv::Mat grey(3, 4, CV_8UC1, cv::Scalar(77));
    cv::Mat grey16(3, 4, CV_16UC1, cv::Scalar(40000));
    cv::Mat bgra(3, 4, CV_8UC4, cv::Scalar(10, 20, 30, 200));
    cv::Mat bgr(3, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    const struct {
        cv::Mat m;
        QImage::Format format;
    } cases[] = {{grey, QImage::Format_Grayscale8},
                 {grey16, QImage::Format_Grayscale16},
                 {bgra, QImage::Format_ARGB32},
                 {bgr, QImage::Format_RGB888}};
    for (const auto &c : cases) {
        const QImage img = MatQImage::Mat2QImage(c.m);
        EXPECT_EQ(img.format(), c.format);
        EXPECT_EQ(img.size(), QSize(4, 3));
    }
    EXPECT_EQ(MatQImage::Mat2QImage(grey).pixelColor(3, 2), QColor(77, 77, 77));
    // The temporary image lives until the end of the full expression, so the scan line is still
    // valid when element 3 is read.
    EXPECT_EQ(reinterpret_cast<const quint16 *>(MatQImage::Mat2QImage(grey16).constScanLine(2))[3], 40000);
    // ARGB32 holds B, G, R, A in memory on a little-endian machine, the order of the matrix's
    // channels.
    EXPECT_EQ(MatQImage::Mat2QImage(bgra).pixel(1, 1), qRgba(30, 20, 10, 200));
    EXPECT_EQ(MatQImage::Mat2QImage(bgr).pixelColor(0, 0), QColor(30, 20, 10));  // colours as shown
}

TEST(MatQImage, RegionOfALargerMatrixAndOwnedPixels)
{
    cv::Mat big(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            big.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(r), uchar(c), uchar(r + c));
    cv::Mat region = big(cv::Rect(2, 3, 5, 4));
    QImage img = MatQImage::Mat2QImage(region);
    // Both headers count as owners of the buffer, so both must go before the pixels are freed and
    // the image has to stand on its own.
    big.release();
    region.release();
    ASSERT_EQ(img.size(), QSize(5, 4));
    // Image pixel (0, 0) is row 3, column 2 of big, stored as B 3, G 2, R 5, and so must read as
    // QColor(5, 2, 3).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(img.pixelColor(c, r), QColor(r + 3 + c + 2, c + 2, r + 3));

    cv::Mat bigGrey(8, 9, CV_16UC1);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 9; ++c)
            bigGrey.at<ushort>(r, c) = ushort(r * 1000 + c);
    const QImage g16 = MatQImage::Mat2QImage(bigGrey(cv::Rect(1, 2, 3, 3)));
    EXPECT_EQ(reinterpret_cast<const quint16 *>(g16.constScanLine(2))[2], 4003);
}

TEST(MatQImage, UnsupportedMatrixGivesANullImageAndOneWarning)
{
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    const QImage img = MatQImage::Mat2QImage(cv::Mat(3, 3, CV_32FC1, cv::Scalar(1)));
    // The former handler goes back before the first check, because a failing ASSERT returns at
    // once and would leave capture installed.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(img.isNull());
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages.first().startsWith("CVS::cvMatToQImage() - cv::Mat image type not handled in switch:"));
    EXPECT_TRUE(g_messages.first().endsWith(QString::number(CV_32FC1)));
}

TEST(MatQImage, ImagesToMatricesByFormat)
{
    QImage indexed(3, 2, QImage::Format_Indexed8);
    indexed.setColorCount(8);
    // Every palette entry is 200 while the pixels hold index 5, so the result tells an index from
    // a looked-up colour.
    for (int i = 0; i < 8; ++i)
        indexed.setColor(i, qRgb(200, 200, 200));
    indexed.fill(5);
    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(QColor(90, 90, 90));
    QImage argb(3, 2, QImage::Format_ARGB32);
    argb.fill(qRgba(30, 20, 10, 128));
    QImage rgb32(3, 2, QImage::Format_RGB32);
    rgb32.fill(qRgb(30, 20, 10));
    QImage rgb(3, 2, QImage::Format_RGB888);  // rows padded to 12 bytes
    rgb.fill(QColor(30, 20, 10));
    QImage grey16(3, 2, QImage::Format_Grayscale16);
    reinterpret_cast<quint16 *>(grey16.scanLine(1))[2] = 51234;
    const struct {
        QImage img;
        int type;
    } cases[] = {{indexed, CV_8UC1}, {grey, CV_8UC1},   {argb, CV_8UC4},
                 {rgb32, CV_8UC4},   {rgb, CV_8UC3},    {grey16, CV_16UC1},
                 {QImage(3, 2, QImage::Format_Mono), -1}, {QImage(3, 2, QImage::Format_RGB16), -1}};
    for (const auto &c : cases) {
        const cv::Mat m = MatQImage::QImage2Mat(c.img);
        // A type of -1 marks formats that are not converted: they give an empty matrix, so there
        // is no type or size to compare.
        if (c.type < 0) {
            EXPECT_TRUE(m.empty()) << c.img.format();
            continue;
        }
        EXPECT_EQ(m.type(), c.type) << c.img.format();
        EXPECT_EQ(m.size(), cv::Size(3, 2)) << c.img.format();
    }
    EXPECT_EQ(MatQImage::QImage2Mat(indexed).at<uchar>(1, 2), 5);  // the index, not the colour
    EXPECT_EQ(MatQImage::QImage2Mat(grey).at<uchar>(1, 2), 90);
    EXPECT_EQ(MatQImage::QImage2Mat(argb).at<cv::Vec4b>(1, 2), cv::Vec4b(10, 20, 30, 128));
    EXPECT_EQ(MatQImage::QImage2Mat(rgb).at<cv::Vec3b>(1, 2), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(rgb.pixelColor(2, 1), QColor(30, 20, 10));  // the source image is left as it was
    EXPECT_EQ(MatQImage::QImage2Mat(grey16).at<ushort>(1, 2), 51234);

    // The matrix outlives the image.
    cv::Mat owned;
    {
        QImage temp(4, 4, QImage::Format_Grayscale8);
        temp.fill(QColor(33, 33, 33));
        owned = MatQImage::QImage2Mat(temp);
    }
    EXPECT_EQ(owned.at<uchar>(3, 3), 33);
}

// The view is the converted picture, pixel for pixel and scaled alike, over the matrix's pixels
// where its rows allow; a region with unaligned rows and a colour matrix are converted.
TEST(MatQImage, AViewIsTheConvertedPictureOverTheMatrixsOwnPixelsWhereItsRowsAllow)
{
    cv::RNG rng(5);
    auto random = [&rng](int rows, int cols, int type) {
        cv::Mat m(rows, cols, type);
        // The upper bound is exclusive, so 65536 and 256 let the largest value of each depth
        // occur.
        rng.fill(m, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256);
        return m;
    };
    const cv::Mat big = random(60, 72, CV_8UC1);
    // QImage wants rows that start on 4-byte boundaries, so the start address and the row step
    // count, not the width. The step of big is 72: a region from x = 4 qualifies though it is 21
    // wide, one from x = 3 does not. Three channels are converted even with 24-byte rows, because
    // red and blue change places.
    const struct {
        const char *name;
        cv::Mat m;
        bool shared;
    } cases[] = {
        {"sensor picture", random(1800, 1300, CV_8UC1), true},
        {"sixteen bits", random(41, 38, CV_16UC1), true},
        {"four channels", random(9, 7, CV_8UC4), true},
        {"odd width", random(17, 333, CV_8UC1), false},
        {"region on aligned rows", big(cv::Rect(4, 3, 21, 30)), true},
        {"region on unaligned rows", big(cv::Rect(3, 3, 21, 30)), false},
        {"three channels", random(6, 8, CV_8UC3), false},
    };
    for (const auto &c : cases) {
        const QImage converted = MatQImage::Mat2QImage(c.m);
        const QImage view = MatQImage::view(c.m);
        EXPECT_EQ(view.format(), converted.format()) << c.name;
        EXPECT_TRUE(view == converted) << c.name;
        // constBits never detaches, whereas bits() on a non-const image could copy the pixels and
        // hide the sharing.
        EXPECT_EQ(view.constBits() == c.m.data, c.shared) << c.name;
        const QSize box(c.m.cols / 3 + 1, c.m.rows / 4 + 1);
        EXPECT_TRUE(view.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation) ==
                    converted.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation))
            << c.name;
        // Writing to the view copies it: the matrix keeps its pixels.
        const cv::Mat before = c.m.clone();
        QImage written = view;
        written.fill(0);
        EXPECT_EQ(cv::norm(c.m, before, cv::NORM_INF), 0) << c.name;
    }
    EXPECT_TRUE(MatQImage::view(cv::Mat()).isNull());
    EXPECT_TRUE(MatQImage::view(cv::Mat(3, 3, CV_32FC1, cv::Scalar(1))).isNull());
}
