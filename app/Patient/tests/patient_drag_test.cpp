// A thumbnail of the image browser dragged with the mouse onto another patient's row of the list,
// after a real login against the data-server stand-in. Runs on Qt's minimal platform, whose drags
// run Qt's own drag loop, so that a drag inside the program can be carried out.
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

#include "HVKWidget/HVKQWidgets.h"
#include "HVKWidget/patientpreview.h"
#include "PatientPageFixture.h"

namespace {
// Before the test main makes the application.
const bool kMinimalPlatform = [] { return setenv("QT_QPA_PLATFORM", "minimal", 1) == 0; }();
}  // namespace

TEST_F(PatientPage, ThumbnailDroppedOnAnotherPatientsRowMovesTheImage)
{
    ASSERT_TRUE(kMinimalPlatform);
    seed(2);
    start();
    const QString src = info->currentPatientId();
    const int dstRow = idAt(0) == src ? 1 : 0;
    const QString dst = idAt(dstRow);
    const QString imageId = addImageTo(src);
    ASSERT_FALSE(imageId.isEmpty());
    // The placeholder the page shows until a thumbnail's picture came.
    QDir(root_.path()).mkpath("images/Logo");
    QFile::copy(quillon::testing::binDir() + "/images/Logo/toothDemo.png", root_.path() + "/images/Logo/toothDemo.png");
    Patient current;
    ASSERT_TRUE(main_->patients()->GetPatient(src, current));
    page->preview()->ReceiveLoadImages(current, 1, 0, true);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !page->preview()->imagesLoading(); },
                                            std::chrono::seconds(15)));
    ASSERT_NE(page->preview()->preview(imageId), nullptr);
    // The list takes no drop while the thumbnails load.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !page->preview()->isLoading(); }, std::chrono::seconds(15)));

    // The thumbnail is dragged with the mouse onto the other patient's row.
    PatientPreview *thumbnail = page->preview()->preview(imageId);
    auto *table = child<HVKQTableView>(info, "tableView");
    const QPoint target = table->viewport()->mapToGlobal(table->visualRect(model->index(dstRow, 0)).center());
    QWindow *window = table->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTimer::singleShot(0, [&] {
        // Inside the drag: over the row, then released there.
        const QPoint local = window->mapFromGlobal(target);
        QMouseEvent move(QEvent::MouseMove, local, target, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local, target, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    });
    const QPoint grip = thumbnail->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, grip, thumbnail->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(thumbnail, &press);
    const QPoint away = grip + QPoint(QApplication::startDragDistance() + 5, 0);
    QMouseEvent pull(QEvent::MouseMove, away, thumbnail->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(thumbnail, &pull);  // the drag runs until the release above

    // The move is asked on a worker.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !info->movesPending(); }, std::chrono::seconds(20)));
    const QJsonObject q = lastBody("/image/changePatient");
    EXPECT_EQ(QStringList({text(q, "srcPatientId"), text(q, "dstPatientId"), text(q, "imageId")}),
              QStringList({src, dst, imageId}));
    // The thumbnails are listed again on their worker: the moved image leaves once that list came.
    EXPECT_TRUE(quillon::testing::waitUntil(
        [&] { return !page->preview()->imagesLoading() && !page->preview()->shownImageIds().contains(imageId); },
        std::chrono::seconds(15)));
    Patient moved;
    moved.guid = dst;
    int total = 0;
    ASSERT_EQ(main_->service()->queryImageByPage(&moved, 1, 10, &total, "", "", "", "", "", "", ""), 1000);
    EXPECT_EQ(total, 1);
    EXPECT_TRUE(boxes_.isEmpty());
}
