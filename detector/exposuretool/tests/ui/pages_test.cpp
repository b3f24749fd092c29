// The region view and region selection page, the index dialog, and the config, syncbox and
// wireless pages.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "DlgConfig.h"
#include "DlgIndexSelect.h"
#include "DlgRegionSel.h"
#include "DlgSyncBox.h"
#include "DlgWireless.h"
#include "RegionViewDlg.h"
#include "UiFixture.h"

namespace exposuretool::testing {
namespace {

using PagesTest = UiTest;

void Click(QWidget *w) {
    // Check boxes and radio buttons react only over their indicator and label. In a wide widget
    // the centre can miss both, so the click lands 8 px from the left edge.
    const bool box = qobject_cast<QRadioButton *>(w) || qobject_cast<QCheckBox *>(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(8, w->height() / 2) : w->rect().center());
}
void Click(QWidget *page, int id) { Click(Find(page, id)); }

// A transposed product: 34 columns of 100 px across 3400, 10 rows of 300 px down 3000.
void Transposed() {
    // The first entry names std::pair so that the element type can be deduced; the other braces
    // convert to it. The values have to be in place before Connect, as in the test that uses them.
    for (auto [id, v] : {std::pair{2, 152}, {2114, 9}, {5007, 3400}, {5008, 3000}, {1005, 100}, {1021, 30000},
                         {1022, 10000}, {1023, 0}, {1024, 0}})
        trevisim::SetAttrInt(id, v);
}

TEST_F(PagesTest, RightClickOnTheConnectionViewOpensTheRegionPageAndOkReturns) {
    Panel(173, 9);
    // The name before the first comma is the one handed to Connect. The temporary stream closes at
    // the end of the statement, so the line is on disk before the connection starts.
    std::ofstream(dir_.path().toStdString() + "/Bind.txt") << "FPD173,m,Work\n";
    ASSERT_TRUE(Connect("FPD173"));
    Click(&ConnPage(), 1144);
    CRegionViewDlg *view = ConnPage().RegionView();
    ASSERT_TRUE(view->isVisible());
    QTest::mouseClick(view, Qt::RightButton, {}, view->CellRect(0, 0).center());
    CDlgRegionSel *regions = Dialog().RegionSelPage();
    // The region page may open only after the event loop has run, so it is waited for and not
    // checked at once.
    ASSERT_TRUE(WaitFor([&] { return regions->isVisible(); }));
    // Product 173 edits; the region controls belong to product 152 only.
    EXPECT_TRUE(regions->RegionView()->MayEdit());
    for (int id : {1154, 1156, 1157, 1158, 1159, 1160, 1161}) EXPECT_FALSE(Find(regions, id)->isVisible()) << id;
    EXPECT_TRUE(Find(regions, 1)->isVisible());
    Click(regions, 1);
    EXPECT_TRUE(WaitFor([&] { return !regions->isVisible(); }));
    EXPECT_TRUE(ConnPage().isVisible());
}

TEST_F(PagesTest, RightDragPaintsCellsAndADragFromASelectedCellClears) {
    Panel(173, 9);
    std::ofstream(dir_.path().toStdString() + "/Bind.txt") << "FPD173,m,Work\n";
    ASSERT_TRUE(Connect("FPD173"));
    CDlgRegionSel *regions = Dialog().RegionSelPage();
    // Shows the region page directly by its number, 11. The event must be allocated with new,
    // because postEvent takes ownership and deletes it.
    QCoreApplication::postEvent(&Dialog(), new ToolEvent(kMsgShowPage, 11));
    ASSERT_TRUE(WaitFor([&] { return regions->isVisible(); }));
    CRegionViewDlg *view = regions->RegionView();
    ASSERT_EQ(view->GridRows(), 5);
    ASSERT_EQ(view->GridColumns(), 4);
    // Presses on the first cell, moves to the second with the button held, and releases there. The
    // move event is built by hand so that it carries the right button as pressed. It can live on
    // the stack because sendEvent delivers it before returning and does not take ownership.
    auto drag = [&](int r0, int c0, int r1, int c1) {
        QTest::mousePress(view, Qt::RightButton, {}, view->CellRect(r0, c0).center());
        QMouseEvent move(QEvent::MouseMove, view->CellRect(r1, c1).center(), Qt::NoButton, Qt::RightButton, {});
        QCoreApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::RightButton, {}, view->CellRect(r1, c1).center());
    };
    // Covers rows 1 to 2 and columns 1 to 3, six cells in all.
    drag(1, 1, 2, 3);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(app_->cells.Cell(r, c), r >= 1 && r <= 2 && c >= 1) << r << "," << c;
    // Runs down and to the left, covering rows 2 to 4 and columns 0 to 2. Of the six selected
    // cells, the three in row 1 and the one at (2, 3) lie outside and stay.
    drag(2, 2, 4, 0);  // starts on a selected cell: clears what it covers
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(app_->cells.Cell(r, c), (r == 1 && c >= 1) || (r == 2 && c == 3)) << r << "," << c;
}

TEST_F(PagesTest, Product152GetsTheDefaultRegionsAndThreeCheckedBoxes) {
    Transposed();
    std::ofstream(dir_.path().toStdString() + "/Bind.txt") << "FPD152,m,Work\n";
    ASSERT_TRUE(Connect("FPD152"));
    CDlgRegionSel *regions = Dialog().RegionSelPage();
    QCoreApplication::postEvent(&Dialog(), new ToolEvent(kMsgShowPage, 11));
    ASSERT_TRUE(WaitFor([&] { return regions->isVisible(); }));
    for (int id : {1159, 1160, 1161}) EXPECT_TRUE(Find<QCheckBox>(regions, id)->isChecked()) << id;
    // Each of the three regions is a band two rows deep over columns 4 to 7, with an unlisted row
    // between bands.
    for (int row : {2, 3, 5, 6, 8, 9})
        for (int c = 0; c < 10; ++c) EXPECT_EQ(app_->cells.Cell(row, c), c >= 4 && c <= 7) << row << "," << c;
    // Move Up with no region chosen changes nothing; with Left chosen the band moves back.
    Click(regions, 1157);
    EXPECT_TRUE(app_->cells.Cell(2, 4));
    Find<QComboBox>(regions, 1156)->setCurrentIndex(0);
    Click(regions, 1157);
    // One step turns columns 4 to 7 into 3 to 6, so column 3 becomes selected and column 7 is
    // freed.
    EXPECT_TRUE(app_->cells.Cell(2, 3));
    EXPECT_FALSE(app_->cells.Cell(2, 7));
    // Clearing the right box clears its band.
    Click(regions, 1161);
    EXPECT_FALSE(app_->cells.Cell(8, 4));
}

TEST_F(PagesTest, IndexDialogListsTheSlotsAndStoresTheChoice) {
    // Starts at a value that no dialog here can produce, so an untouched result is recognisable
    // after Cancel.
    int result = 7;
    {
        // The arguments are where to store the choice, the number of slots and the current slot.
        // Slots count from 0 while the labels count from 1, so current slot 1 shows as "Index 2".
        DlgIndexSelect dialog(&result, 2, 1);
        auto *list = Find<QComboBox>(&dialog, 1168);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(0), "Index 1");
        EXPECT_EQ(list->itemText(1), "Index 2");
        EXPECT_EQ(list->currentIndex(), 1);
        dialog.show();
        Click(&dialog, 1166);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(result, 7);
    }
    {
        DlgIndexSelect dialog(&result, 2, 1);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Return);  // "OK" is the default button
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(result, 1);
    }
    {
        // Slot 5 does not exist among two, so nothing is selected. Accepting then stores -1, which
        // a caller has to expect.
        DlgIndexSelect dialog(&result, 2, 5);
        EXPECT_EQ(Find<QComboBox>(&dialog, 1168)->currentIndex(), -1);
        Click(&dialog, 1169);
        EXPECT_EQ(result, -1);
    }
}

TEST_F(PagesTest, ConfigPageShowsAndWritesTheUserRomSettings) {
    trevisim::SetAttrText(2518, "192.168.1.20");
    trevisim::SetAttrText(2519, "0011223344AB");
    trevisim::SetAttrInt(2510, 35);
    ASSERT_TRUE(Connect());
    // The page's button is hidden in the delivered layout; the page itself works.
    Dialog().PageButton(Page::Config)->show();
    Click(Dialog().PageButton(Page::Config));
    CDlgConfig *page = Dialog().ConfigPage();
    ASSERT_TRUE(page->isVisible());
    // The address control holds one edit per octet, numbered from 0, so child 1 is the second
    // octet of 192.168.1.20.
    EXPECT_EQ(Find(page, 1017)->findChild<QLineEdit *>("idc_1017_1")->text(), "168");
    EXPECT_EQ(Find<QLineEdit>(page, 1023)->text(), "AB");
    EXPECT_EQ(Find<QLineEdit>(page, 1024)->text(), "35");
    // Covers short and lower-case input. Each part is padded to two digits and upper-cased: "a"
    // becomes 0A, "0" becomes 00 and "ff" becomes FF, which joins to 0A1B00FF2007.
    const char *mac[] = {"a", "1B", "0", "ff", "20", "7"};
    for (int i = 0; i < 6; ++i) Find<QLineEdit>(page, 1018 + i)->setText(mac[i]);
    Find<QLineEdit>(page, 1024)->setText("40");
    Click(page, 1006);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Config modified"); }));
    EXPECT_EQ(trevisim::AttrText(2519), "0A1B00FF2007");
    EXPECT_EQ(trevisim::AttrText(2518), "192.168.1.20");
    EXPECT_EQ(trevisim::AttrInt(2510), 40);
    // All the settings go out under a single write command, not one for each field.
    EXPECT_EQ(Calls(2002).size(), 1u);
}

TEST_F(PagesTest, SyncBoxNeedsAConnectionThenPollsWritesAndLocksWhileBusy) {
    CServiceToolDlg &dlg = Dialog();
    Click(dlg.PageButton(Page::SyncBox));
    CDlgSyncBox *page = dlg.SyncBoxPage();
    // The page opens without a connection, but its connect button still needs one.
    Click(page, 1085);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Please connect first!"); }));

    // The second argument is the box state, 1 for ready and 2 for busy; the third is the tube
    // ready time that the page reads back.
    trevisim::SetSyncBox(true, 1, 300);
    ASSERT_TRUE(Connect());
    Click(dlg.PageButton(Page::SyncBox));
    Click(page, 1085);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Syncbox connect successfully!"); }));
    auto *state = Find<QLabel>(page, 1092);
    ASSERT_TRUE(WaitFor([&] { return state->text() == "ready"; }));
    EXPECT_EQ(state->property("syncState").toInt(), 0);
    EXPECT_EQ(state->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(Find<QLineEdit>(page, 1081)->text(), "300");
    // The values just outside both ends of 0 to 10000. The upper limit itself is accepted further
    // down.
    for (const char *bad : {"10001", "-1"}) {
        Find<QLineEdit>(page, 1082)->setText(bad);
        Click(page, 1084);
        EXPECT_TRUE(StatusShows("The tube ready time is error, the value is 0 ~ 10000ms!") ||
                    WaitFor([&] { return StatusShows("The tube ready time is error, the value is 0 ~ 10000ms!"); }));
        // Without this the message from 10001 would still be there and would satisfy the check for
        // -1.
        app_->SetStatus("");
    }
    Find<QLineEdit>(page, 1082)->setText("10000");
    Click(page, 1084);
    EXPECT_EQ(trevisim::SyncBoxTubeReady(), 10000);
    // Edit 1082 takes the input and 1081 shows the time read back, so the wait ends only after a
    // later poll has fetched the new value.
    EXPECT_TRUE(WaitFor([&] { return Find<QLineEdit>(page, 1081)->text() == "10000"; }));

    trevisim::SetSyncBox(true, 2, 10000);
    ASSERT_TRUE(WaitFor([&] { return state->text() == "busy"; }));
    EXPECT_EQ(state->palette().color(QPalette::WindowText), QColor(255, 165, 0));
    // While the box is busy, connecting and writing are locked, but disconnecting stays possible
    // so that the user can still leave. Disconnecting ends the polling and frees the connect
    // button.
    for (int id : {1085, 1084, 1083, 1090, 1082}) EXPECT_FALSE(Find(page, id)->isEnabled()) << id;
    EXPECT_TRUE(Find(page, 1086)->isEnabled());
    Click(page, 1086);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Syncbox disconnect successfully!"); }));
    EXPECT_FALSE(page->Polling());
    EXPECT_TRUE(Find(page, 1085)->isEnabled());
}

TEST_F(PagesTest, WirelessChannelsFollowCountryBandAndWidth) {
    for (auto [id, v] : {std::pair{4508, 1}, {4503, 6}, {4504, 0}, {4505, 1}, {4506, 3}}) trevisim::SetAttrInt(id, v);
    trevisim::SetAttrText(4501, "panel-ap");
    trevisim::SetAttrText(4502, "secret-key");
    ASSERT_TRUE(Connect());
    Dialog().PageButton(Page::Wireless)->show();
    Click(Dialog().PageButton(Page::Wireless));
    CDlgWireless *page = Dialog().WirelessPage();
    ASSERT_TRUE(page->isVisible());
    EXPECT_FALSE(Find(page, 1008)->isEnabled());  // AP mode shown
    EXPECT_EQ(Find<QLineEdit>(page, 1009)->text(), "panel-ap");
    auto *channels = Find<QComboBox>(page, 1015);
    // This country, band and width have no channel in common, so the list is empty and applying is
    // refused with a message.
    EXPECT_EQ(channels->count(), 0);  // KR, 2.4 GHz, HT40+
    Click(page, 1006);
    EXPECT_EQ(messages_, QStringList{"Invalid Channel!"});

    Find<QComboBox>(page, 1013)->setCurrentIndex(9);  // US
    Find<QComboBox>(page, 1014)->setCurrentIndex(0);  // HT20
    // Switching to the other band refills the list, which then starts at channel 36.
    Click(page, 1012);
    EXPECT_EQ(channels->itemText(0), "36");
    Click(page, 1011);
    // The two band boxes exclude each other although they are check boxes. Going back gives the
    // channels 1 to 11 and selects the first.
    EXPECT_FALSE(Find<QCheckBox>(page, 1012)->isChecked());
    ASSERT_EQ(channels->count(), 11);
    EXPECT_EQ(channels->itemText(10), "11");
    EXPECT_EQ(channels->currentText(), "1");
}

TEST_F(PagesTest, WirelessRouterModeWritesOnlyProfileZero) {
    for (auto [id, v] : {std::pair{4508, 0}, {4503, 9}, {4504, 0}, {4505, 0}, {4506, 1}, {4510, 0}})
        trevisim::SetAttrInt(id, v);
    ASSERT_TRUE(Connect());
    Dialog().PageButton(Page::Wireless)->show();
    Click(Dialog().PageButton(Page::Wireless));
    CDlgWireless *page = Dialog().WirelessPage();
    // The button of the mode on show is the disabled one: 1007 here, 1008 in AP mode.
    ASSERT_FALSE(Find(page, 1007)->isEnabled());  // router mode shown
    EXPECT_FALSE(Find(page, 1015)->isVisible());
    EXPECT_TRUE(Find<QLineEdit>(page, 1009)->text().isEmpty());
    Find<QComboBox>(page, 1014)->setCurrentIndex(0);
    Find<QLineEdit>(page, 1009)->setText("clinic-router");
    Find<QLineEdit>(page, 1010)->setText("router-key");
    // Leaves only the writes made by the click below, since the loop at the end inspects every
    // SetAttr in the journal.
    trevisim::ClearJournal();
    Click(page, 1006);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Wifi settings modified"); }));
    EXPECT_EQ(trevisim::AttrInt(4508), 0);
    // Attribute 4510 was 0 before the click, so the 1 comes from this write.
    EXPECT_EQ(trevisim::AttrInt(4510), 1);
    EXPECT_EQ(trevisim::AttrInt(4511), 0);
    EXPECT_EQ(trevisim::AttrText(4512), "clinic-router");
    EXPECT_EQ(trevisim::AttrText(4513), "router-key");
    for (auto &e : trevisim::Journal()) {
        if (e.call != "SetAttr") continue;
        EXPECT_TRUE(e.id < 4514 || e.id > 4531) << e.id;  // no other profile
    }
}

}  // namespace
}  // namespace exposuretool::testing
