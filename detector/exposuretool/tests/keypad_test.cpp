/*
 * Checks numeric entry on the keypad, from single key presses to the threshold block sent to the
 * device. Editing functions take the shown text and return the new one. An Open call stores mode,
 * kV and kept value in a KeypadState, DecideKeypadSet then checks the typed number against the
 * ranges and fills a block, and AecThresholdBlock turns that into bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exposuretool/Keypad.h"
#include "exposuretool/TreviRequests.h"

using namespace exposuretool;

TEST(KeypadEditing, DigitsPointAndBack) {
    struct Case {
        std::string start, keys, result;
    };
    // 'p' is the point, 'b' is "<-", 'c' is "C".
    for (const Case &c : {Case{"0", "7", "7"}, {"0", "00", "0"}, {"0", "p5", "0.5"}, {"0", "1pp2p", "1.2"},
                          {"7", "b", "0"}, {"0", "b", "0"}, {"120", "b", "12"}, {"1.5", "b", "1."},
                          {"1.5", "bp3", "1.3"}, {"123", "c9", "9"}}) {
        std::string number = c.start;
        for (char k : c.keys)
            number = k == 'p' ? KeypadPoint(number) : k == 'b' ? KeypadBack(number) : k == 'c' ? "0"
                                                                                                : KeypadDigit(number, k);
        EXPECT_EQ(number, c.result) << c.start << " + " << c.keys;
    }
}

TEST(KeypadSetTest, RefusalsInCheckOrder) {
    ParamRange range;  // gray 450..49999, dose 1e-6..100, kV 40..160
    struct Case {
        KeypadMode mode;
        std::string number, refusal;
    };
    // The form of the text is checked before its range: "99999." is too large as well, but the
    // point is reported first. Range ends are allowed values. The 20-digit number fits no int and
    // must be refused as out of range, not wrapped into a valid one.
    for (const Case &c : {Case{KeypadMode::Gray, "1200.5", "Invalid Gray!"},
                          {KeypadMode::Gray, "99999.", "Invalid Gray!"},
                          {KeypadMode::Gray, "449", "Expect Gray invalid."},
                          {KeypadMode::Gray, "50000", "Expect Gray invalid."},
                          {KeypadMode::Gray, "99999999999999999999", "Expect Gray invalid."},
                          {KeypadMode::Gray, "450", ""},
                          {KeypadMode::Gray, "49999", ""},
                          {KeypadMode::Dose, "0", "Expect Dose invalid."},
                          {KeypadMode::Dose, "100.5", "Expect Dose invalid."},
                          {KeypadMode::Dose, "100", ""},
                          {KeypadMode::KV, "70.", "Invalid KV!"},
                          {KeypadMode::KV, "39", "Expect KV invalid."},
                          {KeypadMode::KV, "161", "Expect KV invalid."},
                          {KeypadMode::KV, "160", ""}}) {
        KeypadState state;
        state.mode = c.mode;
        // A kV entry sends the kept value along, so an in-range gray is needed here for the
        // accepted kV case to be sent.
        state.keptGray = 1000;
        const KeypadSet set = DecideKeypadSet(state, c.number, range);
        EXPECT_EQ(set.refusal, c.refusal) << c.number;
        EXPECT_EQ(set.send, c.refusal.empty()) << c.number;
    }
}

TEST(KeypadSetTest, BlocksPerMode) {
    ParamRange range;
    KeypadState state;
    std::string number;
    state.maxExposureTime = 1500;
    state.scanMode = 1;
    // An empty value text opens the keypad at "0". Type 0 selects gray entry and 1 selects dose.
    OpenKeypadForValue(state, 0, 70, "", true, number);
    EXPECT_EQ(number, "0");
    EXPECT_EQ(state.mode, KeypadMode::Gray);
    KeypadSet set = DecideKeypadSet(state, "5000", range);
    ASSERT_TRUE(set.send);
    auto b = AecThresholdBlock(set.block);
    // Words are stored low byte first: 5000 is 0x1388, so b[0] is 0x88 and b[1] is 0x13.
    EXPECT_EQ(b[0] | b[1] << 8, 5000);
    EXPECT_EQ(b[2] | b[3] << 8, 1500);
    EXPECT_EQ(b[4] | b[5] << 8, 70);
    EXPECT_EQ(b[8], 0);
    // The flag passed on opening becomes 2 in this byte when true and 0 when false.
    EXPECT_EQ(b[14], 2);
    EXPECT_EQ(b[23], 1);
    EXPECT_EQ(AecThresholdLogLine(set.block),
              "Prepare Setting Threshold:5000, Time:1500, KV:70, TapPos:0, StepSize:0, ThresholdType:0, "
              "TableLookup:0, Dose:0.000000, CheckCorrect:2, ScanMode:0x1");

    OpenKeypadForValue(state, 1, 80, "2.5", false, number);
    EXPECT_EQ(number, "2.5");
    set = DecideKeypadSet(state, "2.5", range);
    ASSERT_TRUE(set.send);
    b = AecThresholdBlock(set.block);
    // In dose mode the threshold word stays 0 and the value travels as a float at byte 10, read by
    // memcpy because that offset is not aligned.
    EXPECT_EQ(b[0] | b[1] << 8, 0);
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(b[14], 0);
    float dose = 0;
    std::memcpy(&dose, &b[10], 4);
    EXPECT_EQ(dose, 2.5f);
    for (size_t i : {6u, 7u, 9u, 15u, 22u, 24u, 255u}) EXPECT_EQ(b[i], 0) << i;
}

TEST(KeypadSetTest, KVEntryResendsTheKeptValue) {
    ParamRange range;
    KeypadState state;
    std::string number = "55";
    // The previous text "55" is replaced by the current kV, while "6000" is kept in the state to
    // be sent with the new kV.
    OpenKeypadForKV(state, 0, 70, "6000", false, range, number);
    EXPECT_EQ(number, "70");
    EXPECT_EQ(state.mode, KeypadMode::KV);
    KeypadSet set = DecideKeypadSet(state, "90", range);
    ASSERT_TRUE(set.send);
    EXPECT_EQ(set.block.kv, 90);
    EXPECT_EQ(set.block.threshold, 6000);
    EXPECT_EQ(set.block.thresholdType, 0);

    // The type now selects the dose as the kept value, so the 6000 from the first opening must not
    // appear in the block.
    OpenKeypadForKV(state, 1, 200, "1.25", false, range, number);
    EXPECT_EQ(number, "70");  // a kV outside the range leaves the previous number
    set = DecideKeypadSet(state, "100", range);
    ASSERT_TRUE(set.send);
    EXPECT_EQ(set.block.thresholdType, 1);
    EXPECT_EQ(set.block.dose, 1.25f);
    EXPECT_EQ(set.block.threshold, 0);

    // A kept value outside its range: accepted, nothing sent.
    OpenKeypadForKV(state, 0, 70, "", false, range, number);
    set = DecideKeypadSet(state, "90", range);
    EXPECT_TRUE(set.refusal.empty());
    EXPECT_FALSE(set.send);
}
