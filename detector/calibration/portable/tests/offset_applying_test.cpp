/*
 * Checks dark-frame subtraction from the bare kernel up to templates loaded from disk. The kernel
 * computes pixel minus template plus pedestal and limits the result. The applier must load its
 * templates before it can correct an image, picks one of them by slot, and must be released before
 * it can load again. The tests also cover templates that do not fit the detector and the rule for
 * replacing data already held.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TemplateRig.h"
#include "portable/OffsetApplying.h"

using namespace fpd::portable;

TEST(PortableSubtractDark, SaturatesAtZeroAndTheLimit) {
    struct Case {
        int depth;
        uint16_t s, t;
        double pedestal, clamp;
        uint16_t out;
    } cases[] = {
        {14, 500, 450, 100, 0, 150},     {14, 450, 500, 100, 0, 50},     {14, 100, 300, 100, 0, 0},
        {14, 16383, 0, 100, 0, 16383},   {16, 65500, 10, 100, 0, 65535}, {16, 700, 700, 5000, 4000, 4000},
        {16, 9000, 100, 100, 4000, 4000}, {16, 600, 500, 100, 70000, 200},  // a clamp above the maximum is ignored
        {16, 600, 500, -50, 0, 100},      // a negative pedestal counts as 0
    };
    // Integer results are limited to the range from 0 to the type's maximum, or to the clamp if
    // that is lower and not 0. At depth 14, 500 - 450 + 100 = 150 and 100 - 300 + 100 falls to 0;
    // at depth 16, 700 - 700 + 5000 is cut to the clamp of 4000.
    for (const Case &c : cases) {
        const PixelTypeInfo type(0, c.depth);
        uint16_t s = c.s, d = 0;
        SubtractDark(&d, &s, type, 1, &c.t, c.pedestal, c.clamp);
        EXPECT_EQ(d, c.out) << c.s << " - " << c.t << " depth " << c.depth;
        // Source and destination may be the same buffer.
        SubtractDark(&s, &s, type, 1, &c.t, c.pedestal, c.clamp);  // in place
        EXPECT_EQ(s, c.out);
    }
    const PixelTypeInfo u32(4, 32);
    // The second pixel plus the pedestal exceeds 32 bits, so the sum must be formed in a wider
    // type; otherwise it would wrap to a small number instead of stopping at the maximum.
    const uint32_t s32[3] = {100, 4294967290u, 5}, t32[3] = {300, 0, 5};
    uint32_t d32[3] = {};
    SubtractDark(d32, s32, u32, 3, t32, 100, 0);
    EXPECT_EQ(d32[0], 0u);
    EXPECT_EQ(d32[1], 4294967295u);
    EXPECT_EQ(d32[2], 100u);
    const PixelTypeInfo f32(8, 0);
    const float sf = 5, tf = 7;
    float df = 0;
    SubtractDark(&df, &sf, f32, 1, &tf, 100, 0);
    EXPECT_EQ(df, -2.0f);  // floating point: no pedestal above 0, no saturation
}

namespace {

std::vector<uint16_t> frame(std::initializer_list<uint16_t> v) { return std::vector<uint16_t>(v); }

}  // namespace

TEST(PortableOffsetApplying, LoadsEveryLevelAndCorrects) {
    TemplateRig rig(4, 2, 14, 3);  // levels 1 and 2
    // Slots count from 0 while the levels start at 1: slot 0 uses the file of level 1 and slot 1
    // that of level 2.
    ASSERT_EQ(rig.cache.levelCount, 2u);
    TemplateRig::Content c;
    c.pixels = frame({450, 500, 300, 0, 0, 0, 0, 0});
    ASSERT_TRUE(rig.Write(1, 1, c));
    c.pixels = frame({10, 10, 10, 10, 10, 10, 10, 10});
    ASSERT_TRUE(rig.Write(1, 2, c));

    TemplateApplyingOfOffset a;
    // Without a load the request is refused before the null image is used.
    EXPECT_EQ(a.Apply(nullptr, ApplyRequest()), kPortableCannotRead);
    ASSERT_EQ(a.Load(rig.Context(1)), kPortableOk);
    // A loaded applier does not reload silently; Release has to come first.
    EXPECT_EQ(a.Load(rig.Context(1)), kPortableBadState);
    std::vector<uint16_t> img = frame({500, 450, 100, 16383, 7, 8, 9, 10});
    ApplyRequest r;
    ASSERT_EQ(a.Apply(img.data(), r), kPortableOk);
    // The default pedestal is 100: 500 - 450 + 100 = 150, and 7 against a template of 0 gives 107.
    // The fourth pixel is already at the 14-bit limit and stays there.
    EXPECT_EQ(img, frame({150, 50, 0, 16383, 107, 108, 109, 110}));
    img = frame({500, 450, 100, 16383, 7, 8, 9, 10});
    r.slot = 1;
    ASSERT_EQ(a.Apply(img.data(), r), kPortableOk);
    EXPECT_EQ(img, frame({590, 540, 190, 16383, 97, 98, 99, 100}));
    r.slot = 2;  // the level count
    const std::vector<uint16_t> before = img;
    EXPECT_EQ(a.Apply(img.data(), r), kPortableCannotRead);
    // A refused slot must leave the image untouched.
    EXPECT_EQ(img, before);
    a.Release();
    // A fresh request has slot 0, so the refusal comes from Release and not from the slot of 2
    // still held in r.
    EXPECT_EQ(a.Apply(img.data(), ApplyRequest()), kPortableCannotRead);
    // The pedestal is taken from the settings at load time, so the change needs a new load. With
    // 0, the first pixel is 500 - 450 = 50 and the second, 450 - 500, stops at 0.
    rig.SetIni("Cfg_Base=0\n");
    ASSERT_EQ(a.Load(rig.Context(1)), kPortableOk);
    img = frame({500, 450, 100, 16383, 7, 8, 9, 10});
    ASSERT_EQ(a.Apply(img.data(), ApplyRequest()), kPortableOk);
    EXPECT_EQ(img, frame({50, 0, 0, 16383, 7, 8, 9, 10}));
}

TEST(PortableOffsetApplying, RefusesTemplatesThatDoNotFit) {
    struct Case {
        const char *what;
        uint16_t product;
        uint32_t width;
        size_t pixels;
        bool write;
        // An unreadable file and a readable one that does not fit give different codes. The short
        // block announces width 4 but holds 7 of the 8 pixels, so the header alone is not enough
        // to accept it.
        int32_t result;
    } cases[] = {
        {"fits", 10, 4, 8, true, kPortableOk},
        {"missing file", 10, 4, 8, false, kPortableCannotRead},
        {"other product", 11, 4, 8, true, kPortableMismatch},
        {"other width", 10, 2, 4, true, kPortableMismatch},
        {"short block", 10, 4, 7, true, kPortableMismatch},
    };
    for (const Case &k : cases) {
        TemplateRig rig(4, 2);
        TemplateRig::Content c;
        c.product = k.product;
        c.width = k.width;
        c.pixels.assign(k.pixels, 1);
        if (k.write) {
            ASSERT_TRUE(rig.Write(1, 0, c));
        }
        TemplateApplyingOfOffset a;
        EXPECT_EQ(a.Load(rig.Context(1)), k.result) << k.what;
        // a failed load keeps the pedestal: a further load reports the state
        EXPECT_EQ(a.Load(rig.Context(1)), kPortableBadState) << k.what;
    }
    TemplateRig rig(4, 2);
    rig.fpd.ints[FpdParams::kPixelType] = 2;  // 8-bit pixels cannot hold a template
    TemplateRig::Content c;
    c.pixels.assign(8, 1);
    ASSERT_TRUE(rig.Write(1, 0, c));
    TemplateApplyingOfOffset a;
    EXPECT_EQ(a.Load(rig.Context(1)), kPortableMismatch);
}

TEST(PortableOffsetApplying, SetDataKeepsDataOfTheSameShape) {
    DoOffsetData d;
    const uint16_t first[2] = {1, 2}, second[2] = {3, 4};
    ASSERT_TRUE(d.SetData(PixelTypeInfo(0, 16), 2, first));
    // Success does not mean the new pixels were taken: with equal type, depth and count the first
    // data stays, so the value is still 1. A change of depth alone, 16 to 14, is enough to replace
    // it.
    ASSERT_TRUE(d.SetData(PixelTypeInfo(0, 16), 2, second));
    EXPECT_EQ(static_cast<const uint16_t *>(d.GetData())[0], 1);
    ASSERT_TRUE(d.SetData(PixelTypeInfo(0, 14), 2, second));
    EXPECT_EQ(static_cast<const uint16_t *>(d.GetData())[0], 3);
    // An unsupported type still returns true but leaves no data, and applying then changes
    // nothing. Check HasData rather than the return value.
    ASSERT_TRUE(d.SetData(PixelTypeInfo(8, 0), 2, second));
    EXPECT_FALSE(d.HasData());
    uint16_t img[2] = {5, 6};
    d.ApplyInPlace(img, 100, 0);
    EXPECT_EQ(img[0], 5);
}
