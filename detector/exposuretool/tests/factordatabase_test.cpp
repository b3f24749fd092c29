#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "OneFileDir.h"
#include "exposuretool/FactorDatabase.h"
#include "fpd/CppSQLite3.h"

using namespace exposuretool;

namespace {

class FactorDatabaseTest : public exposuretool::testing::OneFileDirTest {
protected:
    FactorDatabaseTest() : OneFileDirTest("BaseFunctions.db") {}
    // A file as the tool finds it: the three one-value tables and "CorrectionFactor".
    void MakeFile() {
        fpd::CppSQLite3DB db;
        db.open(path_, 1000, true);
        db.execDML("CREATE TABLE ThresholdGray(KV INT NOT NULL, Gray INT NOT NULL)");
        db.execDML("CREATE TABLE ThresholdDose(KV INT NOT NULL, Dose FLOAT NOT NULL)");
        db.execDML("CREATE TABLE SensitivityFactor(KV INT NOT NULL, Factor FLOAT NOT NULL)");
        db.execDML(FactorDatabase::FactorTableSchema("CorrectionFactor"));
    }
    // Raw rows of a table: "kv:p1:p2:p3" or "kv:value".
    std::vector<std::string> Raw(const std::string &sql) {
        fpd::CppSQLite3DB db;
        db.open(path_, 1000);
        std::vector<std::string> out;
        for (auto q = db.execQuery(sql); !q.eof(); q.nextRow()) {
            std::string row;
            for (int i = 0; i < q.numFields(); ++i) row += (i ? ":" : "") + q.getStringField(i);
            out.push_back(row);
        }
        return out;
    }
};

TEST(FactorCode, TableIsFixed) {
    EXPECT_EQ(kFactorCodeTable, (std::array<int, 28>{3, 7, 2, 9, 5, 1, 8, 4, 6, 2, 7, 3, 9, 1, 5, 8, 2, 6, 4, 9,
                                                      3, 7, 1, 5, 8, 6, 2, 4}));
    for (int v : kFactorCodeTable) EXPECT_TRUE(v >= 1 && v <= 9);
    // 40 kV: g 4, M = T[4] = 5, A = T[15] = 8.
    const FactorRow stored = EncodeFactorRow(40, FactorRow{1.5f, -0.25f, 100});
    EXPECT_FLOAT_EQ(stored.p1, 15.5f);
    EXPECT_FLOAT_EQ(stored.p2, 6.75f);
    EXPECT_EQ(stored.p3, 508);
    const FactorRow plain = DecodeFactorRow(40, stored);
    EXPECT_FLOAT_EQ(plain.p1, 1.5f);
    EXPECT_EQ(plain.p3, 100);
    for (int kv : {280, 1000, -10}) EXPECT_EQ(EncodeFactorRow(kv, FactorRow{1.5f, 2.f, 7}).p3, 7) << kv;
}

TEST_F(FactorDatabaseTest, FactorRowStoredEncodedAndReadBack) {
    MakeFile();
    FactorDatabase db(dir_);
    ASSERT_TRUE(db.IsOpen());
    db.WriteFactorRow(3, 40, 1.2345678f, 0.5f, 100);
    db.WriteFactorRow(3, 280, 2.5f, 0.25f, 300);
    EXPECT_EQ(Raw("select * from CorrectionFactor order by KV"),
              (std::vector<std::string>{"40:14.172838:10.5:508", "280:2.5:0.25:300"}));
    std::map<int, FactorRow> rows;
    db.ReadFactorRows(3, rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows[40].p1, (14.172838f - 8.f) / 5.f, 1e-6);
    EXPECT_FLOAT_EQ(rows[40].p2, 0.5f);
    EXPECT_EQ(rows[40].p3, 100);
    EXPECT_FLOAT_EQ(rows[280].p1, 2.5f);
    EXPECT_EQ(rows[280].p3, 300);
    // The same kV again: one row with the new values.
    db.WriteFactorRow(3, 40, 3.f, 1.f, 200);
    rows.clear();
    db.ReadFactorRows(3, rows);
    EXPECT_FLOAT_EQ(rows[40].p1, 3.f);
    EXPECT_EQ(rows[40].p3, 200);
    EXPECT_EQ(Raw("select count(*) from CorrectionFactor where KV = 40"), std::vector<std::string>{"1"});
    db.DeleteRow(40, 3);
    EXPECT_EQ(Raw("select KV from CorrectionFactor"), std::vector<std::string>{"280"});
    db.DeleteAll(3);
    EXPECT_TRUE(Raw("select * from CorrectionFactor").empty());
}

TEST_F(FactorDatabaseTest, MissingFactorTableIsCreatedOthersAreNot) {
    MakeFile();
    {
        fpd::CppSQLite3DB raw;
        raw.open(path_, 1000);
        raw.execDML("DROP TABLE ThresholdGray");
    }
    FactorDatabase db(dir_);
    std::map<int, FactorRow> rows;
    db.ReadFactorRows(7, rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(Raw("select sql from sqlite_master where name = 'DyCableCorrectionFactor'"),
              std::vector<std::string>{
                  "CREATE TABLE DyCableCorrectionFactor(KV INT  KEY   NOT NULL, Param1\r\rFLOAT NOT NULL, "
                  "Param2\r\rFLOAT NOT NULL, Param3\r\rINT NOT NULL)"});
    std::map<int, uint16_t> grays;
    db.ReadGrayColumn(1, grays);
    db.WriteIntValue(1, 70, 5000);
    EXPECT_TRUE(grays.empty());
    EXPECT_TRUE(Raw("select name from sqlite_master where name = 'ThresholdGray'").empty());
}

TEST_F(FactorDatabaseTest, OneValueTablesAndFirstRowWins) {
    MakeFile();
    {
        fpd::CppSQLite3DB raw;
        raw.open(path_, 1000);
        raw.execDML("INSERT INTO ThresholdGray VALUES (60, 70000)");
        raw.execDML("INSERT INTO CorrectionFactor VALUES (300, 1.0, 2.0, 3)");
        raw.execDML("INSERT INTO CorrectionFactor VALUES (300, 4.0, 5.0, 6)");
    }
    FactorDatabase db(dir_);
    db.WriteIntValue(1, 70, 5000);
    db.WriteIntValue(1, 70, 6000);
    db.WriteFloatValue(2, 70, 2.5f);
    db.WriteFloatValue(4, 80, 1.0000004f);
    std::map<int, uint16_t> grays;
    db.ReadGrayColumn(1, grays);
    EXPECT_EQ(grays, (std::map<int, uint16_t>{{60, 4464}, {70, 6000}}));
    std::map<int, float> doses, factors;
    db.ReadFloatColumn(2, doses);
    db.ReadFloatColumn(4, factors);
    EXPECT_FLOAT_EQ(doses[70], 2.5f);
    EXPECT_EQ(Raw("select Factor from SensitivityFactor"), std::vector<std::string>{"1.0"});
    std::map<int, FactorRow> rows;
    db.ReadFactorRows(3, rows);
    EXPECT_EQ(rows[300].p3, 3);
}

TEST_F(FactorDatabaseTest, KindsOutsideTheTableDoNothing) {
    MakeFile();
    FactorDatabase db(dir_);
    for (int kind : {0, 11, -1}) {
        EXPECT_EQ(db.TableName(kind, true), "") << kind;
        db.WriteFactorRow(kind, 40, 1.f, 1.f, 1);
        db.WriteIntValue(kind, 40, 1);
        db.DeleteAll(kind);
        std::map<int, FactorRow> rows;
        db.ReadFactorRows(kind, rows);
        EXPECT_TRUE(rows.empty());
    }
    EXPECT_EQ(Raw("select count(*) from sqlite_master"), std::vector<std::string>{"4"});
}

TEST_F(FactorDatabaseTest, InvalidAndMissingFiles) {
    {
        FactorDatabase missing(dir_);
        EXPECT_FALSE(missing.IsOpen());
        missing.WriteFactorRow(3, 40, 1.f, 1.f, 1);
        std::map<int, FactorRow> rows{{1, FactorRow{}}};
        missing.ReadFactorRows(3, rows);
        EXPECT_EQ(rows.size(), 1u);
    }
    EXPECT_FALSE(std::ifstream(path_).is_open());  // nothing was created
    std::ofstream(path_) << "not a database at all, just text long enough to be looked at\n";
    EXPECT_THROW(
        try { FactorDatabase bad(dir_); } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "InVaild DataBase File.");
            throw;
        },
        std::runtime_error);
    std::remove(path_.c_str());
    {
        fpd::CppSQLite3DB raw;
        raw.open(path_, 1000, true);
        raw.execDML("CREATE TABLE ThresholdGray(KV INT, Gray INT)");
    }
    EXPECT_THROW(FactorDatabase noFactors(dir_), std::runtime_error);
}

}  // namespace

// The committed file, written with the fixed code table: its rows decode to the written values
// (a file written with another table would not).
TEST_F(FactorDatabaseTest, CommittedFixtureReadsBack) {
    {
        std::ifstream in(std::string(FIXTURE_DIR) + "/BaseFunctions.db", std::ios::binary);
        std::ofstream out(path_, std::ios::binary);
        out << in.rdbuf();
    }
    FactorDatabase db(dir_);
    ASSERT_TRUE(db.IsOpen());
    std::map<int, FactorRow> rows;
    db.ReadFactorRows(3, rows);
    ASSERT_EQ(rows.size(), 3u);
    struct Row {
        int kv;
        float p1, p2;
        int p3;
    } expected[] = {{40, 1.5f, -0.25f, 100}, {70, 2.0f, 0.5f, 200}, {100, 2.5f, 1.0f, 300}};
    for (const Row &r : expected) {
        EXPECT_NEAR(rows[r.kv].p1, r.p1, 1e-5) << r.kv;
        EXPECT_NEAR(rows[r.kv].p2, r.p2, 1e-5) << r.kv;
        EXPECT_EQ(rows[r.kv].p3, r.p3) << r.kv;
    }
    EXPECT_EQ(Raw("select * from CorrectionFactor where KV = 40"), std::vector<std::string>{"40:15.5:6.75:508"});
    std::map<int, uint16_t> grays;
    db.ReadGrayColumn(1, grays);
    EXPECT_EQ(grays.size(), 13u);
    EXPECT_EQ(grays[160], 2200);
    rows.clear();
    db.ReadFactorRows(5, rows);
    EXPECT_NEAR(rows[60].p1, 3.0f, 1e-5);
}
