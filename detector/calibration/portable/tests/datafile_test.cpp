/*
 * Takes DataFileWithHeaderBySdkTemplate through its life: Create picks a kind, small field ids
 * address a fixed header, blocks are sized and filled, and SaveAs, Save and Load move it all to
 * and from disk. Many checks read the raw header through Container(), so an offset that is wrong
 * in both setter and getter still shows. A container must exist before Load works, and Close has
 * to come before a second Create.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "portable/DataFile.h"

using namespace fpd::portable;

TEST(PortableDataFile, CreateKindsAndBlocks) {
    const struct {
        uint32_t kind;
        const char16_t *tag;
        size_t blocks;
    } cases[] = {{1, u"offset", 1}, {2, u"gain", 1}, {3, u"defect", 4}, {4, u"gain frames", 1},
                 {5, u"defect frames", 2}, {6, u"lag2", 1}};
    for (const auto &c : cases) {
        DataFileWithHeaderBySdkTemplate f;
        ASSERT_TRUE(f.Create(c.kind));
        EXPECT_EQ(f.Container()->GetTypeTag(), c.tag);
        EXPECT_EQ(f.Container()->blocks.size(), c.blocks);
        EXPECT_TRUE(f.IsUnsaved());
    }
    DataFileWithHeaderBySdkTemplate f;
    // Kinds outside 1 to 6 are refused, and the refusal leaves no half-made container: Kind stays
    // 0 and the same object can still become kind 2 below.
    EXPECT_FALSE(f.Create(7));
    EXPECT_EQ(f.Kind(), 0u);
    EXPECT_FALSE(f.Create(0));
    ASSERT_TRUE(f.Create(2));
    EXPECT_EQ(f.GetWord(7), 1);  // frame count starts at 1
    EXPECT_FALSE(f.Create(1));
    f.Close();
    ASSERT_TRUE(f.Create(1));
    // Blocks exist right after Create but hold no bytes until ResizeBlock.
    EXPECT_EQ(f.GetBlockLength(0), 0u);
}

TEST(PortableDataFile, FieldIdsPerKind) {
    // byte ids 1..11 -> header offset per kind (-1 refused)
    const int byteMap[3][11] = {
        {406, 411, 407, 416, 410, -1, -1, -1, -1, -1, -1},      // kinds 1, 4, 5, 6
        {406, 412, 407, 417, -1, -1, -1, 1021, 1020, -1, -1},   // kind 2
        {407, 410, 408, 411, -1, 406, 409, -1, -1, 416, 417},   // kind 3
    };
    // A word id has no fixed place beyond id 4: offset 408 is id 5 in the first row but id 6 for
    // kind 2.
    const int wordMap[3][7] = {{398, 400, 402, 404, 408, -1, -1},
                               {398, 400, 402, 404, -1, 408, 410},
                               {398, 400, 402, 404, -1, -1, -1}};
    const int dwordRead[3][3] = {{412, 417, -1}, {413, 418, 1016}, {-1, -1, -1}};
    // Reading and writing need separate tables because they accept different ids: for kind 3,
    // dword id 2 is written at 412 while the getter refuses it.
    const int dwordWrite[3][3] = {{412, 417, -1}, {413, 418, 1016}, {-1, 412, -1}};
    const struct {
        uint32_t kind;
        int row;
    } kinds[] = {{1, 0}, {4, 0}, {5, 0}, {6, 0}, {2, 1}, {3, 2}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        for (uint32_t id = 1; id <= 11; ++id) {
            DataFileWithHeaderBySdkTemplate f;
            ASSERT_TRUE(f.Create(k.kind));
            const int off = byteMap[k.row][id - 1];
            EXPECT_EQ(f.SetByteField(0x5A, id), off >= 0) << id;
            if (off >= 0) {
                // Byte id 6, which kind 3 alone accepts, is kept as a flag, so 0x5A is stored as
                // 1.
                EXPECT_EQ(f.Container()->header[off], id == 6 ? 1 : 0x5A) << id;
                EXPECT_EQ(f.GetByte(id), id == 6 ? 1 : 0x5A);
            }
        }
        EXPECT_EQ(DataFileWithHeaderBySdkTemplate().ByteOffset(1), -1);
        for (uint32_t id = 1; id <= 7; ++id) {
            DataFileWithHeaderBySdkTemplate f;
            ASSERT_TRUE(f.Create(k.kind));
            const int off = wordMap[k.row][id - 1];
            EXPECT_EQ(f.SetWordField(id == 7 ? 100 : 0x1234, id), off >= 0) << id;
            uint16_t v = 0;
            EXPECT_EQ(f.GetWordField(v, id), off >= 0);
            if (off >= 0 && id != 7) {
                // The low byte comes first in the header, so 0x1234 is stored as 0x34, then 0x12.
                EXPECT_EQ(f.Container()->header[off], 0x34);
                EXPECT_EQ(f.Container()->header[off + 1], 0x12);
                EXPECT_EQ(v, 0x1234);
            }
            if (off >= 0 && id == 7) {
                EXPECT_EQ(v, 64);  // capped
            }
        }
        for (uint32_t id = 1; id <= 3; ++id) {
            DataFileWithHeaderBySdkTemplate f;
            ASSERT_TRUE(f.Create(k.kind));
            const int w = dwordWrite[k.row][id - 1];
            EXPECT_EQ(f.SetDwordField(0xA1B2C3D4u, id), w >= 0) << id;
            if (w >= 0) {
                EXPECT_EQ(f.Container()->GetU32(w), 0xA1B2C3D4u);
            }
            uint32_t v = 0;
            EXPECT_EQ(f.GetDwordField(v, id), dwordRead[k.row][id - 1] >= 0);
        }
    }
}

TEST(PortableDataFile, TargetsTextsAndBlocks) {
    DataFileWithHeaderBySdkTemplate f;
    ASSERT_TRUE(f.Create(2));
    f.Container()->header[678] = 0x77;
    // Index 63 is the last entry. With four bytes an entry, 676 = 424 + 63 * 4.
    EXPECT_TRUE(f.SetTargetField(0xBEEF, 1, 63));
    EXPECT_EQ(f.Container()->GetU16(676), 0xBEEF);
    EXPECT_EQ(f.Container()->header[678], 0x77);  // the other half of the entry is kept
    EXPECT_TRUE(f.SetTargetField(1, 1, 64));       // nothing written
    EXPECT_FALSE(f.SetTargetField(1, 2, 0));
    uint16_t v = 0;
    // The setter reports success for index 64 although it drops the value; the getter's refusal is
    // what reveals the bad index.
    EXPECT_FALSE(f.GetTargetField(v, 1, 64));
    EXPECT_TRUE(f.GetTargetField(v, 1, 63));
    EXPECT_EQ(v, 0xBEEF);
    // Text is cut to 64 characters. Bytes 952 to 1015 are then full, and dword id 3 of this kind
    // starts right behind them at 1016.
    EXPECT_TRUE(f.SetTextField(std::string(70, 's'), 1));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f.Container()->header + 952), 64), std::string(64, 's'));
    EXPECT_FALSE(f.SetTextField("x", 2));
    std::string text;
    EXPECT_FALSE(f.GetTextField(text, 1));

    uint8_t *data = nullptr;
    ASSERT_TRUE(f.ResizeBlock(8, &data, 0, false));
    ASSERT_NE(data, nullptr);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(f.WriteBlock(bytes, 4, 0, 4));
    EXPECT_FALSE(f.WriteBlock(bytes, 5, 0, 4));
    // Offset ~0 plus one byte wraps round to 0, so a plain "offset + size <= length" test would
    // let this write through.
    EXPECT_FALSE(f.WriteBlock(bytes, 1, 0, ~0ull));
    EXPECT_EQ(f.GetBlockData(0)[7], 4);
    fpd::CDataBlock *b = nullptr;
    EXPECT_TRUE(f.GetBlock(b, 1, true));
    // A block can be added only directly behind the last one. Two exist now, so index 3 would
    // leave a gap, and index 2 is refused below because creation is not asked for.
    EXPECT_FALSE(f.GetBlock(b, 3, true));
    EXPECT_FALSE(f.GetBlock(b, 2, false));
    EXPECT_FALSE(f.WriteBlock(bytes, 1, 1, 0));  // the new block has no bytes
    EXPECT_EQ(f.GetBlockLength(9), 0u);
}

TEST(PortableDataFile, SaveRecomputesDefectFlagsAndLoadKeepsThePath) {
    TempDir dir;
    const std::string path = dir.file("defect.dft");
    DataFileWithHeaderBySdkTemplate f;
    ASSERT_TRUE(f.Create(3));
    // Words 3 and 4 carry the width and height: 4 x 40 gives the 160 map bytes of block 0, and
    // block 1 has one flag for each of the 40 rows.
    f.SetWordField(4, 3);
    f.SetWordField(40, 4);
    uint8_t *map = nullptr;
    ASSERT_TRUE(f.ResizeBlock(160, &map, 0, false));
    for (int x = 0; x < 4; ++x) map[x] = 1;  // row 0 all bad
    ASSERT_TRUE(f.ResizeBlock(40, &map, 1, false));
    map[1] = 9;  // stale flag
    EXPECT_FALSE(f.Save(true));  // no path yet
    ASSERT_TRUE(f.SaveAs(path, true));
    EXPECT_TRUE(f.IsUnsaved());

    DataFileWithHeaderBySdkTemplate g;
    EXPECT_FALSE(g.Load(path));  // no container
    ASSERT_TRUE(g.Create(1));    // the kind of the file is not checked
    ASSERT_TRUE(g.Load(path));
    EXPECT_EQ(g.Path(), path);
    EXPECT_EQ(g.GetBlockLength(1), 40u);
    EXPECT_NE(g.GetBlockData(1)[0], 0);
    EXPECT_EQ(g.GetBlockData(1)[1], 0);
    EXPECT_TRUE(g.Save(false));
    // A failed Load also drops the path kept from the earlier one, so the object no longer points
    // to a file.
    EXPECT_FALSE(g.Load(dir.file("missing.dft")));
    EXPECT_EQ(g.Path(), "");
}
