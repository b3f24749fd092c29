/*
 * Checks enum item lookup and the copy behaviour of an image that owns its pixel buffer and
 * property list. A small CEnumManager subclass fills the table by hand, so the lookup rules are
 * tested on known items. The image test follows one large image through sizing, property edits and
 * copying, then turns to an image without pixels and a 3 by 2 one.
 */
#include <gtest/gtest.h>

#include "fpd/EnumManager.h"
#include "fpd/FpdImage.h"

using namespace fpd;

namespace {
class TestEnums : public CEnumManager {
public:
    void Initialize() override {
        // Two items share the value 3, so a lookup by value has to choose, while the size still
        // counts all four.
        enums_[u"Enm_EventLevel"] = {{0, u"Enm_EventLevel_Debug", u"\"Debug\""},
                                     {1, u"Enm_EventLevel_Info", u"\"Info\""},
                                     {3, u"Enm_EventLevel_Notify", u"\"Notify\""},
                                     {3, u"Enm_EventLevel_Again", u"\"Again\""}};
        enums_[u"Enm_Empty"] = {};
    }
};
}  // namespace

TEST(EnumLookup, ItemNamesByValue) {
    TestEnums e;
    e.Initialize();
    WString out = u"previous";
    EXPECT_TRUE(e.GetItemName(u"Enm_EventLevel", 3, out));
    EXPECT_EQ(out, u"Enm_EventLevel_Notify");  // the first item with the value
    // Reset so that the three refused lookups below can be shown to leave the caller's string
    // alone.
    out = u"previous";
    EXPECT_FALSE(e.GetItemName(u"Enm_EventLevel", 7, out));
    EXPECT_FALSE(e.GetItemName(u"enm_eventlevel", 3, out));
    EXPECT_FALSE(e.GetItemName(u"Enm_Empty", 0, out));
    EXPECT_EQ(out, u"previous");
    EXPECT_EQ(e.FindEnum(u"Enm_Missing"), nullptr);
    ASSERT_NE(e.FindEnum(u"Enm_EventLevel"), nullptr);
    EXPECT_EQ(e.FindEnum(u"Enm_EventLevel")->size(), 4u);
}

TEST(DetectorImage, SizingPropertiesAndCopies) {
    CFpdImageT<unsigned short> img;
    EXPECT_EQ(img.SetSize(8193, 2), -1);
    EXPECT_EQ(img.SetSize(0, 2), -2);
    EXPECT_EQ(img.pixels, nullptr);
    ASSERT_EQ(img.SetSize(3072, 3072), 0);
    // The cast wraps at 65536: pixel 9363 gives 65541 and is stored as 5.
    for (std::size_t i = 0; i < img.PixelCount(); ++i) img.pixels[i] = static_cast<unsigned short>(i * 7);
    img.kind = 1;
    img.properties.SetTextProperty(kTagMaker, "XRay");
    EXPECT_EQ(img.properties.Find(kTagWidth)->intValue, 3072);
    AttrValue text{};
    text.type = kValueText;
    EXPECT_EQ(img.properties.SetProperty(kTagWidth, text), 19);  // width is an integer property
    EXPECT_EQ(img.properties.SetIntProperty(kTagWidth, 3072), 0);

    // Lives on the heap to outlast the block below, whose copies free their own data at its end; a
    // shared buffer would break the later checks.
    auto *copy = new CFpdImageT<unsigned short>(img);
    {
        CFpdImageT<unsigned short> source(img);
        CFpdImageT<unsigned short> second(source);
        EXPECT_EQ(second.PixelCount(), 9437184u);
    }
    EXPECT_EQ(copy->PixelCount(), 9437184u);
    EXPECT_NE(copy->pixels, img.pixels);
    EXPECT_EQ(std::memcmp(copy->pixels, img.pixels, img.PixelCount() * 2), 0);
    EXPECT_EQ(copy->kind, 1);
    EXPECT_NE(copy->properties.first, img.properties.first);
    // The maker plus two properties that were there before it; the refused SetProperty added none.
    EXPECT_EQ(copy->properties.count, 3);
    EXPECT_STREQ(copy->properties.Find(kTagMaker)->text, "XRay");
    delete copy;

    // Kind and properties must be copied even when there is no pixel buffer.
    CFpdImageT<unsigned short> empty;
    empty.properties.SetIntProperty(32769, 5);
    empty.kind = 2;
    CFpdImageT<unsigned short> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.pixels, nullptr);
    EXPECT_EQ(emptyCopy.kind, 2);
    EXPECT_EQ(emptyCopy.properties.Find(32769)->intValue, 5);

    const unsigned short px[6] = {1, 2, 3, 4, 5, 6};
    CFpdImageT<unsigned short> made(3, 2, px);
    EXPECT_EQ(made.properties.Items()[0].id, 258u);
    EXPECT_EQ(made.properties.Find(258)->intValue, 16);
    EXPECT_EQ(made.pixels[5], 6);
    std::vector<unsigned short> many(100, 9);
    // 100 values are offered but only 3 * 2 = 6 are taken.
    EXPECT_EQ(made.CopyPixels(many.data(), many.size()), 6u);
    EXPECT_EQ(made.pixels[5], 9);
    made.CopyPixels(px, 6);
    // Self-assignment must not release the buffer it is about to read.
    made = made;
    EXPECT_EQ(made.pixels[5], 6);
    CFpdImageT<unsigned short> assigned;
    assigned = made;
    EXPECT_EQ(assigned.width, 3);
    EXPECT_EQ(assigned.pixels[4], 5);
}
