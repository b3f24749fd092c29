// The main window: page buttons and their rules, the status line, posted messages, the link
// watch and shutdown.
#include <QThread>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <thread>

#include "DlgConfig.h"
#include "DlgRegionSel.h"
#include "DlgSyncBox.h"
#include "DlgWireless.h"
#include "UiFixture.h"

namespace exposuretool::testing {
namespace {

using MainWindowTest = UiTest;

TEST_F(MainWindowTest, StartsOnTheConnectionPageWithItsButtonDisabled) {
    CServiceToolDlg &dlg = Dialog();
    EXPECT_EQ(dlg.windowTitle(), "Trevi Tool");
    EXPECT_TRUE(dlg.ConnectionPage()->isVisible());
    EXPECT_FALSE(dlg.PageButton(Page::Connection)->isEnabled());
    // These three are enabled even with no connection; the rule is applied when a button is
    // pressed.
    for (Page p : {Page::Diagnosis, Page::Factor, Page::SyncBox}) {
        EXPECT_TRUE(dlg.PageButton(p)->isVisible());
        EXPECT_TRUE(dlg.PageButton(p)->isEnabled());
    }
    EXPECT_FALSE(dlg.PageButton(Page::Wireless)->isVisible());
    EXPECT_FALSE(dlg.PageButton(Page::Config)->isVisible());
    EXPECT_TRUE(dlg.StatusText().isEmpty());
    // Every page fills the host frame.
    EXPECT_EQ(dlg.ConnectionPage()->geometry(), Find<QFrame>(&dlg, 1027)->contentsRect());
}

TEST_F(MainWindowTest, PageButtonsFollowTheConnectionAndCorrectionRules) {
    CServiceToolDlg &dlg = Dialog();
    QTest::mouseClick(dlg.PageButton(Page::Diagnosis), Qt::LeftButton);  // not connected: nothing
    EXPECT_TRUE(dlg.ConnectionPage()->isVisible());
    QTest::mouseClick(dlg.PageButton(Page::SyncBox), Qt::LeftButton);  // needs no connection
    EXPECT_TRUE(dlg.SyncBoxPage()->isVisible());
    EXPECT_FALSE(dlg.ConnectionPage()->isVisible());
    EXPECT_FALSE(dlg.PageButton(Page::SyncBox)->isEnabled());
    EXPECT_TRUE(dlg.PageButton(Page::Connection)->isEnabled());

    // An open correction blocks leaving the page, even for one that needs no connection. Comparing
    // the whole list also proves that exactly one message was shown.
    app_->correctionOpen = true;
    QTest::mouseClick(dlg.PageButton(Page::Connection), Qt::LeftButton);
    EXPECT_EQ(messages_, QStringList{"Please cancel current correction first!"});
    EXPECT_TRUE(dlg.SyncBoxPage()->isVisible());
    app_->correctionOpen = false;
    QTest::mouseClick(dlg.PageButton(Page::Connection), Qt::LeftButton);
    EXPECT_TRUE(dlg.ConnectionPage()->isVisible());
}

TEST_F(MainWindowTest, StatusLinePostedFromAnotherThreadShowsTheStampAndText) {
    CServiceToolDlg &dlg = Dialog();
    // A fixed clock makes the stamp predictable. Month and day are printed without padding, while
    // hours, minutes and seconds have two digits.
    dlg.SetClock([] { return boost::posix_time::ptime(boost::gregorian::date(2026, 3, 4),
                                                      boost::posix_time::time_duration(5, 6, 7)); });
    std::thread([this] {
        // The text is stored before the message is posted, so the window finds it when it handles
        // the message. The join ends the thread first, and the line changes only once WaitFor lets
        // the main thread process events.
        app_->SetStatus("Expose Enable");
        app_->Post(kMsgStatus);
    }).join();
    ASSERT_TRUE(WaitFor([&] { return !dlg.StatusText().isEmpty(); }));
    EXPECT_EQ(dlg.StatusText(), "2026/3/4 05:06:07:Expose Enable");
}

TEST_F(MainWindowTest, UnplugAndTheCoresReconnectionShowOnTheStatusLine) {
    ASSERT_TRUE(Connect()) << Dialog().StatusText().toStdString();
    trevisim::Unplug();
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Device is break"); }));
    // State 1 is connected and 2 is a broken link. The replug brings back 1 without another call
    // to Connect.
    EXPECT_EQ(app_->connectionState, 2);
    trevisim::Replug();
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Connection recovery"); }));
    EXPECT_EQ(app_->connectionState, 1);
}

TEST_F(MainWindowTest, ClosingWhileConnectedDisconnectsAndUnloadsTheCore) {
    ASSERT_TRUE(Connect());
    // Drops the journal of the connection phase, so the single disconnect counted below comes from
    // closing the window.
    trevisim::ClearJournal();
    Dialog().reject();
    EXPECT_EQ(Calls(3).size(), 1u);  // Cmd_Disconnect
    EXPECT_FALSE(app_->binding);
}

TEST_F(MainWindowTest, WirelessPageReadsTheSettingsOnceAndNeverForProduct72) {
    ASSERT_TRUE(Connect());
    // The product number is set both through the binding and in the simulator, so either source
    // reads 72. The page is then refused before command 2024 is issued.
    app_->binding->SetAttrInt(2, 72);
    trevisim::SetAttrInt(2, 72);
    Dialog().PressPage(Page::Wireless);
    EXPECT_FALSE(Dialog().WirelessPage()->isVisible());
    EXPECT_TRUE(Calls(2024).empty());
    trevisim::SetAttrInt(2, 174);
    // A failed read is not remembered as done: the page stays hidden, and the later press tries
    // again.
    trevisim::FailCommand(2024, 22);
    Dialog().PressPage(Page::Wireless);  // the read fails: the page stays hidden
    EXPECT_FALSE(Dialog().WirelessPage()->isVisible());
    // Starts the simulator over and describes product 174 again, so the count at the end covers
    // only the presses that follow.
    trevisim::Reset();
    Panel(174, 3);
    trevisim::SetAttrInt(4508, 1);
    Dialog().PressPage(Page::Wireless);
    EXPECT_TRUE(Dialog().WirelessPage()->isVisible());
    Dialog().PressPage(Page::Config);
    Dialog().PressPage(Page::Wireless);
    // The second visit comes back from the config page and shows the page without reading again.
    EXPECT_EQ(Calls(2024).size(), 1u);
}

}  // namespace
}  // namespace exposuretool::testing
