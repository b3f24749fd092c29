// The full-mouth layout window on a desktop (Xvfb with openbox): it opens framed inside the area the
// page gives it, stays above the page when the page is clicked, and Escape ends it as its close
// button does. The chooser opens centred on the page.
#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "FullMouth/FullMouthType.h"
#include "FullMouthFixture.h"
#include "Main/StartUp.h"
#include "quillon/testing/ManagedDisplay.h"

using quillon::testing::ManagedDisplay;
using quillon::testing::DesktopSuite;
using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

class FullMouthWindow : public FullMouthFixture {
protected:
    static void SetUpTestSuite()
    {
        if (QApplication *app = DesktopSuite::start("fullmouth_window_tests"))
            app->setStyleSheet(StartUp::applicationStyleSheet());
    }
    static void TearDownTestSuite() { DesktopSuite::stop(); }
    void SetUp() override
    {
        ASSERT_TRUE(DesktopSuite::app()) << "no Xvfb display with openbox";
        FullMouthFixture::SetUp();
    }


};


TEST_F(FullMouthWindow, OpensFramedInItsAreaAboveThePageAndEscapeEndsIt)
{
  // A framed page and one without a frame filling the screen, as the main window is.
  for (bool framelessPage : {false, true}) {
    SCOPED_TRACE(framelessPage ? "frameless page" : "framed page");
    QWidget page;
    page.setWindowTitle("Quillon");
    if (framelessPage) {
        page.setWindowFlags(page.windowFlags() | Qt::FramelessWindowHint);
        page.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    } else {
        page.resize(1880, 1000);
        page.move(0, 0);
    }
    page.show();
    ASSERT_TRUE(DesktopSuite::waitPlaced(&page));

    const Patient p = storePatient("Lind", 1);
    FullMouthType host(service_.get(), &patients_, p.guid, "insert", &page);
    const QRect area(420, 0, 1500, 1080);  // beside the page's device list, from the screen's top
    host.setLayoutArea(area);
    host.show();
    ASSERT_TRUE(DesktopSuite::waitPlaced(&host));
    const QRect pageFrame = ManagedDisplay::frameOnScreen(page.winId());
    EXPECT_TRUE(pageFrame.contains(ManagedDisplay::clientOnScreen(host.winId()).center()));

    host.ReceiveOpen("FMS1");
    QWidget *window = host.layoutWindow("1");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(DesktopSuite::waitPlaced(window));
    const quintptr id = window->winId();
    const QRect frame = ManagedDisplay::frameOnScreen(id);
    const QRect inside = ManagedDisplay::clientOnScreen(id);
    EXPECT_GT(inside.top() - frame.top(), 0) << "a title bar with the close button";
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(ManagedDisplay::transientFor(id), page.winId());

    // The page clicked (its "Open" button): the series stays above it.
    page.raise();
    page.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &page; }, 10s));
    quillon::testing::settle(200);
    const QList<quintptr> order = ManagedDisplay::stacking();
    ASSERT_TRUE(order.contains(id) && order.contains(page.winId()));
    EXPECT_GT(order.indexOf(id), order.indexOf(page.winId()));

    // Escape in the series' window ends it as its close button does.
    QSignalSpy closed(&host, &FullMouthType::fullmouthClose);
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }, 10s));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }, 10s));
    EXPECT_FALSE(window->isVisible());
  }
}

// Return in the chooser opens the layout chosen, as its OK does: the one shown chosen at first, or
// the one clicked.
TEST_F(FullMouthWindow, ReturnInTheChooserOpensTheChosenLayout)
{
    for (const char *clicked : {"", "FMS1"}) {
        SCOPED_TRACE(*clicked ? clicked : "as it opens");
        QWidget page;
        page.resize(1880, 1000);
        page.move(0, 0);
        page.show();
        ASSERT_TRUE(DesktopSuite::waitPlaced(&page));
        const Patient p = storePatient("Lind", 1);
        FullMouthType host(service_.get(), &patients_, p.guid, "insert", &page);
        host.show();
        ASSERT_TRUE(DesktopSuite::waitPlaced(&host));
        if (*clicked)
            host.ReceiveClicked(clicked);
        host.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &host; }, 10s));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &host, Qt::Key_Return);
        const QString layout = *clicked ? "1" : "0";
        ASSERT_TRUE(waitUntil([&] { return host.layoutWindow(layout) != nullptr; }, 10s));
        EXPECT_FALSE(host.isVisible());
        EXPECT_EQ(host.layoutWindow(*clicked ? "0" : "1"), nullptr);
    }
}

}  // namespace
