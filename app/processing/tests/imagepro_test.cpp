/*
 * Checks the processing chain against the library calls it is built from, comparing pixels
 * exactly. The tests start from neutral(), which has an id but no adjustment, or from allOn(),
 * which sets every adjustment, and change single fields from there. Besides the right pixels, they
 * fix two rules the callers depend on: outputs never share memory with the input or with each
 * other, and a resume from a snapshot equals a full run. The last test follows an Image record
 * through to its export.
 */
#include <gtest/gtest.h>

#include <brixImage.h>

#include <opencv2/imgproc.hpp>

#include "Records/Image.h"
#include "processing/imageKovoN.h"
#include "processing/imagepro.h"

namespace {

// The type counts as well, so a step that changes the bit depth fails the comparison even when the
// picture looks alike. The norm is reached only for equal shapes and types, as cv::norm throws
// otherwise.
bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size == b.size && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// A synthetic radiograph: a smooth gradient with a bright disc, so every step changes pixels.
cv::Mat radiograph(int rows, int cols, int type)
{
    // The gradient runs from 0.15 to just under 0.95 and the disc is 0.95, so nothing is clipped
    // when the values are scaled to 8 or 16 bits.
    cv::Mat m(rows, cols, CV_32F);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<float>(r, c) = 0.15f + 0.6f * float(c) / float(cols) + 0.2f * float(r) / float(rows);
    cv::circle(m, cv::Point(cols / 2, rows / 2), std::min(rows, cols) / 5, cv::Scalar(0.95), -1);
    cv::Mat out;
    m.convertTo(out, type, type == CV_16UC1 ? 65535.0 : 255.0);
    return out;
}

// The id is needed: without one Pro_Processing returns its input, and a test of a single step
// would compare unprocessed pictures.
SImageStatus neutral()
{
    SImageStatus s;
    s.id = "7";
    return s;
}

// Every adjustment is away from its neutral value, so each step takes part and a skipped one shows
// in the result.
SImageStatus allOn()
{
    SImageStatus s = neutral();
    s.reverse = true;
    s.nbegin = 20;
    s.nend = 230;
    s.emboss = 1;
    s.enhanceEdge = 2;
    s.luminance = 60;
    s.contrast = 60;
    s.gamma = 0.8f;
    s.applyColormap = true;
    return s;
}

// before receives the picture as it was ahead of the colour map, for tests that compare both
// outputs.
cv::Mat processed(const cv::Mat &in, const SImageStatus &s, cv::Mat *before = nullptr)
{
    cv::Mat result, snapshot, beforeColormap;
    EXPECT_TRUE(Pro_Processing(in, result, snapshot, beforeColormap, PROCC_FULL, s));
    if (before)
        *before = beforeColormap;
    return result;
}

}  // namespace

TEST(ProcessingChain, NeutralStateRunsOnlyTheWindowAndEveryChangedFieldChangesTheResult)
{
    const cv::Mat in16 = radiograph(120, 90, CV_16UC1);
    const cv::Mat windowOnly = brix_HistogramProc(in16, 0, 255);
    ASSERT_FALSE(same(windowOnly, in16));  // the window runs also at 0/255
    EXPECT_TRUE(same(processed(in16, neutral()), windowOnly));

    const cv::Mat in8 = radiograph(120, 90, CV_8UC1);
    const struct {
        const char *field;
        void (*change)(SImageStatus &);
    } cases[] = {
        {"reverse", [](SImageStatus &s) { s.reverse = true; }},
        {"window", [](SImageStatus &s) { s.nbegin = 40; }},
        {"emboss", [](SImageStatus &s) { s.emboss = 2; }},
        {"edge", [](SImageStatus &s) { s.enhanceEdge = 3; }},
        {"luminance", [](SImageStatus &s) { s.luminance = 70; }},
        {"contrast", [](SImageStatus &s) { s.contrast = 80; }},
        {"gamma", [](SImageStatus &s) { s.gamma = 0.5f; }},
        {"colormap", [](SImageStatus &s) { s.applyColormap = true; }},
    };
    const cv::Mat base = processed(in8, neutral());
    EXPECT_TRUE(same(base, brix_HistogramProc(in8, 0, 255)));
    // One field at a time differs from the neutral state, so a step that ignores its field is
    // named in the failure.
    for (const auto &c : cases) {
        SImageStatus s = neutral();
        c.change(s);
        EXPECT_FALSE(same(processed(in8, s), base)) << c.field;
    }
}

TEST(ProcessingChain, WithoutIdNothingRunsAndEmptyInputFails)
{
    const cv::Mat in = radiograph(40, 30, CV_8UC1);
    SImageStatus s = allOn();
    s.id.clear();
    cv::Mat result, snapshot, before(3, 3, CV_8UC1, cv::Scalar(9));
    // Shares its pixels with before. An equal data pointer after the call shows that the output
    // was not replaced: without an id only result and snapshot are set, both equal to the input.
    const cv::Mat untouched = before;
    EXPECT_TRUE(Pro_Processing(in, result, snapshot, before, PROCC_GAMMA, s));
    EXPECT_TRUE(same(result, in));
    EXPECT_TRUE(same(snapshot, in));
    EXPECT_EQ(before.data, untouched.data);

    cv::Mat out;
    EXPECT_FALSE(Pro_Processing(cv::Mat(), result, snapshot, before, PROCC_FULL, allOn()));
    EXPECT_FALSE(Pro_ProcessingResume(cv::Mat(), result, before, PROCC_WINDOW, allOn()));
    EXPECT_FALSE(Pro_ProcessingOrg(cv::Mat(), out, allOn(), PROCC_FULL, 0, "Kovo"));
    // A failed call leaves its output as it was, here still empty.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(Pro_Rotate(cv::Mat(), out, 90));
    EXPECT_FALSE(Pro_Flip(cv::Mat(), out, 1));
    EXPECT_FALSE(Pro_Histogram(cv::Mat(), out, allOn(), ""));
}

TEST(ProcessingChain, SnapshotKeepsItsPixelsThroughLaterSteps)
{
    const cv::Mat in = radiograph(80, 60, CV_8UC1);
    SImageStatus s = allOn();
    cv::Mat result, snapshot, before;
    // With PROCC_EMBOSS the snapshot holds everything up to the window, while result goes on
    // through emboss, edge, luminance, contrast, gamma and colour map.
    ASSERT_TRUE(Pro_Processing(in, result, snapshot, before, PROCC_EMBOSS, s));
    // Taken after reversal and window, before the emboss step.
    EXPECT_TRUE(same(snapshot, brix_HistogramProc(brix_Reserse(in), s.nbegin, s.nend)));
    const cv::Mat kept = snapshot.clone();
    const cv::Mat input = in.clone();
    // Overwriting the other two outputs shows whether the snapshot or the input shares memory with
    // them.
    result.setTo(0);
    before.setTo(0);
    EXPECT_TRUE(same(snapshot, kept));
    EXPECT_TRUE(same(in, input));

    // Neutral later steps and no colour map: result, picture before the colour map and
    // snapshot are still three separate pictures.
    s = neutral();
    // This is the case most open to shared memory: the later steps are skipped, so all three
    // outputs hold equal pixels and could easily be one matrix.
    ASSERT_TRUE(Pro_Processing(in, result, snapshot, before, PROCC_GAMMA, s));
    const cv::Mat keptSnapshot = snapshot.clone(), keptBefore = before.clone();
    result.setTo(1);
    EXPECT_TRUE(same(snapshot, keptSnapshot));
    EXPECT_TRUE(same(before, keptBefore));
    // PROCC_FULL names no snapshot point, so the resume runs no step and both outputs are plain
    // copies of the snapshot.
    ASSERT_TRUE(Pro_ProcessingResume(snapshot, result, before, PROCC_FULL, s));
    result.setTo(2);
    EXPECT_TRUE(same(snapshot, keptSnapshot));
    EXPECT_TRUE(same(before, keptSnapshot));
    cv::Mat pre;
    // An 8-bit sensor picture without a preset passes through unchanged, and even then the output
    // has to be a copy.
    ASSERT_TRUE(Pro_ProcessingOrg(in, pre, s, PROCC_FULL, 0, "Sensor"));
    pre.setTo(3);
    EXPECT_TRUE(same(in, input));
}

// Each case takes a snapshot with the old value, changes only the step that follows it and
// resumes. The resume must apply that step and every later one: from PROCC_EDGE these are edge,
// luminance, contrast, gamma and colour map, while reversal, window and emboss are already in the
// snapshot.
TEST(ProcessingChain, ResumeFromEachSnapshotEqualsAFullRunWithTheNewValue)
{
    const struct {
        proccType type;
        void (*change)(SImageStatus &);
    } cases[] = {
        {PROCC_WINDOW, [](SImageStatus &s) { s.nbegin = 45; s.nend = 200; }},
        {PROCC_EMBOSS, [](SImageStatus &s) { s.emboss = 3; }},
        {PROCC_EDGE, [](SImageStatus &s) { s.enhanceEdge = 4; }},
        {PROCC_LUMINANCE, [](SImageStatus &s) { s.luminance = 35; }},
        {PROCC_CONTRAST, [](SImageStatus &s) { s.contrast = 25; }},
        {PROCC_GAMMA, [](SImageStatus &s) { s.gamma = 1.4f; }},
    };
    for (int type : {CV_8UC1, CV_16UC1}) {
        const cv::Mat in = radiograph(90, 70, type);
        for (const auto &c : cases) {
            const SImageStatus before = allOn();
            cv::Mat result, snapshot, beforeColormap;
            ASSERT_TRUE(Pro_Processing(in, result, snapshot, beforeColormap, c.type, before));
            SImageStatus after = before;
            c.change(after);
            cv::Mat resumed, resumedBefore;
            ASSERT_TRUE(Pro_ProcessingResume(snapshot, resumed, resumedBefore, c.type, after));
            cv::Mat fullBefore;
            // The reference starts again from the input with the new value, so it shares nothing
            // with the snapshot.
            EXPECT_TRUE(same(resumed, processed(in, after, &fullBefore))) << "type " << c.type;
            EXPECT_TRUE(same(resumedBefore, fullBefore)) << "type " << c.type;
        }
    }
}

// A full run skips a step at its neutral value, but a resume applies the step named by type
// whatever its value. The later steps still follow the neutral rule.
TEST(ProcessingChain, ResumeAppliesTheDraggedStepEvenAtItsNeutralValue)
{
    const cv::Mat snapshot = radiograph(50, 40, CV_8UC1);
    SImageStatus s = neutral();
    cv::Mat result, before;
    ASSERT_TRUE(Pro_ProcessingResume(snapshot, result, before, PROCC_GAMMA, s));
    // Gamma 1.0 does change pixels in the library. Without this check the next line could not tell
    // a step that was applied from one that was skipped.
    ASSERT_FALSE(same(brix_Gamma(snapshot, 1.0f), snapshot));
    EXPECT_TRUE(same(result, brix_Gamma(snapshot, 1.0f)));

    ASSERT_TRUE(Pro_ProcessingResume(snapshot, result, before, PROCC_CONTRAST, s));
    // Gamma comes after contrast and is neutral here, so it is skipped and contrast 50 is the only
    // step in the result.
    EXPECT_TRUE(same(result, brix_contrast(snapshot, 50)));

    // Outside the snapshot points a resume is the snapshot, plus the colour map when set.
    ASSERT_TRUE(Pro_ProcessingResume(snapshot, result, before, PROCC_FULL, allOn()));
    EXPECT_TRUE(same(before, snapshot));
    EXPECT_TRUE(same(result, brix_ApplyColormap(snapshot)));
    s.applyColormap = false;
    ASSERT_TRUE(Pro_ProcessingResume(snapshot, result, before, PROCC_FULL, s));
    EXPECT_TRUE(same(result, snapshot));
}

TEST(ProcessingChain, GeometryOutsideItsRangeLeavesTheImage)
{
    const cv::Mat in = radiograph(30, 20, CV_8UC1);
    cv::Mat out;
    // 360, -90 and 1000 lie outside the accepted range, and 0 is a valid turn that changes
    // nothing. All four give an equal picture in memory of its own.
    for (int angle : {360, -90, 1000, 0}) {
        ASSERT_TRUE(Pro_Rotate(in, out, angle));
        EXPECT_TRUE(same(out, in)) << angle;
        EXPECT_NE(out.data, in.data) << angle;  // a copy, never the caller's pixels
    }
    // Codes outside -1, 0 and 1 are not flips here, although cv::flip itself would take any
    // positive code as 1.
    for (int code : {2, 7}) {
        ASSERT_TRUE(Pro_Flip(in, out, code));
        EXPECT_TRUE(same(out, in)) << code;
        EXPECT_NE(out.data, in.data) << code;
    }
    ASSERT_TRUE(Pro_Rotate(in, out, 90));
    // cv::Size takes the width first: the input is 20 wide and 30 high, so a quarter turn makes it
    // 30 wide and 20 high.
    EXPECT_EQ(out.size(), cv::Size(30, 20));
    ASSERT_TRUE(Pro_Flip(in, out, -1));
    EXPECT_TRUE(same(out, brix_flip(in, -1)));
}

TEST(ProcessingChain, PreprocessingBySourceAndPreset)
{
    const cv::Mat in16 = radiograph(160, 120, CV_16UC1);
    const cv::Mat in8 = radiograph(160, 120, CV_8UC1);
    // Only receives the level that the library calls report; it is not compared here.
    int level = 0;
    // Device normalisation depends on source, depth and prehandle together. The sensor needs 16
    // bits, Kovo takes 8 bits as well, prehandle 0 switches it off, and a source without a device
    // of its own passes through even with prehandle 1.
    const struct {
        const char *source;
        cv::Mat in;
        int prehandle;
        cv::Mat expected;
    } cases[] = {
        {"Sensor", in8, 1, in8},  // the sensor path needs 16 bits
        {"Sensor", in16, 1, brix_InitSensorImg(in16.clone(), level)},
        {"Kovo", in8, 1, brix_InitKovoImg(in8.clone(), level)},
        {"Kovo", in16, 0, in16},
        {"File import", in16, 1, in16},
        // A flat Ostra scan becomes the black placeholder of the Ostra normalisation.
        {"Ostra", cv::Mat(160, 120, CV_16UC1, cv::Scalar(500)), 1, cv::Mat::zeros(1500, 1200, CV_16UC1)},
    };
    for (const auto &c : cases) {
        SImageStatus s = neutral();
        s.prehandle = c.prehandle;
        cv::Mat out;
        ASSERT_TRUE(Pro_ProcessingOrg(c.in, out, s, PROCC_FULL, 0, c.source));
        EXPECT_TRUE(same(out, c.expected)) << c.source << " " << c.prehandle;
    }
    // The Kovo preset runs for any source, with or without device normalisation.
    for (const char *source : {"Sensor", "Ostra", "KPSensor", ""}) {
        SImageStatus s = neutral();
        s.hd = 1;
        cv::Mat out;
        ASSERT_TRUE(Pro_ProcessingOrg(in16, out, s, PROCC_FULL, 0, source));
        EXPECT_TRUE(same(out, KovoCpro(in16))) << source;
    }
    // No pre-processing writes into the caller's raw image.
    for (int hd : {0, 1, 2, 3}) {
        for (const char *source : {"Sensor", "Kovo", "Ostra"}) {
            for (const cv::Mat &raw : {in8, in16}) {
                // Has to be a clone, since a plain copy would share pixels with raw and change
                // along with it.
                const cv::Mat kept = raw.clone();
                SImageStatus s = neutral();
                s.hd = hd;
                s.prehandle = 1;
                cv::Mat out;
                ASSERT_TRUE(Pro_ProcessingOrg(raw, out, s, PROCC_FULL, 0, source));
                EXPECT_TRUE(same(raw, kept)) << hd << source;
                // Equal pixels are not enough: the output must have its own memory even when
                // neither normalisation nor preset did anything.
                EXPECT_NE(out.data, raw.data) << hd << source;
            }
        }
    }
    // A colour import with a preset comes back unchanged instead of throwing.
    cv::Mat colour(40, 30, CV_8UC3, cv::Scalar(10, 20, 30));
    // For a three-channel picture each preset is passed over and the call still returns true.
    for (int hd : {1, 2, 3}) {
        SImageStatus s = neutral();
        s.hd = hd;
        cv::Mat out;
        EXPECT_NO_THROW(ASSERT_TRUE(Pro_ProcessingOrg(colour, out, s, PROCC_FULL, 0, "File import"))) << hd;
        EXPECT_TRUE(same(out, colour)) << hd;
    }
}

TEST(ProcessingChain, DisplayResizeToThousandRowsExceptForTheKPSensor)
{
    const struct {
        int rows, cols;
        const char *source;
        cv::Size expected;
        float scale;
    } cases[] = {
        {500, 300, "Sensor", {600, 1000}, 2.0f},
        {1800, 1300, "Kovo", {722, 1000}, float(1000.0 / 1800)},
        {1000, 1500, "Ostra", {1500, 1000}, 1.0f},
        {1800, 1300, "KPSensor", {1300, 1800}, 1.0f},
    };
    for (const auto &c : cases) {
        cv::Mat m(c.rows, c.cols, CV_8UC1, cv::Scalar(7));
        EXPECT_EQ(Pro_DisplayResize(m, c.rows, c.cols, c.source), c.scale) << c.rows << c.source;
        EXPECT_EQ(m.size(), c.expected) << c.rows << c.source;
    }
}

TEST(ProcessingChain, OutOfRangeWindowsAreClampedNotThrown)
{
    const cv::Mat in = radiograph(60, 50, CV_8UC1);
    // The start is kept where possible and the end moved to at least one above it: 200/100 becomes
    // 200/201. At the top there is no room above, so 255/255 becomes 254/255 instead.
    const struct {
        int nbegin, nend, clampedBegin, clampedEnd;
    } cases[] = {{200, 100, 200, 201}, {-5, 300, 0, 255}, {255, 255, 254, 255}, {10, 10, 10, 11}};
    for (const auto &c : cases) {
        SImageStatus s = neutral();
        s.nbegin = c.nbegin;
        s.nend = c.nend;
        cv::Mat result, snapshot, before, picture;
        // The input can serve as the snapshot for the resume because the neutral state has no
        // reversal ahead of the window. The full run, the resume and the histogram must each
        // accept the same bad bounds.
        EXPECT_NO_THROW({
            ASSERT_TRUE(Pro_Processing(in, result, snapshot, before, PROCC_WINDOW, s));
            EXPECT_TRUE(same(result, brix_HistogramProc(in, c.clampedBegin, c.clampedEnd)));
            ASSERT_TRUE(Pro_ProcessingResume(in, result, before, PROCC_WINDOW, s));
            EXPECT_TRUE(same(result, brix_HistogramProc(in, c.clampedBegin, c.clampedEnd)));
            EXPECT_TRUE(Pro_Histogram(in, picture, s, ""));
        }) << c.nbegin << "/" << c.nend;
    }
}

TEST(ProcessingChain, HistogramAndLenses)
{
    const cv::Mat in = radiograph(400, 300, CV_16UC1);
    cv::Mat picture;
    SImageStatus s = neutral();
    ASSERT_TRUE(Pro_Histogram(in, picture, s, "Kovo"));
    EXPECT_FALSE(picture.empty());

    cv::Mat out;
    EXPECT_TRUE(Pro_Magnifier(in, out, cv::Point(100, 100), 30));
    EXPECT_EQ(out.size(), in.size());
    cv::Mat colour(40, 40, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat kept(2, 2, CV_8UC1, cv::Scalar(5));
    // Shares the pixels of kept, so the data pointer shows below whether the failed call replaced
    // its output.
    cv::Mat result = kept;
    // A colour picture is refused with false, while the single-channel one further down is
    // accepted.
    EXPECT_FALSE(Pro_Flashlight(colour, result, cv::Point(20, 20), 10));
    EXPECT_EQ(result.data, kept.data);
    EXPECT_TRUE(Pro_Flashlight(radiograph(40, 40, CV_8UC1), result, cv::Point(20, 20), 10));
}

TEST(ProcessingChain, ExportKeepsTheAcquiredSizeAndAppliesTheState)
{
    Image image;
    image.source = "Sensor";
    const cv::Mat raw = radiograph(1800, 1300, CV_16UC1);
    image.SetOriginalMat(raw);
    SImageStatus s = allOn();
    s.applyColormap = false;
    s.rotate = 90;
    s.flip = 1;
    image.SetAppliedStatus(s);
    // A clone, because the export could otherwise change the record's picture and this copy of it
    // at the same time.
    const cv::Mat before = image.data.processed.clone();
    const cv::Mat out = image.getExportImage();
    // 1800 rows by 1300 columns become 1800 wide and 1300 high after the quarter turn, so the
    // export keeps every acquired pixel and is not reduced to the 1000 display rows.
    EXPECT_EQ(out.size(), cv::Size(1800, 1300));
    cv::Mat expected = processed(raw, s);
    // The turn comes before the flip. With a quarter turn the two cannot be swapped: flipping
    // first would give a different picture.
    Pro_Rotate(expected, expected, 90);
    Pro_Flip(expected, expected, 1);
    EXPECT_TRUE(same(out, expected));
    EXPECT_TRUE(same(image.data.processed, before));  // the record's working pictures stay
    // A record without a picture exports an empty matrix.
    EXPECT_TRUE(Image().getExportImage().empty());
}
