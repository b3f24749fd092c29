#include <gtest/gtest.h>

#include "OstraDecoder.h"
#include "ostra/Clip.h"
#include "ostra/Rows.h"
#include "ostra/ScanGenerator.h"

#include <brixImage.h>

#include <dlfcn.h>

#include <map>

namespace {

struct ClipRun {
    cv::Mat out;
    std::map<std::string, cv::Mat> stages;
    ostra::ClipOutcome outcome = ostra::ClipOutcome::Plate;
};

ClipRun clipScene(const ostra::PlateScene &scene, int threshold = 50)
{
    QByteArray rows = ostra::collectRows(ostra::encodeScanStream(ostra::drawScan(scene)));
    ostra::ClipOptions o;
    o.normalise = [](const cv::Mat &m) {
        int level = 0;
        return OstraDecoder().brix_NewInitOstraImg(m, level);
    };
    ClipRun run;
    o.hook = [&run](const std::string &name, const cv::Mat &m, int) { run.stages[name] = m.clone(); };
    run.out = ostra::clipPlate(rows, threshold, ostra::kRowBytes, o, &run.outcome);
    return run;
}

bool isBlankPlate(const cv::Mat &m)
{
    return m.size() == cv::Size(800, 1000) && m.type() == CV_16UC1 && cv::countNonZero(m != 65535) == 0;
}

QByteArray rowsOf(const cv::Mat &scan)
{
    QByteArray rows;
    for (int r = 0; r < scan.rows; ++r)
        rows.append(reinterpret_cast<const char *>(scan.ptr(r)), scan.cols * 2);
    return rows;
}

}  // namespace

TEST(OstraClipping, AGeneratedPlateIsFoundAndStretched)
{
    for (const double angle : {0.0, 3.0}) {
        SCOPED_TRACE(angle);
        ostra::PlateScene scene;
        scene.angleDegrees = angle;
        scene.brightRowsTop = 20;
        const ClipRun run = clipScene(scene);
        ASSERT_TRUE(run.stages.count("5_B2out"));
        const cv::Mat fine = run.stages.at("5_B2out");
        // The turned plate's bounding box; the crop margins and the edge dilation add at most 4 px a side.
        const double rad = angle * CV_PI / 180;
        const int w = cvRound(400 * std::cos(rad) + 560 * std::sin(rad));
        const int h = cvRound(560 * std::cos(rad) + 400 * std::sin(rad));
        EXPECT_GE(fine.cols, w - 2);
        EXPECT_LE(fine.cols, w + 8);
        EXPECT_GE(fine.rows, h - 2);
        EXPECT_LE(fine.rows, h + 8);
        EXPECT_EQ(run.out.cols, fine.cols);
        EXPECT_EQ(run.out.rows, static_cast<int>(static_cast<float>(fine.rows) * 1.32f));
        EXPECT_EQ(run.outcome, ostra::ClipOutcome::Plate);
        // The bright margin rows are gone before the working image is made.
        EXPECT_EQ(run.stages.at("2_thresholdGray").rows, 1200 - 20);
    }
}

TEST(OstraClipping, TwoRunsGiveIdenticalPixels)
{
    const ostra::PlateScene scene;
    const ClipRun a = clipScene(scene);
    const ClipRun b = clipScene(scene);
    ASSERT_EQ(a.out.size(), b.out.size());
    EXPECT_EQ(cv::countNonZero(a.out != b.out), 0);
    EXPECT_EQ(cv::countNonZero(a.stages.at("2_thresholdGray") != b.stages.at("2_thresholdGray")), 0);
}

TEST(OstraClipping, NoPlateGivesTheBlankPlate)
{
    ostra::PlateScene small;
    small.plate = {400, 400, 80, 80};  // 6400 pixels: below the least plate area
    const ClipRun run = clipScene(small);
    EXPECT_TRUE(isBlankPlate(run.out));
    EXPECT_EQ(run.outcome, ostra::ClipOutcome::NoPlate);

    OstraDecoder decoder;
    QByteArray rows(4000, '\x10');
    for (const int rowBytes : {0, 198, 1999, -2000})
        EXPECT_TRUE(isBlankPlate(decoder.ImageClipping(rows, 50, rowBytes))) << rowBytes;
    QByteArray partial(1500, '\x10');
    EXPECT_TRUE(isBlankPlate(decoder.ImageClipping(partial, 50, 2000)));
    ostra::ClipOutcome outcome = ostra::ClipOutcome::Plate;
    ostra::clipPlate(partial, 50, 2000, ostra::libraryClipOptions(), &outcome);
    EXPECT_EQ(outcome, ostra::ClipOutcome::NoPlate);
}

// The simulated scanner's pictures: its plate is found at every threshold from the library's to
// the one the program ships, and at the same place; a faint plate or an empty drum at none.
TEST(OstraClipping, TheScannersPicturesAtTheShippedThreshold)
{
    const struct {
        ostra::ScannerPicture picture;
        ostra::ClipOutcome outcome;
    } cases[] = {{ostra::ScannerPicture::Plate, ostra::ClipOutcome::Plate},
                 {ostra::ScannerPicture::Faint, ostra::ClipOutcome::NoPlate},
                 {ostra::ScannerPicture::Empty, ostra::ClipOutcome::NoPlate}};
    for (const auto &c : cases) {
        for (const int rows : {300, 900}) {
            const ostra::PlateScene scene = ostra::scannerScene(rows, c.picture);
            cv::Mat first;
            for (const int threshold : {50, 120, 200}) {
                SCOPED_TRACE(::testing::Message() << int(c.picture) << " " << rows << " " << threshold);
                const ClipRun run = clipScene(scene, threshold);
                EXPECT_EQ(run.outcome, c.outcome);
                if (c.outcome == ostra::ClipOutcome::NoPlate) {
                    EXPECT_TRUE(isBlankPlate(run.out));
                    continue;
                }
                EXPECT_NEAR(run.out.cols, scene.plate.width + 4, 6);
                EXPECT_NEAR(run.out.rows, (scene.plate.height + 4) * 1.32, 10);
                if (first.empty())
                    first = run.out;
                ASSERT_EQ(run.out.size(), first.size());
                EXPECT_EQ(cv::countNonZero(run.out != first), 0);
            }
        }
    }
}

TEST(OstraClipping, OnlyWholeRowsAreRead)
{
    QByteArray rows(2500, '\x10');
    ostra::ClipOptions o;
    o.normalise = [](const cv::Mat &m) { return m; };
    cv::Mat scan;
    o.hook = [&scan](const std::string &name, const cv::Mat &m, int) {
        if (name == "1_orgImage")
            scan = m.clone();
    };
    ostra::clipPlate(rows, 50, 2000, o);
    EXPECT_EQ(scan.size(), cv::Size(1000, 1));
    EXPECT_EQ(scan.at<uint16_t>(0, 999), 0x1010);
}

TEST(OstraClipping, AllRowsBrightGiveTheScanUnclipped)
{
    cv::Mat scan(300, 1000, CV_16UC1, cv::Scalar(2000));
    scan.colRange(0, 100).setTo(60000);
    QByteArray rows = rowsOf(scan);
    const cv::Mat out = OstraDecoder().ImageClipping(rows, 50, 2000);
    ASSERT_EQ(out.size(), scan.size());
    EXPECT_EQ(cv::countNonZero(out != scan), 0);
    // The scan comes back, but no plate was found in it.
    ostra::ClipOutcome outcome = ostra::ClipOutcome::Plate;
    ostra::clipPlate(rows, 50, 2000, ostra::libraryClipOptions(), &outcome);
    EXPECT_EQ(outcome, ostra::ClipOutcome::NoPlate);
}

TEST(OstraClipping, ACropAtTheBorderIsClamped)
{
    ostra::PlateScene scene;
    scene.plate = {650, 700, 350, 500};  // touches the right and the bottom edge
    const ClipRun run = clipScene(scene);
    ASSERT_TRUE(run.stages.count("3_ImageClippingB2Input"));
    const cv::Mat coarse = run.stages.at("3_ImageClippingB2Input");
    EXPECT_LE(coarse.cols, 1000 - 650 + 5);
    EXPECT_LE(coarse.rows, 1200 - 700 + 5);
    EXPECT_GE(coarse.cols, 350);
    EXPECT_FALSE(run.out.empty());
}

TEST(OstraClipping, SideEdgesAreBrightenedAndSaturate)
{
    cv::Mat image(3, 100, CV_16UC1, cv::Scalar(1000));
    image.row(2).setTo(64800);
    ostra::brightenSides(image);
    EXPECT_EQ(image.at<uint16_t>(0, 0), 1000 + 1350);
    EXPECT_EQ(image.at<uint16_t>(0, 50), 1000 + 1000);
    EXPECT_EQ(image.at<uint16_t>(0, 99), 1000 + 1000 + static_cast<int>(350 * (1 - std::sin(99 * 3.141592653 / 100))));
    EXPECT_EQ(image.at<uint16_t>(2, 0), 65535);   // 64800 + 1350 saturates
    EXPECT_EQ(image.at<uint16_t>(2, 50), 65535);  // 64800 + 1000 too
}

TEST(OstraClipping, ContourChoice)
{
    const auto square = [](int side) {
        return std::vector<cv::Point>{{0, 0}, {side, 0}, {side, side}, {0, side}};
    };
    struct Case {
        const char *name;
        std::vector<int> sides;
        double maxArea;
        int chosen;
    };
    const Case cases[] = {
        {"largest bounded wins", {150, 300, 200}, 1e6, 1},
        {"a last contour above the bound stays chosen", {150, 300, 1100}, 1e6, 2},
        {"an earlier contour above the bound is passed over", {1100, 300, 200}, 1e6, 1},
        {"a tie keeps the last contour", {300, 200, 300}, 1e6, 2},
        {"otherwise the lowest index wins a tie", {300, 300, 200}, 1e6, 0},
        {"no bound in the second stage", {1100, 300, 200}, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<cv::Point>> contours;
        for (int s : c.sides)
            contours.push_back(square(s));
        EXPECT_EQ(ostra::choosePlateContour(contours, c.maxArea, nullptr), c.chosen) << c.name;
    }
    EXPECT_EQ(ostra::choosePlateContour({}, 1e6, nullptr), -1);
}

TEST(OstraNormalisation, EqualsTheImageLibraryChain)
{
    ostra::PlateScene scene;
    const cv::Mat scan = ostra::drawScan(scene);
    int level = -1;
    const cv::Mat out = OstraDecoder().brix_NewInitOstraImg(scan.clone(), level);
    int expectedLevel = -1;
    const cv::Mat expected = brix_Gamma(brix_Reserse(brix_InitKovoImg(scan.clone(), expectedLevel)), 0.6f);
    EXPECT_EQ(level, expectedLevel);
    EXPECT_GT(level, 2);
    EXPECT_EQ(cv::countNonZero(out != expected), 0);
}

// The decoder library exports its own brix_InitKovoImg; it must behave as the image library's.
TEST(OstraNormalisation, TheDecodersInitKovoEqualsTheImageLibrarys)
{
    using Fn = cv::Mat (*)(cv::Mat, int &);
    const char *symbol = "_Z16brix_InitKovoImgN2cv3MatERi";
    void *decoderLib = dlopen("libOstraDecoder.so", RTLD_NOW | RTLD_NOLOAD);
    void *imageLib = dlopen("libbrixImage.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(decoderLib && imageLib);
    auto fromDecoder = reinterpret_cast<Fn>(dlsym(decoderLib, symbol));
    auto fromImage = reinterpret_cast<Fn>(dlsym(imageLib, symbol));
    ASSERT_TRUE(fromDecoder && fromImage);
    EXPECT_NE(reinterpret_cast<void *>(fromDecoder), reinterpret_cast<void *>(fromImage));

    cv::Mat ramp(120, 90, CV_16UC1);
    for (int r = 0; r < ramp.rows; ++r)
        ramp.row(r).setTo(500 + r * 400);
    cv::Mat flat(50, 50, CV_16UC1, cv::Scalar(7000));
    cv::Mat eight(60, 60, CV_8UC1);
    cv::randu(eight, 0, 256);
    const cv::Mat inputs[] = {ostra::drawScan({}), ramp, flat, eight, cv::Mat(), cv::Mat(20, 20, CV_16UC3, cv::Scalar(1, 2, 3))};
    for (const cv::Mat &in : inputs) {
        int a = -1, b = -1;
        const cv::Mat x = fromDecoder(in.clone(), a);
        const cv::Mat y = fromImage(in.clone(), b);
        EXPECT_EQ(a, b);
        ASSERT_EQ(x.size(), y.size());
        ASSERT_EQ(x.type(), y.type());
        EXPECT_TRUE(x.empty() || cv::norm(x, y, cv::NORM_INF) == 0);
    }
    dlclose(decoderLib);
    dlclose(imageLib);
}
