// The patient table's drop of a thumbnail: a real drag inside this program is taken, a drop that
// another application started (a drop event without a source in this program) is not. Runs on
// Qt's minimal platform, whose drags run Qt's own drag loop, so a drag can be carried out here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <functional>

#include "HVKWidget/HVKQWidgets.h"
#include "HVKWidget/patientpreview.h"

namespace {

// Before the test main makes the application.
const bool kMinimalPlatform = [] { return setenv("QT_QPA_PLATFORM", "minimal", 1) == 0; }();

class TableProbe : public HVKQTableView
{
public:
    using HVKQTableView::dragEnterEvent;
    using HVKQTableView::dragMoveEvent;
    using HVKQTableView::dropEvent;
};

class TableDrag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kMinimalPlatform);
        model.setColumnCount(6);
        for (int r = 0; r < 3; ++r) {
            QList<QStandardItem *> row;
            for (int c = 0; c < 6; ++c)
                row << new QStandardItem(c == HVKQTableView::kPatientIdColumn ? QString("P%1").arg(r) : QString("x"));
            model.appendRow(row);
        }
        table.setModel(&model);
        table.setGeometry(100, 100, 600, 300);
        table.show();
        source.setGeometry(800, 100, 100, 100);
        source.show();
        QCoreApplication::processEvents();
    }
    QPoint rowOnScreen(int r) const
    {
        return table.viewport()->mapToGlobal(table.visualRect(model.index(r, 1)).center());
    }
    QColor background(int r) { return model.item(r, 0)->background().color(); }

    // Drags a thumbnail's payload from this program: the pointer moves over the points, then is
    // released at the last one (or Escape cancels). seen runs at each point before the next.
    void drag(const QString &patient, const QString &image, const QList<QPoint> &path,
              const std::function<void(int)> &seen = {})
    {
        auto *mime = new QMimeData;
        mime->setData(PatientPreview::dragFormat("preview"), PatientPreview::dragPayload("preview", patient, image));
        drag(mime, path, seen);
    }
    void drag(QMimeData *mime, const QList<QPoint> &path, const std::function<void(int)> &seen = {})
    {
        auto *d = new QDrag(&source);
        d->setMimeData(mime);
        QTimer::singleShot(0, [&] {
            QWindow *window = table.window()->windowHandle();
            for (int i = 0; i < path.size(); ++i) {
                const QPoint global = path.at(i);
                QMouseEvent move(QEvent::MouseMove, window->mapFromGlobal(global), global, Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(window, &move);
                QCoreApplication::processEvents();
                if (seen)
                    seen(i);
            }
            const QPoint end = path.last();
            QMouseEvent release(QEvent::MouseButtonRelease, window->mapFromGlobal(end), end, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &release);
        });
        d->exec(Qt::MoveAction);
        QCoreApplication::processEvents();
    }

    QStandardItemModel model;
    TableProbe table;
    QWidget source;
};

}  // namespace

TEST_F(TableDrag, AThumbnailDraggedHereOntoAnotherPatientAsksToMove)
{
    QSignalSpy spy(&table, &HVKQTableView::SendMoveImage);
    QList<QColor> highlighted;
    drag("P0", "img7", {rowOnScreen(2), rowOnScreen(1)}, [&](int) { highlighted << background(1); });
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), "P0");
    EXPECT_EQ(spy[0][1].toString(), "P1");
    EXPECT_EQ(spy[0][2].toString(), "img7");
    // The row under the pointer was marked while the drag passed, and is plain again after.
    EXPECT_EQ(highlighted, (QList<QColor>{QColor(38, 41, 48), QColor(22, 24, 28)}));
    EXPECT_EQ(background(1), QColor(38, 41, 48));
}

TEST_F(TableDrag, DroppedOnItsOwnPatientOrBesideTheRowsItAsksNothing)
{
    QSignalSpy spy(&table, &HVKQTableView::SendMoveImage);
    drag("P1", "img7", {rowOnScreen(1)});
    drag("P0", "img7", {table.viewport()->mapToGlobal(QPoint(10, 290))});
    // A thumbnail of another page carries another format.
    auto *other = new QMimeData;
    other->setData(PatientPreview::dragFormat("report"), PatientPreview::dragPayload("report", "P0", "5"));
    drag(other, {rowOnScreen(1)});
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(TableDrag, ADropFromAnotherApplicationIsRefused)
{
    // What another application's drag delivers: the same data, but no drag of this program.
    QSignalSpy spy(&table, &HVKQTableView::SendMoveImage);
    QMimeData mime;
    mime.setData(PatientPreview::dragFormat("preview"), PatientPreview::dragPayload("preview", "P0", "img7"));
    const QPoint at = table.visualRect(model.index(1, 1)).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    table.dragEnterEvent(&enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    table.dragMoveEvent(&move);
    EXPECT_FALSE(move.isAccepted());
    EXPECT_NE(background(1), QColor(22, 24, 28)) << "no row is marked";
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    table.dropEvent(&drop);
    EXPECT_EQ(spy.count(), 0);
}
