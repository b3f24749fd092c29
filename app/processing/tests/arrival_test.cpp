/*
 * Checks processArrival, which prepares a newly received picture according to its source. Each
 * expected picture is built from the library calls themselves and compared pixel by pixel, so both
 * the choice of steps and their order are fixed here. Inputs come from a seeded generator and go
 * through run(), which packs its arguments into an ArrivalSettings. The later tests cover the
 * helpers on their own: the reduction to grey, the rotation from region names, the Ostra level
 * scale and the dose bar.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "OstraDecoder.h"
#include "RQDSensor.h"
#include "brixImage.h"
#include "processing/ArrivalProcessing.h"
#include "processing/imageKovoN.h"

namespace {

// The generator starts from the same seed on every call, so equal arguments give equal pixels. The
// values run from top / 8 up to, but not including, top: 7500 to 59999 in 16 bits.
cv::Mat picture(int type, int rows = 60, int cols = 80)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(7);
    const double top = CV_MAT_DEPTH(type) == CV_16U ? 60000 : 250;
    rng.fill(m, cv::RNG::UNIFORM, top / 8, top);
    return m;
}

// Size and type are compared first because cv::norm throws on matrices that differ in either.
// Empty matrices skip the norm, and a maximum norm of 0 means that not one element differs.
bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size == b.size && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// The same three numbers in two forms: strings for the settings, and the value handed to
// applyImageCorrection for the expected pictures. Change both together. Each differs from the
// neutral 50, 50 and 1.
const QStringList kCorrection = {"60", "40", "1.2"};
const ImageCorrection kCorrectionValues{60, 40, 1.2f};

// Every call builds its own decoder, so nothing carries over from an earlier run. first and second
// set the KP sensor passes, and libraryInit stays unset, so a sensor picture is normalised inside
// processArrival.
ArrivalResult run(const QString &source, const cv::Mat &image, int enhance = 0, QStringList correction = {},
                  QStringList regions = {}, int first = 2, int second = 1)
{
    OstraDecoder ostra;
    ArrivalSettings s;
    s.source = source;
    s.enhance = enhance;
    s.correction = correction;
    s.regions = regions;
    s.kpFirstPasses = first;
    s.kpSecondPasses = second;
    return processArrival(image, s, -1, ostra);
}

}  // namespace

TEST(ArrivalProcessing, EachSourceMatchesItsLibraryRoad)
{
    // Sensor, 16-bit: normalised, enhanced, turned by its regions, corrected.
    {
        const cv::Mat in = picture(CV_16UC1);
        // A cv::Mat passed by reference or copied still shares its pixels, so only a deep copy
        // taken before the run can reveal a write into the input.
        const cv::Mat before = in.clone();
        const ArrivalResult r = run("Sensor", in, 2, kCorrection, {"5"});
        int level = -1;
        cv::Mat ref = brix_InitSensorImg(in.clone(), level);
        // The order is fixed here: preset first, then the turn, and the correction last. Enhance 2
        // stands for brix_HD, and region 5 alone gives the 180 degrees.
        ref = applyImageCorrection(brix_rotate(brix_HD(ref), 180), kCorrectionValues);
        EXPECT_TRUE(same(r.initImg, ref));
        EXPECT_EQ(r.level, level);
        EXPECT_EQ(r.rotation, 180);
        EXPECT_EQ(r.hd, 2);
        EXPECT_EQ(r.prehandle, 1);
        EXPECT_TRUE(same(in, before)) << "the caller's pixels changed";
        // img keeps the picture as it arrived, neither normalised nor turned; the processing shows
        // only in initImg.
        EXPECT_TRUE(same(r.img, in));
    }
    // Kovo: turned by 270 first, whatever its regions.
    for (int type : {CV_8UC1, CV_16UC1}) {
        const cv::Mat in = picture(type);
        const ArrivalResult r = run("Kovo", in, 1, kCorrection, {"5"});
        int level = -1;
        // Unlike the sensor picture, this one is turned before it is normalised. Enhance 1 then
        // stands for KovoCpro.
        cv::Mat ref = brix_InitKovoImg(brix_rotate(in.clone(), 270), level);
        ref = applyImageCorrection(KovoCpro(ref), kCorrectionValues);
        EXPECT_TRUE(same(r.initImg, ref)) << type;
        // Region 5 alone would give 180, so 270 shows that the region list has no say here.
        EXPECT_EQ(r.rotation, 270);
        EXPECT_EQ(r.level, level);
        EXPECT_EQ(r.hd, 1);
        EXPECT_EQ(r.prehandle, 1);
    }
    // Ostra: mirrored, normalised by the Ostra decoder, level rescaled.
    {
        const cv::Mat in = picture(CV_16UC1);
        const ArrivalResult r = run("Ostra", in, 3, kCorrection);
        OstraDecoder ostra;
        int level = -1;
        const cv::Mat flipped = brix_flip(in, 1);
        cv::Mat ref = ostra.brix_NewInitOstraImg(flipped.clone(), level);
        ref = applyImageCorrection(brix_Caries(ref), kCorrectionValues);
        EXPECT_TRUE(same(r.initImg, ref));
        // The level reported is not the decoder's own but that number put through
        // ostraDisplayLevel.
        EXPECT_EQ(r.level, ostraDisplayLevel(level));
        EXPECT_EQ(r.hd, 3);
        EXPECT_EQ(r.prehandle, 1);
        // The mirroring is not recorded as a rotation, which stays at -1.
        EXPECT_EQ(r.rotation, -1);
    }
    // KP sensor: inverted, corrected, then the RQ passes.
    {
        const cv::Mat in = picture(CV_8UC1);
        // With both pass counts at 0 only the inversion and the correction remain, so they can be
        // checked apart from the passes.
        const ArrivalResult bare = run("KPSensor", in, 2, kCorrection, {}, 0, 0);
        const cv::Mat inverted = brix_Reserse(in);
        const cv::Mat corrected = applyImageCorrection(inverted.clone(), kCorrectionValues);
        // Here img holds the inverted picture, not the one that arrived as on the sensor road.
        EXPECT_TRUE(same(bare.img, inverted));
        EXPECT_TRUE(same(bare.initImg, corrected));
        // Preset 2 was asked for, but this road applies none and records 0.
        EXPECT_EQ(bare.hd, 0);
        EXPECT_EQ(bare.prehandle, 0);

        const ArrivalResult passes = run("KPSensor", in, 2, kCorrection, {}, 2, 1);
        // RQDPro works in place here, so ref is a clone and corrected stays intact for the last
        // comparison. The first count is that of the contrast passes, the second that of the
        // sharpening passes.
        cv::Mat ref = corrected.clone();
        RQDSensor::RQDPro(ref, ref, POSTPROCESS_CONTRAST);
        RQDSensor::RQDPro(ref, ref, POSTPROCESS_CONTRAST);
        RQDSensor::RQDPro(ref, ref, POSTPROCESS_SHARPEN);
        EXPECT_TRUE(same(passes.initImg, ref));
        // Guards the check above: if the passes changed nothing, it would hold even with the
        // passes left out.
        EXPECT_FALSE(same(passes.initImg, corrected));
    }
    // Any other source stays as it came.
    {
        const cv::Mat in = picture(CV_16UC1);
        // Preset, correction and regions are all given, so the unchanged picture shows that none
        // of them applies to this source.
        const ArrivalResult r = run("File Import", in, 1, kCorrection, {"5"});
        EXPECT_TRUE(same(r.initImg, in));
        EXPECT_EQ(r.hd, 0);
        EXPECT_EQ(r.prehandle, 0);
        EXPECT_EQ(r.level, -1);
    }
}

TEST(ArrivalProcessing, SensorTakesTheLibrarysOwnNormalisationAndGivesTheSamePictures)
{
    OstraDecoder ostra;
    // The library's road: its two steps, the second writing into the first's pixels.
    cv::Mat normalised = brix_NormSensorImg(picture(CV_16UC1, 500, 360));
    SensorInit init;
    init.image = brix_InitSensorImg(normalised, init.level);
    // A deep copy, since init.image itself is handed to processArrival below and has to be checked
    // for writes afterwards.
    const cv::Mat libraryCopy = init.image.clone();

    struct Case { int enhance; QStringList correction; QStringList regions; };
    // The cases mix presets 0 to 3 and the unknown 5 with a correction that is absent, neutral or
    // set, and with region lists that do and do not turn the picture.
    const Case cases[] = {{0, {}, {}},          {2, kCorrection, {"5"}}, {1, {"50", "50", "1"}, {"1", "4"}},
                          {3, kCorrection, {"3"}}, {1, {}, {}},          {5, {}, {}},
                          {0, kCorrection, {"2"}}, {2, {}, {"2"}}};
    for (const Case &c : cases) {
        ArrivalSettings s;
        s.source = "Sensor";
        s.enhance = c.enhance;
        s.correction = c.correction;
        s.regions = c.regions;
        const ArrivalResult own = processArrival(normalised.clone(), s, -1, ostra);
        // Set only after the first run, which must normalise for itself. The assignment copies the
        // matrix header, so the settings share their pixels with init.image.
        s.libraryInit = init;
        const ArrivalResult taken = processArrival(normalised.clone(), s, -1, ostra);
        EXPECT_TRUE(same(taken.initImg, own.initImg)) << c.enhance;
        EXPECT_TRUE(same(taken.img, own.img)) << c.enhance;
        EXPECT_EQ(taken.level, own.level);
        EXPECT_EQ(taken.rotation, own.rotation);
        // Two half-open byte ranges overlap exactly when each starts before the other ends. The
        // case without preset, correction and regions matters most, as no later step there forces
        // a new matrix.
        EXPECT_FALSE(taken.initImg.datastart < init.image.dataend && init.image.datastart < taken.initImg.dataend)
            << c.enhance << ": the library's pixels are its own";
        EXPECT_TRUE(same(init.image, libraryCopy)) << c.enhance;
    }

    // It is taken, not made again: a marked copy comes through; one that does not fit the image
    // (another size, no level, eight bits) is made again.
    ArrivalSettings s;
    s.source = "Sensor";
    s.libraryInit.image = cv::Mat(normalised.size(), CV_16UC1, cv::Scalar(1234));
    s.libraryInit.level = 42;
    // Preset, correction and regions are unset, so the flat picture must reach initImg pixel for
    // pixel.
    const ArrivalResult marked = processArrival(normalised.clone(), s, -1, ostra);
    EXPECT_TRUE(same(marked.initImg, s.libraryInit.image));
    EXPECT_EQ(marked.level, 42);
    s.libraryInit = SensorInit{};
    const ArrivalResult own = processArrival(normalised.clone(), s, -1, ostra);
    // Each entry breaks one condition and meets the other two, so a dropped check shows up in its
    // own entry.
    const SensorInit unfit[] = {{cv::Mat(100, 100, CV_16UC1, cv::Scalar(1234)), 42},
                                {cv::Mat(normalised.size(), CV_16UC1, cv::Scalar(1234)), -1},
                                {cv::Mat(normalised.size(), CV_8UC1, cv::Scalar(12)), 42}};
    for (const SensorInit &u : unfit) {
        s.libraryInit = u;
        const ArrivalResult r = processArrival(normalised.clone(), s, -1, ostra);
        EXPECT_TRUE(same(r.initImg, own.initImg));
        EXPECT_EQ(r.level, own.level);
    }
    // Other sources never take it.
    s.source = "File Import";
    // This one fits the picture in size, depth and level, so only the source name keeps it out.
    s.libraryInit = init;
    EXPECT_TRUE(same(processArrival(normalised.clone(), s, -1, ostra).initImg, normalised));
}

// The sensor road needs 16 bits. With eight, the preset, the turn and the correction are skipped
// together, and the result records none of them.
TEST(ArrivalProcessing, EightBitSensorImageStaysUnprocessed)
{
    const cv::Mat in = picture(CV_8UC1);
    const ArrivalResult r = run("Sensor", in, 2, kCorrection, {"5"});
    EXPECT_TRUE(same(r.initImg, in));
    EXPECT_EQ(r.hd, 0);
    EXPECT_EQ(r.prehandle, 0);
    EXPECT_EQ(r.rotation, -1);
}

TEST(ArrivalProcessing, UnknownPresetIsRecordedButChangesNothing)
{
    const cv::Mat in = picture(CV_16UC1);
    const ArrivalResult five = run("Sensor", in, 5);
    const ArrivalResult none = run("Sensor", in, 0);
    // hd repeats the number asked for, even where no preset belongs to it.
    EXPECT_EQ(five.hd, 5);
    EXPECT_TRUE(same(five.initImg, none.initImg));
}

TEST(ArrivalProcessing, NeutralCorrectionChangesNothing)
{
    const cv::Mat in = picture(CV_16UC1);
    const ArrivalResult neutral = run("Sensor", in, 0, {"50", "50", "1"});
    const ArrivalResult unset = run("Sensor", in, 0, {});
    // correctionRead tells whether values were given and read, not whether they changed the
    // picture: a neutral correction counts as read.
    EXPECT_TRUE(neutral.correctionRead);
    EXPECT_FALSE(unset.correctionRead);
    EXPECT_TRUE(same(neutral.initImg, unset.initImg));
    // Shows that the correction does work here, so the equality above does not come from ignoring
    // it.
    const ArrivalResult bright = run("Sensor", in, 0, {"70", "50", "1"});
    EXPECT_FALSE(same(bright.initImg, unset.initImg));
}

TEST(ArrivalProcessing, ColourPicturesAreReducedToGreyFirst)
{
    cv::Mat rgba = picture(CV_8UC4);
    cv::Mat expected;
    // The first channel is taken as red. A BGR code would swap the weights of red and blue and
    // give other greys.
    cv::cvtColor(rgba, expected, cv::COLOR_RGBA2GRAY);
    EXPECT_TRUE(same(run("File Import", rgba).initImg, expected));

    // The Kovo road works on the grey picture too.
    int level = -1;
    const cv::Mat kovoRef = brix_InitKovoImg(brix_rotate(expected.clone(), 270), level);
    EXPECT_TRUE(same(run("Kovo", rgba).initImg, kovoRef));

    cv::Mat rgb = picture(CV_8UC3);
    cv::cvtColor(rgb, expected, cv::COLOR_RGB2GRAY);
    EXPECT_TRUE(same(reduceToGrey(rgb), expected));

}

TEST(ArrivalProcessing, TwoChannelPicturesGiveTheirGreyChannelWithoutAFile)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString before = QDir::currentPath();
    // Makes the empty temporary folder the current one, so a file written under a relative name
    // would be found by the check at the end.
    QDir::setCurrent(work.path());
    for (const int type : {CV_8UC2, CV_16UC2}) {
        cv::Mat two(20, 30, type);
        // The upper bound of randu is exclusive, so 256 and 65536 cover the full range of each
        // depth.
        cv::randu(two, 0, type == CV_8UC2 ? 256 : 65536);
        // What a grey-and-alpha PNG of the picture reads back as.
        cv::Mat parts[2];
        cv::split(two, parts);
        cv::Mat asPng;
        // The grey channel fills all three colours and the second channel becomes alpha, in the
        // BGRA order that imwrite expects.
        cv::merge(std::vector<cv::Mat>{parts[0], parts[0], parts[0], parts[1]}, asPng);
        const std::string file = QFile::encodeName(work.filePath("expected.png")).toStdString();
        ASSERT_TRUE(cv::imwrite(file, asPng));
        // IMREAD_GRAYSCALE drops the alpha and gives 8 bits even for a 16-bit PNG, which is why
        // both input types must end as CV_8UC1.
        const cv::Mat expected = cv::imread(file, cv::IMREAD_GRAYSCALE);
        QFile::remove(work.filePath("expected.png"));

        const cv::Mat grey = reduceToGrey(two);
        ASSERT_EQ(grey.type(), CV_8UC1) << type;
        EXPECT_TRUE(same(grey, expected)) << type;
    }
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty()) << "nothing is written into the current folder";
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(before);
}

// Alone, 1 and 4 give 90, 3 and 6 give 270, 5 gives 180 and 2 gives 0. In a pair, 2 or 5 yields to
// the side region, so 1 with 2 gives 90, while 1 with 3 gives 0. Pair rules do not carry over to
// longer lists: 5 with 4 gives 90, but 2, 5 and 4 give 0.
TEST(ArrivalProcessing, RegionRotationTable)
{
    const struct {
        QStringList regions;
        int rotation;
    } cases[] = {
        {{"1"}, 90}, {{"4"}, 90}, {{"2"}, 0}, {{"3"}, 270}, {{"6"}, 270}, {{"5"}, 180}, {{"7"}, 0},
        {{"1", "2"}, 90}, {{"4", "1"}, 90}, {{"2", "3"}, 270}, {{"5", "2"}, 0}, {{"3", "6"}, 270},
        {{"5", "4"}, 90}, {{"6", "5"}, 270}, {{"1", "3"}, 0}, {{"1", "6"}, 0},
        {{"1", "4", "2"}, 90}, {{"3", "6", "5"}, 270}, {{"2", "5", "4"}, 0}, {{"1", "2", "3"}, 0},
        {{"4", "5", "6"}, 180}, {{"1", "3", "5"}, 0},
        {{"1", "2", "4", "5"}, 90}, {{"2", "3", "5", "6"}, 270}, {{"1", "2", "3", "4"}, 0},
        {{}, 0}, {{"1", "2", "3", "4", "5"}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(regionRotation(c.regions), c.rotation) << c.regions.join(",").toStdString();
}

// 57 is shown as 100, and 50 as 87, which agrees with 50 * 100 / 57 = 87.7 without its fraction.
// The low end does not follow that line: 7 gives 0 instead of 12, and -1 gives 0 as well.
TEST(ArrivalProcessing, OstraLevelScale)
{
    EXPECT_EQ(ostraDisplayLevel(50), 87);
    EXPECT_EQ(ostraDisplayLevel(57), 100);
    EXPECT_EQ(ostraDisplayLevel(7), 0);
    EXPECT_EQ(ostraDisplayLevel(-1), 0);
}

TEST(DoseBar, BandHeightAndColourByLevel)
{
    // The colours are in OpenCV's BGR order, so red has its large value last.
    const cv::Vec3b grey(40, 40, 40), orange(0, 149, 254), green(64, 201, 39), red(37, 45, 186);
    // 50 * 81 / 100 is 40 after integer division, so the coloured band fills the bottom 40 rows,
    // 41 to 80, and row 40 is the last grey one.
    const cv::Mat bar = makeDoseBar(50, 3, 81);
    ASSERT_EQ(bar.type(), CV_8UC3);
    ASSERT_EQ(bar.rows, 81);
    ASSERT_EQ(bar.cols, 3);
    EXPECT_EQ(bar.at<cv::Vec3b>(40, 1), grey);
    EXPECT_EQ(bar.at<cv::Vec3b>(41, 1), green);
    EXPECT_EQ(bar.at<cv::Vec3b>(80, 2), green);

    const struct {
        int level;
        cv::Vec3b colour;
    } cases[] = {{2, red}, {20, red}, {21, orange}, {40, orange}, {41, green}, {80, green}, {81, red}, {99, red}};
    // With 100 rows each level is one row high, so the bottom row is coloured at every level
    // listed and shows the colour chosen. The pairs 20/21, 40/41 and 80/81 sit on both sides of
    // each limit.
    for (const auto &c : cases)
        EXPECT_EQ(makeDoseBar(c.level, 3, 100).at<cv::Vec3b>(99, 0), c.colour) << c.level;
    EXPECT_EQ(makeDoseBar(1, 3, 51).at<cv::Vec3b>(50, 0), grey);  // 1 * 51 / 100 rows: none
    EXPECT_TRUE(makeDoseBar(50, 3, 0).empty());
}
