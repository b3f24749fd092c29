// The sequence generator on frames of the simulated panel: which group lands where, the
// defect-frames files, the gain from the sums, and the lag step through the Zelvant stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

#include "TemplateRig.h"
#include "ZelvantFolder.h"
#include "portable/DefectGeneration.h"
#include "portable/SequenceGeneration.h"
#include "testsupport/SyntheticPanel.h"

using namespace fpd::portable;
using testsupport::PanelSpec;
using testsupport::SyntheticPanel;
namespace fs = boost::filesystem;

namespace {

using Sequence = TemplateGenerationOfSequenceGainAndDefect;
using Frame = std::vector<uint16_t>;

PanelSpec SmallPanel() {
    PanelSpec spec;
    spec.width = 16;
    spec.height = 12;
    spec.dead = {{3, 4}};
    return spec;
}

// Couples a generator with the simulated panel and remembers what was selected. The generator
// borrows request, so request is declared before g and is destroyed after it; changes to it, such
// as enable_lag2, are made before Prepare. The mask chooses the level slots that the cache
// provides.
struct SequenceRun {
    TemplateRig rig;
    SyntheticPanel panel;
    GenerationParams request;  // borrowed by the generator
    Sequence g;
    std::map<std::pair<uint32_t, uint32_t>, Frame> frames;  // (group, image) -> frame (level slot 0)

    SequenceRun(int32_t groups, int32_t tail, int32_t images, const std::string &ini = "", uint32_t mask = 0)
        : rig(16, 12, 16, mask), panel(SmallPanel()) {
        rig.SetIni(ini);
        fs::create_directories(PortableTemplateFolder(rig.fpd, false));
        request.template_routine = 7;
        request.group_count_of_data = groups;
        request.group_count_of_data_tail = tail;
        request.image_count_of_group = images;
    }
    int32_t Prepare() { return g.Prepare(rig.fpd, rig.mode, rig.ini, request, rig.cache); }
    uint32_t N() const { return static_cast<uint32_t>(request.image_count_of_group); }

    Frame Make(uint32_t group, uint32_t image, uint32_t slot) const {
        // Gives each frame its own panel index, as long as a group has at most 16 images and an
        // image at most 4 slots: group 2, image 1, slot 0 becomes (2 * 16 + 1) * 4 = 132. The same
        // arguments thus rebuild the same frame later, which the tests rely on.
        const uint32_t n = (group * 16 + image) * 4 + slot;
        // Images below N / 2 are light and the rest dark. The light level rises with group and
        // slot, so a frame stored in the wrong place does not compare equal.
        return image < N() / 2 ? panel.Light(3000 + 1000.0 * group + 500.0 * slot, n) : panel.Dark(n);
    }
    // The frame is taken by value because the generator receives a writable pointer. ASSERT_EQ
    // leaves just this helper on failure, not the calling test.
    void Push(Frame frame, uint32_t kind = 0, uint32_t value = 0, uint32_t slot = 0) {
        PortableImageInfo info;
        info.kind = kind;
        info.frameValue = value;
        ImageSlot s;
        s.slot = slot;
        ASSERT_EQ(g.PushImage(frame.data(), static_cast<uint32_t>(frame.size() * 2), nullptr, info, &s), 0);
    }
    void Select(uint32_t group, uint32_t image) {
        // An image consists of one frame per level slot, and all of them must be pushed before the
        // image is selected. Slot 0 is remembered as the reference.
        for (uint32_t s = 0; s < rig.cache.levelCount; ++s) Push(Make(group, image, s), 0, 0, s);
        frames[{group, image}] = Make(group, image, 0);
        ASSERT_EQ(g.SelectLastImage(group, image), 0);
    }
    void SelectAll() {
        for (uint32_t group = 0; group < static_cast<uint32_t>(request.group_count_of_data); ++group)
            for (uint32_t image = 0; image < N(); ++image) Select(group, image);
    }
    // Lag frames carry kind 2 and are told apart by their frame value, 0 for the first and 1 for
    // the second. They are pushed without being selected. Their panel indices start at 900 and
    // 950, well above those of the series.
    void PushLagFrames(uint32_t first = 0, uint32_t second = 1) {
        for (uint32_t s = 0; s < rig.cache.levelCount; ++s) {
            Push(panel.Light(200, 900 + s), 2, first, s);
            Push(panel.Light(100, 950 + s), 2, second, s);
        }
    }
    // Light and dark blocks of a defect-frames entry, or empty frames.
    std::pair<Frame, Frame> Entry(uint32_t e) const {
        // An entry's block holds the frames of all level slots one after another, hence the
        // multiplication; the length passed on is in bytes, two per pixel.
        const uint32_t n = panel.PixelCount() * rig.cache.levelCount;
        Frame light(n), dark(n);
        if (LoadDefectFrames(reinterpret_cast<uint8_t *>(light.data()), reinterpret_cast<uint8_t *>(dark.data()),
                             n * 2, e, false, rig.fpd, rig.mode) != 0)
            return {};
        return {light, dark};
    }
    Frame Average(uint32_t group, uint32_t first, uint32_t count) const {
        Frame out(panel.PixelCount());
        for (uint32_t i = 0; i < out.size(); ++i) {
            // The sum is 64 bits wide and the division truncates, so the expected average is a
            // rounded-down integer. Asking for an image that was not selected throws from at().
            uint64_t sum = 0;
            for (uint32_t k = 0; k < count; ++k) sum += frames.at({group, first + k})[i];
            out[i] = static_cast<uint16_t>(sum / count);
        }
        return out;
    }
    std::string GainPath(uint8_t level = 0) const {
        std::string path;
        TemplateDescriptor d(&path, 2, level, 0);
        // Asks for the name a new file is written under, not for a name chosen by what already
        // exists on disk.
        d.final = 1;
        TemplatePathOfGain().Compose(d, rig.fpd, rig.mode);
        return path;
    }
    std::string Lag2Path(uint8_t level) const {
        std::string path;
        TemplateDescriptor d(&path, 2, level, 0);
        d.final = 1;
        TemplatePathOfLag2().Compose(d, rig.fpd, rig.mode);
        return path;
    }
};

Frame FirstLevel(const Frame &f, uint32_t pixels) { return Frame(f.begin(), f.begin() + pixels); }

}  // namespace

TEST(TemplateGenerationOfSequence, GroupsLandInTheirStoresAndFiles) {
    // G = 3, T = 1, N = 4: group 0 is a defect group, group 1 gain group 0, group 2 the shared
    // gain group 1 kept frame by frame as defect-store group 1.
    SequenceRun run(3, 1, 4);
    ASSERT_EQ(run.Prepare(), 0);
    // A generator can be prepared once; a second attempt answers 2 and leaves the first
    // preparation in force.
    EXPECT_EQ(run.Prepare(), 2);
    EXPECT_EQ(run.g.SharedGroup(), 1u);
    // Three groups of four images make 12 frames for the sequence mask, while mask 1 has no frames
    // here and generating it is refused.
    EXPECT_EQ(run.g.GetTotalFrameCount(2), 12u);
    EXPECT_EQ(run.g.GetTotalFrameCount(1), 0u);
    EXPECT_EQ(run.g.SelectLastImage(3, 0), 4);
    EXPECT_EQ(run.g.SelectLastImage(0, 4), 4);
    EXPECT_EQ(run.g.Generate(1), 4);
    run.SelectAll();
    // Dropping the light half of group 1 takes the valid count from 12 to 10. Generation then
    // refuses with 20 and writes no gain file until images 0 and 1 of that group are selected
    // again.
    run.g.UnselectImageGroup(1, true, false);
    EXPECT_EQ(run.g.GetValidFrameCount(4), 10u);
    EXPECT_EQ(run.g.Generate(2), 20);
    EXPECT_EQ(run.g.Generate(0xFFFFFFFFu), 20);
    EXPECT_FALSE(fs::exists(run.GainPath()));
    run.Select(1, 0);
    run.Select(1, 1);

    ASSERT_EQ(run.g.Generate(0xFFFFFFFFu), 30);
    EXPECT_TRUE(fs::exists(run.GainPath()));
    const uint32_t n = run.panel.PixelCount();
    // A group kept frame by frame yields N / 2 = 2 entries, each pairing light image k with dark
    // image k + 2. Group 0 fills entries 0 and 1 and the shared group 2 fills 2 and 3. The summed
    // group 1 yields the single averaged entry 4, so a file for entry 5 must not exist.
    struct Expected {
        uint32_t entry;
        Frame light, dark;
    } table[] = {
        {0, run.frames[{0, 0}], run.frames[{0, 2}]},
        {1, run.frames[{0, 1}], run.frames[{0, 3}]},
        {2, run.frames[{2, 0}], run.frames[{2, 2}]},
        {3, run.frames[{2, 1}], run.frames[{2, 3}]},
        {4, run.Average(1, 0, 2), run.Average(1, 2, 2)},
    };
    for (const Expected &e : table) {
        const auto pair = run.Entry(e.entry);
        ASSERT_FALSE(pair.first.empty()) << e.entry;
        EXPECT_EQ(FirstLevel(pair.first, n), e.light) << e.entry;
        EXPECT_EQ(FirstLevel(pair.second, n), e.dark) << e.entry;
    }
    EXPECT_FALSE(fs::exists(DefectFramesPath(5, false, run.rig.fpd)));

    // Everything is written: a second run writes nothing.
    fs::remove(DefectFramesPath(0, false, run.rig.fpd));
    EXPECT_EQ(run.g.Generate(64), 30);
    EXPECT_FALSE(fs::exists(DefectFramesPath(0, false, run.rig.fpd)));
}

TEST(TemplateGenerationOfSequence, LastDefectSettingPicksTheSharedGroup) {
    // The setting is an index into the two gain groups. Without it, or with a value outside 0 to 1
    // such as 5 or -3, the last gain group is shared.
    const struct {
        const char *ini;
        uint32_t shared;
    } cases[] = {{"", 1}, {"[gain]\nCfg_LastDefectInGainGroups=0\n", 0},
                 {"[gain]\nCfg_LastDefectInGainGroups=5\n", 1}, {"[gain]\nCfg_LastDefectInGainGroups=-3\n", 1}};
    for (const auto &c : cases) {
        SequenceRun run(3, 1, 4, c.ini);
        ASSERT_EQ(run.Prepare(), 0) << c.ini;
        EXPECT_EQ(run.g.SharedGroup(), c.shared) << c.ini;
        run.SelectAll();
        ASSERT_EQ(run.g.Generate(4), 30);
        // Store group 1 holds the shared group; entry 4 averages the other gain group.
        const uint32_t shared = 1 + c.shared, other = 2 - c.shared;
        EXPECT_EQ(FirstLevel(run.Entry(2).first, run.panel.PixelCount()), run.frames.at({shared, 0u})) << c.ini;
        EXPECT_EQ(FirstLevel(run.Entry(4).first, run.panel.PixelCount()), run.Average(other, 0, 2)) << c.ini;
    }
}

TEST(TemplateGenerationOfSequence, FirstImageOfAHalfRestartsItsSumsButNotItsCount) {
    // G = 2, T = 1: no defect group; group 0 is gain group 0, summed only, entry 2.
    SequenceRun run(2, 1, 4);
    ASSERT_EQ(run.Prepare(), 0);
    auto select = [&](uint32_t group, uint32_t image, uint16_t value) {
        run.Push(Frame(run.panel.PixelCount(), value));
        ASSERT_EQ(run.g.SelectLastImage(group, image), 0);
    };
    select(0, 0, 1000);
    select(0, 1, 1000);
    select(0, 0, 3000);  // sums restart at 3000, the count goes on to 3
    select(0, 2, 100);
    select(0, 3, 100);
    // The shared group has to be complete as well before generation runs, so it is filled with a
    // flat value that the checks ignore.
    for (uint32_t i = 0; i < 4; ++i) select(1, i, 500);
    ASSERT_EQ(run.g.Generate(4), 30);
    const auto pair = run.Entry(2);
    ASSERT_FALSE(pair.first.empty());
    // The light sum of 3000 over a count of 3 gives 1000. Had the sum gone on, 5000 / 3 would give
    // 1666; had the count restarted, the result would be 3000. The dark half has its own sum, 200
    // / 2 = 100.
    EXPECT_EQ(pair.first[0], 1000);
    EXPECT_EQ(pair.second[0], 100);
}

TEST(TemplateGenerationOfSequence, LoadedEntriesFillStoreOrSums) {
    SequenceRun written(3, 1, 4);
    ASSERT_EQ(written.Prepare(), 0);
    written.SelectAll();
    ASSERT_EQ(written.g.Generate(4), 30);

    // With the shared group 0, entry 4 is gain group 1 (series group 2).
    SequenceRun run(3, 1, 4, "[gain]\nCfg_LastDefectInGainGroups=0\n");
    // Points the second generator at the first one's work folder, so it loads the files written
    // there. This must happen before Prepare, and written has to stay in scope because its rig
    // supplies that folder.
    run.rig.fpd.narrow[FpdParams::kWorkDir] = written.rig.fpd.narrow[FpdParams::kWorkDir];
    ASSERT_EQ(run.Prepare(), 0);
    const uint32_t n = run.panel.PixelCount();
    Frame out(n);
    // A buffer one pixel short is refused, as is entry 5, since the written entries run from 0 to
    // 4.
    EXPECT_EQ(run.g.LoadExistImage(out.data(), static_cast<int32_t>(n * 2 - 2), 0, nullptr), 4);
    EXPECT_EQ(run.g.LoadExistImage(out.data(), static_cast<int32_t>(n * 2), 5, nullptr), 4);
    // A null buffer is allowed when just the generator's state is to be filled. Entry 4 stands for
    // a whole averaged group and adds 4 frames, while entry 2 below is one light and dark pair and
    // adds 2, making 6.
    ASSERT_EQ(run.g.LoadExistImage(nullptr, 0, 4, nullptr), 0);
    EXPECT_EQ(run.g.GetValidFrameCount(2), 4u);
    PortableImageResult result;
    ASSERT_EQ(run.g.LoadExistImage(out.data(), static_cast<int32_t>(n * 2), 2, &result), 0);
    EXPECT_EQ(run.g.GetValidFrameCount(2), 6u);
    EXPECT_EQ(result.pairSubtracted, 1);
    const Frame light = written.frames[{2, 0}], dark = written.frames[{2, 2}];
    for (uint32_t i : {0u, 17u, n - 1})
        EXPECT_EQ(out[i], std::max(0, int(light[i]) - int(dark[i]) + 100)) << i;
}

TEST(TemplateGenerationOfSequence, LagStepRunsOnlyWithSixImagesTheLibraryAndBothLagFrames) {
    ZelvantFolder z(ZELVANT_SO);
    const struct {
        int32_t images;
        bool library;
        uint32_t secondLagValue;
        const char *knob;
        int32_t lagResult;  // -1: the lag step is not reached
    } cases[] = {
        {4, true, 1, nullptr, -1},
        {5, true, 1, nullptr, -1},  // the odd image never completes the series
        {6, true, 1, nullptr, 0},
        {6, true, 2, nullptr, 20},  // frame value 2 is not a lag frame
        {6, false, 1, nullptr, 50},
        {6, true, 1, "LagMapGeneration=10005", 10005},
        {6, true, 1, "LagCorr=-7", -7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.images << " images, lag value " << c.secondLagValue << ", "
                                        << (c.knob ? c.knob : ""));
        SequenceRun run(2, 0, c.images);
        run.request.enable_lag2 = true;
        if (c.library) run.rig.fpd.narrow[FpdParams::kDllDirPath] = z.folder();
        // The cache is initialised again because the rig built it before the library folder and
        // the library choice were known.
        run.rig.cache.Init(run.rig.fpd, run.rig.mode, c.library, 0);
        if (c.knob) ::setenv("ZELVANT_RESULTS", c.knob, 1);
        ASSERT_EQ(run.Prepare(), 0);
        run.PushLagFrames(0, c.secondLagValue);
        if (c.images % 2) {
            for (uint32_t g = 0; g < 2; ++g)
                for (uint32_t i = 0; i + 1 < 5; ++i) run.Select(g, i);
            EXPECT_EQ(run.g.SelectLastImage(1, 4), 4);  // shared group kept frame by frame
        } else {
            run.SelectAll();
        }
        ZelvantJournal journal(z.library());
        journal.clear();
        if (c.images % 2) {
            EXPECT_EQ(run.g.Generate(2), 20);
        } else {
            if (c.lagResult >= 0 || c.knob) {
                EXPECT_EQ(run.g.GenerateLag2AndGain(), c.lagResult);
            }
            // The gain is made whatever the lag step answers.
            fs::remove(run.GainPath());
            journal.clear();
            EXPECT_EQ(run.g.Generate(2), 0);
            EXPECT_TRUE(fs::exists(run.GainPath()));
        }
        bool mapped = false, corrected = false;
        for (const auto &e : journal.entries()) {
            mapped = mapped || e.rfind("LagMapGeneration(", 0) == 0;
            corrected = corrected || e.rfind("LagCorr(", 0) == 0;
        }
        EXPECT_EQ(mapped, c.images == 6 && c.library && c.secondLagValue == 1);
        // LagCorr runs once the map call has succeeded: 10005 from LagMapGeneration stops the step
        // before it, while -7 comes from LagCorr itself. The lag file exists in that last case
        // too, so a failed correction does not cost the stored map.
        EXPECT_EQ(corrected, c.lagResult == 0 || c.lagResult == -7);
        EXPECT_EQ(fs::exists(run.Lag2Path(0)), c.lagResult == 0 || c.lagResult == -7);
        ::unsetenv("ZELVANT_RESULTS");
    }
}

TEST(TemplateGenerationOfSequence, Lag2TemplatesPerLevel) {
    ZelvantFolder z(ZELVANT_SO);
    const struct {
        uint32_t mask;
        std::vector<uint8_t> levels, levelBytes, pga;
    } cases[] = {{0, {0}, {0}, {11}}, {(1u << 3) | (1u << 6), {4, 7}, {4, 7}, {44, 11}}};
    // Mask bits count from 0 and levels from 1, so bits 3 and 6 select levels 4 and 7, while an
    // empty mask means the single level 0. Level 4 carries the 44 set in kPga4; levels 0 and 7
    // carry the 11 from kPga1.
    for (const auto &c : cases) {
        SequenceRun run(2, 0, 6, "", c.mask);
        run.request.enable_lag2 = true;
        run.rig.fpd.narrow[FpdParams::kDllDirPath] = z.folder();
        run.rig.fpd.ints[FpdParams::kPga1] = 11;
        run.rig.fpd.ints[FpdParams::kPga4] = 44;
        run.rig.fpd.ints[FpdParams::kSequenceIntervalTime] = 66;
        run.rig.cache.Init(run.rig.fpd, run.rig.mode, true, 0);
        ASSERT_EQ(run.Prepare(), 0);
        run.PushLagFrames();
        run.SelectAll();
        ZelvantJournal journal(z.library());
        journal.clear();
        ASSERT_EQ(run.g.GenerateLag2AndGain(), 0) << c.mask;
        const auto calls = journal.entries();
        ASSERT_FALSE(calls.empty());
        // The image size is passed as height before width, 12 then 16. Mapping comes first in the
        // journal and a correction call last.
        EXPECT_EQ(calls.front(), "LagMapGeneration(ptr, ptr, ptr, ptr, ptr, ptr, ptr, ptr, ptr, " +
                                     run.rig.fpd.narrow[FpdParams::kWorkDir] + ", 12, 16)");
        EXPECT_EQ(calls.back(), "LagCorr(ptr, ptr, ptr, 0, 12, 16)");
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            DataFileWithHeaderBySdkTemplate f;
            ASSERT_TRUE(f.Create(kFileLag2));
            ASSERT_TRUE(f.Load(run.Lag2Path(c.levels[i]))) << int(c.levels[i]);
            // The level starts at 99 so that a field that was not read cannot pass for level 0.
            uint8_t level = 99, pga = 0;
            uint32_t interval = 0;
            uint16_t width = 0;
            f.GetByteField(level, 4);
            f.GetByteField(pga, 3);
            f.GetDwordField(interval, 1);
            f.GetWordField(width, 3);
            EXPECT_EQ(level, c.levelBytes[i]);
            EXPECT_EQ(pga, c.pga[i]);
            EXPECT_EQ(interval, 66u);
            EXPECT_EQ(width, 16);
            // The stand-in's map: second lag frame over the shared group's first light frame.
            ASSERT_EQ(f.GetBlockLength(0), run.panel.PixelCount() * 4u);
            const float *map = reinterpret_cast<const float *>(f.GetBlockData(0));
            // Rebuilds the pushed frames from their panel indices: 950 + slot is the second lag
            // frame, and group 1 is the shared group in this two-group series. The two must stay
            // in step with PushLagFrames and Make.
            const Frame lag = run.panel.Light(100, 950 + static_cast<uint32_t>(i));
            const Frame flood = run.Make(1, 0, static_cast<uint32_t>(i));
            EXPECT_FLOAT_EQ(map[7], float(lag[7]) / float(flood[7]));
        }
    }
}
