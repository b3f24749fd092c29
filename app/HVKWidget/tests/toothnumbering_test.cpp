/*
 * Checks the string rules of tooth locations, tooth codes and labels on plain values, without
 * creating a widget.
 */
#include "HVKWidget/toothnumbering.h"

#include <gtest/gtest.h>

TEST(ToothLocation, ToggleRemovesOrAppends)
{
    struct Row {
        const char *location, *id, *result;
    };
    // An empty part inside a location survives as a double underscore, while a leading one
    // vanishes, because the result is still empty when the next part is added.
    const Row rows[] = {
        {"", "u3", "u3"},
        {"u3", "d14", "u3_d14"},
        {"u3_d14", "u3", "d14"},
        {"d14", "d14", ""},
        {"u1__u2", "d3", "u1__u2_d3"},
        {"_u1", "d3", "u1_d3"},
        {"u1_u2", "u1", "u2"},
        {"u2", "u2", ""},
        {"u12_u1", "u1", "u12"},  // whole ids only
        {"u3", "U3", "u3_U3"},    // case-sensitive
    };
    for (const Row &r : rows)
        EXPECT_EQ(ToothNumbering::toggle(r.location, r.id), QString(r.result)) << r.location << " " << r.id;
}

TEST(ToothCode, ChosenFromTheBaseSetting)
{
    EXPECT_EQ(ToothNumbering::toothCodeOf({"", "", "FDI"}), "FDI");
    EXPECT_EQ(ToothNumbering::toothCodeOf({"D:\\IMAGE", "x", "UNS"}), "UNS");
    EXPECT_EQ(ToothNumbering::toothCodeOf({"", "", "Palmer"}), "Palmer");
    EXPECT_EQ(ToothNumbering::toothCodeOf({"", "", "fdi"}), "Palmer");
    EXPECT_EQ(ToothNumbering::toothCodeOf({"", "", ""}), "Palmer");
    // Two entries leave no third one to read, so the default is taken instead of indexing past the
    // end.
    EXPECT_EQ(ToothNumbering::toothCodeOf({"", ""}), "Palmer");
    EXPECT_EQ(ToothNumbering::toothCodeOf({}), "Palmer");
}

TEST(ToothCode, UnknownIdsAndCodesHaveNoLabel)
{
    EXPECT_EQ(ToothNumbering::adultLabel("u17", "FDI"), "");
    EXPECT_EQ(ToothNumbering::adultLabel("u01", "FDI"), "");
    EXPECT_EQ(ToothNumbering::adultLabel("U3", "FDI"), "");
    EXPECT_EQ(ToothNumbering::adultLabel("u3", "fdi"), "");
    EXPECT_EQ(ToothNumbering::childLabel("u1", "FDI"), "");
    // Position 15 is the last child column, hence the last Palmer letter; position 1 above is on
    // no child column.
    EXPECT_EQ(ToothNumbering::childLabel("d15", "Palmer"), "E");
}
