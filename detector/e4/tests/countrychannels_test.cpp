/*
 * Checks the lookups of CountryChannelDb: names to codes, codes to numbers and back, and channel
 * lists by country, band and bandwidth. The fixture opens the database at E4_COUNTRY_DB_FILE once
 * and shares that handle among its tests, which only query it. The tests outside the fixture cover
 * a missing or unusable file and the free functions that work without a database. An unknown input
 * gives an empty string or -1.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fpd/e4/CountryChannels.h"

namespace fs = std::filesystem;
using fpd::e4::CountryChannelDb;

namespace {

class CountryChannelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // release() hands the object to the raw static pointer, so TearDownTestSuite has to delete
        // it.
        db_ = CountryChannelDb::Open(E4_COUNTRY_DB_FILE).release();
        ASSERT_NE(db_, nullptr);
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    static CountryChannelDb *db_;
};
CountryChannelDb *CountryChannelsTest::db_ = nullptr;

TEST_F(CountryChannelsTest, CodesFromNamesAndLetters) {
    // Letter case is ignored, and English and Chinese names both work. Input that matches nothing,
    // a quoted SQL fragment included, gives an empty code.
    const std::pair<const char *, const char *> cases[] = {
        {"cn", "CN"}, {"uS", "US"}, {"China", "CN"}, {"中国", "CN"}, {"Japan", "JP"},
        {"United Arab Emirates", "AE"}, {"Atlantis", ""}, {"", ""}, {"x' OR '1'='1", ""}, {"C1", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(db_->CodeFromName(c.first), c.second) << c.first;
}

TEST_F(CountryChannelsTest, EveryCountryNumberMapsToItsCodeAndBack) {
    EXPECT_EQ(db_->IdFromCode("CN"), 0);
    EXPECT_EQ(db_->IdFromCode("JP"), 11);
    EXPECT_EQ(db_->CodeFromId(45), "AE");
    // Numbers run from 0 to 45 without gaps, so 46 is the first unknown one. Since 0 is a real
    // number (CN), a miss has to be -1.
    for (int id = 0; id <= 45; ++id) {
        const std::string code = db_->CodeFromId(id);
        ASSERT_EQ(code.size(), 2u) << id;
        EXPECT_EQ(db_->IdFromCode(code), id) << code;
    }
    EXPECT_EQ(db_->CodeFromId(46), "");
    EXPECT_EQ(db_->IdFromCode("XX"), -1);
    EXPECT_EQ(db_->IdFromCode(""), -1);
}

TEST_F(CountryChannelsTest, ChannelListsByBandAndBandwidth) {
    struct Case {
        const char *country;
        int frequency, bandwidth;
        const char *channels;
    };
    // Frequency 1 picks the 5 GHz lists and 0 the lower band. The country may be a code in either
    // case or a name.
    const Case cases[] = {
        {"US", 1, 0, "36,40,44,48,149,153,157,161,165"},
        {"cn", 1, 0, "149,153,157,161,165"},
        {"KR", 1, 0, "36,40,44,48,149,153,157,161"},
        {"KR", 0, 1, ""},
        {"Germany", 0, 2, "5,6,7,8,9,10,11,12,13"},
        {"JP", 1, 2, "40,48"},
        {"EU", 0, 0, ""},   // a list the database does not know
        {"US", 1, 3, ""},   // no HT80 lists
        {"US", 0, 3, ""},   // HT80 needs 5 GHz
        {"US", 0, 4, ""},   // no such bandwidth
        {"Atlantis", 0, 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db_->GetChannels(c.country, c.frequency, c.bandwidth), c.channels)
            << c.country << " " << c.frequency << " " << c.bandwidth;
}

TEST(CountryChannelsOpen, MissingOrForeignFilesAreRefused) {
    const fs::path dir = fs::temp_directory_path() / ("e4cc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string failure;
    EXPECT_EQ(CountryChannelDb::Open((dir / "none.db").string(), &failure), nullptr);
    EXPECT_EQ(failure, "DataBase file not exist.");

    const std::string noTable = (dir / "country_only.db").string();
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(noTable.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE Country (name TEXT, cnname TEXT, code TEXT);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    EXPECT_EQ(CountryChannelDb::Open(noTable, &failure), nullptr);
    EXPECT_EQ(failure, "InVaild DataBase File.");

    const std::string garbage = (dir / "garbage.db").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before Open
    // reads it. SQLite reads a file lazily, so sqlite3_open succeeding does not prove that it is a
    // database.
    std::ofstream(garbage) << "not a database, just some text long enough to be read as a header";
    EXPECT_EQ(CountryChannelDb::Open(garbage, &failure), nullptr);
    EXPECT_EQ(failure, "InVaild DataBase File.");
    fs::remove_all(dir);
}

TEST(CountryChannelsOpen, WithoutTheFileTheLookupsGiveEmptyAnswers) {
    // The test program has no database beside it.
    ASSERT_EQ(CountryChannelDb::Instance(), nullptr);
    EXPECT_EQ(fpd::e4::WifiIdFromCode("CN"), -1);
    EXPECT_EQ(fpd::e4::WifiCodeFromId(0), "");
    EXPECT_EQ(fpd::e4::WifiChannels("CN", 1, 0), "");
}

}  // namespace
