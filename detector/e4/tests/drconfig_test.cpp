/*
 * Checks the conversion between the 512-byte configuration record and DRConfig in both directions.
 * UnpackDRConfig turns raw bytes into numbers and text, and PackDRConfig writes them back into a
 * record that the caller supplies, leaving bytes it does not own as they were. Some fields are
 * normalised on the way, so a round trip does not restore every byte. The VT value has its own
 * pair of formulas, chosen by product number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fpd/e4/DRConfig.h"

using namespace fpd::e4;

namespace {

// Starts zeroed, so a byte that a test does not set reads as 0.
struct Record {
    uint8_t b[512] = {};
};

TEST(DRConfigRecord, UnpackExamples) {
    Record r;
    // Bytes 44 and 45 hold seconds, low byte first, while the field holds whole minutes: 119 / 60
    // gives 1.
    r.b[44] = 119;                        // seconds
    // The version is stored backwards: byte 5 is printed first and byte 2 last. The MAC and IP
    // addresses below are reversed in the same way.
    r.b[2] = 4; r.b[3] = 3; r.b[4] = 2; r.b[5] = 1;
    const uint8_t mac[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::memcpy(r.b + 99, mac, 6);
    // The year is stored as an offset from 1900: 1900 + 123 = 2023.
    r.b[117] = 123;
    // Low byte first: 0x2710 is 10000.
    r.b[126] = 0x10; r.b[127] = 0x27; r.b[128] = 0;
    r.b[14] = 2; r.b[15] = 5;
    r.b[17] = 3; r.b[18] = 4; r.b[19] = 5; r.b[20] = 123;
    r.b[95] = 1; r.b[96] = 0; r.b[97] = 0; r.b[98] = 127;
    DRConfig c;
    UnpackDRConfig(r.b, c);
    EXPECT_EQ(c.AutoSleepIdleTime, 1);
    EXPECT_EQ(c.MainVersion, u"1.2.3.4");
    EXPECT_EQ(c.SrcMAC, u"665544332211");
    EXPECT_EQ(c.DateYear, 2023);
    EXPECT_EQ(c.AcquireDelayTime, 10000);
    EXPECT_EQ(c.ProtocolVersion, u"E5.2");
    EXPECT_EQ(c.MasterBuildTime, u"03-04-05:123");
    EXPECT_EQ(c.SrcIP, u"127.0.0.1");
}

TEST(DRConfigRecord, NormalisedFields) {
    // A pointer to member lets one loop check different fields. Flags other than 1 become 0, while
    // FreesyncSubFlow falls back to 1 for values outside 2 to 4.
    struct Case { int offset; uint8_t raw; int32_t DRConfigFields::*field; int32_t expected; };
    const Case cases[] = {
        {148, 0, &DRConfigFields::FreesyncSubFlow, 1}, {148, 7, &DRConfigFields::FreesyncSubFlow, 1},
        {148, 3, &DRConfigFields::FreesyncSubFlow, 3}, {148, 4, &DRConfigFields::FreesyncSubFlow, 4},
        {40, 2, &DRConfigFields::InnerSubFlow, 0},     {40, 1, &DRConfigFields::InnerSubFlow, 1},
        {59, 9, &DRConfigFields::Flag59, 0},           {154, 1, &DRConfigFields::SoftwareSubFlow, 1},
    };
    for (const Case &k : cases) {
        Record r;
        r.b[k.offset] = k.raw;
        DRConfig c;
        UnpackDRConfig(r.b, c);
        EXPECT_EQ(c.*k.field, k.expected) << k.offset << " " << int(k.raw);
    }
}

TEST(DRConfigRecord, PackExamples) {
    Record r;
    DRConfig c;
    c.AutoSleepIdleTime = 1;
    c.DateYear = 2023;
    c.SrcMAC = u"665544332211";
    c.DestIP = u"10.1.2.3";
    PackDRConfig(c, r.b);
    // One minute is written as 60 seconds, so whatever exceeded a full minute before unpacking is
    // lost.
    EXPECT_EQ(r.b[44], 60);
    EXPECT_EQ(r.b[45], 0);
    EXPECT_EQ(r.b[117], 123);
    const uint8_t mac[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(std::memcmp(r.b + 99, mac, 6), 0);
    EXPECT_EQ(r.b[110], 10);
    EXPECT_EQ(r.b[107], 3);
}

TEST(DRConfigRecord, UnparsableAddressesKeepTheirBytes) {
    Record r;
    // Non-zero patterns show that the bytes are left alone and not cleared when the text cannot be
    // parsed.
    std::memset(r.b + 95, 0x5A, 4);
    std::memset(r.b + 111, 0xA5, 6);
    DRConfig c;
    c.SrcIP = u"1.2.x";
    c.DestMAC = u"not a mac";
    PackDRConfig(c, r.b);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.b[95 + i], 0x5A);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.b[111 + i], 0xA5);
}

TEST(DRConfigRecord, RoundTripKeepsPlainFieldsAndUnownedBytes) {
    // The fixed seed gives the same record on every run, so a failing byte can be reproduced.
    std::mt19937 rng(42);
    Record original;
    for (uint8_t &b : original.b) b = static_cast<uint8_t>(rng());
    original.b[0] = 32; original.b[1] = 0;  // a linear-VT product
    original.b[216] = 1;
    // The serial gets printable characters because all 19 must come back: 13 from bytes 243 to 255
    // and 6 from 284 to 289.
    for (int i = 243; i <= 255; ++i) original.b[i] = static_cast<uint8_t>('A' + i % 26);
    for (int i = 284; i <= 289; ++i) original.b[i] = static_cast<uint8_t>('a' + i % 26);
    for (int i = 314; i <= 329; ++i) original.b[i] = static_cast<uint8_t>('0' + i % 10);
    DRConfig c;
    UnpackDRConfig(original.b, c);
    // Packing starts from a copy of the original, so bytes that PackDRConfig does not write
    // compare equal in the default case.
    Record packed = original;
    PackDRConfig(c, packed.b);
    for (int i = 0; i < 512; ++i) {
        switch (i) {
        case 40: EXPECT_EQ(packed.b[i], original.b[i] == 1 ? 1 : 0); break;
        case 59: EXPECT_EQ(packed.b[i], original.b[i] == 1 ? 1 : 0); break;
        case 154: EXPECT_EQ(packed.b[i], original.b[i] == 1 ? 1 : 0); break;
        case 148: {
            const uint8_t o = original.b[i];
            EXPECT_EQ(packed.b[i], (o >= 2 && o <= 4) ? o : 1);
            break;
        }
        // The two bytes are compared as one number, rounded down to a full minute (119 becomes
        // 60). The extra ++i skips byte 45.
        case 44: case 45: {
            const int sec = original.b[44] | original.b[45] << 8;
            EXPECT_EQ(packed.b[44] | packed.b[45] << 8, sec / 60 * 60);
            ++i;
            break;
        }
        case 84: case 85: ++i; break;  // VT: checked below
        default: EXPECT_EQ(packed.b[i], original.b[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(c.SerialNo.size(), 19u);
}

// Serials are stored last character first. Form 0 puts 13 characters in bytes 255 down to 243.
// Form 1 puts the first six in 289 down to 284 and the other 13 in 255 down to 243, so F lands in
// 284 and G in 255.
TEST(DRConfigRecord, SerialForms) {
    struct Case { uint8_t form; const char16_t *serial; };
    for (const Case k : {Case{0, u"ABCDEFGHIJKLM"}, Case{1, u"ABCDEFGHIJKLMNOPQRS"}}) {
        Record r;
        // The form byte must be set in the record beforehand, since packing does not write it and
        // the later unpack depends on it.
        r.b[216] = k.form;
        DRConfig c;
        c.SerialForm = k.form;
        c.SerialNo = k.serial;
        PackDRConfig(c, r.b);
        EXPECT_EQ(r.b[216], k.form);  // never written by pack
        if (k.form == 1) {
            EXPECT_EQ(r.b[289], 'A');
            EXPECT_EQ(r.b[284], 'F');
            EXPECT_EQ(r.b[255], 'G');
            EXPECT_EQ(r.b[243], 'S');
        } else {
            EXPECT_EQ(r.b[255], 'A');
            EXPECT_EQ(r.b[243], 'M');
            EXPECT_EQ(r.b[289], 0);
        }
        DRConfig back;
        UnpackDRConfig(r.b, back);
        EXPECT_EQ(back.SerialNo, k.serial);
    }
    Record r;
    std::memset(r.b + 243, 'x', 13);
    DRConfig c;
    c.SerialNo = u"AB";
    PackDRConfig(c, r.b);
    EXPECT_EQ(r.b[255], 'A');
    EXPECT_EQ(r.b[254], 'B');
    EXPECT_EQ(r.b[253], 0);  // shorter serial: the rest is zero
}

TEST(DRConfigRecord, VtFormulasByProduct) {
    struct Case { int32_t product; uint16_t raw; float vt; };
    // Product 32 rises with the raw value, from 1.22 at 0 to about 4.889 at 1024. Product 100
    // falls, from 1.7 at 100 to 0.65 at 965.
    const Case cases[] = {
        {32, 0, 1.22f},
        {32, 1024, static_cast<float>(20 * 1000 * 0.00018345864661654135 + 1.22)},
        {100, 965, 0.65f},
        {100, 100, (965.0f - 100.0f) * (1.7f - 0.65f) / 865.0f + 0.65f},
    };
    for (const Case &k : cases) {
        EXPECT_FLOAT_EQ(VtFromRaw(k.product, k.raw), k.vt) << k.product << " " << k.raw;
        // Converting back must give the exact raw count even though the float between is rounded.
        EXPECT_EQ(VtToRaw(k.product, VtFromRaw(k.product, k.raw)), k.raw) << k.product << " " << k.raw;
    }
    Record r;
    r.b[0] = 59; r.b[84] = 0x00; r.b[85] = 0x02;
    DRConfig c;
    UnpackDRConfig(r.b, c);
    EXPECT_FLOAT_EQ(c.VT, VtFromRaw(59, 512));
    Record p;
    PackDRConfig(c, p.b);
    EXPECT_EQ(p.b[84] | p.b[85] << 8, 512);
}

TEST(DRConfigRecord, ClearAndCopy) {
    DRConfig c;
    c.ProductNo = 5;
    c.SerialNo = u"X";
    c.Debug[31] = 7;
    // The copy is taken before Clear(), so the last checks show that the two objects share neither
    // the array nor the text.
    DRConfig copy = c;
    c.Clear();
    EXPECT_EQ(c.ProductNo, 0);
    EXPECT_TRUE(c.SerialNo.empty());
    EXPECT_EQ(c.Debug[31], 0);
    EXPECT_EQ(copy.Debug[31], 7);
    EXPECT_EQ(copy.SerialNo, u"X");
}

}  // namespace
