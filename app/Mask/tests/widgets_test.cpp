#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>

#include "Global/Global.h"
#include "HVKWidget/CalibrationHelp.h"
#include "quillon/widgets/FlowLayout.h"
#include "HVKWidget/HVKQWidgets.h"
#include "HVKWidget/WheelGuard.h"

namespace {
QRect placeOf(FlowLayout &layout, int i)
{
    return layout.itemAt(i)->geometry();
}
}  // namespace

TEST(FlowLayoutTest, WrapsAtTheLastPixelColumn)
{
    FlowLayout layout(0, 10, 10);
    for (int i = 0; i < 3; ++i)
        layout.addItem(new QSpacerItem(100, 40));
    layout.setGeometry(QRect(0, 0, 300, 200));
    EXPECT_EQ(placeOf(layout, 0), QRect(0, 0, 100, 40));
    EXPECT_EQ(placeOf(layout, 1), QRect(110, 0, 100, 40));
    EXPECT_EQ(placeOf(layout, 2), QRect(0, 50, 100, 40));
    EXPECT_EQ(layout.heightForWidth(300), 90);
    EXPECT_TRUE(layout.hasHeightForWidth());
    EXPECT_EQ(layout.expandingDirections(), Qt::Orientations());
}

TEST(FlowLayoutTest, ExactFillWrapsAndWideItemStaysAlone)
{
    FlowLayout fill(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        fill.addItem(new QSpacerItem(100, 40));
    fill.setGeometry(QRect(0, 0, 300, 100));
    EXPECT_EQ(placeOf(fill, 2).topLeft(), QPoint(0, 40));  // x + w == 300 still wraps

    FlowLayout wide(5, 10, 10);
    wide.addItem(new QSpacerItem(500, 30));
    wide.addItem(new QSpacerItem(50, 20));
    wide.setGeometry(QRect(0, 0, 200, 100));
    EXPECT_EQ(placeOf(wide, 0), QRect(5, 5, 500, 30));  // not shrunk
    EXPECT_EQ(placeOf(wide, 1), QRect(5, 45, 50, 20));
    EXPECT_EQ(wide.heightForWidth(200), 5 + 30 + 10 + 20 + 5);
    EXPECT_EQ(wide.minimumSize(), QSize(510, 40));
}

TEST(FlowLayoutTest, ItemAccessAndGaps)
{
    FlowLayout layout(0, 7, -1);
    layout.addItem(new QSpacerItem(1, 1));
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(layout.itemAt(1), nullptr);
    EXPECT_EQ(layout.itemAt(-1), nullptr);
    EXPECT_EQ(layout.takeAt(3), nullptr);
    EXPECT_EQ(layout.horizontalGap(), 7);
    EXPECT_EQ(layout.verticalGap(), -1);  // no parent: the style has no say
    delete layout.takeAt(0);
    EXPECT_EQ(layout.count(), 0);

    QWidget owner;
    auto *owned = new FlowLayout(&owner, -1, -1, -1);
    EXPECT_EQ(owned->horizontalGap(),
              owner.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &owner));
}

TEST(ClickWidgetsTest, LeftPressAnnouncesThenHandles)
{
    HVKQDateEdit date;
    NewQComboBox combo;
    combo.addItems({"a", "b"});
    date.show();
    combo.show();
    QSignalSpy dateSpy(&date, &HVKQDateEdit::clicked);
    QSignalSpy comboSpy(&combo, &NewQComboBox::clicked);
    QTest::mousePress(&date, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&date, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(dateSpy.count(), 0);
    QTest::mousePress(&date, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&date, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dateSpy.count(), 1);
    QTest::mousePress(&combo, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(comboSpy.count(), 1);
    EXPECT_TRUE(combo.view()->isVisible());  // the base class still opened the list
    combo.hidePopup();
    EXPECT_EQ(combo.size(), QSize(151, 24));
}

TEST(ClickWidgetsTest, StackedWidgetAnnouncesResize)
{
    HVKQStackedWidget stack;
    QSignalSpy spy(&stack, &HVKQStackedWidget::SendresizeEvent);
    stack.show();
    stack.resize(320, 240);
    QApplication::processEvents();
    EXPECT_GE(spy.count(), 1);
}

TEST(WheelGuardTest, WheelChangesNothingAndDoesNotScroll)
{
    WheelGuard::install(qApp);
    WheelGuard::install(qApp);
    EXPECT_EQ(qApp->findChildren<WheelGuard *>().size(), 1);

    QScrollArea area;
    auto *page = new QWidget;
    page->setMinimumSize(200, 2000);
    auto *combo = new QComboBox(page);
    combo->addItems({"a", "b", "c"});
    combo->setCurrentIndex(1);
    auto *spin = new QSpinBox(page);
    spin->move(0, 40);
    spin->setValue(5);
    auto *date = new HVKQDateEdit(page);
    date->setGeometry(0, 80, 150, 24);
    const QDate day = date->date();
    area.setWidget(page);
    area.resize(200, 200);
    area.show();

    for (QWidget *target : {static_cast<QWidget *>(combo), static_cast<QWidget *>(spin),
                            static_cast<QWidget *>(spin->findChild<QLineEdit *>()),
                            static_cast<QWidget *>(date)}) {
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPoint(5, 5)), QPoint(0, -120),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(date->date(), day);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);

    // The page itself still scrolls.
    QWheelEvent wheel(QPointF(150, 150), area.mapToGlobal(QPoint(150, 150)), QPoint(0, -120),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area.viewport(), &wheel);
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

TEST(CalibrationHelpTest, PagesInNameOrderPerLanguage)
{
    QTemporaryDir dir;
    Global::setDataRoot(dir.path());
    for (const char *lang : {"EN", "CH"}) {
        const QString folder = dir.path() + "/images/Manual_Cal/" + lang;
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const char *name : {"1.png", "10.png", "2.png"}) {
            QImage page(20, 30, QImage::Format_RGB32);
            page.fill(Qt::blue);
            ASSERT_TRUE(page.save(folder + "/" + (QString(lang) == "CH" ? "c" : "") + name));
        }
    }
    Global::setLanguageList({"EN", "CH"});
    Global::setLanguageIndex(1);
    CalibrationHelp help;
    help.show();
    help.loadPages();
    QStringList names;
    for (int i = 0; i < help.flowLayout()->count(); ++i)
        names << help.flowLayout()->itemAt(i)->widget()->objectName();
    EXPECT_EQ(names, QStringList({"c1.png", "c10.png", "c2.png"}));
    auto *first = qobject_cast<QLabel *>(help.flowLayout()->itemAt(0)->widget());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->pixmap(Qt::ReturnByValue).isNull());
    Global::setLanguageIndex(0);
    Global::setDataRoot(QString());
}

TEST(CalibrationHelpTest, MissingFolderAddsNothing)
{
    QTemporaryDir dir;
    Global::setDataRoot(dir.path());
    CalibrationHelp help;
    help.loadPages();
    EXPECT_EQ(help.flowLayout()->count(), 0);
    Global::setDataRoot(QString());
}
