// The connection page against the simulated core, driven through its controls.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cstring>

#include "RegionViewDlg.h"
#include "UiFixture.h"

namespace exposuretool::testing {
namespace {

using ConnectionPageTest = UiTest;

QPushButton *Button(QWidget *page, int id) { return Find<QPushButton>(page, id); }
// Clicks near the left edge, where radio and check boxes have their mark and text.
void Click(QWidget *page, int id) {
    QWidget *w = Find<QAbstractButton>(page, id);
    const bool box = qobject_cast<QRadioButton *>(w) || qobject_cast<QCheckBox *>(w);
    // Qt's radio and check boxes take a click on their mark and text, so the centre of a wide box
    // with a short text could miss.
    QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(8, w->height() / 2) : w->rect().center());
}

TEST_F(ConnectionPageTest, ConnectInTemplateModeThenDisconnect) {
    ASSERT_TRUE(Connect()) << Dialog().StatusText().toStdString();
    QWidget *page = &ConnPage();
    EXPECT_EQ(Button(page, 1004)->text(), "Close");
    EXPECT_FALSE(Find(page, 1033)->isEnabled());
    auto *selection = Find<QRadioButton>(page, 1115), *five = Find<QRadioButton>(page, 1116);
    auto *full = Find<QRadioButton>(page, 1144);
    EXPECT_TRUE(selection->isVisible());
    EXPECT_EQ(selection->text(), "Selection");
    // With kind 3 the five region choice is hidden and the "Template" choice takes over its place,
    // which the equal top left corners below prove.
    EXPECT_FALSE(five->isVisible());
    EXPECT_EQ(full->text(), "Template");
    EXPECT_EQ(full->geometry().topLeft(), five->geometry().topLeft());
    // "iDetectorConfig.ini": five regions and LDR mode; the delay from the detector.
    EXPECT_EQ(ConnPage().Mode(), RegionMode::Five);
    for (int id = 1117; id <= 1121; ++id) EXPECT_TRUE(Find(page, id)->isVisible()) << id;
    EXPECT_TRUE(Find(page, 1165)->isVisible());  // template mode: the rotate list between Read and Select
    // The index follows ScanMode=1 from the fixture's ini file, and the 250 below is attribute 501
    // as Panel set it.
    EXPECT_EQ(Find<QComboBox>(page, 1148)->currentIndex(), 1);
    EXPECT_EQ(Find<QLineEdit>(page, 1129)->text(), "250");
    EXPECT_TRUE(Find(page, 1155)->isVisible());
    EXPECT_TRUE(Find(page, 1154)->isVisible());

    Click(page, 1004);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Connection closed"); }));
    EXPECT_EQ(Button(page, 1004)->text(), "Connect");
    EXPECT_TRUE(Find(page, 1033)->isEnabled());
    // Closing has to hide the whole region and sensitivity part again and drop the mode, or the
    // page would offer actions without a connection.
    for (int id : {1115, 1116, 1144, 1117, 1133, 1132, 1165, 1155, 1154}) EXPECT_FALSE(Find(page, id)->isVisible()) << id;
    EXPECT_EQ(ConnPage().Mode(), RegionMode::None);
}

TEST_F(ConnectionPageTest, FullRegionKindWithoutSensitivityAuthority) {
    // 0x3FFF is the default 0x7FFF without bit 14. That hides 1154, while 1155 stays visible.
    Panel(9, 9, 0x3FFF);
    // FPD9 is bound to ".\Work" in "Bind.txt", so this connection also covers the spelling with a
    // dot and a backslash.
    ASSERT_TRUE(Connect("FPD9"));
    QWidget *page = &ConnPage();
    auto *full = Find<QRadioButton>(page, 1144);
    EXPECT_FALSE(Find(page, 1115)->isVisible());
    EXPECT_FALSE(Find(page, 1116)->isVisible());
    EXPECT_EQ(full->text(), "Full Region");
    // Both other choices are hidden, so this one moves to the first place. A hidden widget keeps
    // its geometry, which makes the comparison valid.
    EXPECT_EQ(full->x(), Find(page, 1115)->x());
    EXPECT_FALSE(Find(page, 1154)->isVisible());
    EXPECT_TRUE(Find(page, 1155)->isVisible());
    Click(page, 1144);
    EXPECT_TRUE(Find(page, 1145)->isVisible());
    // The grid follows from the panel size: 3000 / 600 gives 5 rows and 2816 / 704 gives 4
    // columns.
    EXPECT_EQ(ConnPage().RegionView()->GridRows(), 5);
    EXPECT_EQ(ConnPage().RegionView()->GridColumns(), 4);
}

TEST_F(ConnectionPageTest, FailedConnectShowsTheCoresTextAndStaysUsable) {
    trevisim::FailCommand(2, 22);
    // Connect() would wait out its full timeout for a success text that must not come, so the
    // button is pressed directly and any status text ends the wait.
    PressConnect("FPD174");
    QWidget *page = &ConnPage();
    EXPECT_TRUE(WaitFor([&] { return !Dialog().StatusText().isEmpty(); }));
    EXPECT_FALSE(StatusShows("Connection established sucessfully"));
    EXPECT_FALSE(StatusShows(""));
    EXPECT_EQ(Button(page, 1004)->text(), "Connect");
    EXPECT_TRUE(Button(page, 1004)->isEnabled());
    EXPECT_EQ(app_->connectionState, 0);
}

TEST_F(ConnectionPageTest, ThreeRegionSelectSendsTypeAndMask) {
    // The ini file has neither a region nor a scan mode here, and both files are rewritten before
    // Connect creates the window and the product list is filled.
    WriteIni("[ZorbParamsSetting]\n");
    Panel(100, 0);
    std::ofstream(dir_.path().toStdString() + "/Bind.txt") << "FPD100,m,Work\n";
    ASSERT_TRUE(Connect("FPD100"));
    QWidget *page = &ConnPage();
    EXPECT_EQ(Find<QRadioButton>(page, 1115)->text(), "3Region");
    Click(page, 1115);
    Click(page, 1122);
    Click(page, 1143);
    // Request 3056 carries several kinds of data, so earlier entries are dropped to leave the
    // selection as the one call counted.
    trevisim::ClearJournal();
    Click(page, 1132);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Region Selected"); }));
    const auto calls = Calls(3056);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints, std::vector<int>{0x100});
    ASSERT_EQ(calls[0].blocks.at(0).size(), 128u);
    // Byte 0 is the region type and byte 1 the cell mask. The two cells clicked give 1 | 4 = 5,
    // the first and the third of three.
    EXPECT_EQ(calls[0].blocks[0][0], 3);
    EXPECT_EQ(calls[0].blocks[0][1], 5);
}

TEST_F(ConnectionPageTest, ReadOf0x18SelectsFiveRegionsWithCellsFourAndFive) {
    ASSERT_TRUE(Connect());
    QWidget *page = &ConnPage();
    // Starts from three regions so that the change to five must come from the read and cannot be
    // left over from the ini file.
    Click(page, 1115);
    EXPECT_EQ(ConnPage().Mode(), RegionMode::Three);
    // 0x18 is 8 + 16, bits 3 and 4. Three regions have no such cells, so the read has to switch to
    // five and check 1120 and 1121. The 2 in 5708 becomes the index of the rotate list.
    trevisim::SetAttrInt(5706, 0x18);
    trevisim::SetAttrInt(5708, 2);
    Click(page, 1133);
    EXPECT_EQ(ConnPage().Mode(), RegionMode::Five);
    EXPECT_TRUE(Find<QRadioButton>(page, 1116)->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(page, 1115)->isChecked());
    EXPECT_EQ(ConnPage().Cells(), (std::array<bool, 5>{false, false, false, true, true}));
    EXPECT_TRUE(Button(page, 1120)->isChecked());
    EXPECT_FALSE(Button(page, 1117)->isChecked());
    EXPECT_EQ(Find<QComboBox>(page, 1165)->currentIndex(), 2);
}

TEST_F(ConnectionPageTest, TemplateSelectNeedsARotateModeAndTheIndexDialog) {
    ASSERT_TRUE(Connect());
    QWidget *page = &ConnPage();
    Click(page, 1115);
    Click(page, 1132);
    // The rotate list has no choice yet, so the selection stops at this message.
    EXPECT_EQ(messages_, QStringList{"Please Select Trevi Region Rotate Mode..."});

    Click(page, 1144);
    Find<QComboBox>(page, 1165)->setCurrentIndex(3);
    int asked = -1, answer = 0;
    bool accept = false;
    // Stands in for the index dialog: it gets the number of templates and the initial index, and
    // returns whether the user accepted. It holds references to locals of this test, so nothing
    // may call it after the body ends.
    ConnPage().SetIndexAsker([&](int *index, int count, int initial) {
        asked = initial;
        EXPECT_EQ(count, 2);
        // On a cancel the index is left untouched, as with a dialog that is closed.
        if (accept) *index = answer;
        return accept;
    });
    trevisim::ClearJournal();
    Click(page, 1132);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Calls(3051).empty());  // cancelled: nothing sent
    accept = true;
    answer = 1;
    Click(page, 1132);
    const auto calls = Calls(3051);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints, std::vector<int>{1});
    ASSERT_EQ(calls[0].blocks.at(0).size(), 2048u);
    // The block starts with the cell size as a 16 bit number, low byte first: 704 is 0x02C0, so
    // the bytes are 0xC0 and 0x02.
    EXPECT_EQ(calls[0].blocks[0][0] | calls[0].blocks[0][1] << 8, 704);
}

TEST_F(ConnectionPageTest, FullCellReadShowsTheCellsAndAngleTheDetectorSends) {
    ASSERT_TRUE(Connect());
    QWidget *page = &ConnPage();
    Click(page, 1144);
    // 5 rows x 4 columns as the detector keeps them, sent turned by 90 degrees: 4 x 5 shown.
    std::vector<uint8_t> mask(20, 0);
    mask[0] = mask[6] = 1;
    // The answer is set before the click, because the read asks the simulated core for it. The
    // waits below are needed since the page shows the answer later than the click returns.
    trevisim::SetRegionAnswer(90, 704, mask);
    Click(page, 1133);
    EXPECT_TRUE(WaitFor([&] { return ConnPage().Angle() == 90; }));
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Query active region succeed."); }));
    EXPECT_EQ(Find<QLineEdit>(page, 1150)->text(), "90");
    EXPECT_EQ(Find<QLineEdit>(page, 1152)->text(), "704");
    // A quarter turn swaps the sides of the grid, so 5 x 4 appears as 4 x 5.
    EXPECT_TRUE(WaitFor([&] { return ConnPage().RegionView()->GridRows() == 4; }));
    EXPECT_EQ(ConnPage().RegionView()->GridColumns(), 5);
}

TEST_F(ConnectionPageTest, SensitivityBoundsAndTheReadBack) {
    ASSERT_TRUE(Connect());
    QWidget *page = &ConnPage();
    auto *box = Find<QLineEdit>(page, 1127);
    trevisim::ClearJournal();
    // Just above the upper limit: 3000.5 is refused and 3000 is accepted below.
    box->setText("3000.5");
    Click(page, 1128);
    EXPECT_EQ(messages_, QStringList{"Invalid Sensitivity."});
    EXPECT_TRUE(Calls(3056).empty());
    box->setText("3000");
    Click(page, 1128);
    const auto calls = Calls(3056);
    // One call for both tries shows that the refused value sent nothing. The journal was cleared
    // before the first of them.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints, std::vector<int>{0x500});
    float sent = 0;
    ASSERT_EQ(calls[0].blocks.at(0).size(), 4u);
    // The payload is the bare float in memory order, copied out of the byte vector instead of read
    // through a cast pointer.
    std::memcpy(&sent, calls[0].blocks[0].data(), 4);
    EXPECT_EQ(sent, 3000.f);

    trevisim::SetSensitivity(12.5f);
    Click(page, 1170);
    // The box shows the value with six decimals, so the text compared has to be "12.500000".
    EXPECT_TRUE(WaitFor([&] { return box->text() == "12.500000"; })) << box->text().toStdString();
}

TEST_F(ConnectionPageTest, EnableWritesTheScanModeIntoTheWorkFolder) {
    ASSERT_TRUE(Connect());
    QWidget *page = &ConnPage();
    // The ini file starts with ScanMode=1, so finding 0 in it afterwards proves that the page
    // rewrote it.
    Find<QComboBox>(page, 1157)->setCurrentIndex(0);
    Click(page, 1156);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Enable succeed."); }));
    EXPECT_EQ(Find<QComboBox>(page, 1148)->currentIndex(), 0);
    std::ifstream ini(work_ + "/iDetectorConfig.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ScanMode=0"), std::string::npos) << text;
    // Once the new ini file is in place, no backup copy may stay beside it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(work_ + "/iDetectorConfig.ini.bak")));
}

TEST_F(ConnectionPageTest, WithoutBindFileTheProductListIsEmpty) {
    // The file has to go before ConnPage() creates the window. With no product to choose, the
    // connect button is disabled too.
    QFile::remove(dir_.filePath("Bind.txt"));
    QWidget *page = &ConnPage();
    EXPECT_EQ(Find<QComboBox>(page, 1033)->count(), 0);
    EXPECT_FALSE(Find(page, 1004)->isEnabled());
}

}  // namespace
}  // namespace exposuretool::testing
