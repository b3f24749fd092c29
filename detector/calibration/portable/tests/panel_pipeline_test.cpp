// Templates generated from the frames of a simulated panel, applied by the appliers to fresh
// frames of the same panel.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numeric>

#include "TemplateRig.h"
#include "portable/GainApplying.h"
#include "portable/GainGeneration.h"
#include "portable/OffsetApplying.h"
#include "testsupport/SyntheticPanel.h"

using namespace fpd::portable;
using testsupport::PanelSpec;
using testsupport::SyntheticPanel;

namespace {

// Starts a generator for one group of the given number of images; routine 1 makes the offset
// template and routine 2 the gain template.
int32_t Prepare(TemplateRig &rig, TemplateGeneration &g, int32_t routine, int32_t images) {
    // A deque because push_back leaves references to its existing elements valid, where a vector
    // could move them. Being static, it also keeps each request alive after this function returns.
    static std::deque<GenerationParams> kept;  // the generator borrows the request
    GenerationParams r;
    r.template_routine = routine;
    r.image_count_of_group = images;
    r.group_count_of_data = 1;
    r.must_whole_images_every_group = true;
    kept.push_back(r);
    return g.Prepare(rig.fpd, rig.mode, rig.ini, kept.back(), rig.cache);
}

}  // namespace

TEST(SyntheticPanel, TruthAndDeterminism) {
    PanelSpec spec;
    spec.tftCount = 2;
    spec.dead = {{3, 4}};
    spec.hot = {{10, 10}};
    spec.badRows = {7};
    spec.clusters = {{20, 20, 3}};
    const SyntheticPanel panel(spec);
    double sum = 0;
    uint32_t good = 0;
    for (uint32_t i = 0; i < panel.PixelCount(); ++i)
        if (!panel.DefectMap()[i]) sum += panel.Gain()[i], ++good;
    // Gain is normalised over the good pixels only, so defects do not shift the mean of 1.
    EXPECT_NEAR(sum / good, 1.0, 1e-9);
    // One dead pixel, one hot pixel, a full row of 64 and a 3 x 3 cluster, none overlapping.
    EXPECT_EQ(good, panel.PixelCount() - 1 - 1 - 64 - 9);
    // Columns 23 and 40 are equally far from the middle of the 64-pixel row, so a symmetric
    // falloff cannot account for the difference.
    EXPECT_GT(panel.Gain()[40], panel.Gain()[23]);  // the second TFT block is brighter
    // The frame number determines the noise: the same number repeats the frame exactly, another
    // one changes it.
    EXPECT_EQ(panel.Light(1000, 2), panel.Light(1000, 2));
    EXPECT_NE(panel.Light(1000, 2), panel.Light(1000, 3));
    const auto dark = panel.Dark(0), light = panel.Light(3000, 0);
    EXPECT_EQ(light[10 * 64 + 10], 65535);
    EXPECT_NEAR(light[4 * 64 + 3], dark[4 * 64 + 3], 20);  // dead: dark level only
    spec.bitDepth = 14;
    EXPECT_EQ(SyntheticPanel(spec).Light(1e6, 0)[0], 16383);
}

// Runs the whole chain in the order it depends on: the offset template is generated and loaded
// first, because the light frames must be offset-corrected before they feed the gain template. A
// fresh frame then passes through both corrections in the same order.
TEST(PanelPipeline, GeneratedOffsetAndGainFlattenFreshFrames) {
    struct Case {
        int depth;
        uint32_t tfts;
        bool halves;
    } cases[] = {{16, 1, false}, {14, 4, true}};
    for (const Case &c : cases) {
        PanelSpec spec;
        spec.bitDepth = c.depth;
        spec.tftCount = c.tfts;
        spec.halfPanels = c.halves;
        spec.dead = {{5, 5}};
        const SyntheticPanel panel(spec);
        TemplateRig rig(spec.width, spec.height, c.depth);
        const uint32_t n = panel.PixelCount();
        PortableImageInfo info;

        TemplateGenerationOfOffset offset;
        ASSERT_EQ(Prepare(rig, offset, 1, 8), 0);
        for (uint32_t k = 0; k < 8; ++k) {
            auto dark = panel.Dark(k);
            offset.PushImage(dark.data(), n * 2, nullptr, info, nullptr);
        }
        ASSERT_EQ(offset.Generate(1), 0);
        TemplateApplyingOfOffset offsets;
        ASSERT_EQ(offsets.Load(rig.Context(1)), 0);
        ApplyRequest req;

        TemplateGenerationOfGain gain;
        ASSERT_EQ(Prepare(rig, gain, 2, 8), 0);
        for (uint32_t k = 0; k < 8; ++k) {
            // Light frames use numbers from 100 and the fresh frame 999, so no noise is shared
            // with the frames behind the templates and the result cannot look flat by cancelling
            // its own noise.
            auto light = panel.Light(6000, 100 + k);
            ASSERT_EQ(offsets.Apply(light.data(), req), 0);
            gain.PushImage(light.data(), n * 2, nullptr, info, nullptr);
            // Called after each push, so that frame k is chosen for group 0 while it is still the
            // last image.
            ASSERT_EQ(gain.SelectLastImage(0, k), 0);
        }
        ASSERT_EQ(gain.Generate(2), 0);
        TemplateApplyingOfGain gains;
        ASSERT_EQ(gains.Load(rig.Context(2)), 0);

        // The level differs from the 6000 used for the gain template, so the correction must hold
        // at another exposure.
        auto fresh = panel.Light(4000, 999);
        ASSERT_EQ(offsets.Apply(fresh.data(), req), 0);
        ASSERT_EQ(gains.Apply(fresh.data(), req), 0);
        double sum = 0, sq = 0;
        uint32_t good = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // Defective pixels do not follow the panel's gain and would dominate the spread.
            if (panel.DefectMap()[i]) continue;
            sum += fresh[i];
            // The cast comes before the product: two 16-bit values multiply as int, and 65535 *
            // 65535 would overflow it.
            sq += double(fresh[i]) * fresh[i];
            ++good;
        }
        const double mean = sum / good, sd = std::sqrt(sq / good - mean * mean);
        // Raw frames vary by some 30 % across the panel; corrected, only the noise is left.
        EXPECT_LT(sd, 3 * spec.noise) << "depth " << c.depth;
        // The pedestal of 100 added by the offset correction remains after the gain correction, so
        // the expected mean is 4100.
        EXPECT_NEAR(mean, 100 + 4000, 60) << "depth " << c.depth;
    }
}
