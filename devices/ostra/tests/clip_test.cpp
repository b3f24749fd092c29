#include <gtest/gtest.h>

#include "OstraDecoder.h"
#include "ostra/Clip.h"
#include "ostra/Rows.h"
#include "ostra/ScanGenerator.h"

#include <brixImage.h>

#include <opencv2/imgproc.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace {

struct ClipRun {
    cv::Mat out;
    std::map<std::string, cv::Mat> stages;
    ostra::ClipOutcome outcome = ostra::ClipOutcome::Plate;
};

ClipRun clipScan(const cv::Mat &scan, int threshold)
{
    QByteArray rows = ostra::collectRows(ostra::encodeScanStream(scan));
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

ClipRun clipScene(const ostra::PlateScene &scene, int threshold = 50)
{
    return clipScan(ostra::drawScan(scene), threshold);
}

bool isBlankPlate(const cv::Mat &m)
{
    return m.size() == cv::Size(800, 1000) && m.type() == CV_16UC1 && cv::countNonZero(m != 65535) == 0;
}

// Dust on the drum and the plate (specks, bright and dark) and scratches (bright and dark lines)
// below the margin rows, the same for the same count.
void addDustAndScratches(cv::Mat &scan, int count, int top)
{
    cv::RNG rng(5);
    for (int i = 0; i < 25 * count; ++i) {
        const cv::Point at(rng.uniform(0, scan.cols), rng.uniform(top, scan.rows));
        const bool dark = rng.uniform(0, 2) == 0;
        cv::circle(scan, at, rng.uniform(1, 4), cv::Scalar(dark ? 1500 : 20000 + rng.uniform(0, 40000)), cv::FILLED);
    }
    for (int i = 0; i < count; ++i) {
        const cv::Point a(rng.uniform(0, scan.cols), rng.uniform(top, scan.rows));
        const cv::Point b(rng.uniform(0, scan.cols), rng.uniform(top, scan.rows));
        cv::line(scan, a, b, cv::Scalar(i % 2 == 0 ? 1500 : 40000), rng.uniform(1, 3));
    }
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
    // Rows of a plate's level filling what the margin rows leave, too few for a plate.
    for (const int rows : {8, 20}) {
        ostra::PlateScene strip;
        strip.height = 40 + rows;
        strip.plate = {0, 20, 1000, rows};
        strip.brightRowsTop = strip.brightRowsBottom = 20;
        const ClipRun thin = clipScene(strip);
        EXPECT_EQ(thin.outcome, ostra::ClipOutcome::NoPlate) << rows;
        EXPECT_TRUE(isBlankPlate(thin.out)) << rows;
    }
    // A bare scan with a band read at the top of the range across the field, of any height, with
    // and without the scanner's margin rows.
    const struct {
        cv::Rect band;
        int margins;
    } bands[] = {
        {{0, 400, 1000, 10}, 0}, {{0, 400, 1000, 34}, 0}, {{0, 300, 1000, 80}, 0},
        {{0, 200, 1000, 300}, 20}, {{0, 20, 1000, 40}, 20}, {{200, 300, 600, 120}, 0},
    };
    for (const auto &b : bands) {
        ostra::PlateScene bare = ostra::scannerScene(900, ostra::ScannerPicture::Empty);
        bare.brightRowsTop = bare.brightRowsBottom = b.margins;
        cv::Mat scan = ostra::drawScan(bare);
        scan(b.band).setTo(65535);
        for (const int threshold : {1, 50, 200}) {
            SCOPED_TRACE(::testing::Message() << b.band << " at " << threshold);
            const ClipRun banded = clipScan(scan, threshold);
            EXPECT_EQ(banded.outcome, ostra::ClipOutcome::NoPlate);
            EXPECT_TRUE(isBlankPlate(banded.out));
        }
    }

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

namespace {

struct PlateCase {
    const char *name;
    cv::Rect plate;  // in a field of 1000 x 900
    double angle;
    uint16_t level;
    int marginTop = -1;  // the scanner's bright margin rows; -1: 20 above a plate that leaves room
    int marginBottom = 0;
    bool found = true;  // false: the plate fills the field, no drum around it shows an edge
    cv::Rect saturated{};  // a patch read at the top of the range (an unshielded plate edge, a bright band)
    int grain = 300;  // the amplitude of the plate's grain
    uint16_t bandLevel = 65535;  // the level the patch is read at
    int drumNoise = 20;  // the amplitude of the drum's noise
    std::vector<cv::Rect> burnt{};  // burnt-out areas of the plate's own, in its frame (ostra::PlateScene::burnt)
    int shading = 0;  // the drum's level drifts by this either way across the field
    int flaws = 0;  // scratches on the drum and the plate, with 25 times as many dust specks
};

std::vector<PlateCase> plateCases()
{
    // A burnt-out area of the plate (direct exposure where no tissue was) is the plate's: the
    // corner, a strip along one or two edges, half of it, the middle with grain round it, most of a
    // bitewing, at every turn and at the field's edges.
    const cv::Rect centre{300, 200, 400, 500}, bitewing{300, 250, 500, 350};
    const cv::Rect corner{0, 0, 150, 150}, strip{0, 0, 400, 60}, bottom{0, 440, 400, 60}, side{0, 0, 60, 500}, half{0, 0, 200, 500},
        middle{100, 150, 200, 200}, mostly{0, 0, 500, 280};
    return {
        {"a twelfth of the field", {375, 270, 250, 300}, 0, 30000},
        {"a sixth", {350, 225, 300, 450}, 0, 30000},
        {"a quarter", {300, 170, 400, 560}, 0, 30000},
        {"over half", {200, 50, 600, 800}, 0, 30000},
        {"most of it", {60, 40, 880, 820}, 0, 30000},
        {"at the left edge", {0, 250, 250, 400}, 0, 30000},
        {"inside the bright-row columns", {30, 250, 250, 400}, 0, 30000},
        {"at the right edge", {750, 250, 250, 400}, 0, 30000},
        {"at the top edge", {375, 0, 250, 400}, 0, 30000},
        {"at the bottom edge", {375, 500, 250, 400}, 0, 30000},
        {"from the top edge to the bottom", {300, 0, 400, 900}, 0, 30000},
        {"at the right and bottom edges", {700, 450, 300, 450}, 0, 30000},
        {"turned 90 degrees", {300, 170, 400, 560}, 90, 30000},
        {"weakly exposed, most of the field", {100, 50, 800, 800}, 0, 8000},
        {"at both side edges", {0, 200, 1000, 500}, 0, 30000, 20, 20},
        {"at both side edges, no margin rows", {0, 200, 1000, 500}, 0, 30000, 0, 0},
        {"980 x 880 of the field", {10, 10, 980, 880}, 0, 30000, 0, 0},
        {"980 x 840 between margin rows", {10, 30, 980, 840}, 0, 30000, 20, 20},
        {"at both side edges and the top", {0, 0, 1000, 500}, 0, 30000, 0, 0},
        {"at both side edges and the bottom, under margin rows", {0, 400, 1000, 500}, 0, 30000, 20, 0},
        {"at both side edges and above bottom margin rows", {0, 300, 1000, 580}, 0, 30000, 0, 20},
        {"3 px within all four edges", {3, 3, 994, 894}, 0, 30000, 0, 0},
        {"5 px within all four edges, between margin rows", {5, 25, 990, 850}, 0, 30000, 20, 20},
        {"filling the field", {0, 0, 1000, 900}, 0, 30000, 0, 0},
        {"filling the field between margin rows", {0, 20, 1000, 860}, 0, 30000, 20, 20},
        {"filling the field, weakly exposed", {0, 0, 1000, 900}, 0, 8000, 0, 0},
        {"leaving under 1 % of the field as drum", {2, 1, 996, 898}, 0, 30000, 0, 0},
        {"leaving under 1 % as drum, between margin rows", {1, 21, 998, 858}, 0, 30000, 20, 20},
        {"grainless, across the field under the top margin rows", {0, 20, 1000, 400}, 0, 30000, 20, 0, true, {}, 50},
        {"grainless, across the field above the bottom margin rows", {0, 480, 1000, 400}, 0, 30000, 0, 20, true, {},
         50},
        {"grainless, across the field at the top, margin rows at the bottom", {0, 0, 1000, 400}, 0, 30000, 0, 20, true,
         {}, 50},
        {"grainless, across the field at the bottom, margin rows at the top", {0, 500, 1000, 400}, 0, 30000, 20, 0, true,
         {}, 50},
        // Flat, at the edge and across the field with no margin rows to compare it with: nothing tells
        // it from the scanner's margin, and it is told as no plate.
        {"grainless, across the field at the top, no margin rows", {0, 0, 1000, 400}, 0, 30000, 0, 0, false, {}, 50},
        {"grainless, at the top edge", {300, 0, 400, 500}, 0, 30000, 0, 0, true, {}, 50},
        {"a bright band across the field crossing it", {300, 200, 400, 500}, 0, 30000, 0, 0, true, {0, 400, 1000, 8}},
        {"a wide bright band across the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {0, 300, 1000, 24}},
        {"a bright band down the field crossing it", {300, 200, 400, 500}, 0, 30000, 0, 0, true, {500, 0, 12, 900}},
        {"a band of 40 rows across the field crossing it", {300, 200, 400, 500}, 0, 30000, 0, 0, true,
         {0, 400, 1000, 40}},
        {"a band of 80 rows across the field crossing it", {300, 200, 400, 500}, 0, 30000, 0, 0, true,
         {0, 400, 1000, 80}},
        {"turned 20 degrees near the left edge", {60, 200, 300, 400}, 20, 30000},
        {"turned 45 degrees", {300, 200, 300, 400}, 45, 30000},
        {"turned 90 degrees at the left edge", {80, 170, 400, 560}, 90, 30000},
        {"turned 90 degrees at the bottom edge", {300, 420, 400, 560}, 90, 30000},
        {"at both side edges, weakly exposed", {0, 200, 1000, 500}, 0, 8000, 20, 20},
        {"its top edge band saturated", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {300, 200, 400, 30}},
        {"its left edge band saturated", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {300, 200, 40, 500}},
        {"a thin bright band across the drum above it", {300, 300, 400, 500}, 0, 30000, 20, 0, true, {0, 100, 1000, 8}},
        // A band darker than the plate but standing above the drum as a plate does does not split it.
        {"a darker band across it", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {300, 400, 400, 40}, 300, 6000},
        {"a darker band across the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {0, 400, 1000, 40},
         300, 6000},
        {"a thin darker band across the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {0, 400, 1000, 10}, 300, 6000},
        {"a band just above the drum across the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {0, 400, 1000, 40}, 300, 2500},
        {"a band just above the drum down the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {480, 0, 40, 900}, 300, 2500},
        {"a darker band down the field crossing it, turned 20 degrees", {300, 200, 400, 500}, 20, 30000, 20, 0, true,
         {480, 0, 40, 900}, 300, 6000},
        // Bands reading a little above the drum, however little above its noise, are no drum.
        {"a band 100 above the drum across the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {0, 400, 1000, 40}, 300, 1600},
        {"a band 100 above the drum, 80 rows", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {0, 400, 1000, 80}, 300,
         1600},
        {"a band 100 above the drum, 10 rows", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {0, 400, 1000, 10}, 300,
         1600},
        {"a band 450 above the drum, 80 rows", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {0, 400, 1000, 80}, 300,
         1950},
        {"a band 2100 above the drum across the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {0, 400, 1000, 40}, 300, 3600},
        {"a band 2550 above the drum across the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {0, 400, 1000, 40}, 300, 4050},
        {"a band 100 above the drum down the field crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {480, 0, 40, 900}, 300, 1600},
        {"a band 300 above the drum down the field crossing it, turned 20 degrees", {300, 200, 400, 500}, 20, 30000,
         20, 0, true, {480, 0, 40, 900}, 300, 1800},
        {"a band 100 above the drum crossing it at the left edge", {0, 200, 300, 500}, 0, 30000, 20, 0, true,
         {0, 400, 1000, 60}, 300, 1600},
        {"a noisy drum, a band 1000 above it crossing the plate", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {0, 400, 1000, 40}, 300, 2500, 200},
        // A saturated region apart from the plate, larger or smaller, is neither the plate nor a second one.
        {"beside a larger saturated region", {60, 250, 250, 400}, 0, 30000, 20, 0, true, {450, 100, 500, 700}},
        {"beside a smaller saturated region", {60, 250, 300, 400}, 0, 30000, 20, 0, true, {600, 300, 200, 200}},
        {"above a saturated band of 200 rows across the field", {300, 40, 400, 400}, 0, 30000, 20, 0, true,
         {0, 600, 1000, 200}},
        {"at the left edge, a larger saturated region at the right edge", {0, 200, 250, 400}, 0, 30000, 0, 0, true,
         {600, 0, 400, 900}},
        {"turned 20 degrees beside a larger saturated region", {80, 250, 250, 400}, 20, 30000, 20, 0, true,
         {500, 100, 450, 700}},
        {"weakly exposed beside a larger saturated region", {60, 250, 250, 400}, 0, 8000, 20, 0, true,
         {450, 100, 500, 700}},
        {"a noisy drum, a larger saturated region apart", {60, 250, 250, 400}, 0, 30000, 20, 0, true,
         {450, 100, 500, 700}, 300, 65535, 200},
        {"exposed near full scale beside a larger saturated region", {60, 250, 250, 400}, 0, 63000, 20, 0, true,
         {450, 100, 500, 700}},
        {"of faint grain beside a larger saturated region", {60, 250, 250, 400}, 0, 30000, 20, 0, true,
         {450, 100, 500, 700}, 50},
        {"grainless, a band 100 above the drum crossing it", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {0, 400, 1000, 40}, 50, 1600},
        {"touching a larger saturated region", {100, 200, 300, 400}, 0, 30000, 20, 0, true, {400, 100, 500, 700}},
        {"touching a smaller saturated patch", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {700, 300, 150, 200}},
        {"touching a small saturated patch", {300, 200, 400, 500}, 0, 30000, 20, 0, true, {700, 300, 40, 40}},
        {"touching a saturated patch beside its corner", {300, 200, 400, 500}, 0, 30000, 20, 0, true,
         {650, 650, 200, 200}},
        {"turned 20 degrees, touching a smaller saturated patch", {300, 200, 400, 500}, 20, 30000, 20, 0, true,
         {650, 350, 200, 150}},
        {"6 px from a larger saturated region", {100, 200, 300, 400}, 0, 30000, 20, 0, true, {406, 100, 500, 700}},
        {"turned 90 degrees, touching a larger saturated region below it", {300, 20, 300, 400}, 90, 30000, 0, 0, true,
         {150, 370, 700, 300}},
        {"its corner burnt out", centre, 0, 30000, 20, 0, true, {}, 300, 65535, 20, {corner}},
        {"its corner burnt out, turned 20 degrees", centre, 20, 30000, 20, 0, true, {}, 300, 65535, 20, {corner}},
        {"its corner burnt out, turned 90 degrees at the bottom edge", {300, 300, 400, 500}, 90, 30000, 20, 0, true, {},
         300, 65535, 20, {{250, 350, 150, 150}}},
        {"a strip along its top edge burnt out at the top edge", {300, 0, 400, 500}, 0, 30000, 0, 0, true, {}, 300,
         65535, 20, {strip}},
        {"a strip along an edge burnt out, turned 20 degrees", centre, 20, 30000, 20, 0, true, {}, 300, 65535, 20, {strip}},
        {"a strip along its left edge burnt out, turned 90 degrees", centre, 90, 30000, 20, 0, true, {}, 300, 65535,
         20, {side}},
        {"strips along two edges burnt out at the left edge", {0, 200, 400, 500}, 0, 30000, 20, 0, true, {}, 300,
         65535, 20, {side, bottom}},
        {"its left half burnt out at the left edge", {0, 200, 400, 500}, 0, 30000, 20, 0, true, {}, 300, 65535, 20,
         {half}},
        {"its left half burnt out, turned 20 degrees at the left edge", {0, 200, 400, 500}, 20, 30000, 20, 0, true, {},
         300, 65535, 20, {half}},
        {"its left half burnt out, turned 90 degrees", centre, 90, 30000, 20, 0, true, {}, 300, 65535, 20, {half}},
        {"its top half burnt out at the right edge", {600, 200, 400, 500}, 0, 30000, 20, 0, true, {}, 300, 65535, 20,
         {{0, 0, 400, 250}}},
        {"its top half burnt out, turned 20 degrees", centre, 20, 30000, 20, 0, true, {}, 300, 65535, 20,
         {{0, 0, 400, 250}}},
        {"its middle burnt out, grain round it", centre, 0, 30000, 20, 0, true, {}, 300, 65535, 20, {middle}},
        {"its middle burnt out, turned 20 degrees at the right edge", {600, 200, 400, 500}, 20, 30000, 20, 0, true, {},
         300, 65535, 20, {middle}},
        {"its middle burnt out, turned 90 degrees at the top edge", {300, 0, 400, 500}, 90, 30000, 0, 0, true, {}, 300,
         65535, 20, {middle}},
        {"a bitewing mostly burnt out", bitewing, 0, 30000, 20, 0, true, {}, 300, 65535, 20, {mostly}},
        {"a bitewing mostly burnt out, turned 20 degrees", bitewing, 20, 30000, 20, 0, true, {}, 300, 65535, 20,
         {{60, 0, 440, 350}}},
        {"a bitewing mostly burnt out, turned 90 degrees at the bottom edge", {300, 450, 500, 350}, 90, 30000, 20, 0,
         true, {}, 300, 65535, 20, {mostly}},
        {"mostly burnt out at the top edge", {300, 0, 400, 500}, 0, 30000, 0, 0, true, {}, 300, 65535, 20,
         {{0, 0, 400, 400}}},
        {"mostly burnt out, turned 20 degrees at the top edge", {300, 0, 400, 500}, 20, 30000, 0, 0, true, {}, 300,
         65535, 20, {{0, 0, 400, 400}}},
        // The drum shaded across the field, noisy, dusty and scratched: the plate alone, whole.
        {"a shaded drum", centre, 0, 30000, 20, 0, true, {}, 300, 65535, 20, {}, 300},
        {"a shaded drum, most of the field", {60, 40, 880, 820}, 0, 30000, 20, 0, true, {}, 300, 65535, 20, {}, 300},
        {"a shaded drum, turned 20 degrees at the right edge", {600, 200, 400, 500}, 20, 30000, 20, 0, true, {}, 300,
         65535, 20, {}, 300},
        {"a shaded drum, turned 90 degrees at the left edge", {0, 200, 400, 500}, 90, 30000, 20, 0, true, {}, 300,
         65535, 20, {}, 300},
        {"a shaded noisy drum", centre, 0, 30000, 20, 0, true, {}, 300, 65535, 200, {}, 300},
        {"a shaded noisy drum, turned 20 degrees", centre, 20, 30000, 20, 0, true, {}, 300, 65535, 200, {}, 300},
        {"a noisy drum, at the left edge turned 90 degrees", {0, 200, 400, 500}, 90, 30000, 20, 0, true, {}, 300, 65535,
         200},
        {"a dusty scratched drum", centre, 0, 30000, 20, 0, true, {}, 300, 65535, 20, {}, 0, 12},
        {"a dusty scratched drum, turned 20 degrees", centre, 20, 30000, 20, 0, true, {}, 300, 65535, 20, {}, 0, 12},
        {"a dusty scratched drum, turned 90 degrees", centre, 90, 30000, 20, 0, true, {}, 300, 65535, 20, {}, 0, 12},
        {"a dusty scratched shaded noisy drum, turned 20 degrees", centre, 20, 30000, 20, 0, true, {}, 300, 65535, 200,
         {}, 300, 12},
        {"half burnt out on a dusty scratched shaded noisy drum", centre, 0, 30000, 20, 0, true, {}, 300, 65535, 200,
         {half}, 300, 12},
    };
}

void PrintTo(const PlateCase &c, std::ostream *os) { *os << c.name; }

// The case's words as a test name: "a sixth" gives "ASixth".
std::string plateCaseName(const ::testing::TestParamInfo<PlateCase> &info)
{
    std::string name = std::to_string(info.index) + "_";
    bool upper = true;
    for (const char *s = info.param.name; *s; ++s) {
        if (std::isalnum(static_cast<unsigned char>(*s))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(*s))) : *s;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

class OstraPlateClipping : public ::testing::TestWithParam<PlateCase> {};

}  // namespace

// A plate is found whole by its contrast to the drum around it, whatever share of the field it
// covers and wherever it lies (at each edge; within the columns the bright-row test reads), turned
// or not, at the library's threshold, the shipped one and the ends of the usable range; the bright
// margin rows above it go.
TEST_P(OstraPlateClipping, APlateIsFoundWholeWhateverItsShareAndPlace)
{
    const PlateCase &c = GetParam();
    ostra::PlateScene scene;
    scene.height = 900;
    scene.plate = c.plate;
    scene.angleDegrees = c.angle;
    scene.plateLevel = c.level;
    scene.brightRowsTop = c.marginTop >= 0 ? c.marginTop : c.plate.y >= 20 ? 20 : 0;
    scene.brightRowsBottom = c.marginBottom;
    scene.noise = c.grain;
    scene.backgroundNoise = c.drumNoise;
    scene.burnt = c.burnt;
    scene.shading = c.shading;
    // The turned plate's bounding box.
    const double rad = c.angle * CV_PI / 180;
    const double cosine = std::abs(std::cos(rad)), sine = std::abs(std::sin(rad));
    int w = cvRound(c.plate.width * cosine + c.plate.height * sine);
    int h = cvRound(c.plate.width * sine + c.plate.height * cosine);
    const bool square = std::fmod(c.angle, 90.0) == 0;
    // The plate as it lies in the field below the margin rows; what is stored holds all of it.
    cv::Mat inField(scene.height, scene.width, CV_8UC1, cv::Scalar(0));
    {
        cv::Point2f corners[4];
        cv::RotatedRect(cv::Point2f(c.plate.x + c.plate.width / 2.0f, c.plate.y + c.plate.height / 2.0f),
                        cv::Size2f(c.plate.size()), float(c.angle))
            .points(corners);
        std::vector<cv::Point> polygon;
        for (const cv::Point2f &p : corners)
            polygon.emplace_back(cvRound(p.x), cvRound(p.y));
        cv::fillConvexPoly(inField, polygon, cv::Scalar(255));
        inField.rowRange(0, scene.brightRowsTop).setTo(0);
        inField.rowRange(scene.height - scene.brightRowsBottom, scene.height).setTo(0);
    }
    const cv::Rect seen = cv::boundingRect(inField);
    const bool attacked = !c.burnt.empty() || c.shading > 0 || c.flaws > 0 || c.drumNoise > 20;
    w = seen.width;
    h = seen.height;
    const std::vector<int> thresholds = attacked ? std::vector<int>{ostra::kThresholdMin, 2, 50, 200, ostra::kThresholdMax}
                                                 : std::vector<int>{50, 200};
    cv::Mat scan = ostra::drawScan(scene);
    if (!c.saturated.empty())
        scan(c.saturated).setTo(c.bandLevel);
    const cv::Mat clean = scan.clone();
    addDustAndScratches(scan, c.flaws, scene.brightRowsTop);
    // The plate's pixels as drawn, less what dust and scratches cover.
    const int platePixels = cv::countNonZero(inField) - cv::countNonZero((scan != clean) & inField);
    for (const int threshold : thresholds) {
        SCOPED_TRACE(::testing::Message() << c.name << " at " << threshold);
        const ClipRun run = clipScan(scan, threshold);
        // The margin rows are gone before the plate is looked for (a plate filling the field is all of the rest).
        const int rest = 900 - scene.brightRowsTop - scene.brightRowsBottom;
        if (run.stages.count("2_thresholdGray")) {
            EXPECT_EQ(run.stages.at("2_thresholdGray").rows, rest);
        } else if (c.found) {
            EXPECT_EQ(run.stages.at("5_B2out").rows, rest);
        }
        if (!c.found) {
            EXPECT_EQ(run.outcome, ostra::ClipOutcome::NoPlate);
            EXPECT_TRUE(isBlankPlate(run.out));
            continue;
        }
        EXPECT_EQ(run.outcome, ostra::ClipOutcome::Plate);
        if (run.outcome != ostra::ClipOutcome::Plate)
            continue;
        // Dust at the plate's edge may join it: up to a speck more of drum round it.
        const int dust = c.flaws > 0 ? 8 : 0;
        EXPECT_GE(run.out.cols, w - 2);
        EXPECT_LE(run.out.cols, w + 10 + dust);
        EXPECT_GE(run.out.rows, (h + 4) * 1.32 - 10);
        EXPECT_LE(run.out.rows, (h + 4 + dust) * 1.32 + 10);
        // Nearly all of it is the plate (brightened at the sides), none of it the drum.
        cv::Mat onPlate;
        cv::inRange(run.out, c.level - 400, c.level + 1800, onPlate);
        if (!c.burnt.empty()) {
            cv::Mat burnt;
            cv::inRange(run.out, 65535 - 400, 65535, burnt);
            onPlate |= burnt;
        }
        if (!c.saturated.empty()) {
            cv::Mat onBand;
            cv::inRange(run.out, c.bandLevel - 400, c.bandLevel + 1800, onBand);
            onPlate |= onBand;
        }
        // All of the plate: as many of its pixels as the field shows, stretched.
        EXPECT_GT(cv::countNonZero(onPlate), 0.98 * 1.32 * platePixels);
        // (Of a plate turned otherwise, the corners of its box are drum.)
        const double plateShare = double(platePixels) / (square ? cv::countNonZero(inField) : seen.area());
        EXPECT_GT(cv::countNonZero(onPlate), int(run.out.total() * (dust > 0 ? 0.93 : 0.95) * plateShare));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OstraPlateClipping, ::testing::ValuesIn(plateCases()), plateCaseName);

// The scanner's plate at the ends of the usable range, and at the first threshold above it no longer.
TEST(OstraClipping, TheUsableThresholdsFindTheScannersPlate)
{
    const ostra::PlateScene scene = ostra::scannerScene(900);
    cv::Mat first;
    for (const int threshold : {ostra::kThresholdMin, 50, 200, ostra::kThresholdMax}) {
        SCOPED_TRACE(threshold);
        EXPECT_TRUE(ostra::thresholdUsable(threshold));
        const ClipRun run = clipScene(scene, threshold);
        ASSERT_EQ(run.outcome, ostra::ClipOutcome::Plate);
        if (first.empty())
            first = run.out;
        ASSERT_EQ(run.out.size(), first.size());
        EXPECT_EQ(cv::countNonZero(run.out != first), 0);
    }
    EXPECT_NEAR(first.cols, scene.plate.width + 4, 6);
    EXPECT_NEAR(first.rows, (scene.plate.height + 4) * 1.32, 10);
    for (const int threshold : {ostra::kThresholdMin - 1, ostra::kThresholdMax + 1, 255, 65535})
        EXPECT_FALSE(ostra::thresholdUsable(threshold)) << threshold;
}

// Without a plate there is none at any threshold: not the drum's noise at a high one, not the
// whole scan at a low one, not an under-exposed plate that hardly stands above the drum; not on a
// drum shaded across the field, noisy, dusty or scratched.
TEST(OstraClipping, NoPlateAtAnyThreshold)
{
    const struct {
        int shading, noise, flaws;
    } drums[] = {{0, 20, 0}, {300, 20, 0}, {0, 200, 0}, {0, 20, 12}, {300, 200, 12}};
    for (const auto &drum : drums) {
        for (const auto picture : {ostra::ScannerPicture::Empty, ostra::ScannerPicture::Faint}) {
            for (const int rows : {300, 900}) {
                ostra::PlateScene scene = ostra::scannerScene(rows, picture);
                scene.shading = drum.shading;
                scene.backgroundNoise = drum.noise;
                if (picture == ostra::ScannerPicture::Empty)
                    scene.noise = drum.noise;
                cv::Mat scan = ostra::drawScan(scene);
                addDustAndScratches(scan, drum.flaws, 0);
                for (const int threshold : {0, 1, 2, 50, 200, ostra::kThresholdMax}) {
                    SCOPED_TRACE(::testing::Message() << int(picture) << " " << rows << " at " << threshold
                                                      << ", drum " << drum.shading << " " << drum.noise << " "
                                                      << drum.flaws);
                    const ClipRun run = clipScan(scan, threshold);
                    EXPECT_EQ(run.outcome, ostra::ClipOutcome::NoPlate);
                    EXPECT_TRUE(isBlankPlate(run.out));
                }
            }
        }
    }
}

TEST(OstraClipping, RegionContrastIsTheRegionAgainstTheBandAroundIt)
{
    cv::Mat scan(200, 300, CV_16UC1, cv::Scalar(1000));
    scan(cv::Rect(100, 50, 100, 100)).setTo(9000);
    const std::vector<cv::Point> square{{100, 50}, {199, 50}, {199, 149}, {100, 149}};
    EXPECT_EQ(ostra::regionContrast(scan, square), 8000);
    // A region that is the whole scan has no surround.
    const std::vector<cv::Point> whole{{0, 0}, {299, 0}, {299, 199}, {0, 199}};
    EXPECT_EQ(ostra::regionContrast(scan, whole), 0);

    // A plate leaving the drum a strip of a pixel round it: of the band, only that strip is drum.
    cv::Mat nearlyFull(200, 300, CV_16UC1, cv::Scalar(1000));
    nearlyFull(cv::Rect(1, 1, 298, 198)).setTo(9000);
    const std::vector<cv::Point> inside{{4, 4}, {295, 4}, {295, 195}, {4, 195}};
    EXPECT_EQ(ostra::regionContrast(nearlyFull, inside), 0);
    EXPECT_EQ(ostra::regionContrast(nearlyFull, inside, 1000), 8000);
    // A region within a plate, with no drum round it, does not stand out from it.
    const std::vector<cv::Point> within{{60, 60}, {200, 60}, {200, 140}, {60, 140}};
    EXPECT_EQ(ostra::regionContrast(nearlyFull, within, 1000), 0);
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
    scan.colRange(900, 1000).setTo(60000);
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

// A second plate apart from the larger one is told; the larger is the one cropped. A piece too
// small for a plate, a saturated patch, or a plate alone, is no second plate; a band crossing both
// plates joins neither to the other.
TEST(OstraClipping, ASecondPlateApartIsTold)
{
    const struct {
        const char *name;
        cv::Rect plate, second;
        ostra::ClipOutcome outcome;
        cv::Rect band{};
        uint16_t bandLevel = 65535;
    } cases[] = {
        {"one plate", {300, 250, 400, 560}, {}, ostra::ClipOutcome::Plate},
        {"a smaller plate beside it", {80, 250, 400, 560}, {620, 300, 250, 350}, ostra::ClipOutcome::PlateOfTwo},
        {"a smaller plate above it", {300, 500, 400, 560}, {350, 60, 300, 300}, ostra::ClipOutcome::PlateOfTwo},
        {"a speck beside it", {80, 250, 400, 560}, {700, 300, 70, 70}, ostra::ClipOutcome::Plate},
        {"a smaller plate 30 px beside it", {80, 250, 400, 560}, {510, 300, 250, 350}, ostra::ClipOutcome::PlateOfTwo},
        {"a band 100 above the drum across both", {80, 250, 400, 560}, {620, 300, 250, 350},
         ostra::ClipOutcome::PlateOfTwo, {0, 450, 1000, 40}, 1600},
        {"a band far above the drum across both", {80, 250, 400, 560}, {620, 300, 250, 350},
         ostra::ClipOutcome::PlateOfTwo, {0, 450, 1000, 40}, 6000},
        {"a drum-level gap across the field between them", {300, 100, 400, 560}, {350, 700, 300, 300},
         ostra::ClipOutcome::PlateOfTwo, {0, 660, 1000, 40}, 1500},
        {"a saturated patch beside it and a smaller plate", {80, 250, 400, 560}, {620, 300, 250, 350},
         ostra::ClipOutcome::PlateOfTwo, {620, 800, 300, 300}},
        {"a saturated patch beside it", {80, 250, 400, 560}, {}, ostra::ClipOutcome::Plate, {620, 300, 300, 400}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ostra::PlateScene scene;
        scene.plate = c.plate;
        scene.secondPlate = c.second;
        cv::Mat scan = ostra::drawScan(scene);
        if (!c.band.empty())
            scan(c.band).setTo(c.bandLevel);
        const ClipRun run = clipScan(scan, 50);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_NEAR(run.out.cols, c.plate.width + 4, 6);
        EXPECT_NEAR(run.out.rows, (c.plate.height + 4) * 1.32, 10);
    }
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

namespace {
bool sameImage(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}
}  // namespace

// The denoised working image kept from the last scan answers only the same rows: each clip equals
// a clip of its scan made afresh, whichever scan and threshold came before it.
TEST(OstraClipMemo, AClipAfterAnyOtherEqualsTheSameClipMadeAfresh)
{
    ostra::PlateScene a;
    a.height = 900;
    a.plate = {300, 200, 400, 500};
    ostra::PlateScene b = a;
    b.plate = {200, 150, 300, 450};
    const cv::Mat scanA = ostra::drawScan(a), scanB = ostra::drawScan(b);
    cv::Mat nearlyA = scanA.clone();
    nearlyA.at<uint16_t>(450, 500) ^= 1;  // one pixel of the plate
    const auto fresh = [](const cv::Mat &scan, int threshold) {
        ostra::forgetDenoisedScan();
        return clipScan(scan, threshold).out;
    };
    const struct {
        const char *name;
        const cv::Mat *before;
        int beforeThreshold;
        const cv::Mat *scan;
        int threshold;
    } rows[] = {
        {"the same scan at another threshold", &scanA, 200, &scanA, 50},
        {"the same scan at the same threshold", &scanA, 50, &scanA, 50},
        {"another scan", &scanB, 50, &scanA, 50},
        {"a scan one pixel apart", &nearlyA, 50, &scanA, 50},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const cv::Mat expected = fresh(*row.scan, row.threshold);
        fresh(*row.before, row.beforeThreshold);
        EXPECT_TRUE(sameImage(clipScan(*row.scan, row.threshold).out, expected));
    }
}
