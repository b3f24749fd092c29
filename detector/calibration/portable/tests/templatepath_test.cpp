/*
 * Composes template file names for many parameter settings and compares them with literal paths,
 * so a change of a folder, suffix or extension shows up at once. The compose helper runs one path
 * class on a shared fixture, whose parameters the tests alter step by step; each expectation
 * therefore depends on the assignments above it. Later tests cover regions inside the full image
 * and check that the names agree with those of the morvane core, which also reads the offsets back
 * out of them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TempDir.h"
#include "morvane/TemplateNames.h"
#include "portable/TemplatePath.h"

using namespace fpd::portable;

namespace {

struct Fixture {
    TempDir dir;
    // Initialised from dir, so dir must stay declared before it. The trailing slash matters
    // because the expected paths are made by plain concatenation.
    std::string work = dir.path.string() + "/";
    FpdParams f;
    ImageSizeMode mode;
    Fixture() {
        f.narrow[FpdParams::kWorkDir] = work;
        f.narrow[FpdParams::kSubset] = "S1";
        f.ints[FpdParams::kProductNo] = 10;
        SizeParams s;
        s.slots[SizeParams::kFullWidth] = s.slots[SizeParams::kFullHeight] = 3072;
        mode.Init(s, false, false, false);
    }
};

template <class Kind>
std::string compose(const Fixture &x, TemplateDescriptor d, const ExposurePair *e = nullptr,
                    const ImageSizeMode *mode = nullptr) {
    // Starts with a stale text so that a Compose that appended to the output, or left it alone,
    // would fail the comparison. The descriptor is a copy whose output is redirected here, which
    // is why callers can pass nullptr.
    std::string out = "old";
    d.output = &out;
    Kind k;
    k.Compose(d, x.f, mode ? *mode : x.mode, e);
    return out;
}

}  // namespace

TEST(PortableTemplatePath, NamesOfTheKinds) {
    Fixture x;
    const std::string s1 = x.work + "Correct/S1/", def = x.work + "Correct/Default/";
    x.f.ints[FpdParams::kTriggerMode] = 1;
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 0, 0)), s1 + "offset_3072x3072.off");
    // The exposure pair 130 and 500 becomes part of the name, whereas 127 and 500 leaves the plain
    // name.
    const ExposurePair e130{130, 500}, e127{127, 500};
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 0, 0), &e130),
              s1 + "offset_3072x3072_130_500.off");
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 0, 0), &e127), s1 + "offset_3072x3072.off");
    x.f.ints[FpdParams::kTriggerMode] = 5;
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 0, 0)),
              s1 + "offset_3072x3072_freesync.off");
    x.f.ints[FpdParams::kTriggerMode] = 1;
    // Product 32 turns the offset into a "_matrix.kp" file under trigger mode 1. With trigger mode
    // 3 and kPrepCapMode set to 1 the ordinary name returns, so the product number alone does not
    // decide it.
    x.f.ints[FpdParams::kProductNo] = 32;
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 0, 0)), s1 + "offset_3072x3072_matrix.kp");
    x.f.ints[FpdParams::kTriggerMode] = 3;
    x.f.ints[FpdParams::kPrepCapMode] = 1;
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 0, 0)), s1 + "offset_3072x3072.off");
    x.f.ints[FpdParams::kProductNo] = 10;

    EXPECT_EQ(compose<TemplatePathOfGain>(x, TemplateDescriptor(nullptr, 2, 0, 0)), s1 + "gain_3072x3072.gn");
    x.f.flags[FpdParams::kEnableFactoryTemplate] = 1;
    x.f.ints[FpdParams::kPga1] = 3;
    SizeParams binned;
    // Binning 1 halves the size used in the name: 6144 becomes 3072. The factory gain also carries
    // the binning and kPga1 as "_b1_p3" and lives in the Default folder, but once
    // kIsFactoryGainInSubset is set it moves to the subset folder and loses both suffixes.
    binned.slots[SizeParams::kFullWidth] = binned.slots[SizeParams::kFullHeight] = 6144;
    binned.slots[SizeParams::kBinning] = 1;
    ImageSizeMode b1;
    b1.Init(binned, false, false, false);
    EXPECT_EQ(compose<TemplatePathOfGain>(x, TemplateDescriptor(nullptr, 16, 0, 0), nullptr, &b1),
              def + "gain_3072x3072_b1_p3.fac.gn");
    x.f.flags[FpdParams::kIsFactoryGainInSubset] = 1;
    EXPECT_EQ(compose<TemplatePathOfGain>(x, TemplateDescriptor(nullptr, 16, 0, 0), nullptr, &b1),
              s1 + "gain_3072x3072.fac.gn");
    x.f.flags[FpdParams::kIsFactoryGainInSubset] = 0;

    TemplateDescriptor live(nullptr, 4, 0, 0);
    // For type 4 the defect kind chooses both name and folder: kind 5 stays in the subset folder
    // and has no extension, while kinds 7 and 2 go to Default.
    live.defectKind = 5;
    EXPECT_EQ(compose<TemplatePathOfDefect>(x, live), s1 + "live_defect_3072x3072");
    TemplateDescriptor merge(nullptr, 4, 0, 0);
    merge.defectKind = 7;
    EXPECT_EQ(compose<TemplatePathOfDefect>(x, merge), def + "merge_defect_3072x3072.dft");
    TemplateDescriptor factory(nullptr, 64, 0, 0);
    EXPECT_EQ(compose<TemplatePathOfDefect>(x, factory), def + "factory_defect_3072x3072_b0_p3.dft");
    TemplateDescriptor user(nullptr, 4, 0, 0);
    user.defectKind = 2;
    EXPECT_EQ(compose<TemplatePathOfDefect>(x, user), def + "useredit_defect_3072x3072.dft");
    EXPECT_EQ(compose<TemplatePathOfLag2>(x, TemplateDescriptor(nullptr, 2, 0, 0)), s1 + "lag_3072x3072");

    // For product 128 the defect file has a fixed name without the image size.
    x.f.ints[FpdParams::kProductNo] = 128;
    EXPECT_EQ(compose<TemplatePathOfDefect>(x, TemplateDescriptor(nullptr, 4, 0, 0)), s1 + "defect.fct");
    x.f.ints[FpdParams::kProductNo] = 10;

    x.f.ints[FpdParams::kEnergyType] = 3;
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 2, 0)), s1 + "offset_3072x3072_t2.off");
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 0, 0)), s1 + "offset_3072x3072_t%d.off");
    x.f.ints[FpdParams::kTriggerMode] = 5;
    EXPECT_EQ(compose<TemplatePathOfOffset>(x, TemplateDescriptor(nullptr, 1, 2, 0)),
              s1 + "offset_3072x3072_freesync_t2.off");
    x.f.ints[FpdParams::kEnergyType] = 0;
    x.f.ints[FpdParams::kTriggerMode] = 1;
    // A last descriptor argument of 1 yields the bare file name without its folder.
    EXPECT_EQ(compose<TemplatePathOfGain>(x, TemplateDescriptor(nullptr, 2, 0, 1)), "gain_3072x3072.gn");

    x.f.narrow[FpdParams::kSubset].clear();
    EXPECT_EQ(compose<TemplatePathOfGain>(x, TemplateDescriptor(nullptr, 2, 0, 0)), def + "gain_3072x3072.gn");
}

TEST(PortableTemplatePath, RegionFallBackAndAlternativeFolder) {
    Fixture x;
    const std::string s1 = x.work + "Correct/S1/";
    SizeParams s;
    s.slots[SizeParams::kFullWidth] = s.slots[SizeParams::kFullHeight] = 3072;
    s.slots[SizeParams::kRoiColStart] = 100;
    // Region ends are inclusive: 611 - 100 + 1 = 512 columns, and likewise 711 - 200 + 1 = 512
    // rows.
    s.slots[SizeParams::kRoiColEnd] = 611;
    s.slots[SizeParams::kRoiRowStart] = 200;
    s.slots[SizeParams::kRoiRowEnd] = 711;
    ImageSizeMode region;
    region.Init(s, false, false, false);
    ASSERT_EQ(region.GetMode(), 2);
    TemplateDescriptor d(nullptr, 2, 0, 0);
    // While no region file exists, a non-final request falls back to the full-image name. With
    // final set the region name is returned regardless, and once that file is on disk the
    // non-final request finds it too.
    EXPECT_EQ(compose<TemplatePathOfGain>(x, d, nullptr, &region), s1 + "gain_3072x3072.gn");
    d.final = 1;
    EXPECT_EQ(compose<TemplatePathOfGain>(x, d, nullptr, &region), s1 + "gain_L100T200_512x512.gn");
    boost::filesystem::create_directories(s1);
    writeFile(s1 + "gain_L100T200_512x512.gn", "x");
    d.final = 0;
    EXPECT_EQ(compose<TemplatePathOfGain>(x, d, nullptr, &region), s1 + "gain_L100T200_512x512.gn");

    // the core composes the same names
    morvane::NamingContext c;
    // The core gets the same region spelled out as plain numbers. Both sides must produce one
    // name, or files written by one would not be found by the other.
    c.folder = s1;
    c.width = c.height = 512;
    c.left = 100;
    c.top = 200;
    c.fullWidth = c.fullHeight = 3072;
    c.subWindow = true;
    EXPECT_EQ(morvane::GainTemplatePath(c), s1 + "gain_L100T200_512x512.gn");
    int left = 0, top = 0;
    ASSERT_TRUE(morvane::ReadLeftTopFromName(compose<TemplatePathOfGain>(x, d, nullptr, &region), left, top));
    EXPECT_EQ(left, 100);
    EXPECT_EQ(top, 200);

    TemplateDescriptor alt(nullptr, 2, 0, 0);
    alt.alternativeFolder = 1;
    x.f.narrow[FpdParams::kAltSubset] = "Alt";
    EXPECT_EQ(compose<TemplatePathOfGain>(x, alt), x.work + "Correct/Alt/gain_0x0.gn");
    x.f.ints[FpdParams::kProductNo] = 95;
    EXPECT_EQ(compose<TemplatePathOfGain>(x, alt), x.work + "Correct/Alt/gain_3072x3072.gn");
    // The alternative folder applies to non-final requests; a final name goes back to the normal
    // subset folder.
    alt.final = 1;
    EXPECT_EQ(compose<TemplatePathOfGain>(x, alt), s1 + "gain_3072x3072.gn");
}

TEST(PortableTemplatePath, AWorkFolderNamedLabStillReadsLeftAndTop) {
    TempDir dir;
    FpdParams f;
    // The folder name contains a capital L, the letter that introduces the left offset in a region
    // file name. Reading the offsets must not be misled by it and has to return 8 and 16 from the
    // file name.
    f.narrow[FpdParams::kWorkDir] = dir.path.string() + "/Lab/";
    SizeParams s;
    s.slots[SizeParams::kFullWidth] = s.slots[SizeParams::kFullHeight] = 1024;
    s.slots[SizeParams::kRoiColStart] = 8;
    s.slots[SizeParams::kRoiColEnd] = 519;
    s.slots[SizeParams::kRoiRowStart] = 16;
    s.slots[SizeParams::kRoiRowEnd] = 527;
    ImageSizeMode region;
    region.Init(s, false, false, false);
    std::string out;
    TemplateDescriptor d(&out, 4, 0, 0);
    d.final = 1;
    TemplatePathOfDefect().Compose(d, f, region);
    int left = 0, top = 0;
    ASSERT_TRUE(morvane::ReadLeftTopFromName(out, left, top)) << out;
    EXPECT_EQ(left, 8);
    EXPECT_EQ(top, 16);
}
