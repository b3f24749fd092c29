/*
 * Compares the calibration side's product table with two references and checks the parser for its
 * number lists. Literal rows pin chosen products field by field, while a sweep over the driver's
 * own catalogue requires the shared products to agree. Three fields, furtherGate and the two
 * channel blocks, are left out of the sweep's comparison and depend on the literal rows. The table
 * is ready as soon as the manager is constructed, whereas the catalogue needs Initialize() first.
 */
#include <gtest/gtest.h>

#include "fpd/catalog/Managers.h"
#include "morvane/ProductTable.h"

using morvane::CFpdProdManager;
using morvane::FpdProductInfo;

namespace {
// Rows are filled by position, and nearly all columns are int32_t, so a swapped pair still
// compiles. The three numbers after the two sets are further, first and last: product 53 ends in
// 0, 214, 213.
struct Row {
    int32_t no, width, height, top, bottom, left, right, afe, gate, edge, pixel, bits, bytes, packets, reXfer, drive;
    std::set<int32_t> binning, zoom;
    int32_t further, first, last;
};

void expectRow(const FpdProductInfo &p, const Row &r) {
    SCOPED_TRACE(r.no);
    EXPECT_EQ(p.fullWidth, r.width);
    EXPECT_EQ(p.fullHeight, r.height);
    EXPECT_EQ(p.dummyTop, r.top);
    EXPECT_EQ(p.dummyBottom, r.bottom);
    EXPECT_EQ(p.dummyLeft, r.left);
    EXPECT_EQ(p.dummyRight, r.right);
    EXPECT_EQ(p.afeChSize, r.afe);
    EXPECT_EQ(p.gateSize, r.gate);
    EXPECT_EQ(p.gateEdge, r.edge);
    EXPECT_EQ(p.pixelSize, r.pixel);
    EXPECT_EQ(p.bitDepth, r.bits);
    EXPECT_EQ(p.bytesPerPacket, r.bytes);
    EXPECT_EQ(p.totalPackets, r.packets);
    EXPECT_EQ(p.reXferMode, r.reXfer);
    EXPECT_EQ(p.driveMode, r.drive);
    EXPECT_EQ(p.binningModes, r.binning);
    EXPECT_EQ(p.zoomModes, r.zoom);
    EXPECT_EQ(p.furtherGate, r.further);
    EXPECT_EQ(p.firstChannelBlock, r.first);
    EXPECT_EQ(p.lastChannelBlock, r.last);
}
}  // namespace

TEST(CalibProducts, TellingRows) {
    const Row rows[] = {
        {87, 2252, 68, 0, 0, 0, 0, 250, 68, 0, 100, 16, 1024, 3304, 0, 0, {0, 1}, {0}, 0, 0, 0},
        {97, 2252, 68, 0, 0, 0, 0, 250, 68, 0, 100, 16, 1024, 3304, 0, 0, {0, 1}, {0}, 0, 0, 0},
        {125, 2252, 68, 0, 0, 0, 0, 250, 68, 0, 100, 16, 1024, 3304, 0, 0, {0, 1}, {0}, 0, 0, 0},
        {104, 1500, 68, 0, 0, 0, 0, 250, 68, 0, 100, 16, 1024, 3304, 0, 0, {0, 1}, {0}, 0, 0, 0},
        {46, 1500, 1128, 0, 0, 0, 0, 250, 188, 0, 100, 16, 1024, 3304, 0, 0, {0, 1}, {0}, 0, 0, 0},
        {111, 1000, 1500, 0, 0, 0, 0, 250, 68, 0, 100, 16, 2000, 1500, 0, 0, {0}, {0}, 0, 0, 0},
        {133, 1500, 1300, 0, 0, 0, 0, 256, 256, 0, 100, 16, 1024, 4608, 0, 0, {0, 1, 129}, {0}, 0, 0, 0},
        {146, 1300, 1800, 0, 0, 0, 0, 250, 68, 0, 100, 16, 2600, 1800, 0, 0, {0}, {0}, 0, 0, 0},
        {152, 3072, 8704, 4, 4, 4, 4, 256, 256, 0, 139, 16, 8704, 6144, 1, 0, {0}, {0}, 0, 0, 0},
        {196, 8704, 3072, 0, 0, 0, 0, 256, 256, 0, 139, 16, 8704, 6144, 0, 0, {0, 1, 2, 3, 5}, {0, 8, 9, 11}, 0, 0, 0},
        {11, 2816, 3528, 0, 0, 0, 0, 128, 600, 564, 85, 14, 704, 28224, 1, 0, {0}, {0}, 564, 0, 0},
        {12, 1024, 1024, 0, 0, 4, 4, 128, 512, 0, 127, 16, 512, 4096, 0, 0, {0, 1, 2},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 0, 0, 0},
        {41, 2448, 2048, 24, 24, 24, 24, 256, 512, 0, 125, 16, 816, 12288, 1, 0, {0}, {0}, 0, 200, 200},
        {52, 2342, 2840, 2, 2, 3, 3, 238, 240, 220, 150, 16, 2342, 5680, 1, 0, {0}, {0}, 0, 0, 0},
        {53, 4267, 4267, 0, 0, 0, 0, 256, 251, 0, 100, 16, 8534, 4267, 1, 0, {0}, {0}, 0, 214, 213},
    };
    CFpdProdManager m;
    for (const Row &r : rows) {
        const FpdProductInfo *p = m.Find(r.no);
        // Find gives a null pointer for a number it has no values for, so the fatal check must
        // come before the dereference.
        ASSERT_NE(p, nullptr) << r.no;
        expectRow(*p, r);
    }
}

TEST(CalibProducts, SharedRowsEqualTheDriversCatalogueAndUnknownOnesAreAbsent) {
    fpd::CFpdProdManager catalogue;
    catalogue.Initialize();
    CFpdProdManager m;
    for (const auto &e : catalogue.Table()) {
        const FpdProductInfo *p = m.Find(e.first);
        ASSERT_NE(p, nullptr) << e.first;
        const fpd::FpdProductInfo &c = e.second;
        EXPECT_EQ(p->key, c.key);
        EXPECT_EQ(p->model, c.model);
        // The tuples are compared as one, so a mismatch names the product but not the field. A
        // field added to FpdProductInfo stays unchecked here until it is put in both lists at the
        // same position.
        EXPECT_EQ(std::tie(p->fullWidth, p->fullHeight, p->dummyTop, p->dummyBottom, p->dummyLeft, p->dummyRight,
                           p->afeChSize, p->gateSize, p->gateEdge, p->pixelSize, p->bitDepth, p->bytesPerPacket,
                           p->totalPackets, p->reXferMode, p->driveMode, p->binningModes, p->zoomModes),
                  std::tie(c.fullWidth, c.fullHeight, c.dummyTop, c.dummyBottom, c.dummyLeft, c.dummyRight,
                           c.afeChSize, c.gateSize, c.gateEdge, c.pixelSize, c.bitDepth, c.bytesPerPacket,
                           c.totalPackets, c.reXferMode, c.driveMode, c.binningModes, c.zoomModes))
            << e.first;
    }
    // Since the loop found each catalogue key, the surplus of 2 means exactly two products that
    // the catalogue lacks.
    EXPECT_EQ(m.Table().size(), catalogue.Table().size() + 2);
    EXPECT_EQ(m.Find(2), nullptr);
    EXPECT_EQ(m.Find(295), nullptr);
    EXPECT_EQ(m.Find(24), nullptr);  // listed, but no values are known
    EXPECT_EQ(m.Table().begin()->first, 1);
    m.LoadProducts();  // a second load rewrites in place
    EXPECT_EQ(m.Table().size(), catalogue.Table().size() + 2);
    // The size alone would not show lost values, so one entry is read again after the reload.
    EXPECT_EQ(m.Find(53)->firstChannelBlock, 214);
}

TEST(CalibProducts, ListTexts) {
    // Empty items are skipped and repeats collapse, so ",,2,,1,2" gives {1, 2}. A sign is
    // accepted, a space or another separator is not, and 99999999999 does not fit int32_t.
    const struct {
        const char *text;
        bool ok;
        std::set<int32_t> set;
    } cases[] = {{"0,1,129", true, {0, 1, 129}}, {"", true, {}},        {",,2,,1,2", true, {1, 2}},
                 {"-3,+4", true, {-3, 4}},        {"1, 2", false, {}},   {"1;2", false, {}},
                 {"-", false, {}},                {"99999999999", false, {}}};
    for (const auto &c : cases) {
        // The 42 shows that old content is dropped in both outcomes: "1, 2" fails and leaves an
        // empty set, not {1} or {42}.
        std::set<int32_t> s = {42};
        EXPECT_EQ(morvane::FillSetFromList(s, c.text), c.ok) << c.text;
        EXPECT_EQ(s, c.set) << c.text;
    }
}
