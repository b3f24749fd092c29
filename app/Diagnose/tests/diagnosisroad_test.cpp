// The diagnosis page in the main window after a real login against the data-server stand-in: a
// double click in the image browser opens the image on the diagnosis page, and the user's road
// through it (more images, processing, a new state, export, closing, clearing).
#include <QComboBox>
#include <QTemporaryDir>

#include "Diagnose/DiagnoseInterface.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnoseInterfaceProcessing.h"
#include "Diagnose/DiagnoseInterfaceView.h"
#include "Diagnose/DiagnosePreview.h"
#include "Diagnose/DiagnoseTool.h"
#include "HVKWidget/DiagnoseView.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/patientpreview.h"
#include "Mask/tests/BoxAnswerer.h"
#include "PatientPageFixture.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

class DiagnosisRoad : public PatientPage {
protected:
    void TearDown() override
    {
        ImageExport::setSaveFileAsker(nullptr);
        PatientPage::TearDown();
    }

    // One patient with stored images of the given sources, oldest first.
    void seedImages(const QStringList &sources)
    {
        Patient p;
        p.surname = "Lind";
        p.name = "Ann";
        p.sex = "1";
        ASSERT_EQ(client_.addPatient(p), 1000);
        for (int i = 0; i < sources.size(); ++i) {
            Image image;
            image.source = sources.at(i);
            image.patientType = "Adult";
            image.toothLocation = "u1";
            image.imageTime = QString("2026-01-0%1 10:00:00").arg(1 + i);
            std::vector<SImageStatus> states(2);
            cv::Mat original(80, 60, CV_16UC1, cv::Scalar(1000 + 700 * i));
            ASSERT_EQ(client_.addImage(p.guid, &image, original, cv::Mat(40, 30, CV_8UC1, cv::Scalar(50)), &states),
                      1000);
        }
        guid_ = p.guid;
    }
    QStringList columnIds() const
    {
        QStringList out;
        for (DiagnosePreview *p : diagnosis()->thumbnails()->previews())
            out << p->objectName();
        return out;
    }
    DiagnoseInterface *diagnosis() const { return main_->diagnoseInterface(); }
    DiagnoseInterfaceView *area() const { return diagnosis()->imageArea(); }
    // The view opens once the original picture came (on a worker).
    void openFromColumn(const QString &id)
    {
        diagnosis()->thumbnails()->fromPreviewCommand(PREVIEW_OPEN, id);
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !diagnosis()->busy(); }, std::chrono::seconds(20)));
    }

    QString guid_;
};

TEST_F(DiagnosisRoad, DoubleClickInTheBrowserOpensTheImageOnTheDiagnosisPage)
{
    seedImages({"Sensor", "Kovo", "Full Mouth", "Sensor", "Sensor"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(SettingStore().UpdateConnectTimeSetting(15));  // a loaded machine answers slowly
    start();
    main_->show();
    ASSERT_EQ(main_->patients()->GetCurrentPatientGuid(), guid_);
    PatientInterfacePreview *browser = page->preview();

    // The user double-clicks the second image of the browser.
    Patient cached;
    ASSERT_TRUE(main_->patients()->GetPatient(guid_, cached));
    QStringList withoutSeries;
    for (const Image &image : cached.images) {
        if (image.source != "Full Mouth")
            withoutSeries << image.id;
    }
    const QString chosen = withoutSeries.at(1);
    browser->slot_itemDoubleClicked(chosen);  // where a thumbnail's double click lands
    ASSERT_TRUE(waitUntil([&] { return !diagnosis()->busy(); }, 20s));

    EXPECT_EQ(main_->currentPage(), "diagnose");
    EXPECT_TRUE(diagnosis()->isVisible());
    EXPECT_EQ(columnIds(), withoutSeries) << "list order, full-mouth series left out";
    EXPECT_EQ(area()->openedIds(), QStringList{chosen});
    EXPECT_EQ(diagnosis()->getCurrentPatientId(), chosen);
    ASSERT_NE(area()->view(chosen), nullptr);
    EXPECT_TRUE(area()->view(chosen)->isVisible());

    // More images from the column; the grid grows.
    openFromColumn(withoutSeries.at(0));
    openFromColumn(withoutSeries.at(2));
    EXPECT_EQ(area()->shape().rows, 2);
    EXPECT_EQ(area()->shape().columns, 2);
    EXPECT_EQ(diagnosis()->getCurrentPatientId(), withoutSeries.at(2));

    // Processing: a turn through the panel is stored as a step and ends in a new thumbnail.
    const int thumbnails = bodies("/image/updateZoomImage").size();
    child<QPushButton>(diagnosis()->processingPanel(), "pushButton_turn_right")->click();
    EXPECT_NE(diagnosis()->processingPanel()->currentStatus().rotate, 0);
    EXPECT_TRUE(waitUntil([&] { return bodies("/image/updateZoomImage").size() > thumbnails; }, 20s));
    EXPECT_TRUE(child<QPushButton>(diagnosis()->toolBar(), "pushButton_diagnose_back")->isEnabled());

    // Measuring: the panel arms the length tool of the current view.
    child<QPushButton>(diagnosis()->processingPanel(), "pushButton_mul_line")->click();
    EXPECT_TRUE(area()->view(withoutSeries.at(2))->lengthToolArmed());
    child<QPushButton>(diagnosis()->processingPanel(), "pushButton_mul_line")->click();

    // A new state from the tool bar.
    auto *states = child<QComboBox>(diagnosis()->toolBar(), "comboBox_image_state");
    const int entries = states->count();
    child<QPushButton>(diagnosis()->toolBar(), "pushButton_add_state")->click();
    ASSERT_TRUE(waitUntil([&] { return !diagnosis()->busy(); }, 20s));
    EXPECT_EQ(bodies("/processing/addTempState").size(), 1);
    EXPECT_EQ(states->count(), entries + 1);

    // Export of the current image.
    QTemporaryDir out;
    const QString target = out.path() + "/road.png";
    ImageExport::setSaveFileAsker(
        [target](QWidget *, const QString &, const QString &, const QString &, const QString &) { return target; });
    child<QPushButton>(diagnosis()->toolBar(), "pushButton_diagnose_export")->click();
    // Written on the export worker and told once written.
    EXPECT_TRUE(waitUntil([&] { return boxes_.contains("Title|Save Succeed"); }, 20s)) << boxes_.join(" / ").toStdString();
    EXPECT_TRUE(QFile::exists(target));

    // Back on the patient page and again on the diagnosis page: the same patient keeps its views.
    main_->findChild<QPushButton *>("pushButton_patient")->click();
    main_->findChild<QPushButton *>("pushButton_diagnose")->click();
    EXPECT_EQ(area()->openedIds().size(), 3);

    // Clearing closes everything and leaves the tools off.
    answer_ = QMessageBox::Yes;
    child<QPushButton>(diagnosis()->toolBar(), "pushButton_clearImage")->click();
    EXPECT_TRUE(area()->openedIds().isEmpty());
    EXPECT_TRUE(diagnosis()->getCurrentPatientId().isEmpty());
    EXPECT_FALSE(child<QPushButton>(diagnosis()->toolBar(), "pushButton_diagnose_export")->isEnabled());
}

// The main window's close counts a viewer change the server did not store as an image not saved;
// once the next save stored it, nothing is left to lose.
TEST_F(DiagnosisRoad, TheCloseCountsAViewerChangeTheServerDidNotStore)
{
    seedImages({"Sensor"});
    ASSERT_FALSE(HasFatalFailure());
    start();
    main_->show();
    Patient cached;
    ASSERT_TRUE(main_->patients()->GetPatient(guid_, cached));
    const QString id = cached.images.front().id;
    page->preview()->slot_itemDoubleClicked(id);
    ASSERT_TRUE(waitUntil([&] { return !diagnosis()->busy() && area()->view(id); }, 20s));
    BoxAnswerer answerer;
    fault({{"kind", "status"}, {"path", "/processing/query"}, {"code", 502}});
    child<QPushButton>(diagnosis()->processingPanel(), "pushButton_turn_right")->click();
    ASSERT_TRUE(waitUntil([&] { return !diagnosis()->busy() && !answerer.texts.isEmpty(); }, 20s));
    EXPECT_EQ(answerer.texts.value(0).toStdString(), "The data server did not answer; the state was not saved");

    auto closeAnswered = [&] {
        answer_ = QMessageBox::No;
        boxes_.clear();
        main_->findChild<QPushButton *>("pushButton_close")->click();
        EXPECT_TRUE(main_->isVisible()) << "No keeps the program";
        return boxes_.join(" / ").toStdString();
    };
    EXPECT_EQ(closeAnswered(), "Close Software|1 images are not saved. Do you want to discard it and exit?");

    hook("/test/clear");
    child<QPushButton>(diagnosis()->processingPanel(), "pushButton_turn_right")->click();
    ASSERT_TRUE(waitUntil([&] { return !diagnosis()->busy(); }, 20s));
    SImageStatus stored;
    stored.id = cached.images.front().statuses.front().id;
    ASSERT_EQ(client_.queryProcessing(&stored), 1000);
    EXPECT_EQ(stored.rotate, diagnosis()->processingPanel()->currentStatus().rotate) << "both turns stored";
    EXPECT_EQ(closeAnswered(), "Close Software|Are you sure you want to exit?");
}

}  // namespace
