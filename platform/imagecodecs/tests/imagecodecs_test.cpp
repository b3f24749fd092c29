/*
 * Checks that OpenCV's codecs library enters the process with the first picture call and that
 * reading, writing, encoding and decoding then behave as the library's own. The first test watches
 * the process's memory map around the first encode, then sends pictures through memory and through
 * files; the second covers parameters and failures. The load check needs a process in which no
 * earlier test has touched a codec.
 */
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool codecsLoaded()
{
    // Linux lists each mapped file here by path, so a library brought in by dlopen shows up as
    // well.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libopencv_imgcodecs") != std::string::npos)
            return true;
    return false;
}

cv::Mat ramp(int type)
{
    cv::Mat m(37, 53, type);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            // The largest values are 52 * 1200 + 36 * 17 = 63012 and 52 * 4 + 36 = 244, so neither
            // depth wraps around.
            if (m.depth() == CV_16U)
                m.at<uint16_t>(y, x) = uint16_t(x * 1200 + y * 17);
            else
                m.at<uint8_t>(y, x) = uint8_t(x * 4 + y);
        }
    return m;
}

bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

}  // namespace

// Runs first in its own process: nothing loads the codecs until a picture is read or written.
TEST(ImageCodecs, TheCodecsAreLoadedOnlyByTheFirstPictureAndThenEveryCallIsTheLibrarys)
{
    EXPECT_FALSE(codecsLoaded());
    const cv::Mat grey16 = ramp(CV_16UC1);
    struct Case {
        const char *ext;
        cv::Mat picture;
        bool lossless;
    } cases[] = {{".png", grey16, true}, {".tif", grey16, true}, {".bmp", ramp(CV_8UC1), true}, {".jpg", ramp(CV_8UC1), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ext);
        std::vector<uchar> bytes;
        ASSERT_TRUE(cv::imencode(c.ext, c.picture, bytes));
        EXPECT_TRUE(codecsLoaded());
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(decoded.size(), c.picture.size());
        // JPEG changes pixel values, so for it only the size is compared with the source; its
        // decoded picture serves as the reference for the remaining calls.
        if (c.lossless) {
            EXPECT_TRUE(same(decoded, c.picture));
        }
        cv::Mat into;
        cv::imdecode(bytes, cv::IMREAD_UNCHANGED, &into);
        EXPECT_TRUE(same(into, decoded));

        const std::string file = std::string("picture") + c.ext;
        ASSERT_TRUE(cv::imwrite(file, c.picture));
        const cv::Mat read = cv::imread(file, cv::IMREAD_UNCHANGED);
        EXPECT_TRUE(same(read, decoded));
    }
}

TEST(ImageCodecs, ParametersAndFailuresAreTheLibrarys)
{
    const cv::Mat picture = ramp(CV_8UC1);
    std::vector<uchar> fine, coarse;
    ASSERT_TRUE(cv::imencode(".jpg", picture, fine, {cv::IMWRITE_JPEG_QUALITY, 100}));
    ASSERT_TRUE(cv::imencode(".jpg", picture, coarse, {cv::IMWRITE_JPEG_QUALITY, 5}));
    // A quality setting lost on the way to the library would make both results equally long.
    EXPECT_LT(coarse.size(), fine.size());

    EXPECT_TRUE(cv::imread("no such picture.png").empty());
    const std::vector<uchar> junk(100, 0x42);
    EXPECT_TRUE(cv::imdecode(junk, cv::IMREAD_UNCHANGED).empty());
    // The exception starts inside the separately loaded library and must still be recognised here
    // as cv::Exception.
    EXPECT_THROW(cv::imwrite("picture.unknownsuffix", picture), cv::Exception);
}
