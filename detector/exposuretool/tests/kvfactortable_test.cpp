/*
 * Checks the editable table of correction factors per kV, in memory and in its database. Edits go
 * through KVFactorTable, which validates them, updates its maps and writes to the file, and the
 * tests read the result back through a separate FactorDatabase. Show must run before a test edits,
 * since it opens the file, picks the table kind, loads the rows and builds the list, in that
 * order. Refusals are returned as text, with an empty text for success.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "OneFileDir.h"
#include "exposuretool/KVFactorTable.h"

using namespace exposuretool;

namespace {

class KVFactorTableTest : public exposuretool::testing::OneFileDirTest {
protected:
    KVFactorTableTest() : OneFileDirTest("BaseFunctions.db") {}
    // Runs before each test and copies the fixture to the working path, so edits neither carry
    // over to the next test nor reach the fixture. The output stream is a temporary, closed at the
    // end of its statement, so the copy is complete before a test opens it.
    void SetUp() override {
        OneFileDirTest::SetUp();
        std::ifstream in(std::string(FIXTURE_DIR) + "/BaseFunctions.db", std::ios::binary);
        std::ofstream(path_, std::ios::binary) << in.rdbuf();
    }
    // The page's table opened on a parameter, as after a first showing.
    KVFactorTable &Show(int parameter, bool encoded = false, bool dynamic = false, bool cable = false) {
        // OpenDatabase returns an error text, so empty means no error; the database must also
        // report itself open.
        table_.baseLoaded = table_.OpenDatabase(dir_).empty() && table_.DatabaseOpen();
        table_.encodedView = encoded;
        table_.parameter = parameter;
        table_.kind = KindOfParameter(parameter, dynamic, cable);
        table_.LoadTable(dir_);
        table_.BuildList();
        // Returns the member itself, so a reference taken from one Show follows later calls with
        // another parameter.
        return table_;
    }
    // The table as stored, read by a fresh object.
    std::map<int, FactorRow> Stored(int kind) {
        FactorDatabase db(dir_);
        std::map<int, FactorRow> rows;
        db.ReadFactorRows(kind, rows);
        return rows;
    }
    KVFactorTable table_;
};

}  // namespace

TEST(KVFactorKinds, ByParameterAndLink) {
    // Only parameters 3 and 4 depend on the link: 3 maps to kind 3 when fixed, 7 by cable and 8 by
    // wireless. The cable flag has no effect while dynamic is false.
    struct Case {
        int parameter;
        int fixed, cable, wireless;
    } cases[] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 7, 8}, {4, 6, 9, 10}, {5, 4, 4, 4}, {0, 0, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(KindOfParameter(c.parameter, false, true), c.fixed);
        EXPECT_EQ(KindOfParameter(c.parameter, true, true), c.cable);
        EXPECT_EQ(KindOfParameter(c.parameter, true, false), c.wireless);
    }
}

TEST(KVFactorValidation, FirstFailureWins) {
    // Empty fields are reported first, in column order, then the kV range 40..160, then the value
    // range. Parameter 3 needs all three factors but has no value limit, so -99999 passes once the
    // kV is valid. Parameter 1 accepts 400..65535.
    struct Case {
        int parameter;
        std::string kv, value, p2, p3, text;
    } cases[] = {{1, "", "", "", "", "Expect KV is empty."},
                 {1, "70", "", "", "", "correction factor is empty."},
                 {3, "70", "1", "", "", "correction factor 2 is empty."},
                 {3, "70", "1", "0", "", "correction factor 3 is empty."},
                 {3, "170", "1", "0", "0", "KV Invalid."},
                 {3, "39", "-99999", "0", "0", "KV Invalid."},
                 {3, "40", "-99999", "0", "0", ""},
                 {1, "70", "399", "", "", "Value Invalid."},
                 {1, "70", "400", "", "", ""},
                 {1, "70", "65535", "", "", ""},
                 {1, "70", "65536", "", "", "Value Invalid."},
                 {2, "70", "100.5", "", "", "Value Invalid."},
                 {2, "160", "0.000001", "", "", ""},
                 {5, "70", "3000", "", "", ""},
                 {5, "70", "3001", "", "", "Value Invalid."}};
    for (const Case &c : cases)
        EXPECT_EQ(ValidateRow(c.parameter, c.kv, c.value, c.p2, c.p3), c.text) << c.parameter << " " << c.value;
}

TEST_F(KVFactorTableTest, EncodedViewShowsStoredFormAndRefusesEdits) {
    KVFactorTable &t = Show(3, true);
    ASSERT_EQ(t.RowTexts().size(), 3u);
    EXPECT_EQ(t.RowTexts()[0], (std::vector<std::string>{"1", "40", "15.500000", "6.750000", "508"}));
    EXPECT_FALSE(t.CanEdit(2));
    // Starts true so that the refused edit has to clear it. The text is empty, so a caller can
    // tell that nothing happened only from this flag.
    bool changed = true;
    EXPECT_EQ(t.CommitEdit(0, 2, "9", changed), "");
    EXPECT_FALSE(changed);
    Show(3, false);
    // The same row as above in plain values: the view changes what is shown, not what is stored.
    EXPECT_EQ(t.RowTexts()[0], (std::vector<std::string>{"1", "40", "1.500000", "-0.250000", "100"}));
    EXPECT_TRUE(t.CanEdit(2));
    // Column 0 is the row number, 1 the kV, and the factors start at 2.
    EXPECT_FALSE(t.CanEdit(0));
    Show(4, false);
    EXPECT_FALSE(t.CanEdit(1));  // factory kV fixed
}

TEST_F(KVFactorTableTest, GrayEditsWithinTheirRange) {
    KVFactorTable &t = Show(1);
    ASSERT_EQ(t.RowTexts().size(), 13u);
    bool changed = false;
    EXPECT_EQ(t.CommitEdit(0, 2, "399", changed), "Value Invalid.");
    EXPECT_FALSE(changed);
    // The refused 399 leaves the old value in memory.
    EXPECT_EQ(t.grays[40], 1000);
    for (const char *ok : {"400", "65535"}) {
        EXPECT_EQ(t.CommitEdit(0, 2, ok, changed), "");
        EXPECT_TRUE(changed);
        EXPECT_EQ(t.RowTexts()[0][2], ok);
    }
    FactorDatabase db(dir_);
    std::map<int, uint16_t> grays;
    db.ReadGrayColumn(1, grays);
    EXPECT_EQ(grays[40], 65535);
    // A kV moved onto a shown one, or out of range, changes nothing.
    EXPECT_EQ(t.CommitEdit(0, 1, "50", changed), "KV exsit.");
    EXPECT_EQ(t.CommitEdit(0, 1, "170", changed), "KV Invalid.");
    EXPECT_EQ(t.grays.count(40), 1u);
    EXPECT_EQ(t.CommitEdit(0, 1, "45", changed), "");
    // Cleared so that a 40 found after the second read cannot be left over from the first. The
    // move deletes the old key and takes the value with it.
    grays.clear();
    db.ReadGrayColumn(1, grays);
    EXPECT_EQ(grays.count(40), 0u);
    EXPECT_EQ(grays[45], 65535);
}

TEST_F(KVFactorTableTest, FactorRowEditKvAndValues) {
    KVFactorTable &t = Show(3);
    bool changed = false;
    EXPECT_EQ(t.CommitEdit(1, 1, "100", changed), "KV exsit.");
    // 75 still sorts between 40 and 100, so the row keeps index 1 and the next edit reaches the
    // same row.
    EXPECT_EQ(t.CommitEdit(1, 1, "75", changed), "");
    EXPECT_EQ(t.CommitEdit(1, 4, "250", changed), "");
    const auto rows = Stored(3);
    EXPECT_EQ(rows.count(70), 0u);
    // Compared with a tolerance because the factor passes through its stored form and back.
    EXPECT_NEAR(rows.at(75).p1, 2.f, 1e-5);
    EXPECT_EQ(rows.at(75).p3, 250);
    EXPECT_EQ(t.factors.at(75).p3, 250);
}

TEST_F(KVFactorTableTest, AddDeleteAndTheirRefusals) {
    KVFactorTable fresh;
    // Without an opened database both calls are refused before the kV or the selection is looked
    // at.
    EXPECT_EQ(fresh.Add("50"), "Please load correction factor first.");
    EXPECT_EQ(fresh.Delete(0, true), "Please load correction factor first.");
    KVFactorTable &t = Show(3);
    EXPECT_EQ(t.Add("70"), "KV already existed.");
    EXPECT_EQ(t.Add("55"), "");
    // A new row starts with the neutral factors 1, 0 and 0 and is placed by kV, here between 40
    // and 70.
    EXPECT_EQ(t.RowTexts()[1], (std::vector<std::string>{"2", "55", "1.000000", "0.000000", "0"}));
    EXPECT_EQ(Stored(3).at(55).p1, 1.f);
    // The second argument tells whether a row is selected; without it, row 0 is left alone.
    EXPECT_EQ(t.Delete(0, false), "Please select item first.");
    EXPECT_EQ(t.Delete(0, true), "");
    EXPECT_EQ(Stored(3).count(40), 0u);
    EXPECT_EQ(t.RowTexts()[0][1], "55");
    Show(2);
    EXPECT_EQ(t.Add("55"), "Not support in current factor.");
}

TEST_F(KVFactorTableTest, CoverBackupAndRecovery) {
    KVFactorTable &t = Show(3);
    // Removed from memory only. Cover must make the stored table equal to memory, so it has to
    // delete the stored 100 as well as write the other two rows.
    t.factors.erase(100);
    EXPECT_EQ(t.Cover(), "Local factor covered.");
    EXPECT_EQ(Stored(3).size(), 2u);
    EXPECT_EQ(t.Backup(), "Correction Factor backup finished.");
    // The backup is stored as kind 5, beside the user table of kind 3.
    EXPECT_EQ(Stored(5).size(), 2u);
    EXPECT_NEAR(Stored(5).at(70).p2, 0.5f, 1e-5);
    // The added 120 is stored at once, so Recovery has to remove it to return to the two backed-up
    // rows, both in the file and in the list.
    t.Add("120");
    EXPECT_EQ(t.Recovery(), "Factor recovery finished.");
    EXPECT_EQ(Stored(3).size(), 2u);
    EXPECT_EQ(t.RowTexts().size(), 2u);
    // Shown on a dynamic cable table, the backup still goes into the static user table.
    Show(3, false, true, true);
    ASSERT_EQ(t.kind, 7);
    {
        FactorDatabase db(dir_);
        db.DeleteAll(3);
    }
    EXPECT_EQ(t.Recovery(), "Factor recovery finished.");
    EXPECT_EQ(Stored(3).size(), 2u);
    EXPECT_TRUE(Stored(7).empty());
    // An empty backup empties the user table.
    {
        FactorDatabase db(dir_);
        db.DeleteAll(5);
    }
    // The success text is the same with nothing to restore, so it does not show that rows came
    // back.
    EXPECT_EQ(t.Recovery(), "Factor recovery finished.");
    EXPECT_TRUE(Stored(3).empty());
}

TEST_F(KVFactorTableTest, MissingOrInvalidFile) {
    std::remove(path_.c_str());
    KVFactorTable &t = Show(3);
    EXPECT_FALSE(t.baseLoaded);
    EXPECT_TRUE(t.RowTexts().empty());
    EXPECT_EQ(t.Cover(), "Local factor covered.");  // a database object that is not open: no-op
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before it is opened below.
    std::ofstream(path_) << "not a database";
    KVFactorTable other;
    EXPECT_EQ(other.OpenDatabase(dir_), "Load BaseFile failed.");
    // After the failed load no database object is kept, unlike the missing file above, where one
    // exists but is not open.
    EXPECT_FALSE(other.HasDatabase());
}
