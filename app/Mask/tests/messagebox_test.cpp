/*
 * Builds the program's message boxes and state windows on the stack, drives them through their
 * named child widgets and checks what they show and what they send. Clicks go in through QTest, a
 * QSignalSpy collects the answers, and pixels are read back from rendered images where the look
 * matters. Two things outlive a single window: the application style sheet, which the tests that
 * set it clear again at their end, and the static drag bar height. In the last test the call
 * blocks until the box is answered, so a timer presses Yes from inside the running event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Mask/AcqImageState.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Mask/tests/BoxAnswerer.h"
#include "SQLService/Service.h"
#include "Tools/QTools.h"
#include "Tools/DarkStyle.h"
#include "Tools/FramelessHelper.h"

namespace {
// The search covers the whole tree under the window, so the depth at which the form nests a button
// does not matter. An unknown name gives null: renaming a button in the form means changing the
// names used here too.
QPushButton *button(QWidget *w, const char *name)
{
    return w->findChild<QPushButton *>(name);
}
// The label has to exist, because its text is read straight from the search result.
QString labelText(QWidget *w, const char *name)
{
    return w->findChild<QLabel *>(name)->text();
}
}  // namespace

TEST(MessageBoxTest, ErrorTitleRule)
{
    // Only the exact title "Error" is replaced. The second case shows that the comparison minds
    // upper and lower case, the third that other titles pass through.
    const struct { const char *given, *shown; } cases[] = {
        {"Error", "Tips"}, {"error", "error"}, {"Delete Image", "Delete Image"}};
    for (const auto &c : cases) {
        CustomizeQMessageBox box(nullptr, c.given, "text", 1, "src", TCPCLI_OPEN);
        EXPECT_EQ(labelText(&box, "label"), QString(c.shown));
        EXPECT_EQ(labelText(&box, "label_text"), "text");
    }
}

TEST(MessageBoxTest, FramelessAndDragBar)
{
    CustomizeQMessageBox box(nullptr, "t", "m", 0, "src", TCPCLI_OPEN);
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(box.windowModality(), Qt::WindowModal);
    // The height is a static value, not one of this box: it reads 36 after a message box is made
    // and 30 after an AcqImageState. Read it before another such window is built.
    EXPECT_EQ(FramelessHelper::dragBarHeight(), 36);
    EXPECT_EQ(box.size(), QSize(551, 200));
}

// A text of more lines than the form holds makes the box taller: every line shows, the buttons
// stay below it; a line keeps the form's size (two may need a little more in some fonts).
TEST(MessageBoxTest, LongTextsMakeTheBoxTallerNotCut)
{
    DarkStyle::apply(*qApp);
    QStringList files;
    for (int i = 0; i < 8; ++i)
        files << QString("scan-%1.png").arg(i);
    // least and most bound the box height in pixels, 200 being the form's own height. The third
    // text has nine lines, one heading and eight file names, and must reach 300. The last has
    // about 620 characters and no line break, so only word wrapping can make it taller.
    const struct { QString text; int least, most; } cases[] = {
        {"One line", 200, 200},
        {"These files could not be read as pictures and were not imported:\nscan-0417.png", 200, 260},
        {"These files could not be read as pictures and were not imported:\n" + files.join('\n'), 300, 1000},
        {QString("a long sentence without breaks ").repeated(20), 250, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        CustomizeQMessageBox box(nullptr, "t", c.text, 1, "src", TCPCLI_OPEN);
        box.show();
        auto *text = box.findChild<QLabel *>("label_text");
        QWidget *buttons = box.findChild<QWidget *>("widget_button");
        // heightForWidth() is the height the wrapped text needs at the label's present width. If
        // it exceeded the real height, the last lines would be cut off.
        EXPECT_LE(text->heightForWidth(text->width()), text->height());
        // mapTo() turns the label's bottom edge into box coordinates, which makes it comparable
        // with the position of the button row.
        EXPECT_GE(buttons->y(), text->mapTo(&box, QPoint(0, text->height())).y());
        EXPECT_LE(buttons->geometry().bottom(), box.height());
        EXPECT_GE(box.height(), c.least);
        EXPECT_LE(box.height(), c.most);
        EXPECT_EQ(box.width(), 551);
    }
    // The sheet belongs to the whole application, so it would carry over into the tests that run
    // after this one.
    qApp->setStyleSheet(QString());
}

TEST(MessageBoxTest, NoticeModeSendsNothing)
{
    // Mode 0 is a plain notice. Both ways of closing it are tried, each on a fresh box because a
    // click hides it.
    for (const char *buttonName : {"pushButton_yes", "pushButton_close"}) {
        CustomizeQMessageBox box(nullptr, "t", "m", 0, "src", TCPCLI_OPEN);
        box.show();
        QSignalSpy spy(&box, &CustomizeQMessageBox::SendResult);
        // isVisible() is false for any child of a window that is not shown, so these two checks
        // mean something only after show().
        EXPECT_FALSE(button(&box, "pushButton_no")->isVisible());
        EXPECT_TRUE(button(&box, "pushButton_yes")->isVisible());
        QTest::mouseClick(button(&box, buttonName), Qt::LeftButton);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(MessageBoxTest, QuestionAnswersWithSourceAndCommand)
{
    // Closing a question from the title bar counts as "No", so the asker gets an answer whichever
    // button is used.
    const struct { const char *buttonName, *answer; } cases[] = {
        {"pushButton_yes", "Yes"}, {"pushButton_no", "No"}, {"pushButton_close", "No"}};
    for (const auto &c : cases) {
        CustomizeQMessageBox box(nullptr, "t", "m", 1, "PatientPreview", TCPCLI_SYNC);
        box.show();
        QSignalSpy spy(&box, &CustomizeQMessageBox::SendResult);
        EXPECT_TRUE(button(&box, "pushButton_no")->isVisible());
        QTest::mouseClick(button(&box, c.buttonName), Qt::LeftButton);
        // ASSERT rather than EXPECT: with no signal recorded, spy[0] below would be out of range.
        ASSERT_EQ(spy.count(), 1) << c.buttonName;
        EXPECT_EQ(spy[0][0].toString(), QString(c.answer));
        EXPECT_EQ(spy[0][1].toString(), "PatientPreview");
        // The command travels through the signal as its enum type, and value<>() takes it back out
        // of the QVariant.
        EXPECT_EQ(spy[0][2].value<TCPCliSendCommand>(), TCPCLI_SYNC);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(MessageBoxTest, CountdownKeepsYesDisabled)
{
    // Mode 2 is a question whose Yes button is locked for three ticks.
    CustomizeQMessageBox box(nullptr, "t", "m", 2, "src", TCPCLI_OPEN);
    box.show();
    QSignalSpy spy(&box, &CustomizeQMessageBox::SendResult);
    QPushButton *yes = button(&box, "pushButton_yes");
    EXPECT_FALSE(yes->isEnabled());
    EXPECT_EQ(yes->text(), "Yes(3s)");
    // Qt gives no click to a disabled button, so nothing may be sent while the countdown runs.
    QTest::mouseClick(yes, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    // Calling the slot directly stands for one second passing, so the test need not wait for real
    // time. The caption goes from 3s to 2s to 1s, and the third call drops the counter and unlocks
    // the button.
    box.TimerTimeOut();
    EXPECT_EQ(yes->text(), "Yes(2s)");
    box.TimerTimeOut();
    EXPECT_EQ(yes->text(), "Yes(1s)");
    EXPECT_FALSE(yes->isEnabled());
    box.TimerTimeOut();
    EXPECT_TRUE(yes->isEnabled());
    EXPECT_EQ(yes->text(), "Yes");
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), "Yes");
}

TEST(MessageBoxTest, CountdownNoAnswersAtOnce)
{
    // Only Yes waits for the countdown. No has to answer before the first tick.
    CustomizeQMessageBox box(nullptr, "t", "m", 2, "src", TCPCLI_OPEN);
    box.show();
    QSignalSpy spy(&box, &CustomizeQMessageBox::SendResult);
    QTest::mouseClick(button(&box, "pushButton_no"), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), "No");
}

// The symbol comes from the application style sheet: the notice's teal "i", the question's amber "?".
TEST(MessageBoxTest, ImageByMode)
{
    qApp->setStyleSheet(DarkStyle::styleSheet());
    const struct { int mode; QColor colour; } cases[] = {
        {0, QColor(0, 206, 180)}, {1, QColor(240, 180, 60)}, {2, QColor(240, 180, 60)}};
    for (const auto &c : cases) {
        CustomizeQMessageBox box(nullptr, "t", "m", c.mode, "src", TCPCLI_OPEN);
        box.show();
        const QImage shot = box.findChild<QLabel *>("label_image")->grab().toImage();
        // Counts the pixels of the label that come close to the expected symbol colour, since
        // smoothed edges and scaling rule out an exact match.
        int matching = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                // The three channel differences are added first and then compared with 40, so each
                // pixel adds 0 or 1. For the teal (0, 206, 180), a pixel of (10, 200, 170) differs
                // by 10 + 6 + 10 = 26 and counts.
                matching += qAbs(p.red() - c.colour.red()) + qAbs(p.green() - c.colour.green()) +
                                qAbs(p.blue() - c.colour.blue()) < 40;
            }
        // More than a quarter of the label must have the colour, so a few stray pixels are not
        // enough to pass.
        EXPECT_GT(matching, shot.width() * shot.height() / 4) << c.mode;
    }
    qApp->setStyleSheet(QString());
}

TEST(DeviceStateTest, ShowsTitleAndMessageAndCloses)
{
    DeviceState state("Sensor", "Not connected", "sensor", "detail");
    state.show();
    EXPECT_EQ(labelText(&state, "label"), "Sensor");
    EXPECT_EQ(labelText(&state, "label_text"), "Not connected");
    // The third constructor argument is not looked for on the form; it comes back through
    // deviceKind().
    EXPECT_EQ(state.deviceKind(), "sensor");
    QTest::mouseClick(button(&state, "pushButton_ok"), Qt::LeftButton);
    EXPECT_FALSE(state.isVisible());
}

TEST(AcqImageStateTest, SlotsDriveTextAndBar)
{
    AcqImageState state;
    EXPECT_EQ(state.text(), "Processing");
    EXPECT_EQ(state.value(), 0);
    EXPECT_EQ(FramelessHelper::dragBarHeight(), 30);
    state.ReceiveSetText("Uploading");
    state.ReceiveSetprogressBarValue(42);
    EXPECT_EQ(state.text(), "Uploading");
    EXPECT_EQ(state.value(), 42);
    // The reset returns the value to 0 after 42, and the bar keeps its range up to 100.
    state.resetProgress();
    EXPECT_EQ(state.value(), 0);
    EXPECT_EQ(state.findChild<QProgressBar *>("progressBar")->maximum(), 100);
}

#include <QApplication>
#include <QImage>

#include "Tools/DarkStyle.h"

TEST(DarkStyleTest, OneApplicationSheetGivesTheDarkLook)
{
    DarkStyle::apply(*qApp);
    CustomizeQMessageBox box(nullptr, "t", "", 1, "src", TCPCLI_OPEN);
    box.show();
    // The image has the size of the box, so the sampled points below are box coordinates: y = 5
    // lies in the title band at the top and y = 140 in the message area.
    QImage image(box.size(), QImage::Format_ARGB32);
    box.render(&image);
    EXPECT_EQ(image.pixelColor(300, 5), QColor(22, 24, 28));    // title band
    EXPECT_EQ(image.pixelColor(300, 140), QColor(38, 41, 48));  // message area
    // With no sheet on the box itself, the colours just sampled must come from the application's
    // sheet.
    EXPECT_TRUE(box.styleSheet().isEmpty());
    qApp->setStyleSheet(QString());
}

// The service's notices and the restart notice are the program's own boxes, never plain ones
// (the answerer fails the test when a plain box shows).
TEST(MessageBoxTest, ProgramNoticesUseTheProgramsBox)
{
    // The answerer must live through all three calls, as it gathers the texts and titles in the
    // order the boxes appear.
    BoxAnswerer answerer;
    Service::showTips("Tips", "server gone", true);
    Service::showTips("Note", "saved", false);
    QTools::restartSoftware("restart to apply", true);
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas into several macro arguments.
    EXPECT_EQ(answerer.texts, (QStringList{"server gone", "saved", "restart to apply"}));
    EXPECT_EQ(answerer.titles, (QStringList{"Tips", "Note", QTools::tr("tips")}));
}

// The device warning keeps no style sheet of its own: its symbol comes from the application
// sheet, keyed by the window and label names.
TEST(DeviceStateTest, SymbolComesFromTheApplicationSheet)
{
    DarkStyle::apply(*qApp);
    DeviceState state("WARNING", "Not connected", "sensor", "detail");
    state.show();
    EXPECT_TRUE(state.styleSheet().isEmpty());
    // The search is recursive, so a sheet set on a deeply nested child is caught as well and named
    // in the failure message.
    for (QWidget *w : state.findChildren<QWidget *>())
        EXPECT_TRUE(w->styleSheet().isEmpty()) << w->objectName().toStdString();
    EXPECT_EQ(button(&state, "pushButton_ok")->text(), "OK");
    QWidget *symbol = state.findChild<QLabel *>("label_image");
    QImage image(symbol->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Filling it with transparency first makes alpha above 0
    // mean that render() painted there.
    image.fill(Qt::transparent);
    symbol->render(&image);
    // A pixel counts as part of the symbol when it was painted and is not (38, 41, 48), the colour
    // of the message area. More than an eighth of the label has to be symbol.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0 && image.pixelColor(x, y) != QColor(38, 41, 48);
    EXPECT_GT(drawn, image.width() * image.height() / 8);
    qApp->setStyleSheet(QString());
}

TEST(MessageBoxTest, CentredCornerStaysOnTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    // Each row is box size, parent area and expected top left corner. First row: x = 820 + (900 -
    // 551) / 2 = 994, y = 300 + (700 - 200) / 2 = 550. Third row: centring gives (1625, 950),
    // which is pulled back to 1920 - 551 = 1369 and 1080 - 200 = 880. In the last row the
    // right-hand limit is 1920 - 2500 = -580, so the limit at 0 has to win over it to keep the
    // title bar reachable.
    const struct {
        QSize size;
        QRect area;
        QPoint corner;
    } cases[] = {
        {{551, 200}, {820, 300, 900, 700}, {994, 550}},     // inside its parent
        {{551, 200}, {1006, 432, 529, 436}, {995, 550}},    // wider than its parent: centred all the same
        {{551, 200}, {1700, 900, 400, 300}, {1369, 880}},   // parent half off the screen: kept on it
        {{551, 200}, {-300, -100, 400, 300}, {0, 0}},
        {{2500, 1200}, {0, 0, 1920, 1080}, {0, 0}},         // larger than the screen: its corner on it
    };
    for (const auto &c : cases)
        EXPECT_EQ(CustomizeQMessageBox::centredCorner(c.size, c.area, screen), c.corner)
            << c.area.x() << "," << c.area.y();
}

#include <QDialog>
#include <QPointer>

#include "Landing/ShellMessage.h"

// A box made over a window the user cannot see would be drawn below the program and, modal to that
// window's chain, hold it unseen: it shows over the window the user is in.
TEST(MessageBoxTest, BoxOverAHiddenWindowShowsOverTheWindowTheUserIsIn)
{
    QWidget main;
    main.setObjectName("main");
    main.show();
    // Serves both for the parent handed to the call and for the window the box is expected to
    // appear over.
    enum Owner { Main, OpenDialog, HiddenDialog, ChildOfHidden };
    const struct { const char *name; Owner parent; bool dialogOpen; Owner over; } cases[] = {
        {"shown parent", Main, false, Main},
        {"hidden dialog, nothing else open", HiddenDialog, false, Main},
        {"hidden dialog under an open dialog", HiddenDialog, true, OpenDialog},
        {"widget of a hidden dialog under an open dialog", ChildOfHidden, true, OpenDialog},
        {"open dialog", OpenDialog, true, OpenDialog},
    };
    for (const auto &c : cases) {
        // Made anew for each case and never shown, so it and its child count as hidden.
        QDialog hidden(&main);
        QWidget inHidden(&hidden);
        QDialog open(&main);
        open.setObjectName("open");
        QWidget *parent = c.parent == Main ? &main : c.parent == OpenDialog ? static_cast<QWidget *>(&open)
                          : c.parent == HiddenDialog ? static_cast<QWidget *>(&hidden) : &inHidden;
        QWidget *expected = c.over == Main ? &main : static_cast<QWidget *>(&open);
        QWidget *shownOver = nullptr;
        bool shown = false, overShown = false;
        // ShellMessage::show() returns only after an answer, so the checks on the open box and the
        // click must come from a timer that fires while it waits.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
            // While the open dialog is the active modal widget the cast gives null, and the next
            // tick looks again.
            if (!box)
                return;
            // Noted before the click, because the box is no longer on the screen once show() has
            // returned.
            shown = box->isVisible();
            shownOver = box->parentWidget();
            overShown = shownOver && shownOver->isVisible();
            box->on_pushButton_yes_clicked();
        });
        poll.start();
        ShellMessage::setWatcher(nullptr);
        const auto ask = [&] {
            EXPECT_EQ(ShellMessage::show(parent, QMessageBox::Question, "Tips", "Go on?",
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
                      QMessageBox::Yes)
                << c.name;
            // Ends open.exec() below; without it the cases with an open dialog would never finish.
            open.accept();
        };
        if (c.dialogOpen) {
            // Queued before exec(), so the question is asked inside the dialog's own event loop,
            // when the dialog is already visible and modal.
            QTimer::singleShot(0, &open, ask);
            open.exec();
        } else {
            ask();
        }
        poll.stop();
        EXPECT_TRUE(shown) << c.name;
        EXPECT_EQ(shownOver, expected) << c.name << ": over " << (shownOver ? qPrintable(shownOver->objectName()) : "none");
        EXPECT_TRUE(overShown) << c.name;
    }
}
