#include <gtest/gtest.h>

#include <cstring>

#include "exposuretool/FactorExchange.h"
#include "exposuretool/TreviRequests.h"

using namespace exposuretool;

namespace {
template <class T> T At(const std::vector<uint8_t> &b, size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}
}  // namespace

TEST(LevelInterpolation, ModeZeroFillsEveryLevel) {
    const std::map<int, FactorRow> rows{{50, {2, 1, 100}}, {70, {4, 3, 300}}};
    const SettingPlan plan = PlanCorrectionSetting(3, rows, "40", "160", 0, ParamRange{});
    ASSERT_TRUE(plan.refusal.empty());
    EXPECT_EQ(plan.code, 1795);
    ASSERT_EQ(plan.block.size(), 232u);
    struct Level {
        int slot;
        float p1, p2;
        int p3;
    } levels[] = {{0, 2, 1, 100}, {1, 2, 1, 100}, {2, 3, 2, 200}, {3, 4, 3, 300}, {4, 4, 3, 300}, {12, 4, 3, 300}};
    for (const Level &l : levels) {
        EXPECT_EQ(At<float>(plan.block, 4 * l.slot), l.p1) << l.slot;
        EXPECT_EQ(At<float>(plan.block, 52 + 4 * l.slot), l.p2) << l.slot;
        EXPECT_EQ(At<int32_t>(plan.block, 106 + 4 * l.slot), l.p3) << l.slot;
        EXPECT_EQ(At<uint16_t>(plan.block, 159 + 2 * l.slot), 0) << l.slot;
    }
    EXPECT_EQ(plan.block[104], 40);
    EXPECT_EQ(plan.block[105], 160);
    EXPECT_EQ(plan.block[158], 0);
    EXPECT_EQ(plan.block[185], 0);
    EXPECT_EQ(plan.log[0].rfind("Prepare Setting P1:40:2.000000,50:2.000000,60:3.000000,", 0), 0u) << plan.log[0];
    EXPECT_EQ(plan.log[3], "Prepare Setting KV Range:[40, 160], KVCorrMode:0x00");
}

TEST(LevelInterpolation, FallingThirdFactorAndEdges) {
    EXPECT_EQ(LevelRow({{50, {2, 1, 300}}, {70, {4, 3, 100}}}, 60).p3, 200);
    EXPECT_EQ(LevelRow({{50, {2, 1, 3}}, {80, {4, 3, 4}}}, 60).p3, 3);  // 3.33 truncated
    EXPECT_EQ(LevelRow({}, 60).p1, 1.f);
    EXPECT_EQ(LevelRow({{100, {7, 0, 1}}}, 40).p1, 7.f);
    EXPECT_EQ(LevelRow({{100, {7, 0, 1}}}, 160).p1, 7.f);
}

TEST(CorrectionSetting, ModeOneSlotsAndDynamicLink) {
    const std::map<int, FactorRow> rows{{45, {1.5f, 0.5f, 7}}, {65, {2.5f, 1.5f, 9}}};
    const SettingPlan plan = PlanCorrectionSetting(8, rows, "50", "120", 1, ParamRange{});
    ASSERT_TRUE(plan.refusal.empty());
    EXPECT_EQ(plan.code, 1800);
    EXPECT_EQ(plan.block[158], 1);
    EXPECT_EQ(plan.block[185], 0x1A);
    EXPECT_EQ(At<uint16_t>(plan.block, 159), 45);
    EXPECT_EQ(At<uint16_t>(plan.block, 161), 65);
    for (int slot = 2; slot < 13; ++slot) {
        EXPECT_EQ(At<uint16_t>(plan.block, 159 + 2 * slot), 0);
        EXPECT_EQ(At<float>(plan.block, 4 * slot), 0.f);
    }
    EXPECT_EQ(At<int32_t>(plan.block, 110), 9);
    EXPECT_EQ(plan.log[0].rfind("Prepare Setting Dynamic Wireless P1:45:1.500000,65:2.500000,0:", 0), 0u);
    EXPECT_EQ(plan.log[3], "Prepare Setting KV Range:[50, 120], KVCorrMode:0x01");
}

TEST(CorrectionSetting, Refusals) {
    const std::map<int, FactorRow> one{{60, {}}};
    std::map<int, FactorRow> many;
    for (int kv = 40; kv <= 170; kv += 10) many[kv] = {};
    struct Case {
        std::string low, high;
        const std::map<int, FactorRow> &rows;
        std::string text;
    } cases[] = {{"60", "60", one, "KV range invalid."},
                 {"30", "160", one, "KV range invalid."},
                 {"40", "161", one, "KV range invalid."},
                 {"x", "160", one, "KV range invalid."},
                 {"40", "160", {}, "Correction factor is empty, please diagnosis first!"},
                 {"40", "160", many, "Too many correction factor, please reduce first!"}};
    for (const Case &c : cases) EXPECT_EQ(PlanCorrectionSetting(3, c.rows, c.low, c.high, 0, ParamRange{}).refusal, c.text);
}

TEST(LevelSetting, GrayMapMustReach160) {
    std::map<int, uint16_t> grays;
    for (int kv = 40; kv <= 150; kv += 10) grays[kv] = uint16_t(kv * 10);
    grays[45] = 1;  // skipped
    EXPECT_EQ(PlanLevelSetting(1, grays, {}).refusal, "Factor initialize failed.");
    grays[160] = 1600;
    const SettingPlan plan = PlanLevelSetting(1, grays, {});
    ASSERT_TRUE(plan.refusal.empty());
    EXPECT_EQ(plan.code, 1793);
    EXPECT_EQ(At<uint16_t>(plan.block, 2), 500);
    EXPECT_EQ(At<uint16_t>(plan.block, 24), 1600);
    EXPECT_EQ(plan.log[0], "Prepare Setting PresetGray:40:400,50:500,60:600,70:700,80:800,90:900,100:1000,110:1100,"
                           "120:1200,130:1300,140:1400,150:1500,160:1600");
    std::map<int, float> values;
    for (int kv = 40; kv <= 160; kv += 10) values[kv] = kv / 100.f;
    const SettingPlan sens = PlanLevelSetting(4, {}, values);
    EXPECT_EQ(sens.code, 1796);
    EXPECT_EQ(At<float>(sens.block, 48), 1.6f);
    EXPECT_EQ(sens.log[0].rfind("Prepare Setting SensFactor:40:0.400000,", 0), 0u);
    EXPECT_EQ(PlanLevelSetting(2, {}, values).code, 1794);
}

TEST(FactorySetting, ThirteenLevelsOnly) {
    std::map<int, FactorRow> rows;
    for (int kv = 40; kv <= 150; kv += 10) rows[kv] = {1, 0, kv};
    const std::string refusal = "Invalid factor list, Only 13 level support and each level is separated by 10KV!";
    EXPECT_EQ(PlanFactoryFromCorrection(rows, false, true).refusal, refusal);  // 12 rows
    rows[45] = {};
    EXPECT_EQ(PlanFactoryFromCorrection(rows, false, true).refusal, refusal);  // 13 with 45
    rows.erase(45);
    rows[160] = {2, 0, 160};
    SettingPlan plan = PlanFactoryFromCorrection(rows, false, true);
    ASSERT_TRUE(plan.refusal.empty());
    EXPECT_EQ(plan.code, 1799);
    EXPECT_EQ(plan.block[182], 0);
    EXPECT_EQ(At<uint16_t>(plan.block, 156 + 24), 160);
    EXPECT_EQ(At<int32_t>(plan.block, 104 + 48), 160);
    plan = PlanFactoryFromCorrection(rows, true, false);
    EXPECT_EQ(plan.code, 1801);
    EXPECT_EQ(plan.block[182], 0x1A);
    EXPECT_EQ(plan.log[0].rfind("Prepare Setting Factory Dynamic Wireless P1:40:1.000000,", 0), 0u);
    EXPECT_EQ(PlanFactoryFromCorrection({}, true, false).refusal,
              "Correction factor is empty, please diagnosis first!");
    EXPECT_EQ(PlanFactorySetting(9, rows).block[182], 0x11);
    EXPECT_EQ(PlanFactorySetting(6, rows).log[0].rfind("Prepare Setting Factory P1:", 0), 0u);
}

TEST(Answers, FillTheMaps) {
    CorrectionTable t;
    t.p1[12] = 3.f;
    t.low = 50;
    t.high = 150;
    std::map<int, FactorRow> rows{{999, {}}};
    // Mode 0: all 13 levels, zeros included.
    const auto bytes = CorrectionTableBlock(t);
    const CorrectionTable back = ParseCorrectionTable(bytes.data(), bytes.size());
    ApplyCorrectionAnswer(back, rows);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows.begin()->first, 40);
    EXPECT_EQ(rows[160].p1, 3.f);
    EXPECT_EQ(back.low, 50);
    // Mode 1: only slots with a kV.
    t.mode = 1;
    t.kv[0] = 55;
    ApplyCorrectionAnswer(t, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->first, 55);
    std::map<int, uint16_t> grays;
    std::array<uint16_t, kLevels> g{};
    g[1] = 900;
    const auto gb = LevelGrayBlock(g);
    ApplyGrayAnswer(ParseLevelGray(gb.data(), 4), 40, grays);  // a short answer
    EXPECT_EQ(grays.size(), 13u);
    EXPECT_EQ(grays[50], 900);
    std::map<int, float> values;
    ApplyFloatAnswer(ParseLevelFloat(nullptr, 0), 45, values);
    EXPECT_EQ(values.begin()->first, 45);
    FactoryTable f;
    f.kv[3] = 90;
    f.p3[3] = 4;
    ApplyFactoryAnswer(f, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[90].p3, 4);
}

TEST(Exchange, KindTable) {
    struct Case {
        int kind, query, setting;
        std::vector<uint8_t> data;
    } cases[] = {{1, 2050, 1793, {0}},
                 {2, 2051, 1794, {0}},
                 {3, 2049, 1795, {0}},
                 {4, 2052, 1796, {0}},
                 {6, 2055, 1799, {0}},
                 {7, 2056, 1800, {1, 0x11, 0, 0}},
                 {8, 2056, 1800, {1, 0x1A, 0, 0}},
                 {9, 2057, 1801, {0x11, 0, 0}},
                 {10, 2057, 1801, {0x1A, 0, 0}}};
    for (const Case &c : cases) {
        KindExchange e;
        ASSERT_TRUE(ExchangeOfKind(c.kind, e));
        EXPECT_EQ(e.query, c.query);
        EXPECT_EQ(e.setting, c.setting);
        EXPECT_EQ(e.queryData, c.data);
    }
    KindExchange e;
    EXPECT_FALSE(ExchangeOfKind(5, e));
    EXPECT_FALSE(ExchangeOfKind(0, e));
    EXPECT_EQ(LinkLabel(false, 0, 1), "Static Cable");
    EXPECT_EQ(LinkLabel(false, 0x11, 17), "Static Wireless");
}
