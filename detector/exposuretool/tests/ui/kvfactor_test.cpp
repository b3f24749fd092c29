// The per-kV factor page over the simulated core: the encoded view, editing in place, and the
// tables read from and sent to the detector.
#include <QLineEdit>
#include <QTableWidget>
#include <cstring>

#include "DlgKVFactor.h"
#include "UiFixture.h"
#include "exposuretool/FactorDatabase.h"

namespace exposuretool::testing {
namespace {

// Each test works on its own copy of the factor database, so rows it writes or deletes never reach
// the fixture or another test. The helpers find controls by numeric id, drive the page as a user
// would, and read results back from the table, the database file or the simulator's journal.
class KVFactorPageTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        std::ifstream in(std::string(FIXTURE_DIR) + "/BaseFunctions.db", std::ios::binary);
        // The base SetUp has to run first because work_ comes from it. The unnamed output stream
        // is destroyed at the end of this statement, so the copy is flushed and closed before a
        // page can open it.
        std::ofstream(work_ + "/BaseFunctions.db", std::ios::binary) << in.rdbuf();
    }
    CDlgKVFactor &Page() { return *Dialog().FactorPage(); }
    QTableWidget *List() { return Find<QTableWidget>(&Page(), 1047); }
    QLineEdit *Edit(int id) { return Find<QLineEdit>(&Page(), id); }
    QComboBox *Combo(int id) { return Find<QComboBox>(&Page(), id); }
    void Click(int id) { QTest::mouseClick(Find<QPushButton>(&Page(), id), Qt::LeftButton); }
    QString Cell(int row, int column) {
        QTableWidgetItem *item = List()->item(row, column);
        // A missing item reads as an empty string, so a wrong row or column fails the comparison
        // instead of dereferencing null.
        return item ? item->text() : QString();
    }
    // Connected, on the factor page, showing a parameter.
    void Open(int parameter) {
        // A failed ASSERT here leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(Connect());
        Dialog().PressPage(Page::Factor);
        ASSERT_TRUE(Page().isVisible());
        // Parameters count from 1 and combo entries from 0, so Open(3) selects index 2.
        Combo(1075)->setCurrentIndex(parameter - 1);
    }
    // Opens a second FactorDatabase on the same working folder for the length of the callback.
    // Tests use it to prepare rows before the page reads them and to check what the page has
    // stored.
    void Database(const std::function<void(FactorDatabase &)> &change) {
        FactorDatabase db(work_);
        change(db);
    }
    // Collects the first data block of each journalled 3056 call whose first integer is the given
    // code, in journal order. Calls without a block are skipped, so an empty result means that no
    // data went out under that code.
    std::vector<std::vector<uint8_t>> Sent(int code) {
        std::vector<std::vector<uint8_t>> out;
        for (auto &e : Calls(3056))
            if (!e.ints.empty() && e.ints[0] == code && !e.blocks.empty()) out.push_back(e.blocks[0]);
        return out;
    }
    bool Shows(const char *text) {
        return WaitFor([&] { return StatusShows(text); });
    }
    // Types into the cell editor and leaves it with the key.
    void EditTo(int row, int column, const QString &text, Qt::Key leave = Qt::Key_Return) {
        // Return commits the text and Escape drops it. The editor must be visible first, since a
        // cell that refuses editing leaves it hidden.
        Page().EditCell(row, column);
        ASSERT_TRUE(Page().CellEditor()->isVisible());
        Page().CellEditor()->setText(text);
        QTest::keyClick(Page().CellEditor(), leave);
    }
};

// Copies the bytes out rather than casting the pointer, because fields sit at odd offsets such as
// 159. There is no bounds check, so offset plus the size of T must lie within the block.
template <class T> T At(const std::vector<uint8_t> &b, size_t offset) {
    T v;
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

TEST_F(KVFactorPageTest, DefaultAuthorityShowsEncodedCellsThatCannotBeEdited) {
    Open(3);
    EXPECT_TRUE(Shows("BaseFile loaded."));
    EXPECT_EQ(Combo(1075)->count(), 4);  // 0x7FFF has the factory bit
    ASSERT_EQ(List()->rowCount(), 3);
    // The same cell reads 1.500000 under full authority, so this value proves that the encoded
    // form is on show.
    EXPECT_EQ(Cell(0, 2), "15.500000");
    EXPECT_EQ(Cell(0, 4), "508");
    Page().EditCell(0, 2);
    EXPECT_FALSE(Page().CellEditor()->isVisible());
    EXPECT_EQ(Combo(1171)->currentText(), "Static Wireless");
    EXPECT_FALSE(Combo(1171)->isEnabled());
}

TEST_F(KVFactorPageTest, FullAuthorityShowsAndEditsRealValues) {
    // The authority is set before the page opens, and it adds a fifth parameter to the four of the
    // default.
    trevisim::SetAttrInt(5011, 0x7FFFFFFF);
    Open(3);
    EXPECT_EQ(Combo(1075)->count(), 5);
    EXPECT_EQ(Cell(0, 2), "1.500000");
    EditTo(0, 4, "150");
    EXPECT_EQ(Cell(0, 4), "150");
    std::map<int, FactorRow> rows;
    Database([&](FactorDatabase &db) { db.ReadFactorRows(3, rows); });
    // Row 0 is kV 40 and column 4 is p3. Reading through a separate database object proves that
    // the edit reached the file and not just the table.
    EXPECT_EQ(rows.at(40).p3, 150);
    // Escape leaves the cell; a kV onto a shown one or out of range is refused.
    EditTo(0, 4, "999", Qt::Key_Escape);
    EXPECT_EQ(Cell(0, 4), "150");
    // 70 is already listed in another row, while 170 fails the range check. Both edits leave the
    // 40 in place.
    EditTo(0, 1, "70");
    EXPECT_TRUE(Shows("KV exsit."));
    EditTo(0, 1, "170");
    EXPECT_TRUE(Shows("KV Invalid."));
    EXPECT_EQ(Cell(0, 1), "40");
}

TEST_F(KVFactorPageTest, GrayEditAddAndDelete) {
    trevisim::SetAttrInt(5011, 0x7FFFFFFF);
    Open(1);
    ASSERT_EQ(List()->rowCount(), 13);
    // 399 is refused and 400 accepted, which pins the lower limit for this table. The refused edit
    // restores the old 1000.
    EditTo(0, 2, "399");
    EXPECT_TRUE(Shows("Value Invalid."));
    EXPECT_EQ(Cell(0, 2), "1000");
    EditTo(0, 2, "400");
    EXPECT_EQ(Cell(0, 2), "400");
    Combo(1075)->setCurrentIndex(2);
    Edit(1053)->setText("70");
    Click(1049);
    EXPECT_TRUE(Shows("KV already existed."));
    Edit(1053)->setText("85");
    Click(1049);
    ASSERT_EQ(List()->rowCount(), 4);
    // The new row goes in by kV and not at the end: it takes index 2 of four rows, with a factor
    // of 1.
    EXPECT_EQ(Cell(2, 1), "85");
    EXPECT_EQ(Cell(2, 2), "1.000000");
    // Adding a row does not select it, so delete has nothing to act on until a cell is clicked.
    Click(1052);
    EXPECT_TRUE(Shows("Please select item first."));
    // Item views take mouse events on their viewport, and visualItemRect uses viewport
    // coordinates, so the click must go there.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(2, 1)).center());
    EXPECT_EQ(Edit(1053)->text(), "85");
    Click(1052);
    EXPECT_EQ(List()->rowCount(), 3);
}

TEST_F(KVFactorPageTest, DynamicTablesFollowTheLink) {
    trevisim::SetAttrInt(2124, 26);
    // The row goes into table 7 only. Link value 26 opens table 8, which stays empty, and the row
    // appears once the combo switches to table 7.
    Database([](FactorDatabase &db) { db.WriteFactorRow(7, 90, 3.f, 1.f, 9); });
    Open(3);
    EXPECT_EQ(Page().Table().kind, 8);
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_TRUE(Combo(1171)->isEnabled());
    Combo(1171)->setCurrentIndex(0);
    EXPECT_EQ(Page().Table().kind, 7);
    EXPECT_EQ(List()->rowCount(), 1);
}

TEST_F(KVFactorPageTest, QueryAnswerFillsTheLevelsAndTheRange) {
    trevisim::SetAttrInt(2124, 17);
    trevisim::SetAttrInt(5702, 50);
    trevisim::SetAttrInt(5703, 150);
    CorrectionTable t;
    // Slots run from 40 kV in steps of 10, so index 12 is 40 + 12 * 10 = 160 kV.
    t.p1[12] = 2.5f;
    // The answer's range, 45 to 155, differs from the attributes' 50 to 150 on purpose, so the
    // final text shows which source was applied last.
    t.low = 45;
    t.high = 155;
    t.link = 0x11;
    const auto block = CorrectionTableBlock(t);
    trevisim::SetZorbAnswer(2056, std::vector<uint8_t>(block.begin(), block.end()));
    Open(3);
    ASSERT_EQ(Page().Table().kind, 7);
    Click(1106);
    // The second byte carries the link: 0x11 is the 17 set in attribute 2124.
    EXPECT_EQ(Sent(2056).back(), (std::vector<uint8_t>{1, 0x11, 0, 0}));
    ASSERT_TRUE(WaitFor([&] { return List()->rowCount() == 13; }));
    EXPECT_EQ(Page().Table().factors.at(160).p1, 2.5f);
    EXPECT_EQ(Page().Table().factors.at(40).p1, 0.f);
    // The range of the answer, then the detector's own range from the task result.
    EXPECT_TRUE(WaitFor([&] { return Edit(1102)->text() == "50" && Edit(1101)->text() == "150"; }));
    // Unanswered query.
    trevisim::RefuseCommand(3056, 32);
    Click(1106);
    EXPECT_TRUE(Shows("Query factor failed."));
}

TEST_F(KVFactorPageTest, SettingUserFactorsByMode) {
    trevisim::SetAttrInt(5011, 0x7FFFFFFF);
    Database([](FactorDatabase &db) {
        db.DeleteAll(3);
        db.WriteFactorRow(3, 50, 2.f, 1.f, 100);
        db.WriteFactorRow(3, 70, 4.f, 3.f, 300);
    });
    Open(3);
    // A range whose ends are equal is refused, and nothing is sent.
    Edit(1102)->setText("60");
    Edit(1101)->setText("60");
    Click(1057);
    EXPECT_TRUE(Shows("KV range invalid."));
    EXPECT_TRUE(Sent(1795).empty());
    Edit(1101)->setText("160");
    trevisim::SetAttrInt(5707, 0);
    Click(1057);
    EXPECT_TRUE(Shows("Factor download success."));
    auto sent = Sent(1795);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 232u);
    EXPECT_EQ(At<float>(sent[0], 0), 2.f);
    // Offset 8 is the third float, the 60 kV level. It lies midway between the rows at 50 and 70,
    // so p2 or p1 is interpolated; here 2 and 4 give 3. Offset 0 is 40 kV, below the lowest row,
    // and takes that row's 2.
    EXPECT_EQ(At<float>(sent[0], 8), 3.f);
    EXPECT_EQ(At<int32_t>(sent[0], 106 + 8), 200);
    // The integers start at 106, so 106 + 8 is again 60 kV, midway between 100 and 300. Offset 106
    // + 48 is 160 kV, beyond the last row, and keeps its 300.
    EXPECT_EQ(At<int32_t>(sent[0], 106 + 48), 300);
    EXPECT_EQ(sent[0][104], 60);
    // Mode 1: the listed kVs in slots.
    Database([](FactorDatabase &db) {
        db.DeleteAll(3);
        db.WriteFactorRow(3, 45, 1.f, 0.f, 1);
        db.WriteFactorRow(3, 65, 1.f, 0.f, 2);
    });
    // Setting a combo to the index it already has emits no change signal. Going to another
    // parameter and back makes the page read the rows just replaced in the file.
    Combo(1075)->setCurrentIndex(0);
    Combo(1075)->setCurrentIndex(2);
    Edit(1102)->setText("40");
    Edit(1101)->setText("160");
    trevisim::SetAttrInt(5707, 1);
    Click(1057);
    sent = Sent(1795);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][158], 1);
    // In mode 1 each slot names its kV, so 45 and 65 need not fall on a 10 kV step. Slots past the
    // last row are zero.
    EXPECT_EQ(At<uint16_t>(sent[1], 159), 45);
    EXPECT_EQ(At<uint16_t>(sent[1], 161), 65);
    EXPECT_EQ(At<uint16_t>(sent[1], 163), 0);
    std::vector<uint8_t> kept;
    ASSERT_TRUE(trevisim::ZorbBlock(1795, kept));
    EXPECT_EQ(kept, sent[1]);
    trevisim::FailCommand(3056, 32);
    Click(1057);
    EXPECT_TRUE(Shows("Factor download failed."));
}

TEST_F(KVFactorPageTest, LevelTableMustReach160) {
    // DeleteRow takes the kV first and the table second, the reverse of WriteFactorRow.
    Database([](FactorDatabase &db) { db.DeleteRow(160, 1); });
    Open(1);
    Click(1057);
    EXPECT_TRUE(Shows("Factor initialize failed."));
    EXPECT_TRUE(Sent(1793).empty());
}

TEST_F(KVFactorPageTest, SettingFactoryNeedsThirteenLevels) {
    trevisim::SetAttrInt(5011, 0x7FFFFFFF);
    Database([](FactorDatabase &db) {
        db.DeleteAll(3);
        // Writes twelve levels, 40 to 150, one short of the thirteen required. Adding 160 through
        // the page completes the list.
        for (int kv = 40; kv <= 150; kv += 10) db.WriteFactorRow(3, kv, 1.f + float(kv) / 100, 0.f, kv);
    });
    Open(3);
    Click(1164);
    EXPECT_TRUE(Shows("Invalid factor list, Only 13 level support and each level is separated by 10KV!"));
    Edit(1053)->setText("160");
    Click(1049);
    Click(1164);
    EXPECT_TRUE(Shows("Factory Factor download success."));
    const auto sent = Sent(1799);
    ASSERT_EQ(sent.size(), 1u);
    // Slot 12 of the kV list, at 156 + 2 * 12, holds the last level. The thirteen slots end at
    // byte 181.
    EXPECT_EQ(At<uint16_t>(sent[0], 156 + 24), 160);
    EXPECT_EQ(sent[0][182], 0);
    std::map<int, FactorRow> factory;
    Database([&](FactorDatabase &db) { db.ReadFactorRows(6, factory); });
    EXPECT_EQ(factory.size(), 13u);
    // Here p3 was written equal to the kV, so 150 shows that the user rows were copied into table
    // 6.
    EXPECT_EQ(factory.at(150).p3, 150);
}

TEST_F(KVFactorPageTest, LeavingKeepsParametersAndReopensOnTheNextChoice) {
    Open(3);
    Dialog().PressPage(Page::Connection);
    EXPECT_EQ(Combo(1075)->currentIndex(), -1);
    EXPECT_EQ(List()->rowCount(), 0);
    // Clears the earlier load message, which could otherwise satisfy the check below. A message
    // that must not appear cannot be waited for, so the test gives the event loop a fixed 100 ms
    // instead.
    app_->SetStatus("");
    Dialog().PressPage(Page::Factor);
    QTest::qWait(100);
    EXPECT_FALSE(StatusShows("BaseFile loaded."));
    EXPECT_EQ(Combo(1075)->count(), 4);
    Combo(1075)->setCurrentIndex(2);
    EXPECT_EQ(List()->rowCount(), 3);
    EXPECT_EQ(Cell(0, 2), "15.500000");
}

TEST_F(KVFactorPageTest, MissingDatabase) {
    // The file must go after SetUp has copied it and before the page opens.
    std::remove((work_ + "/BaseFunctions.db").c_str());
    Open(3);
    EXPECT_TRUE(Shows("BaseFile not exist."));
    EXPECT_FALSE(Find<QPushButton>(&Page(), 1057)->isEnabled());
    EXPECT_EQ(List()->rowCount(), 0);
}

}  // namespace
}  // namespace exposuretool::testing
