// The report page's image cell takes only drags that started in this program, and the page only
// ids of the patient's images: another application's drag (a drop without a source in this
// program) and this program's drag of an id the patient does not have leave the cell, the report
// and the saved page as they were. Runs on Qt's minimal platform, whose drags run Qt's own drag
// loop, so that a drag of this program can be carried out here.
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <quillon/testing/TestSupport.h>

#include "HVKWidget/patientpreview.h"
#include "Report/HVKQLabel.h"
#include "Report/SaveReport.h"
#include "Report/tests/EditorFixture.h"

namespace {

// Before the test main makes the application.
const bool kMinimalPlatform = [] { return setenv("QT_QPA_PLATFORM", "minimal", 1) == 0; }();

QMimeData *payload(bool imageId, const QString &guid, const QString &id)
{
    auto *mime = new QMimeData;
    if (imageId)
        mime->setData(PatientPreview::dragFormat(QString()), PatientPreview::dragPayload(QString(), guid, id));
    else
        mime->setText(id);
    return mime;
}

// A drag of this program from source, released over the middle of target; what it ended in.
Qt::DropAction dragInProgram(QWidget *source, QMimeData *mime, QWidget *target)
{
    auto *drag = new QDrag(source);
    drag->setMimeData(mime);
    QTimer::singleShot(0, [target] {
        QWindow *window = target->window()->windowHandle();
        const QPoint global = target->mapToGlobal(target->rect().center());
        // From beyond every window (so the cell sees the drag enter), then over the cell.
        for (const QPoint &at : {QPoint(5000, 5000), global}) {
            QMouseEvent move(QEvent::MouseMove, window->mapFromGlobal(at), at, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(window, &move);
            QCoreApplication::processEvents();
        }
        QMouseEvent release(QEvent::MouseButtonRelease, window->mapFromGlobal(global), global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    });
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    QCoreApplication::processEvents();
    return result;
}

// What another application's drag delivers to the cell: the same data, but no drag of this
// program. Whether the cell took the entry.
bool dragFromElsewhere(QMimeData *mime, QWidget *cell)
{
    const QPoint at = cell->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(cell, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QCoreApplication::sendEvent(cell, &move);
    QDropEvent drop(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cell, &drop);
    delete mime;
    return enter.isAccepted() || move.isAccepted();
}

}  // namespace

class ImageCellDragTest : public EditorFixture {};

TEST_F(ImageCellDragTest, OnlyThisProgramsDragsOfThePatientsImagesAreTaken)
{
    ASSERT_TRUE(kMinimalPlatform);
    const Patient patient = currentPatient();
    const QString first = patient.images.front().id;
    const QString second = std::next(patient.images.begin())->id;
    auto e = editor();
    e->ReceiveInitReportInterface();
    ReportPage *page = e->pages().first();
    HVKQLabel *cell = page->imageCell();
    // The minimal platform's screen is small: the editor goes where its image cell is on it.
    e->move(-cell->mapTo(e.get(), cell->rect().center()) + QPoint(100, 100));
    QApplication::processEvents();
    QWidget *thumbnail = e->thumbnails().value(first);
    ASSERT_NE(thumbnail, nullptr);
    QSignalSpy modified(page, &ReportPage::SendReportModify);

    struct Case {
        const char *what;
        bool inProgram;
        bool imageId;  // the drag carries "MyImageId", else only text
        QString id;
        bool taken;          // the cell takes the drop
        QString afterwards;  // the page's image id afterwards
        int changes;         // reports of a changed report so far
    };
    // In order; a refused drag of this program comes last, since the minimal platform's drag loop
    // takes no further drag after one.
    const QVector<Case> cases = {
        {"another application's drag of the patient's image", false, true, first, false, "", 0},
        {"this program's drag of an id the patient does not have", true, true, "999999", true, "", 0},
        {"this program's drag of the patient's image", true, true, first, true, first, 1},
        {"another application's drag of the patient's other image", false, true, second, false, first, 1},
        {"this program's drag of an id the patient does not have, over a picture", true, true, "999999", true,
         first, 1},
        {"this program's drag of a text", true, false, second, false, first, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy sent(cell, &HVKQLabel::SendImageId);
        QMimeData *mime = payload(c.imageId, patient.guid, c.id);
        if (c.inProgram)
            EXPECT_EQ(dragInProgram(thumbnail, mime, cell), c.taken ? Qt::MoveAction : Qt::IgnoreAction);
        else
            EXPECT_FALSE(dragFromElsewhere(mime, cell));
        EXPECT_EQ(sent.count(), c.taken ? 1 : 0);
        EXPECT_EQ(page->imageId(), c.afterwards);
        EXPECT_EQ(cell->hasImage(), !c.afterwards.isEmpty());
        EXPECT_EQ(modified.count(), c.changes);
    }

    // The saved page holds the real image.
    e->ReceiveSaveReport();
    ASSERT_NE(e->saveDialog(), nullptr);
    e->saveDialog()->findChild<QPushButton *>("pushButton_save")->click();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isSaving(); }, std::chrono::seconds(30)));
    ASSERT_FALSE(e->currentReportId().isEmpty()) << boxes.join("\n").toStdString();
    Report stored;
    ASSERT_EQ(service_->queryReport(e->currentReportId(), stored), 1000);
    ASSERT_EQ(stored.pages.size(), 1);
    EXPECT_EQ(stored.pages[0].imageId, first);
}
