/*
 * Tests the layout and input widgets by handing them geometry and events directly and reading back
 * positions, signals and item colours. The drag tests call the table's handlers on a small model
 * instead of running a drag, and the wheel and mouse tests send events to widgets that are shown.
 * The calibration tests write picture folders into a temporary directory and point the
 * process-wide Global settings at it, so they put those settings back before they end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QImage>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStandardItemModel>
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
// The index must be that of an existing item. The geometry is meaningful only after setGeometry()
// has laid the items out.
QRect placeOf(FlowLayout &layout, int i)
{
    return layout.itemAt(i)->geometry();
}
}  // namespace

TEST(FlowLayoutTest, WrapsAtTheLastPixelColumn)
{
    // The arguments are margin, horizontal gap and vertical gap. Two items take 100 + 10 + 100 =
    // 210 pixels; a third would run from 220 to 320, past the width of 300, so it starts a row at
    // y = 40 + 10 = 50. Two rows make 40 + 10 + 40 = 90 high.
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
    // Without gaps the third item would end exactly at the right edge.
    FlowLayout fill(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        fill.addItem(new QSpacerItem(100, 40));
    fill.setGeometry(QRect(0, 0, 300, 100));
    EXPECT_EQ(placeOf(fill, 2).topLeft(), QPoint(0, 40));  // x + w == 300 still wraps

    // An item wider than the layout keeps its size and its row, as wrapping would gain nothing.
    // The next one goes below it at y = 5 + 30 + 10 = 45. The minimum size is the largest item
    // plus the margin on both sides: 500 + 10 by 30 + 10.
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
    // A gap of -1 means asking the parent's style, so with no parent the -1 comes back unchanged.
    FlowLayout layout(0, 7, -1);
    layout.addItem(new QSpacerItem(1, 1));
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(layout.itemAt(1), nullptr);
    EXPECT_EQ(layout.itemAt(-1), nullptr);
    EXPECT_EQ(layout.takeAt(3), nullptr);
    EXPECT_EQ(layout.horizontalGap(), 7);
    EXPECT_EQ(layout.verticalGap(), -1);  // no parent: the style has no say
    // takeAt() hands the item over to the caller, who has to delete it.
    delete layout.takeAt(0);
    EXPECT_EQ(layout.count(), 0);

    QWidget owner;
    // The owner widget takes this layout and deletes it, so it must not be deleted here.
    auto *owned = new FlowLayout(&owner, -1, -1, -1);
    EXPECT_EQ(owned->horizontalGap(),
              owner.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &owner));
}

namespace {
// Packs the payload as two streamed strings, patient first and then image; the reader must take
// them in the same order. The caller owns the result unless it goes to TableTest::drop(), which
// deletes it.
QMimeData *moveImageData(const QString &patient, const QString &image)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << patient << image;
    auto *mime = new QMimeData;
    mime->setData("moveImage", bytes);
    return mime;
}

// Drag events reach a view only through a running drag; the test calls the handlers directly.
class TableProbe : public HVKQTableView
{
public:
    using HVKQTableView::dragEnterEvent;
    using HVKQTableView::dragLeaveEvent;
    using HVKQTableView::dragMoveEvent;
    using HVKQTableView::dropEvent;
};

// Gives each test a shown table with two patients, P0 and P1, whose IDs stand in column 5 while
// the other columns hold filler.
class TableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.setColumnCount(6);
        for (int r = 0; r < 2; ++r) {
            QList<QStandardItem *> row;
            for (int c = 0; c < 6; ++c)
                row << new QStandardItem(c == 5 ? QString("P%1").arg(r) : QString("x"));
            model.appendRow(row);
        }
        table.setModel(&model);
        table.resize(600, 300);
        // Shown so that the view has laid out its rows before visualRect() is asked for positions.
        table.show();
        // Looks the position up at each call, in viewport coordinates, rather than storing a
        // point.
        rowCentre = [this](int r) { return table.visualRect(model.index(r, 1)).center(); };
    }
    // Plays one drop at the given point and then deletes the data, so each call needs a fresh
    // payload.
    void drop(QMimeData *mime, QPoint pos)
    {
        QDropEvent event(pos, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        table.dropEvent(&event);
        delete mime;
    }
    // Column 0 stands for the whole row when the highlight is checked.
    QColor background(int r) { return model.item(r, 0)->background().color(); }

    QStandardItemModel model;
    TableProbe table;
    std::function<QPoint(int)> rowCentre;
};
}  // namespace

TEST_F(TableTest, DropOnAnotherPatientAsksToMove)
{
    QSignalSpy spy(&table, &HVKQTableView::SendMoveImage);
    // The signal carries the old patient from the payload, the new one from the row under the
    // pointer, and the image.
    drop(moveImageData("P0", "img7"), rowCentre(1));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), "P0");
    EXPECT_EQ(spy[0][1].toString(), "P1");
    EXPECT_EQ(spy[0][2].toString(), "img7");
}

TEST_F(TableTest, DropOnOwnRowOrEmptyAreaSendsNothing)
{
    QSignalSpy spy(&table, &HVKQTableView::SendMoveImage);
    drop(moveImageData("P1", "img7"), rowCentre(1));
    // At y = 280 the point is below both rows, so there is no patient to move the image to.
    drop(moveImageData("P0", "img7"), QPoint(10, 280));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(background(0), QColor(38, 41, 48));
}

TEST_F(TableTest, DragMoveHighlightsAndOtherFormatsAreRefused)
{
    QMimeData *mime = moveImageData("P0", "i");
    QDragMoveEvent move(rowCentre(1), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    table.dragMoveEvent(&move);
    EXPECT_TRUE(move.isAccepted());
    // The row under the pointer takes the darker colour while the other keeps the normal one.
    // Leaving the table must restore it, or the mark would stay after a drag that ends elsewhere.
    EXPECT_EQ(background(1), QColor(22, 24, 28));
    EXPECT_EQ(background(0), QColor(38, 41, 48));
    QDragLeaveEvent leave;
    table.dragLeaveEvent(&leave);
    EXPECT_EQ(background(1), QColor(38, 41, 48));
    delete mime;

    QMimeData other;
    other.setData("MyImageId", "5");
    QDragEnterEvent enter(rowCentre(0), Qt::MoveAction, &other, Qt::LeftButton, Qt::NoModifier);
    // Refused beforehand, so the event could end up accepted only if the handler accepted it.
    enter.setAccepted(false);
    table.dragEnterEvent(&enter);
    EXPECT_FALSE(enter.isAccepted());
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
    // The right button goes first and must leave the count at 0, so the single signal later can
    // come only from the left press.
    QTest::mousePress(&date, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&date, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(dateSpy.count(), 0);
    QTest::mousePress(&date, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&date, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dateSpy.count(), 1);
    QTest::mousePress(&combo, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(comboSpy.count(), 1);
    EXPECT_TRUE(combo.view()->isVisible());  // the base class still opened the list
    // The list is a popup window of its own and would stay open over the widgets of later checks.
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
    // Showing the widget can bring a resize event too, so the exact number is left open.
    EXPECT_GE(spy.count(), 1);
}

TEST(WheelGuardTest, WheelChangesNothingAndDoesNotScroll)
{
    // Installing twice must leave one guard. It is a child of the application and is not removed
    // here, so it stays active for the tests that follow.
    WheelGuard::install(qApp);
    WheelGuard::install(qApp);
    EXPECT_EQ(qApp->findChildren<WheelGuard *>().size(), 1);

    QScrollArea area;
    auto *page = new QWidget;
    // Ten times as high as the scroll area, so a wheel event that got past the controls would
    // visibly scroll it.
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

    // The spin box's inner line edit is listed separately, since it is a widget of its own and
    // receives the wheel when the pointer is over the number.
    for (QWidget *target : {static_cast<QWidget *>(combo), static_cast<QWidget *>(spin),
                            static_cast<QWidget *>(spin->findChild<QLineEdit *>()),
                            static_cast<QWidget *>(date)}) {
        // One wheel notch downwards, 120 units. Unguarded, it would take the combo box from index
        // 1 to 2 and the spin box from 5 to 4.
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
        // Names sort as text, so 10 comes before 2. The pages of the second language get a "c" in
        // front, which lets the names also prove which folder was read.
        for (const char *name : {"1.png", "10.png", "2.png"}) {
            QImage page(20, 30, QImage::Format_RGB32);
            page.fill(Qt::blue);
            ASSERT_TRUE(page.save(folder + "/" + (QString(lang) == "CH" ? "c" : "") + name));
        }
    }
    Global::setLanguageList({"EN", "CH"});
    // Index 1 selects "CH" from the list just set, so the list has to be set first.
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
    // These settings are shared by the whole process, and the temporary folder disappears with
    // this test.
    Global::setLanguageIndex(0);
    Global::setDataRoot(QString());
}

TEST(CalibrationHelpTest, MissingFolderAddsNothing)
{
    QTemporaryDir dir;
    // The directory exists but has no images folder inside. Loading must then leave the layout
    // empty.
    Global::setDataRoot(dir.path());
    CalibrationHelp help;
    help.loadPages();
    EXPECT_EQ(help.flowLayout()->count(), 0);
    Global::setDataRoot(QString());
}
