/*
 * Exercises the tooth popup together with the adult and child charts inside it. Presses are
 * emitted on the tooth buttons of a chart, and the popup answers with one signal that carries the
 * whole selection and the patient type. The numbering code comes from a settings file in a
 * temporary data root, which the tests rewrite or remove between two shows of the popup. Switching
 * charts, hiding and dragging are driven through the popup's own buttons, slots and mouse events.
 */
#include "Global/Global.h"
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/screentooth.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The data root is set before the popup is built, so the popup cannot read settings from
// elsewhere. It owns both charts, so deleting it is the whole cleanup.
class ScreenToothTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Global::setDataRoot(dir.path());
        QDir(dir.path()).mkpath("Config");
        popup = new ScreenTooth(nullptr);
        adult = popup->findChild<AdultTooth *>();
        child = popup->findChild<ChildTooth *>();
        ASSERT_TRUE(adult && child);
    }
    void TearDown() override
    {
        delete popup;
        Global::setDataRoot(QString());
    }
    // Each write gets a later modification time: settings files are read again only when their
    // time or size has changed, and two writes of one size may fall in the same millisecond.
    void writeToothCode(const char *code)
    {
        QFile f(dir.filePath("Config/HVKSetting.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[BaseSetting]\nImagePath=\nDataPath=\nToothCode=") + code + "\n");
        f.close();  // a flush on close would set the time to now again
        // ReadWrite keeps the content just written; opening with WriteOnly alone would truncate
        // the file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(++writes), QFileDevice::FileModificationTime));
    }
    void press(QWidget *chart, const QString &id)
    {
        emit chart->findChild<QPushButton *>("pushButton_" + id)->pressed();
    }
    // Judges by the centre pixel of the button's picture, which is teal when the tooth is
    // selected. The icon is read rather than the screen, so it also works for a chart that is
    // hidden.
    bool selected(QWidget *chart, const QString &id)
    {
        auto *b = chart->findChild<QPushButton *>("pushButton_" + id);
        const QImage img = b->icon().pixmap(b->iconSize()).toImage();
        const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
        return c.green() > c.red() + 100;
    }
    QString codeLine() { return popup->findChild<QLabel *>("label")->text(); }

    QTemporaryDir dir;
    int writes = 0;
    ScreenTooth *popup = nullptr;
    AdultTooth *adult = nullptr;
    ChildTooth *child = nullptr;
};

}  // namespace

TEST_F(ScreenToothTest, Window)
{
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
    // The window type is a combination of bits, so it is masked out and compared as a whole; a
    // plain test against Qt::Dialog would also succeed for other window types.
    EXPECT_EQ(popup->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_EQ(popup->windowModality(), Qt::WindowModal);
    EXPECT_EQ(popup->size(), QSize(691, 327));
    EXPECT_EQ(adult->parent(), popup->findChild<QWidget *>("horizontalLayoutWidget"));
    // isHidden() tells the charts apart even though the popup is not shown yet; isVisible() would
    // be false for both.
    EXPECT_FALSE(adult->isHidden());
    EXPECT_TRUE(child->isHidden());
    EXPECT_FALSE(popup->findChild<QToolButton *>("toolButton")->icon().isNull());
}

TEST_F(ScreenToothTest, ToothCodeIsReadOnEveryShow)
{
    writeToothCode("UNS");
    QSignalSpy codes(popup, &ScreenTooth::SendToothCode);
    popup->show();
    EXPECT_EQ(codeLine(), "Tooth(UNS)");
    EXPECT_EQ(adult->findChild<QLabel *>("label_d1")->text(), "32");
    EXPECT_EQ(child->findChild<QLabel *>("label_u2")->text(), "A");
    popup->findChild<QToolButton *>("toolButton")->click();
    EXPECT_FALSE(popup->isVisible());

    writeToothCode("FDI");
    popup->show();
    EXPECT_EQ(codeLine(), "Tooth(FDI)");
    EXPECT_EQ(adult->findChild<QLabel *>("label_d1")->text(), "48");
    EXPECT_EQ(child->findChild<QLabel *>("label_u2")->text(), "55");
    popup->hide();

    writeToothCode("fdi");  // not a code: Palmer
    popup->show();
    EXPECT_EQ(codeLine(), "Tooth(Palmer)");
    EXPECT_EQ(adult->findChild<QLabel *>("label_d1")->text(), "8");
    EXPECT_EQ(child->findChild<QLabel *>("label_u2")->text(), "E");
    EXPECT_EQ(codes.count(), 3);
    // The signal carries the name that was settled on, not "fdi". A chart ignores a code it does
    // not know, so passing the raw text on would leave the FDI labels of the previous show in
    // place.
    EXPECT_EQ(codes.at(2).at(0).toString(), "Palmer");
}

TEST_F(ScreenToothTest, MissingSettingsFileGivesPalmer)
{
    // Showing UNS first makes sure that the later Palmer labels come from the missing file and not
    // from the state of a new popup.
    writeToothCode("UNS");
    popup->show();
    popup->hide();
    QFile::remove(dir.filePath("Config/HVKSetting.ini"));
    popup->show();
    EXPECT_EQ(codeLine(), "Tooth(Palmer)");
    EXPECT_EQ(adult->findChild<QLabel *>("label_u16")->text(), "8");
}

TEST_F(ScreenToothTest, SelectionStaysOnOneChart)
{
    popup->show();
    QSignalSpy result(popup, &ScreenTooth::SendToothLocation_patientType);
    press(adult, "u3");
    press(adult, "u3");
    ASSERT_EQ(result.count(), 2);
    EXPECT_EQ(result.at(0), QVariantList({"u3", "Adult"}));
    EXPECT_EQ(result.at(1), QVariantList({"", "Adult"}));

    press(adult, "u3");
    press(adult, "u5");
    EXPECT_EQ(result.last(), QVariantList({"u3_u5", "Adult"}));
    result.clear();

    // Switching charts reports nothing and keeps the selection.
    adult->findChild<QToolButton *>("toolButton_child")->click();
    EXPECT_TRUE(adult->isHidden());
    EXPECT_FALSE(child->isHidden());
    EXPECT_EQ(result.count(), 0);
    EXPECT_TRUE(selected(adult, "u3"));

    // A tooth of the other chart starts a new selection there.
    press(child, "d2");
    // One press gives one report, even though u3 and u5 are deselected on the other chart at the
    // same time.
    ASSERT_EQ(result.count(), 1);
    EXPECT_EQ(result.at(0), QVariantList({"d2", "Child"}));
    EXPECT_FALSE(selected(adult, "u3"));
    EXPECT_FALSE(selected(adult, "u5"));
    EXPECT_TRUE(selected(child, "d2"));

    child->findChild<QToolButton *>("toolButton_adult")->click();
    EXPECT_FALSE(adult->isHidden());
    press(adult, "u3");
    EXPECT_EQ(result.last(), QVariantList({"u3", "Adult"}));
    EXPECT_FALSE(selected(child, "d2"));
    EXPECT_EQ(result.count(), 2);

    // Hiding and showing again keeps the selection for the next report.
    popup->findChild<QToolButton *>("toolButton")->click();
    popup->show();
    press(adult, "d16");
    EXPECT_EQ(result.last(), QVariantList({"u3_d16", "Adult"}));
    EXPECT_TRUE(selected(adult, "u3"));
}

TEST_F(ScreenToothTest, OtherSwitchWordsAreIgnored)
{
    // The charts send their switch words in lower case, "adult" and "child". The capitalised form
    // belongs to the selection reports and must not switch anything.
    popup->ReceivePatientTypeClicked("Child");
    popup->ReceivePatientTypeClicked("");
    EXPECT_FALSE(adult->isHidden());
    EXPECT_TRUE(child->isHidden());
}

TEST_F(ScreenToothTest, DragsWithTheLeftButtonOnly)
{
    popup->show();
    popup->move(100, 100);
    const QPoint start = popup->pos();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent ev(type, local, popup->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(popup, &ev);
    };
    // Right button: no move.
    send(QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
    // A move event has no causing button in Qt; the held one appears only in the buttons argument.
    QMouseEvent rightMove(QEvent::MouseMove, {45, 25}, popup->mapToGlobal(QPoint(45, 25)), Qt::NoButton,
                          Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &rightMove);
    send(QEvent::MouseButtonRelease, {45, 25}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(popup->pos(), start);

    // Left button: the press point follows the cursor.
    send(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    // The global point is fixed before the window moves. With the popup at (100, 100) it is (145,
    // 125), and taking off the press point (5, 5) gives the new position (140, 120).
    const QPoint global = popup->mapToGlobal(QPoint(5, 5)) + QPoint(40, 20);
    QMouseEvent leftMove(QEvent::MouseMove, {45, 25}, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &leftMove);
    EXPECT_EQ(popup->pos(), global - QPoint(5, 5));
    send(QEvent::MouseButtonRelease, {45, 25}, Qt::LeftButton, Qt::NoButton);
    const QPoint after = popup->pos();
    // With no button held after the release, a further move must not continue the drag.
    QMouseEvent loose(QEvent::MouseMove, {60, 60}, global + QPoint(50, 50), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(popup, &loose);
    EXPECT_EQ(popup->pos(), after);
}
