/*
 * Shows each dialog or panel and compares its text colours, sizes and painted pixels with fixed
 * expected values. Text colours come from the palette, while borders and backgrounds are read from
 * a rendered image of the whole window. Each test also walks the widget tree to check that no
 * widget carries a sheet of its own, so the colours must come from elsewhere. ClientFolder is
 * created before the first widget in each test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>

#include "FlashingDialog.h"
#include "Look.h"
#include "Sidebar.h"
#include "TestFixtures.h"
#include "UserNotice.h"

namespace {

const QColor Accent(0, 206, 180);

// Asks the widget which palette role it draws its text with, so labels and check boxes can share
// one helper.
QColor foreground(const QWidget *widget) { return widget->palette().color(widget->foregroundRole()); }

// Widgets take their looks from the application's sheet only.
void expectNoOwnSheets(QWidget *top)
{
    // findChildren() searches all levels but leaves out the widget it is called on, so the top one
    // is checked separately.
    EXPECT_TRUE(top->styleSheet().isEmpty()) << top->metaObject()->className();
    for (QWidget *child : top->findChildren<QWidget *>())
        EXPECT_TRUE(child->styleSheet().isEmpty()) << child->metaObject()->className() << " " << qPrintable(child->objectName());
}

QColor pixelAt(QWidget *top, QWidget *child, QPoint inChild)
{
    // Rendering the top widget rather than the child lets a transparent child show what lies
    // behind it. mapTo() gives logical coordinates, which match image pixels at a device pixel
    // ratio of 1.
    return top->grab().toImage().pixelColor(child->mapTo(top, inChild));
}

}  // namespace

TEST(AppSheet, WaitingDialogTextAndOkButton)
{
    ClientFolder folder;
    ServerSetting setting(ownLoopbackAddress(40)); // nothing listens there
    FlashingDialog dialog(nullptr, QString());
    dialog.okButton()->show();
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(600, 400));
    EXPECT_EQ(foreground(dialog.textLabel()), Accent);
    EXPECT_EQ(dialog.okButton()->palette().color(QPalette::ButtonText), QColor(Qt::white));
    EXPECT_EQ(dialog.okButton()->size(), QSize(120, 60));
    // The 2 px white border of the button runs straight down its left side at half height.
    EXPECT_EQ(pixelAt(&dialog, dialog.okButton(), QPoint(1, 30)), QColor(Qt::white));
    // x = 10 is past the 2 px border and well left of the middle of the 120 px wide button, so
    // this samples the fill.
    EXPECT_EQ(pixelAt(&dialog, dialog.okButton(), QPoint(10, 30)), QColor(38, 41, 48));
    expectNoOwnSheets(&dialog);
    dialog.reject();
}

TEST(AppSheet, NoticeDialogColours)
{
    ClientFolder folder;
    QTemporaryDir config;
    // Set before the dialog is built, so configuration paths looked up from then on lead into the
    // temporary directory.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    UserNoticeDialog dialog(nullptr);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(500, 400));
    auto *title = dialog.findChild<QLabel *>(QStringLiteral("titleLabel"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(foreground(title), Accent);
    EXPECT_EQ(foreground(dialog.noPromptBox()), Accent);
    QTextEdit *text = dialog.textEdit();
    EXPECT_EQ(pixelAt(&dialog, text, QPoint(text->width() / 2, text->height() - 12)), QColor(22, 24, 28));
    // The close button shows only its icon.
    CloseButton *close = dialog.closeButton();
    EXPECT_EQ(pixelAt(&dialog, close, QPoint(1, 1)), QColor(38, 41, 48));
    expectNoOwnSheets(&dialog);
}

TEST(AppSheet, LegendRowsLineAndScrollArea)
{
    ClientFolder folder;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    setNoticeNoPrompt(true);
    ParameSettingSidebar bar(nullptr, {5});
    // The bar has no parent layout to size it, so it takes its preferred size before it is shown.
    bar.resize(bar.sizeHint());
    bar.show();
    BottomWidget *legend = bar.bottomWidget();
    EXPECT_EQ(foreground(legend->checkBoxOf(5)), QColor(165, 176, 194));
    EXPECT_EQ(foreground(bar.topWidget()->labelBox()), QColor(165, 176, 194));
    auto *line = legend->findChild<QLabel *>(QStringLiteral("legendLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(foreground(line), Accent);

    auto *area = legend->findChild<ScrollArea_V *>();
    // Stops the test here when the area is not found, because the lines below dereference it.
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->sizeHint().width(), 8);
    // Below the one visible row pair the content shows the panel colour.
    QWidget *view = area->viewport();
    EXPECT_EQ(pixelAt(legend, view, QPoint(view->width() / 2, view->height() - 10)), QColor(38, 41, 48));
    expectNoOwnSheets(&bar);
}
