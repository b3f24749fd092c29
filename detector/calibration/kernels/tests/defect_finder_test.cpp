#include "morvane/DefectFinder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "fpd/FpdFile.h"
#include "fpd/Utils.h"

using namespace morvane;
namespace fs = std::filesystem;

namespace {

// A small panel: dark level 1000 with noise, light = dark + gain x dose x 3000 with noise, and
// planted defects. Frames are written as "defect frames" containers (or raw pairs).
struct Panel {
    int W = 64, H = 48;
    std::vector<int> frames{1, 1, 4};
    std::set<std::pair<int, int>> planted;  // (x, y)
    std::vector<double> gain;
    std::vector<int> darkOffset;

    Panel() {
        gain.assign(std::size_t(W * H), 1.0);
        darkOffset.assign(std::size_t(W * H), 0);
        plantGain(10, 10, 0.0);   // dead
        plantGain(40, 7, 1.8);    // hot under light
        darkOffset[std::size_t(5 * W + 20)] = 6000;  // hot in the dark
        planted.insert({20, 5});
        for (int x = 0; x < W; ++x) plantGain(x, 30, 0.0);  // a dead row
        for (int y = 16; y < 19; ++y)
            for (int x = 50; x < 53; ++x) plantGain(x, y, 0.5);  // a 3 x 3 cluster
    }
    void plantGain(int x, int y, double g) {
        gain[std::size_t(y * W + x)] = g;
        planted.insert({x, y});
    }
    void frame(int dose, unsigned seed, std::vector<uint16_t> &light, std::vector<uint16_t> &dark) const {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0, 6);
        light.resize(std::size_t(W * H));
        dark.resize(std::size_t(W * H));
        for (int p = 0; p < W * H; ++p) {
            const double d = 1000 + darkOffset[std::size_t(p)] + noise(rng);
            dark[std::size_t(p)] = uint16_t(std::lround(d));
            light[std::size_t(p)] = uint16_t(std::lround(d + gain[std::size_t(p)] * dose * 3000 + noise(rng)));
        }
    }
    // Writes every frame (1-based over all doses) as containers into dir, or as raw pairs
    // under the file-name prefix rawPrefix.
    void write(const fs::path &dir, const std::string &rawPrefix = std::string()) const {
        int n = 0;
        for (std::size_t g = 0; g < frames.size(); ++g)
            for (int k = 0; k < frames[g]; ++k) {
                ++n;
                std::vector<uint16_t> light, dark;
                frame(int(g) + 1, unsigned(n * 17 + 3), light, dark);
                if (!rawPrefix.empty()) {
                    const fpd::WString prefix = fpd::NarrowToWide(rawPrefix);
                    fs::create_directories(rawPrefix + "dftlight");
                    fs::create_directories(rawPrefix + "dftdark");
                    ASSERT_TRUE(WriteRawFrame(light.data(), light.size(),
                                              fpd::NarrowToWide(DefectLightRawPath(prefix, n))));
                    ASSERT_TRUE(WriteRawFrame(dark.data(), dark.size(), fpd::NarrowToWide(DefectDarkRawPath(prefix, n))));
                    continue;
                }
                const void *src[2] = {light.data(), dark.data()};
                fpd::CCommonTemplateFile file{fpd::WString(u"defect frames")};
                ASSERT_EQ(file.SetBlocks(W, H, src, 2, uint32_t(light.size() * 2)), 0);
                file.SetTftWord(1);
                ASSERT_EQ(file.SaveToFile((dir / (std::to_string(n) + ".dff")).string(), false), 0);
            }
    }
};

class DefectFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/defect_finder_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        frames_ = dir_ / "dftframes";
        fs::create_directories(frames_);
        settings_.Cfg_FindMethod = 2;
        for (auto &set : settings_.hardCut) set[0] = {100, 65000};
        const DefectFinderParameters::WeakCut weak[9] = {{0.01f, 6, 0, 0, 0}, {0.01f, 6, 0.001f, 10, 0},
                                                         {6, 6, 12, 12, 0},   {6, 6, 0, 0, 0},
                                                         {7, 7, 0, 0, 0},     {6, 6, 0, 0, 0},
                                                         {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},
                                                         {0, 0, 0, 0, 0}};
        for (auto &set : settings_.weakCut) std::copy(std::begin(weak), std::end(weak), set);
        settings_.weakCut[1][3] = {0.3f, 0.2f, 0.2f, 0.2f, 0};
        settings_.Cfg_StdWeakCut4S2 = 16;
    }
    void TearDown() override {
        SetDefectFinderBufferLimit(0);
        fs::remove_all(dir_);
    }

    void prepare(const Panel &panel, int planes = 3) {
        map_.assign(std::size_t(panel.W * panel.H * planes) + 4 * std::size_t(panel.W + panel.H), 0xCD);
        gbd_.assign(std::size_t(2 * panel.W * panel.H), 0);
        run_ = DefectFinderRun{};
        run_.map = map_.data();
        run_.mapBytes = map_.size();
        run_.gainByDefect = gbd_.data();
        run_.gainByDefectCapacity = int(gbd_.size());
        run_.base = 300;
        run_.meanBase = 200;
        run_.groupCount = int(panel.frames.size());
        for (std::size_t g = 0; g < panel.frames.size(); ++g) run_.framesPerGroup[g] = panel.frames[g];
        run_.fullWidth = panel.W;
        run_.fullHeight = panel.H;
        run_.keyArea = KeyArea{0, 0, panel.W - 1, panel.H - 1};
        for (int i = 0; i < 3; ++i) {
            run_.gridLengthXInForce[i] = 32;
            run_.gridLengthYInForce[i] = 32;
        }
        run_.tftMask = 1;
    }
    int find() { return FindDefectPointsByGrid(prefix(), settings_, run_); }
    fpd::WString prefix() const { return fpd::NarrowToWide(frames_.string() + "/"); }
    bool marked(const Panel &p, int x, int y) const { return map_[std::size_t(y * p.W + x)] == 255; }
    // Count of marks outside the planted pixels.
    int falseMarks(const Panel &p) const {
        int n = 0;
        for (int y = 0; y < p.H; ++y)
            for (int x = 0; x < p.W; ++x)
                if (marked(p, x, y) && !p.planted.count({x, y})) ++n;
        return n;
    }

    fs::path dir_, frames_;
    DefectFinderParameters settings_;
    DefectFinderRun run_;
    std::vector<uint8_t> map_;
    std::vector<uint16_t> gbd_;
};

}  // namespace

TEST_F(DefectFinderTest, FindsPlantedDefectsForEachMethod) {
    struct { int method; std::vector<int> frames; } cases[] = {
        {2, {1, 1, 4}},
        {6, {4}},
        {8, {4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        Panel panel;
        panel.frames = c.frames;
        fs::remove_all(frames_);
        fs::create_directories(frames_);
        panel.write(frames_);
        settings_.Cfg_FindMethod = c.method;
        if (c.method != 2)  // the frame cuts of these methods take sigma multipliers
            for (auto &set : settings_.weakCut) set[0] = set[1] = {6, 6, 12, 12, 0};
        prepare(panel);
        ASSERT_EQ(find(), 0);
        for (const auto &p : panel.planted) EXPECT_TRUE(marked(panel, p.first, p.second)) << p.first << "," << p.second;
        // Few false marks: at most 1 % of the pixels.
        EXPECT_LE(falseMarks(panel), panel.W * panel.H / 100);

        for (std::size_t i = 0; i < map_.size() && i < std::size_t(panel.W * panel.H); ++i)
            ASSERT_TRUE(map_[i] == 0 || map_[i] == 255);
    }
}

TEST_F(DefectFinderTest, GainByDefectPlanes) {
    Panel panel;
    panel.write(frames_);
    prepare(panel);
    ASSERT_EQ(find(), 0);
    // Plane 0: mean difference of the highest dose (last frame left out: two planes) + 200;
    // plane 1: the last frame's difference + 300. Pixel (1, 1) has gain 1 and dose 3.
    EXPECT_NEAR(gbd_[std::size_t(1 * panel.W + 1)], 9200, 40);
    EXPECT_NEAR(gbd_[std::size_t(panel.W * panel.H + 1 * panel.W + 1)], 9300, 40);
}

TEST_F(DefectFinderTest, ResultCodes) {
    Panel panel;
    panel.write(frames_);
    prepare(panel);
    run_.framesPerGroup[1] = 0;
    EXPECT_EQ(find(), 2) << "a group without frames";
    EXPECT_EQ(map_[0], 0xCD) << "nothing touched";
    prepare(panel);
    run_.groupCount = 16;
    EXPECT_EQ(find(), 2);
    prepare(panel);
    run_.mapBytes = std::size_t(panel.W * panel.H);
    EXPECT_EQ(find(), 2) << "map buffer too small";
    prepare(panel);
    SetDefectFinderBufferLimit(1024);
    EXPECT_EQ(find(), 3);
    SetDefectFinderBufferLimit(0);

    // Another TFT mask: the container is refused.
    prepare(panel);
    run_.tftMask = 2;
    EXPECT_EQ(find(), -180);

    // Raw mode (the prefix names no folder): the same panel gives the same map; a missing pair gives 1.
    prepare(panel);
    ASSERT_EQ(find(), 0);
    const std::vector<uint8_t> fromContainers(map_.begin(), map_.begin() + panel.W * panel.H);
    const std::string rawPrefix = (dir_ / "run_").string();
    panel.write(dir_, rawPrefix);
    prepare(panel);
    ASSERT_EQ(FindDefectPointsByGrid(fpd::NarrowToWide(rawPrefix), settings_, run_), 0);
    EXPECT_TRUE(std::equal(fromContainers.begin(), fromContainers.end(), map_.begin()));
    fs::remove(rawPrefix + "dftdark/6.raw");
    prepare(panel);
    EXPECT_EQ(FindDefectPointsByGrid(fpd::NarrowToWide(rawPrefix), settings_, run_), 1);
}

TEST_F(DefectFinderTest, MissingFrameInRoundTwoKeepsWhatWasFound) {
    Panel panel;
    const std::string rawPrefix = (dir_ / "run_").string();
    panel.write(dir_, rawPrefix);
    prepare(panel);
    run_.beforeFrameRead = [&](int round, int frame) {
        if (round == 2 && frame == 2) fs::remove(rawPrefix + "dftlight/2.raw");
    };
    EXPECT_EQ(FindDefectPointsByGrid(fpd::NarrowToWide(rawPrefix), settings_, run_), 1);
    // Round 1 found the dead pixel and the hot dark pixel; the planes are merged.
    EXPECT_TRUE(marked(panel, 10, 10));
    EXPECT_TRUE(marked(panel, 20, 5));
    for (int i = 0; i < panel.W * panel.H; ++i) ASSERT_TRUE(map_[std::size_t(i)] == 0 || map_[std::size_t(i)] == 255);
}

TEST_F(DefectFinderTest, DummyLinesComeBackMarked) {
    // Frames of 66 x 49 with dummy columns 0 and 65 and dummy row 48 around the 64 x 48 panel.
    Panel panel;
    panel.write(frames_);
    Panel full = panel;
    full.W = 66;
    full.H = 49;
    prepare(full);
    // Rewrite the frames at the full size with the panel in the middle.
    int n = 0;
    for (std::size_t g = 0; g < panel.frames.size(); ++g)
        for (int k = 0; k < panel.frames[g]; ++k) {
            ++n;
            std::vector<uint16_t> light, dark, L(66 * 49, 1), D(66 * 49, 60000);
            panel.frame(int(g) + 1, unsigned(n * 17 + 3), light, dark);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    L[std::size_t(y * 66 + x + 1)] = light[std::size_t(y * 64 + x)];
                    D[std::size_t(y * 66 + x + 1)] = dark[std::size_t(y * 64 + x)];
                }
            const void *src[2] = {L.data(), D.data()};
            fpd::CCommonTemplateFile file{fpd::WString(u"defect frames")};
            ASSERT_EQ(file.SetBlocks(66, 49, src, 2, uint32_t(L.size() * 2)), 0);
            file.SetTftWord(1);
            ASSERT_EQ(file.SaveToFile((frames_ / (std::to_string(n) + ".dff")).string(), false), 0);
        }
    run_.dummyColumns = {0, 65};
    run_.dummyRows = {48};
    run_.keyArea = KeyArea{0, 0, 63, 47};
    ASSERT_EQ(find(), 0);
    for (int y = 0; y < 49; ++y) {
        EXPECT_EQ(map_[std::size_t(y * 66)], 255);
        EXPECT_EQ(map_[std::size_t(y * 66 + 65)], 255);
        EXPECT_EQ(gbd_[std::size_t(y * 66)], 0);
    }
    for (int x = 0; x < 66; ++x) EXPECT_EQ(map_[std::size_t(48 * 66 + x)], 255);
    // The planted defects sit one column to the right.
    EXPECT_EQ(map_[std::size_t(10 * 66 + 11)], 255);
    EXPECT_EQ(map_[std::size_t(30 * 66 + 33)], 255);
    EXPECT_EQ(map_[std::size_t(2 * 66 + 2)], 0);
}

TEST_F(DefectFinderTest, FullyMarkedKeyAreaEndsAfterRoundOne) {
    Panel panel;
    panel.write(frames_);
    prepare(panel);
    run_.keyArea = KeyArea{10, 10, 10, 10};  // the dead pixel only
    run_.beforeFrameRead = [](int round, int) { ASSERT_EQ(round, 1); };
    EXPECT_EQ(find(), 0);
    for (int i = 12; i < 24; ++i) EXPECT_EQ(run_.counters[i], 0);
}

TEST_F(DefectFinderTest, WeakCut6InAThirdRound) {
    // Method 2: a dark column with every other pixel raised is a bad line of plane 2 and comes
    // back whole. Method 1 runs no WeakCut6 cut at all with the round set to 3.
    Panel panel;
    for (int y = 0; y < panel.H; y += 2) panel.darkOffset[std::size_t(y * panel.W + 45)] = 400;
    panel.write(frames_);
    settings_.Cfg_WeakCut6RoundNum = 3;
    prepare(panel, 4);
    ASSERT_EQ(find(), 0);
    for (int y = 0; y < panel.H; ++y) EXPECT_TRUE(marked(panel, 45, y)) << y;
    EXPECT_GT(run_.counters[8], 0);
    EXPECT_EQ(run_.counters[20], 0) << "round 3 counts into round 1's entry";

    settings_.Cfg_FindMethod = 1;
    prepare(panel, 4);
    ASSERT_EQ(find(), 0);
    EXPECT_EQ(run_.counters[8], 0);
    EXPECT_EQ(run_.counters[20], 0);
}

TEST(DefectMapBytes, PlanesByMethodAndRound) {
    struct { int method, round; bool halves; std::size_t bytes; } cases[] = {
        {2, 2, false, 2 * 200}, {5, 2, false, 3 * 200}, {1, 3, false, 3 * 200},
        {2, 3, false, 3 * 200 + 3 * 10 + 20}, {9, 3, true, 3 * 200 + 3 * 10 + 40},
    };
    for (const auto &c : cases) EXPECT_EQ(DefectMapBytes(20, 10, c.method, c.round, c.halves), c.bytes) << c.method;
}

TEST_F(DefectFinderTest, EveryMethodRunsAndFindsTheDeadPixel) {
    Panel panel;
    panel.write(frames_);
    const DefectFinderParameters base = settings_;
    for (int method = 0; method <= 11; ++method) {
        SCOPED_TRACE(method);
        settings_ = base;
        settings_.Cfg_FindMethod = method;
        if (method == 6 || method == 8)
            for (auto &set : settings_.weakCut) set[0] = set[1] = {6, 6, 12, 12, 0};
        if (method == 4)  // pixels against the spread of the column medians: a wide band
            settings_.weakCut[0][3] = {40, 40, 0, 0, 0};
        prepare(panel, method == 5 ? 3 : 2);
        run_.framesPerGroup[0] = method == 6 || method == 8 ? 4 : 1;
        if (method == 6 || method == 8) {
            fs::remove_all(frames_);
            fs::create_directories(frames_);
            Panel four;
            four.frames = {4};
            four.write(frames_);
            run_.groupCount = 1;
        }
        ASSERT_EQ(find(), 0);
        EXPECT_TRUE(marked(panel, 10, 10));
        for (int i = 0; i < panel.W * panel.H; ++i) ASSERT_TRUE(map_[std::size_t(i)] == 0 || map_[std::size_t(i)] == 255);
        EXPECT_LE(falseMarks(panel), panel.W * panel.H / 20);
        if (method == 6 || method == 8) {
            fs::remove_all(frames_);
            fs::create_directories(frames_);
            panel.write(frames_);
        }
    }
}

// Method 5 cuts four quadrants on the pool where each quadrant holds whole cells: the map, the
// gain-by-defect image and the statistics are those of the whole image on one thread, with
// defects in every quadrant and on both quadrant borders.
TEST_F(DefectFinderTest, Method5QuadrantsGiveTheWholeImageResult) {
    Panel panel;
    for (int y = 22; y < 26; ++y)
        for (int x = 30; x < 34; ++x) panel.plantGain(x, y, 0.4);  // a cluster over the centre
    for (int y = 3; y < 44; ++y) panel.plantGain(32, y, 1.9);     // a column from top to bottom half
    for (int x = 5; x < 60; ++x) panel.plantGain(x, 24, 0.0);     // a row over both halves
    panel.plantGain(12, 40, 0.0);                                 // lower left
    panel.plantGain(55, 35, 1.8);                                 // lower right
    panel.write(frames_);
    settings_.Cfg_FindMethod = 5;
    settings_.gridMinLengthX = settings_.gridMinLengthY = 8;
    struct Result {
        std::vector<uint8_t> map;
        std::vector<uint16_t> gainByDefect;
        std::vector<int> counters;
    };
    auto run = [&](bool quadrants, LanePool *pool) {
        SetDefectFinderQuadrants(quadrants);
        prepare(panel);
        for (int i = 0; i < 3; ++i) {
            run_.gridLengthXInForce[i] = 16;  // halves of 32 x 24: two by two cells
            run_.gridLengthYInForce[i] = 12;
        }
        run_.pool = pool;
        EXPECT_EQ(find(), 0);
        SetDefectFinderQuadrants(true);
        return Result{std::vector<uint8_t>(map_.begin(), map_.begin() + panel.W * panel.H), gbd_,
                      std::vector<int>(std::begin(run_.counters), std::end(run_.counters))};
    };
    const Result whole = run(false, nullptr);
    LanePool pool;
    const Result quartered = run(true, &pool);
    EXPECT_EQ(pool.Threads(), 4) << "one lane per quadrant";
    EXPECT_EQ(quartered.map, whole.map);
    EXPECT_EQ(quartered.gainByDefect, whole.gainByDefect);
    EXPECT_EQ(quartered.counters, whole.counters);
    for (const auto &p : {std::make_pair(10, 10), std::make_pair(20, 5), std::make_pair(12, 40),
                          std::make_pair(55, 35), std::make_pair(31, 23), std::make_pair(32, 24)})
        EXPECT_TRUE(marked(panel, p.first, p.second)) << p.first << "," << p.second;
    EXPECT_GT(whole.counters[6] + whole.counters[7] + whole.counters[19], 0) << "the quartered cuts marked pixels";
}
