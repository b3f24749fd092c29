// The arrangement, slot titles and capture order of each layout. Every library
// is built with TAVLO_LAYOUT set to its own layout number and carries only that table.
#include "LayoutCommon.h"

#include "fmshowimage.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStyle>
#include <QWidget>

#ifndef TAVLO_LAYOUT
#error "TAVLO_LAYOUT must name the layout number"
#endif

namespace tavlo {
namespace {

constexpr int D = -1;  // the style's default margin

// The bite-wing titles, in the context shownTitle translates them in.
[[maybe_unused]] const char *const BW1 = QT_TRANSLATE_NOOP("FullMouthLayout", "Bite-Wing 1");
// A library compiles just one layout, which may need only some of these titles and helpers; the
// attribute keeps the rest from raising warnings.
[[maybe_unused]] const char *const BW2 = QT_TRANSLATE_NOOP("FullMouthLayout", "Bite-Wing 2");
[[maybe_unused]] const char *const BW3 = QT_TRANSLATE_NOOP("FullMouthLayout", "Bite-Wing 3");
[[maybe_unused]] const char *const BW4 = QT_TRANSLATE_NOOP("FullMouthLayout", "Bite-Wing 4");

// Margins of a box; a default side of a nested box is 0, of the outermost one the style's.
[[maybe_unused]] void setMargins(QLayout *layout, int l, int t, int r, int b, bool outermost = false)
{
    // With no side given the layout keeps the margins it already has.
    if (l == D && t == D && r == D && b == D)
        return;
    // Example: layout 3 passes 100 for top and bottom as the outermost box, so left and right come
    // from the style. The outermost layout must already be installed on its form, as
    // parentWidget() is dereferenced; a nested box has no widget yet at this point and gets 0.
    auto side = [&](int v, QStyle::PixelMetric pm) {
        if (v != D)
            return v;
        return outermost ? layout->parentWidget()->style()->pixelMetric(pm) : 0;
    };
    layout->setContentsMargins(side(l, QStyle::PM_LayoutLeftMargin), side(t, QStyle::PM_LayoutTopMargin),
                               side(r, QStyle::PM_LayoutRightMargin), side(b, QStyle::PM_LayoutBottomMargin));
}

// The box starts without a parent; adding it to another layout with addLayout() hands over
// ownership. D leaves the margin or the spacing to the style.
[[maybe_unused]] QHBoxLayout *hbox(int margin = D, int spacing = D)
{
    auto *box = new QHBoxLayout;
    if (margin != D)
        box->setContentsMargins(margin, margin, margin, margin);
    if (spacing != D)
        box->setSpacing(spacing);
    return box;
}

[[maybe_unused]] QVBoxLayout *vbox(int margin = D, int spacing = D)
{
    auto *box = new QVBoxLayout;
    if (margin != D)
        box->setContentsMargins(margin, margin, margin, margin);
    if (spacing != D)
        box->setSpacing(spacing);
    return box;
}

// Adds the slots numbered in `numbers` to a box, one after the other.
[[maybe_unused]] void addSlots(FormBuilder &b, QBoxLayout *box, std::initializer_list<int> numbers)
{
    // Slots are created while they are placed, so the order of the numbers also fixes their order
    // in b.created.
    for (int n : numbers)
        box->addWidget(b.slot(n));
}

// A slot sharing a vertical box (margins 5) with a gap of the given height, above or below it.
[[maybe_unused]] QVBoxLayout *slotWithGap(FormBuilder &b, int n, int gapHeight, bool gapAbove)
{
    // The gap's height is a minimum: the slot gives up at least that much of the cell, and the gap
    // may grow further.
    QVBoxLayout *box = vbox(5);
    if (gapAbove)
        box->addWidget(b.gap(0, gapHeight));
    box->addWidget(b.slot(n));
    if (!gapAbove)
        box->addWidget(b.gap(0, gapHeight));
    return box;
}

#if TAVLO_LAYOUT == 0
// Three columns: slots 1 to 4 on the left, 5 to 8 on the right, and between them two rows of five
// with a gap of at least 100. The stretch factors 1, 4 and 1 aim at a sixth, four sixths and a
// sixth of the width.
void build(FormBuilder &b)
{
    auto *top = new QHBoxLayout(b.form());
    QVBoxLayout *left = vbox(5);
    addSlots(b, left, {1, 2, 3, 4});
    QVBoxLayout *middle = vbox(5);
    QHBoxLayout *upper = hbox(5);
    addSlots(b, upper, {9, 10, 11, 12, 13});
    middle->addLayout(upper);
    middle->addWidget(b.gap(0, 100));
    QHBoxLayout *lower = hbox(5);
    addSlots(b, lower, {14, 15, 16, 17, 18});
    middle->addLayout(lower);
    QVBoxLayout *right = vbox(5);
    addSlots(b, right, {5, 6, 7, 8});
    top->addLayout(left, 1);
    top->addLayout(middle, 4);
    top->addLayout(right, 1);
}
// Titles go by slot number, not by place: the ninth, "14", belongs to slot 9, the first of the
// upper row. This is the one table here that sets titlesAtInit.
const LayoutTable kTable{
    0, 18,
    {"17.18", "15.16", "45.46", "47.48", "27.28", "25.26", "35.36", "37.38", "14", "12.13", "11.21", "22.23", "24",
     "44", "42.43", "31.41", "32.33", "34"},
    {}, true, "QWidget#FM0{\n\n    background-color:#2e323a;\n  \n}", build};

#elif TAVLO_LAYOUT == 1
// Seven columns of equal stretch, filled from left to right and top to bottom.
void build(FormBuilder &b)
{
    auto *top = new QHBoxLayout(b.form());
    const std::initializer_list<int> columns[] = {{1, 2, 3}, {4, 5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14, 15}, {16, 17, 18}};
    int index = 0;
    for (const auto &column : columns) {
        // The second column, slots 4 to 6, has a fixed spacing of 5; the others take the style's.
        QVBoxLayout *box = vbox(5, index == 1 ? 5 : D);
        addSlots(b, box, column);
        top->addLayout(box, 1);
        ++index;
    }
}
// The capture order has to name every slot exactly once, since nextSlot() goes from step to step
// and sends an unlisted slot back to the first. Here slot 16 is followed by 3, slot 18 by 2, and
// the last one, 17, by 1.
const LayoutTable kTable{
    1, 18,
    {"18.17.16", BW1, "48.47.46", "15.14", BW2, "45.44", "13.12", "43.42", "11.21", "41.31",
     "22.23", "32.33", "24.25", BW3, "34.35", "26.27.28", BW4, "36.37.38"},
    // Upper teeth from the right molars, lower teeth from the right molars, then the bite-wings.
    {1, 4, 7, 9, 11, 13, 16, 3, 6, 8, 10, 12, 15, 18, 2, 5, 14, 17}, false,
    "QWidget#FM1{\n    background-color:#2e323a;\n}", build};

#elif TAVLO_LAYOUT == 2
// Filled by column but numbered by row: 1 and 2 lie above 3 and 4. The slots are therefore created
// in the order 1, 3, 2, 4.
void build(FormBuilder &b)
{
    auto *top = new QHBoxLayout(b.form());
    top->setSpacing(0);
    top->setContentsMargins(100, 0, 100, 0);
    QVBoxLayout *left = vbox(6);
    addSlots(b, left, {1, 3});
    QVBoxLayout *right = vbox(6);
    addSlots(b, right, {2, 4});
    top->addLayout(left, 1);
    top->addLayout(right, 1);
}
const LayoutTable kTable{2, 4, {"11.12", "21.22", "41.42", "31.32"}, {}, false,
                         "QWidget#FM2{\n    background-color:#2e323a;\n}", build};

#elif TAVLO_LAYOUT == 3
void build(FormBuilder &b)
{
    auto *top = new QHBoxLayout(b.form());
    // The layout is the form's outermost, so its left and right margins come from the style, not
    // 0.
    setMargins(top, D, 100, D, 100, true);
    for (int n : {1, 2, 3, 4})
        top->addWidget(b.slot(n), 1);
}
const LayoutTable kTable{3, 4, {BW1, BW2, BW3, BW4}, {}, false,
                         "QWidget#FM3{\n    background-color:#2e323a;\n}", build};

#elif TAVLO_LAYOUT == 4
// Three rows of equal height share: slots 5 and 6, then the four bite-wings, then slot 7. The wide
// side margins keep the short rows from stretching their slots over the whole width.
void build(FormBuilder &b)
{
    auto *top = new QVBoxLayout(b.form());
    QHBoxLayout *first = hbox();
    first->setContentsMargins(300, 20, 300, 20);
    addSlots(b, first, {5, 6});
    QHBoxLayout *second = hbox(6, 10);
    addSlots(b, second, {1, 2, 3, 4});
    QHBoxLayout *third = hbox();
    // Top and bottom become 0 here because the box is nested.
    setMargins(third, 400, D, 400, D);
    addSlots(b, third, {7});
    top->addLayout(first, 1);
    top->addLayout(second, 1);
    top->addLayout(third, 1);
}
// The bite-wings hold numbers 1 to 4, so the next-number rule visits the middle row first, then 5
// and 6 above it, then 7 below, and returns to 1.
const LayoutTable kTable{
    4, 7, {BW1, BW2, BW3, BW4, "51.52", "61.62", "71.72.81.82"}, {}, false,
    "QWidget#FM4{\n    background-color:#2e323a;\n}", build};

#elif TAVLO_LAYOUT == 5
void build(FormBuilder &b)
{
    auto *grid = new QGridLayout(b.form());
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(60);
    grid->setContentsMargins(0, 20, 0, 20);
    // Six to a row: slot 6 lands in row 0, column 5, and slot 7 in row 1, column 0.
    for (int n = 1; n <= 12; ++n)
        grid->addWidget(b.slot(n), (n - 1) / 6, (n - 1) % 6);
    // Equal stretch keeps the six columns alike in width.
    for (int c = 0; c < 6; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 1);
    }
    for (int r = 0; r < 2; ++r)
        grid->setRowMinimumHeight(r, 1);
}
// Both jaws are numbered from left to right, so slot 7 ("47.48") lies under slot 1 ("17.18"), and
// slot 6 is followed by the left end of the lower row.
const LayoutTable kTable{
    5, 12,
    {"17.18", "14.15.16", "11.12.13", "21.22.23", "24.25.26", "27.28", "47.48", "44.45.46", "41.42.43", "31.32.33",
     "34.35.36", "37.38"},
    {}, false, "QWidget#FM5{\n    background-color:#2e323a;\n}", build};

#elif TAVLO_LAYOUT == 6 || TAVLO_LAYOUT == 7
// Four rows; 0 in a row stands for a gap of the given width.
void buildRows(FormBuilder &b, const std::initializer_list<int> (&rows)[4], const int (&gapWidths)[4], int maxGap)
{
    auto *top = new QVBoxLayout(b.form());
    for (int r = 0; r < 4; ++r) {
        QHBoxLayout *row = hbox(5);
        for (int n : rows[r]) {
            // 0 can mark a gap because slot numbers start at 1. maxGap caps the gap of the first
            // row only; gaps in the other rows get -1, which sets no maximum.
            if (n == 0)
                row->addWidget(b.gap(gapWidths[r], 0, (r == 0 ? maxGap : -1)));
            else
                row->addWidget(b.slot(n));
        }
        top->addLayout(row, 1);
    }
}
#if TAVLO_LAYOUT == 6
// The first and last rows have a gap of at least 200 in their middle. The two rows between contain
// no 0, so their gap widths go unused.
void build(FormBuilder &b)
{
    buildRows(b, {{1, 2, 0, 3, 4}, {9, 13, 14, 15, 16, 17, 11}, {10, 18, 19, 20, 21, 12}, {5, 6, 0, 7, 8}},
              {200, 0, 0, 200}, -1);
}
// Slots 9 to 12 are the bite-wings at the ends of the middle rows, 9 above 10 on the left and 11
// above 12 on the right. The lower front row has four slots, the upper one five.
const LayoutTable kTable{
    6, 21,
    {"17.18", "15.16", "25.26", "27.28", "47.48", "45.46", "35.36", "37.38", BW1, BW2,
     BW3, BW4, "14", "12.13", "11.21", "22.23", "24", "43.44", "41.42", "31.32", "33.34"},
    {}, false, "QWidget#FM6{\n    background-color:#2e323a;\n}", build};
#else
// Here the middle rows do have gaps, at least 80 wide, which set the bite-wings apart from the
// front teeth. Both front rows have five slots, hence 22 in all.
void build(FormBuilder &b)
{
    buildRows(b,
              {{1, 2, 0, 3, 4}, {9, 0, 13, 14, 15, 16, 17, 0, 11}, {10, 0, 18, 19, 20, 21, 22, 0, 12}, {5, 6, 0, 7, 8}},
              {400, 80, 80, 400}, 40000);
}
const LayoutTable kTable{
    7, 22,
    {"17.18", "15.16", "25.26", "27.28", "47.48", "45.46", "35.36", "37.38", BW1, BW2,
     BW3, BW4, "14", "12.13", "11.21", "22.23", "24", "44", "42.43", "31.41", "32.33", "34"},
    {}, false, "QWidget#FM7{\n    background-color:#2e323a;\n}", build};
#endif

#elif TAVLO_LAYOUT == 8
// A cross numbered clockwise: 1 at the top, 2 on the right, 3 at the bottom, 4 on the left.
void build(FormBuilder &b)
{
    auto *top = new QHBoxLayout(b.form());
    // A layout owns and deletes its items, so every place needs a spacer of its own. An expanding
    // one above and one below hold a side slot at mid-height.
    auto spacer = [] { return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding); };
    QVBoxLayout *left = vbox(5);
    left->addItem(spacer());
    left->addWidget(b.slot(4));
    left->addItem(spacer());
    QVBoxLayout *middle = vbox(D, 50);
    // Sides and ends differ, so the margins are set here and vbox() only gets the spacing.
    middle->setContentsMargins(30, 6, 30, 6);
    addSlots(b, middle, {1, 3});
    QVBoxLayout *right = vbox(5);
    right->addItem(spacer());
    right->addWidget(b.slot(2));
    right->addItem(spacer());
    top->addLayout(left, 1);
    top->addLayout(middle, 1);
    top->addLayout(right, 1);
}
const LayoutTable kTable{8, 4, {"51.52.61.62", "63.64.73.74", "71.72.81.82", "53.54.83.84"}, {}, false,
                         "QWidget#FM8{\n    background-color:#2e323a;\n}", build};

#elif TAVLO_LAYOUT == 10
// Two rows of seven, numbered clockwise: 1 to 7 from left to right above, 8 to 14 from right to
// left below. The next-number rule thus goes round the mouth, from 7 to 8 right beneath it.
void build(FormBuilder &b)
{
    auto *grid = new QGridLayout(b.form());
    constexpr int kGap = 150;
    // Gaps above the outer upper slots and below the outermost lower ones push these towards the
    // line between the rows.
    grid->addLayout(slotWithGap(b, 1, kGap, true), 0, 0);
    grid->addLayout(slotWithGap(b, 2, kGap, true), 0, 1);
    grid->addWidget(b.slot(3), 0, 2);
    grid->addWidget(b.slot(4), 0, 3);
    grid->addWidget(b.slot(5), 0, 4);
    grid->addLayout(slotWithGap(b, 6, kGap, true), 0, 5);
    grid->addLayout(slotWithGap(b, 7, kGap, true), 0, 6);
    grid->addLayout(slotWithGap(b, 14, kGap, false), 1, 0);
    grid->addWidget(b.slot(13), 1, 1);
    grid->addWidget(b.slot(12), 1, 2);
    grid->addWidget(b.slot(11), 1, 3);
    grid->addWidget(b.slot(10), 1, 4);
    grid->addWidget(b.slot(9), 1, 5);
    grid->addLayout(slotWithGap(b, 8, kGap, false), 1, 6);
}
const LayoutTable kTable{
    10, 14,
    {"16.17", "14.15", "12.13", "11.21", "22.23", "24.25", "26.27", "36.37", "34.35", "32.33", "31.41", "42.43",
     "44.45", "46.47"},
    {}, false, "QWidget#FM10{\n    background-color:#2e323a;\n}", build};

#elif TAVLO_LAYOUT == 11
void build(FormBuilder &b)
{
    auto *grid = new QGridLayout(b.form());
    constexpr int kGap = 200;
    // The last two arguments are the rows and columns spanned: slot 1 covers rows 0 and 1, and
    // slot 10 has row 2 to itself.
    grid->addLayout(slotWithGap(b, 1, kGap, true), 0, 0, 2, 1);
    grid->addLayout(slotWithGap(b, 10, kGap, false), 2, 0);
    grid->addWidget(b.slot(2), 0, 1);
    grid->addWidget(b.slot(3), 0, 2);
    grid->addWidget(b.slot(4), 0, 3);
    grid->addLayout(slotWithGap(b, 5, kGap, true), 0, 4);
    grid->addLayout(slotWithGap(b, 6, kGap, false), 2, 4);
    // The lower front slots take rows 1 and 2, while the upper ones, 2 to 4, take just row 0. The
    // numbers run on clockwise, so 9 is on the left and 7 on the right.
    grid->addWidget(b.slot(9), 1, 1, 2, 1);
    grid->addWidget(b.slot(8), 1, 2, 2, 1);
    grid->addWidget(b.slot(7), 1, 3, 2, 1);
}
const LayoutTable kTable{
    11, 10,
    {"16.17", "13.14.15", "11.12.21.22", "23.24.25", "26.27", "36.37", "33.34.35", "31.32.41.42", "43.44.45",
     "46.47"},
    {}, false, "QWidget#FM11{\n    background-color:#2e323a;\n}", build};

#elif TAVLO_LAYOUT == 12
// Slots 1 to 4 stand on the left, 11 to 14 on the right, and three rows in between, with the
// bite-wings 15 and 16 in the middle one.
void build(FormBuilder &b)
{
    auto *grid = new QGridLayout(b.form());
    QVBoxLayout *first = vbox(5);
    addSlots(b, first, {1, 2, 3, 4});
    grid->addLayout(first, 0, 0, 4, 1);
    QVBoxLayout *second = vbox(5);
    for (const auto &row : {std::initializer_list<int>{5, 6, 7}, {15, 16}, {8, 9, 10}}) {
        QHBoxLayout *box = hbox(5);
        addSlots(b, box, row);
        second->addLayout(box);
    }
    // Both nested columns span the four grid rows that the right-hand slots create one by one, so
    // all three columns share the full height.
    grid->addLayout(second, 0, 1, 4, 1);
    for (int r = 0; r < 4; ++r)
        grid->addWidget(b.slot(11 + r), r, 2);
}
const LayoutTable kTable{
    12, 16,
    {"16.17", "14.15", "44.45", "46.47", "13", "11.12.21.22", "23", "43", "31.32.41.42", "33", "26.27", "24.25",
     "34.35", "36.37", BW1, BW3},
    {}, false, "QWidget#FM12{\n    background-color:#2e323a;\n}", build};

#else
#error "no such layout"
#endif

}  // namespace

// The table holds Qt strings and lists filled in during static initialisation, so call this after
// that phase, not from another file's static initialiser.
const LayoutTable &layoutTable()
{
    return kTable;
}

}  // namespace tavlo
