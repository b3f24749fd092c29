/*
 * Drives the SQLite wrapper through a real database file: statements are compiled, bound, run,
 * reset and run again, and failures are compared by the text of the exception. Every test gets a
 * fresh path from the fixture and opens its own connection on it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fpd/CppSQLite3.h"

using fpd::CppSQLite3DB;
using fpd::CppSQLite3Exception;

namespace {

// Supplies a path at which no file exists when the test body starts, and removes whatever the test
// left there.
class SQLiteWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sqlite-wrapper-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = pattern;
        // mkstemp has created the file to reserve a unique name. It is removed again because one
        // test needs an open without the create flag to fail on a missing file.
        std::remove(path_.c_str());
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

// Turns the expected exception into its text so that it can be compared in one expression. Other
// exception types pass through and fail the test.
template <class F> std::string Thrown(F &&f) {
    try {
        f();
    } catch (const CppSQLite3Exception &e) {
        return e.errorMessage();
    }
    return "(nothing thrown)";
}

TEST_F(SQLiteWrapper, BoundValuesRoundTripAndStayData) {
    CppSQLite3DB db;
    db.open(path_, 60000, true);
    db.execDML("CREATE TABLE t (kv INT, name TEXT, value REAL)");
    auto insert = db.compileStatement("INSERT INTO t VALUES (?, ?, ?)");
    // Pasted into the SQL text, this value would end the statement and drop the table; as a bound
    // value it must come back unchanged.
    const std::string hostile = "x'); DROP TABLE t; --";
    insert.bind(1, 40);
    insert.bind(2, hostile);
    insert.bind(3, 1.25);
    EXPECT_EQ(insert.execDML(), 1);
    // SQLite takes new bindings only on a statement that has been reset, so this comes before the
    // second round of binds.
    insert.reset();
    insert.bind(1, 50);
    insert.bindNull(2);
    // The column is REAL, but 2 to the power of 40 is exact in a double, so it can be read back as
    // the same integer.
    insert.bind(3, int64_t(1) << 40);
    EXPECT_EQ(insert.execDML(), 1);
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_FALSE(db.tableExists("t' OR '1'='1"));

    auto select = db.compileStatement("SELECT kv, name, value FROM t WHERE kv >= ? ORDER BY kv");
    select.bind(1, 0);
    auto rows = select.execQuery();
    ASSERT_FALSE(rows.eof());
    EXPECT_EQ(rows.numFields(), 3);
    EXPECT_EQ(rows.getIntField(rows.fieldIndex("kv")), 40);
    EXPECT_EQ(rows.getStringField(1), hostile);
    EXPECT_DOUBLE_EQ(rows.getFloatField(2), 1.25);
    rows.nextRow();
    ASSERT_FALSE(rows.eof());
    // 5 is SQLite's type code for NULL; the next check shows the caller's default standing in for
    // it.
    EXPECT_EQ(rows.fieldDataType(1), 5);
    EXPECT_EQ(rows.getStringField(1, "none"), "none");
    EXPECT_EQ(rows.getInt64Field(2), int64_t(1) << 40);
    rows.nextRow();
    EXPECT_TRUE(rows.eof());
    // Run again with another value.
    select.reset();
    select.bind(1, 45);
    auto again = select.execQuery();
    ASSERT_FALSE(again.eof());
    EXPECT_EQ(again.getIntField(0), 50);
}

TEST_F(SQLiteWrapper, ErrorsCarryTheirNamesAndTexts) {
    CppSQLite3DB db;
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(Thrown([&] { db.execQuery("SELECT 1"); }), "CPPSQLITE_ERROR[1000]: Database not open");
    // Opening without create: a missing file fails.
    EXPECT_EQ(Thrown([&] { db.open(path_, 100); }).rfind("SQLITE_CANTOPEN[14]: ", 0), 0u);
    // The same object opens normally after the failed attempt, this time creating the file.
    db.open(path_, 100, true);
    auto q = db.execQuery("SELECT 1 AS one");
    EXPECT_EQ(Thrown([&] { q.fieldIndex("two"); }), "CPPSQLITE_ERROR[1000]: Invalid field name requested");
    EXPECT_EQ(Thrown([&] { q.fieldDataType(1); }), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
    q.finalize();
    EXPECT_EQ(Thrown([&] { q.eof(); }), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    EXPECT_EQ(Thrown([&] { db.execQuery("SELECT * FROM missing"); }),
              "SQLITE_ERROR[1]: no such table: missing");
    EXPECT_STREQ(CppSQLite3Exception::CodeName(5), "SQLITE_BUSY");
    EXPECT_STREQ(CppSQLite3Exception::CodeName(4242), "UNKNOWN_ERROR");
    db.close();
    EXPECT_FALSE(db.isOpen());
}

TEST_F(SQLiteWrapper, NotADatabaseFails) {
    std::ofstream(path_) << "this is not a database file, only some text that is long enough\n";
    CppSQLite3DB db;
    db.open(path_, 100);  // SQLite reads the header lazily
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves
    // SQLite's own wording open.
    EXPECT_EQ(Thrown([&] { db.tableExists("x"); }).rfind("SQLITE_NOTADB[26]: ", 0), 0u);
}

}  // namespace
