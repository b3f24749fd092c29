/*
 * Checks how a tooth location string such as "u9_u3_d16" is split into four quadrants, numbered
 * and written to four labels, and when the surrounding widget is hidden. The fixture stores the
 * FDI numbering in a temporary data root before the labels are filled. The split and join helpers
 * are also tested directly, without widgets or settings.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include "Diagnose/ToothLabels.h"
#include "Global/Global.h"
#include "Setting/SettingStore.h"

namespace {

class ToothLabels : public ::testing::Test {
protected:
    // The data root has to be set before the setting is written. The labels start as "old" to tell
    // untouched from cleared, and the widget starts visible so that hiding it can be seen.
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        ASSERT_TRUE(SettingStore().UpdateBaseSetting({"", "", "FDI"}));
        for (QLabel *l : labels())
            l->setText("old");
        widget_.show();
    }
    void TearDown() override { Global::setDataRoot(QString()); }

    std::array<QLabel *, 4> labels() { return {&ul_, &ur_, &ll_, &lr_}; }
    void fill(const QString &flag, const QString &type, const QString &location)
    {
        fillToothLabels(flag, type, location, &ul_, &ur_, &ll_, &lr_, &widget_);
    }

    QTemporaryDir root_;
    QWidget widget_;
    // Declared after widget_, so the labels are destroyed first and detach from their parent,
    // which would otherwise try to delete them.
    QLabel ul_{&widget_}, ur_{&widget_}, ll_{&widget_}, lr_{&widget_};
};

}  // namespace

TEST_F(ToothLabels, QuadrantsInTheChosenNumbering)
{
    // Adult u1 to u8 run from 18 down to 11 and u9 onwards from 21 up, so u3 is 16 and u11 is 23.
    // Teeth are sorted within a quadrant, and "x" is ignored.
    const struct {
        const char *type, *location, *ul, *ur, *ll, *lr;
    } cases[] = {
        {"Adult", "u9_u3_d16_u1_x", "18 16", "21", "", "38"},
        {"Adult", "u11_u9_u10", "", "21 22 23", "", ""},
        {"adult", "u3", "54", "", "", ""},      // not "Adult": the child chart
        {"Child", "d14_d3", "", "", "84", "74"},  // the same numbering setting as adults
    };
    for (const auto &c : cases) {
        fill("1", c.type, c.location);
        EXPECT_FALSE(widget_.isHidden()) << c.location;
        EXPECT_EQ(ul_.text(), c.ul) << c.location;
        EXPECT_EQ(ur_.text(), c.ur) << c.location;
        EXPECT_EQ(ll_.text(), c.ll) << c.location;
        EXPECT_EQ(lr_.text(), c.lr) << c.location;
    }
}

TEST_F(ToothLabels, AnotherFlagOrNoLocationHidesTheWidget)
{
    fill("0", "Adult", "u1");
    EXPECT_TRUE(widget_.isHidden());
    EXPECT_EQ(ul_.text(), "old");  // left as they were

    // The first call hid the widget, so it must be shown again for the second check to mean
    // anything.
    widget_.show();
    fill("1", "Adult", "");
    EXPECT_TRUE(widget_.isHidden());
    EXPECT_EQ(ul_.text(), "");  // cleared
}

TEST(ToothQuadrants, SplitKeepsOrderAndDuplicatesAndDropsTheRest)
{
    // Numbers 1 to 8 and 9 to 16 separate the two sides. Empty parts, a capital U, 0 and 17 are
    // dropped.
    const auto groups = splitToothQuadrants("u8_u9_d1_d9_u3_u3__U2_u0_u17_d16_x");
    EXPECT_EQ(groups[0], QStringList({"u8", "u3", "u3"}));
    EXPECT_EQ(groups[1], QStringList({"u9"}));
    EXPECT_EQ(groups[2], QStringList({"d1"}));
    EXPECT_EQ(groups[3], QStringList({"d9", "d16"}));
    // Sorted by number: as text, "u10" would come before "u9".
    EXPECT_EQ(joinSortedTeeth({"u11", "u9", "u10"}), "u9_u10_u11");
    EXPECT_EQ(joinSortedTeeth({"d16", "d9", "d9"}), "d9_d9_d16");
    EXPECT_EQ(joinSortedTeeth({}), "");
}
