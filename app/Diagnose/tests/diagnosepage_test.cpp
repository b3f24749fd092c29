// The diagnosis page over the data-server stand-in: opening, closing and clearing images in the
// grid of views, the four dispatchers and what each command reaches, switching the patient and
// the user's rights.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <quillon/testing/ModalAnswer.h>

#include "Patient/tests/LoopGap.h"
#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterface.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnoseInterfaceView.h"
#include "Diagnose/DiagnosePreview.h"
#include "Diagnose/DiagnoseTool.h"
#include "Diagnose/SpanSlider.h"
#include "FullMouthFixture.h"
#include "HVKWidget/DiagnoseView.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/PacsUpload.h"
#include "HVKWidget/imageinformation.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "Landing/ShellMessage.h"
#include "Mask/AcqImageState.h"
#include "Mask/BatchRun.h"
#include "Mask/tests/BoxAnswerer.h"
#include "Report/HVKQLabel.h"
#include "Report/ReportPage.h"
#include "SQLService/WebsocketClient.h"
#include "Tools/BackgroundWrite.h"
#include <QToolButton>
#include <algorithm>
#include <DicomTestSupport.h>

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---- the image area's rules ---------------------------------------------------------------------

TEST(ViewAreaRules, GridShapeByImageCount)
{
    const struct {
        int n, rows, columns;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 2, 2}, {4, 2, 2}, {5, 2, 3},
                 {6, 2, 3}, {7, 3, 3}, {9, 3, 3}, {10, 3, 4}, {17, 4, 5}};
    for (const auto &c : cases) {
        const DiagnoseInterfaceView::Shape s = DiagnoseInterfaceView::gridShape(c.n);
        EXPECT_EQ(s.rows, c.rows) << c.n;
        EXPECT_EQ(s.columns, c.columns) << c.n;
    }
}

TEST(ViewAreaRules, ViewCommandsAsThePageGetsThem)
{
    const int expected[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, -1, 16, 17, 18, -1, -1};
    for (int command = 0; command < int(sizeof(expected) / sizeof(expected[0])); ++command)
        EXPECT_EQ(DiagnoseInterfaceView::pageCommand(command), expected[command]) << command;
    EXPECT_EQ(DiagnoseInterfaceView::pageCommand(-1), -1);
}

TEST(ViewAreaRules, MeasureColourFromItsSetting)
{
    EXPECT_EQ(DiagnoseInterfaceView::measureColorFrom("10_20_30"), QColor(10, 20, 30));
    EXPECT_EQ(DiagnoseInterfaceView::measureColorFrom(""), QColor(255, 255, 0));
    EXPECT_EQ(DiagnoseInterfaceView::measureColorFrom("300_0_0"), QColor(300 & 0xFF, 0, 0));
}

// ---- the page ------------------------------------------------------------------------------------

// A picture of known geometry, 1000 rows high so that the view shows its pixels unscaled: a grey
// ramp from left to right with dark dots.
cv::Mat geometryPicture(int rows = 1000, int columns = 600)
{
    cv::Mat m(rows, columns, CV_16UC1);
    for (int x = 0; x < columns; ++x)
        m.col(x).setTo(cv::Scalar(4000 + 50000.0 * x / (columns - 1)));
    for (const cv::Point &dot : {cv::Point(200, 300), cv::Point(400, 300), cv::Point(200, 100)})
        cv::circle(m, dot, 3, cv::Scalar(500), cv::FILLED);
    return m;
}

// Pixels that differ by more than one grey level once both pictures are stretched to 0 … 255.
int differingPixels(const cv::Mat &a, const cv::Mat &b)
{
    if (a.empty() || b.empty() || a.size() != b.size())
        return -1;
    cv::Mat a8, b8, d;
    cv::normalize(a, a8, 0, 255, cv::NORM_MINMAX, CV_8U);
    cv::normalize(b, b8, 0, 255, cv::NORM_MINMAX, CV_8U);
    cv::absdiff(a8, b8, d);
    return cv::countNonZero(d > 1);
}


class DiagnosisPage : public FullMouthFixture {
protected:
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        if (HasFatalFailure())
            return;
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + ": " + text;
            return QMessageBox::Ok;
        });
        // A loaded machine answers slowly: the client waits longer than its default.
        ASSERT_TRUE(SettingStore().UpdateConnectTimeSetting(15));
        service_ = std::make_unique<Service>(&patients_);
        service_->doctor.name = "dr.test";
        patient_ = seed("Lind", 5);
        ASSERT_EQ(patient_.images.size(), 5u);
        page_ = std::make_unique<DiagnoseInterface>(service_.get(), &patients_);
        page_->resize(1200, 800);
        page_->setCurrentPatient(patient_.guid);
    }
    void TearDown() override
    {
        page_.reset();
        ShellMessage::setWatcher(nullptr);
        ImageExport::setSaveFileAsker(nullptr);
        FullMouthFixture::TearDown();
    }

    // The image stored on the server with its two states and its thumbnail, and added to the patient.
    void storeImage(Patient &p, Image &image, const cv::Mat &original)
    {
        std::vector<SImageStatus> states(2);
        EXPECT_EQ(service_->addImage(p.guid, &image, original, cv::Mat(30, 20, CV_8UC1, cv::Scalar(40)), &states), 1000);
        for (const SImageStatus &s : states)
            image.AddStatus(s);
        p.AppendImage(image);
    }
    // A stored patient with its images as the server lists them (with their states), made current.
    Patient seed(const QString &surname, int images, int rows = 60, int columns = 40)
    {
        Patient p = storePatient(surname, 0);
        for (int i = 0; i < images; ++i) {
            Image image;
            image.source = "Sensor";
            image.patientType = "Adult";
            image.toothLocation = "u1";
            image.imageTime = QString("2026-01-0%1 10:00:00").arg(1 + i);
            storeImage(p, image, cv::Mat(rows, columns, CV_16UC1, cv::Scalar(1000 + 500 * i)));
        }
        patients_.UpdatePatient(p);
        patients_.SetCurrentPatientGuid(p.guid);
        return p;
    }
    QStringList ids() const
    {
        QStringList out;
        for (const Image &image : page_->shownPatient().images)
            out << image.id;
        return out;
    }
    void open(const QString &id)
    {
        page_->thumbnails()->fromPreviewCommand(PREVIEW_OPEN, id);
        settle();
    }
    // The page's requests go to its workers: this waits for their answers.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] { return !page_->busy(); }, std::chrono::seconds(20)));
    }
    DiagnoseInterfaceView *area() const { return page_->imageArea(); }
    QString current() const { return page_->getCurrentPatientId(); }
    Patient cached() const
    {
        Patient p;
        patients_.GetPatient(patient_.guid, p);
        return p;
    }
    // The cache's record made different from the page's, to see the page write its copy back.
    void spoilCache()
    {
        Patient p = cached();
        p.SetCurrentImageId("spoilt");
        patients_.UpdatePatient(p);
    }
    QStringList shownViews() const
    {
        QStringList out;
        for (DiagnoseView *v : area()->viewsInGrid())
            if (!v->isHidden())
                out << v->objectName();
        return out;
    }
    int thumbnailUploads() { return received("/image/updateZoomImage").size(); }
    QPushButton *toolButton(const char *name) const { return page_->toolBar()->findChild<QPushButton *>(name); }
    QPushButton *panelButton(const char *name) const
    {
        return page_->processingPanel()->findChild<QPushButton *>(name);
    }
    // Patient and images as a file import gives them (states "End Status" and "Original Status"),
    // of the picture of known geometry; the patient is made current. The image ids in order.
    QStringList seedImported(const QString &surname, int images)
    {
        Patient p = storePatient(surname, 0);
        for (int i = 0; i < images; ++i) {
            Image image;
            image.source = "File Import";
            image.patientType = "Adult";
            image.imageTime = QString("2026-02-0%1 10:00:00").arg(1 + i % 9);
            storeImage(p, image, geometryPicture(1000, 300));
        }
        patients_.UpdatePatient(p);
        patients_.SetCurrentPatientGuid(p.guid);
        page_->setCurrentPatient(p.guid);
        return ids();
    }
    // A slider of the processing panel dragged to a value.
    void slide(const char *name, int value)
    {
        auto *s = page_->processingPanel()->findChild<QSlider *>(name);
        emit s->sliderPressed();
        s->setValue(value);
        emit s->sliderReleased();
    }
    void threeSteps()
    {
        slide("horizontalSlider_luminance", 88);
        panelButton("pushButton_reversal")->click();
        slide("horizontalSlider_contrast", 10);
    }
    // Brightness raised by steps with the right button dragged across the current view.
    void dragBrightness(int steps)
    {
        DiagnoseView *v = area()->view(current());
        QApplication::processEvents();
        v->repaint();
        QPoint at = v->zoomedArea().center() - QPoint(3 * steps / 2, 0);
        auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, at, v->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(v, &e);
        };
        send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
        for (int k = 0; k < steps; ++k) {
            at += QPoint(3, 0);
            send(QEvent::MouseMove, Qt::NoButton, Qt::RightButton);
        }
        send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
    }
    // The state list's entry at index (from the end when negative) chosen.
    void chooseState(int index)
    {
        auto *states = page_->toolBar()->findChild<QComboBox *>("comboBox_image_state");
        states->setCurrentIndex(index < 0 ? states->count() + index : index);
    }

    Patient patient_;
    std::unique_ptr<DiagnoseInterface> page_;
    QStringList boxes_;
};

TEST_F(DiagnosisPage, TheFormHasItsFixedSizes)
{
    page_->show();
    QApplication::processEvents();
    EXPECT_EQ(page_->findChild<QWidget *>("widget_diagnose_preview")->width(), 250);
    EXPECT_EQ(page_->findChild<QWidget *>("widget_tool")->height(), 41);
    EXPECT_EQ(page_->findChild<QWidget *>("widget_diagnose_processing")->width(), 210);
    EXPECT_EQ(page_->toolBar()->parentWidget()->objectName(), "widget_tool");
    // The image area fills everything below the tool bar.
    auto *below = page_->findChild<QWidget *>("widget_diagnose_view");
    EXPECT_EQ(page_->imageArea()->parentWidget(), below);
    EXPECT_EQ(below->height(), page_->findChild<QWidget *>("widget_diagnose")->height() - 41);
}

TEST_F(DiagnosisPage, OpeningFiveImagesGrowsTheGridInOpeningOrder)
{
    const QStringList all = ids();
    ASSERT_EQ(all.size(), 5);
    const int shapes[][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 2}, {2, 3}};
    for (int i = 0; i < 5; ++i) {
        open(all.at(i));
        EXPECT_EQ(area()->shape().rows, shapes[i][0]) << i;
        EXPECT_EQ(area()->shape().columns, shapes[i][1]) << i;
        EXPECT_EQ(area()->openedIds(), all.mid(0, i + 1));
        EXPECT_EQ(current(), all.at(i));
        EXPECT_EQ(area()->selectedViewId(), all.at(i));
        EXPECT_EQ(cached().GetCurrentImageId(), all.at(i));
    }
    QStringList inGrid;
    for (DiagnoseView *v : area()->viewsInGrid())
        inGrid << v->objectName();
    EXPECT_EQ(inGrid, all);
    // The opened image came with its original, and the panel reloaded its first state.
    Image image;
    ASSERT_TRUE(page_->shownPatient().GetImage(all.at(4), image));
    EXPECT_FALSE(image.GetOriginalMat().empty());
    ASSERT_GT(image.StatusCount(), 0);
    EXPECT_EQ(page_->processingPanel()->currentStatus().id, image.StatusAt(0).id);
    EXPECT_TRUE(toolButton("pushButton_diagnose_export")->isEnabled());
    // Opening an open image again through the main window's call does nothing.
    EXPECT_FALSE(page_->loadPatientImages());
    EXPECT_EQ(area()->openedIds().size(), 5);
}

TEST_F(DiagnosisPage, ClosingKeepsOpeningOrderAndMovesTheCurrentView)
{
    const QStringList all = ids();
    for (const QString &id : all)
        open(id);
    // The second of five, from its thumbnail.
    page_->thumbnails()->fromPreviewCommand(PREVIEW_CLOSE, all.at(1));
    EXPECT_EQ(area()->shape().rows, 2);
    EXPECT_EQ(area()->shape().columns, 2);
    QStringList inGrid;
    for (DiagnoseView *v : area()->viewsInGrid())
        inGrid << v->objectName();
    EXPECT_EQ(inGrid, (QStringList{all[0], all[2], all[3], all[4]}));
    EXPECT_EQ(current(), all.at(4));
    EXPECT_FALSE(page_->thumbnails()->openedIds().contains(all.at(1)));

    // Closing the current view makes the last remaining one current.
    area()->view(all.at(2))->firstClick();
    ASSERT_EQ(current(), all.at(2));
    page_->fromUiViewCommand(VIEW_UI_CLOSE);
    EXPECT_EQ(area()->openedIds(), (QStringList{all[0], all[3], all[4]}));
    EXPECT_EQ(current(), all.at(4));
    EXPECT_EQ(area()->selectedViewId(), all.at(4));

    for (int i = 0; i < 3; ++i)
        page_->fromUiViewCommand(VIEW_UI_CLOSE_CURRENT);
    EXPECT_TRUE(area()->openedIds().isEmpty());
    EXPECT_EQ(area()->selectedViewId(), "NULL");
    EXPECT_EQ(area()->previousViewId(), "NULL");
    EXPECT_TRUE(current().isEmpty());
    EXPECT_FALSE(toolButton("pushButton_diagnose_export")->isEnabled());
    EXPECT_FALSE(panelButton("pushButton_turn_left")->isEnabled());
}

TEST_F(DiagnosisPage, AnImageOpenedAgainAfterItsCloseIsShown)
{
    const QStringList all = ids();
    open(all.at(0));
    page_->fromUiViewCommand(VIEW_UI_CLOSE);
    open(all.at(0));
    EXPECT_EQ(area()->openedIds(), QStringList{all.at(0)});
    EXPECT_NE(area()->view(all.at(0)), nullptr);
    EXPECT_EQ(current(), all.at(0));
}

TEST_F(DiagnosisPage, AClosedViewNeverOutlivesThePage)
{
    open(ids().at(0));
    page_->fromUiViewCommand(VIEW_UI_CLOSE);  // the view goes later: it may be the sender
    page_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST_F(DiagnosisPage, EveryViewFitsItsPictureIntoItsCell)
{
    page_->show();
    const QStringList all = ids();
    for (int i = 0; i < 4; ++i)
        open(all.at(i));
    QCoreApplication::processEvents();
    for (int i = 0; i < 4; ++i) {
        DiagnoseView *v = area()->view(all.at(i));
        v->repaint();
        ImageData d;
        ASSERT_TRUE(page_->diagnoseModel()->getImageData(all.at(i), d));
        ASSERT_FALSE(d.geometryBase.empty());
        // Within the picture's area below the view's tool bar, filling it along one side.
        const QRect area = v->area();
        EXPECT_GE(area.top(), v->findChild<QWidget *>("widget_tool")->geometry().bottom()) << i;
        const double w = v->currentZoom() * d.geometryBase.cols, h = v->currentZoom() * d.geometryBase.rows;
        EXPECT_LE(w, area.width() + 1) << i;
        EXPECT_LE(h, area.height() + 1) << i;
        EXPECT_GT(std::max(w / area.width(), h / area.height()), 0.99) << i;
    }
}

TEST_F(DiagnosisPage, ACloseDuringACloseIsIgnored)
{
    const QStringList all = ids();
    for (int i = 0; i < 4; ++i)
        open(all.at(i));
    bool nested = true;
    // The view made current while the first close runs asks for a second close.
    QObject::connect(area(), &DiagnoseInterfaceView::interfaceViewCommand, page_.get(), [&](UIViewSendCommand c) {
        if (c == VIEW_UI_CURRENT_CHANGED && nested) {
            nested = false;
            page_->fromUiViewCommand(VIEW_UI_CLOSE);
        }
    });
    page_->fromUiViewCommand(VIEW_UI_CLOSE);
    EXPECT_FALSE(nested);
    EXPECT_EQ(area()->openedIds(), all.mid(0, 3));
    EXPECT_TRUE(toolButton("pushButton_diagnose_export")->isEnabled());
}

TEST_F(DiagnosisPage, ClearingThreeViewsShowsProgressAndClosesEveryImage)
{
    const QStringList all = ids();
    for (int i = 0; i < 3; ++i)
        open(all.at(i));
    QSignalSpy progress(area(), &DiagnoseInterfaceView::SendSetprogressBarValue);
    int closeCommands = 0;
    QObject::connect(area(), &DiagnoseInterfaceView::interfaceViewCommand, page_.get(),
                     [&](UIViewSendCommand c) { closeCommands += c == VIEW_UI_CLOSE; });
    page_->fromToolCommand(TOOL_CLEAR);
    QList<int> values;
    for (const QList<QVariant> &args : progress)
        values << args.at(0).toInt();
    EXPECT_EQ(values, (QList<int>{0, 33, 66, 100}));
    EXPECT_EQ(closeCommands, 3);
    EXPECT_TRUE(area()->openedIds().isEmpty());
    EXPECT_TRUE(page_->thumbnails()->openedIds().isEmpty());
    EXPECT_TRUE(current().isEmpty());
    EXPECT_FALSE(toolButton("pushButton_diagnose_export")->isEnabled());
    EXPECT_FALSE(area()->findChild<AcqImageState *>()->isVisible());

    // With no view there is no progress window.
    DiagnoseInterfaceView empty(page_->diagnoseModel(), service_.get());
    empty.clearViews();
    EXPECT_EQ(empty.findChild<AcqImageState *>(), nullptr);
}

TEST_F(DiagnosisPage, ClearingShownViewsClosesEveryOne)
{
    page_->show();
    const QStringList all = ids();
    for (int i = 0; i < 4; ++i)
        open(all.at(i));
    quillon::testing::settle(500);
    page_->fromToolCommand(TOOL_CLEAR);
    EXPECT_TRUE(area()->openedIds().isEmpty()) << area()->openedIds().join(",").toStdString();
    EXPECT_TRUE(area()->viewsInGrid().isEmpty());
}

TEST_F(DiagnosisPage, ViewCommandsWithoutEffectOnlyWriteThePatientBack)
{
    const QStringList all = ids();
    open(all.at(0));
    open(all.at(1));
    for (int command : {5, 6, 11, 13, 15, 18}) {
        const int uploads = thumbnailUploads();
        const SImageStatus before = page_->processingPanel()->currentStatus();
        spoilCache();
        page_->fromUiViewCommand(UIViewSendCommand(command));
        EXPECT_EQ(cached().GetCurrentImageId(), all.at(1)) << command;
        EXPECT_EQ(shownViews(), all.mid(0, 2)) << command;
        EXPECT_EQ(area()->openedIds(), all.mid(0, 2)) << command;
        EXPECT_EQ(current(), all.at(1)) << command;
        EXPECT_EQ(page_->transfers()->thumbnailsPending(), 0) << command;
        EXPECT_EQ(thumbnailUploads(), uploads) << command;
        EXPECT_EQ(page_->processingPanel()->currentStatus().id, before.id) << command;
        EXPECT_TRUE(boxes_.isEmpty()) << command;
    }
}

// Each command of the processing panel and of the image area by what it changes; every one ends
// with the page's patient written back into the cache.
TEST_F(DiagnosisPage, ProcessingAndViewCommandsReachTheirChildren)
{
    const QStringList all = ids();
    open(all.at(0));
    open(all.at(1));
    DiagnoseView *now = area()->view(all.at(1));
    ASSERT_NE(now, nullptr);
    const struct {
        const char *name;
        std::function<void()> send;
        std::function<bool()> done;
    } cases[] = {
        {"processing 1 shows only the current image",
         [&] { page_->fromUiProcessingCommand(PROCESSING_SHOW_CURRENT); },
         [&] { return shownViews() == QStringList{all.at(1)}; }},
        {"processing 2 shows all", [&] { page_->fromUiProcessingCommand(PROCESSING_SHOW_ALL); },
         [&] { return shownViews() == all.mid(0, 2); }},
        {"view 2 maximises", [&] { page_->fromUiViewCommand(VIEW_UI_MAXIMIZE); },
         [&] { return shownViews() == QStringList{all.at(1)}; }},
        {"view 3 recovers", [&] { page_->fromUiViewCommand(VIEW_UI_RECOVER); },
         [&] { return shownViews() == all.mid(0, 2); }},
        {"processing 5 arms the length tool", [&] { page_->fromUiProcessingCommand(PROCESSING_MEASURE_LINE); },
         [&] { return now->lengthToolArmed() && !area()->view(all.at(0))->lengthToolArmed(); }},
        {"processing 6 arms the angle tool", [&] { page_->fromUiProcessingCommand(PROCESSING_MEASURE_ANGLE); },
         [&] { return now->angleToolArmed(); }},
        {"view 7 stops measurement editing", [&] { page_->fromUiViewCommand(VIEW_UI_MEASURE_EDIT_OFF); },
         [&] { return !panelButton("pushButton_delete_measurement")->isEnabled(); }},
        {"view 8 allows measurement editing", [&] { page_->fromUiViewCommand(VIEW_UI_MEASURE_EDIT_ON); },
         [&] { return panelButton("pushButton_delete_measurement")->isEnabled(); }},
        {"view 9 leaves the line mode",
         [&] {
             panelButton("pushButton_mul_line")->click();
             page_->fromUiViewCommand(VIEW_UI_MEASURE_DONE);
         },
         [&] { return panelButton("pushButton_delete_measurement")->isEnabled(); }},
        {"view 10 shows the zoom",
         [&] {
             page_->processingPanel()->findChild<QComboBox *>("comboBox_zoom")->setCurrentIndex(0);
             page_->fromUiViewCommand(VIEW_UI_ZOOM_CHANGED);
         },
         [&] {
             auto *zoom = page_->processingPanel()->findChild<QComboBox *>("comboBox_zoom");
             return zoom->currentIndex() == zoom->count() - 1;
         }},
        {"tool 7 asks the main window to print", [&] { page_->fromToolCommand(TOOL_PRINT); }, [] { return true; }},
    };
    QList<int> print;
    QObject::connect(page_.get(), &DiagnoseInterface::diagnoseInterfaceCommand, [&](TooLSendCommand c) { print << c; });
    for (const auto &c : cases) {
        spoilCache();
        c.send();
        EXPECT_TRUE(c.done()) << c.name;
        EXPECT_EQ(cached().GetCurrentImageId(), all.at(1)) << c.name;
    }
    EXPECT_EQ(print, QList<int>{TOOL_PRINT});
}

// Commands that end in a new thumbnail on the server for the current image.
TEST_F(DiagnosisPage, ThumbnailCommandsStoreTheCurrentImagesThumbnail)
{
    const QStringList all = ids();
    open(all.at(0));
    open(all.at(1));
    const struct {
        const char *name;
        std::function<void()> send;
    } cases[] = {
        {"processing 8", [&] { page_->fromUiProcessingCommand(PROCESSING_THUMBNAIL); }},
        {"view 14", [&] { page_->fromUiViewCommand(VIEW_UI_STORED_STATE); }},
        {"view 16", [&] { page_->fromUiViewCommand(VIEW_UI_APPLY_STEP); }},
        {"tool 0", [&] { page_->fromToolCommand(TOOL_BACK); }},
        {"tool 1", [&] { page_->fromToolCommand(TOOL_FORWARD); }},
        {"image area's picture changed", [&] { page_->ReceiveSetPreview(); }},
    };
    for (const auto &c : cases) {
        const int before = thumbnailUploads();
        c.send();
        // The upload runs on a worker: the page goes on at once.
        ASSERT_TRUE(waitUntil([&] { return thumbnailUploads() > before; }, 20s)) << c.name;
        const QList<QJsonObject> sent = received("/image/updateZoomImage");
        EXPECT_TRUE(QJsonDocument(sent.last()).toJson().contains(all.at(1).toUtf8())) << c.name;
    }
}

TEST_F(DiagnosisPage, StateChosenInTheToolBarReachesThePanel)
{
    const QStringList all = ids();
    open(all.at(0));
    Image image;
    ASSERT_TRUE(page_->shownPatient().GetImage(all.at(0), image));
    ASSERT_GE(image.StatusCount(), 2);
    auto *states = page_->toolBar()->findChild<QComboBox *>("comboBox_image_state");
    states->setCurrentIndex(1);  // the tool bar sends command 2
    EXPECT_EQ(page_->processingPanel()->currentStatus().id, image.StatusAt(1).id);
}

TEST_F(DiagnosisPage, DeletingTheCurrentImageAsksAndOnlyYesDeletes)
{
    const QStringList all = ids();
    open(all.at(0));
    BoxAnswerer answerer(BoxAnswerer::No);
    page_->fromToolCommand(TOOL_DELETE_IMAGE);
    EXPECT_EQ(listed(patient_.guid).images.size(), 5u);
    EXPECT_NE(page_->thumbnails()->preview(all.at(0)), nullptr);
    EXPECT_EQ(answerer.titles.value(0), "Delete image");

    answerer.setAnswer(BoxAnswerer::Yes);
    page_->fromToolCommand(TOOL_DELETE_IMAGE);
    settle();
    EXPECT_EQ(listed(patient_.guid).images.size(), 4u);
    EXPECT_EQ(page_->thumbnails()->preview(all.at(0)), nullptr);
    EXPECT_TRUE(area()->openedIds().isEmpty());

    // A refused delete leaves the thumbnail and says so.
    open(all.at(1));
    failPath("/image/delete");
    page_->fromToolCommand(TOOL_DELETE_IMAGE);
    settle();
    EXPECT_NE(page_->thumbnails()->preview(all.at(1)), nullptr);
    EXPECT_TRUE(boxes_.contains("Tips: Server disconnected, deletion failed")) << boxes_.join("|").toStdString();
}

TEST_F(DiagnosisPage, ExportAndAiHandOverStartFromTheToolBar)
{
    const QStringList all = ids();
    open(all.at(0));
    QTemporaryDir out;
    const QString target = out.path() + "/lind.png";
    ImageExport::setSaveFileAsker(
        [target](QWidget *, const QString &, const QString &, const QString &, const QString &) { return target; });
    page_->fromToolCommand(TOOL_EXPORT);
    ASSERT_TRUE(waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(boxes_.value(0), "Title: Save Succeed");

    // With no current image the hand-over has no picture.
    page_->fromToolCommand(TOOL_CLEAR);
    boxes_.clear();
    page_->fromToolCommand(TOOL_AI);
    EXPECT_EQ(boxes_, QStringList{"Warning: Failed to get the image!"});
}

TEST_F(DiagnosisPage, PacsUploadFailsAtOnceWithoutAStorageTitleAndIsFreeAgain)
{
    open(ids().at(0));
    page_->transfers()->pacs()->setTarget(
        PacsTarget::fromSettings({"127.0.0.1", "11112", ""}, {"", "", "QUILLON"}, {"3"}));
    page_->fromToolCommand(TOOL_PACS);
    page_->fromToolCommand(TOOL_PACS);
    EXPECT_EQ(boxes_, (QStringList{"Tips: Failed to save, please check the PACS system",
                               "Tips: Failed to save, please check the PACS system"}));
    EXPECT_TRUE(page_->transfers()->isPacsIdle());
}

TEST_F(DiagnosisPage, ThumbnailCommandsLoadAndShowDetails)
{
    const QStringList all = ids();
    Image image;
    ASSERT_TRUE(page_->shownPatient().GetImage(all.at(2), image));
    ASSERT_TRUE(image.GetOriginalMat().empty());
    page_->thumbnails()->fromPreviewCommand(PREVIEW_LOAD, all.at(2));
    ASSERT_TRUE(waitUntil([&] { return !page_->busy(); }, 20s));
    ASSERT_TRUE(page_->shownPatient().GetImage(all.at(2), image));
    EXPECT_FALSE(image.GetOriginalMat().empty());
    EXPECT_TRUE(area()->openedIds().isEmpty()) << "loading opens nothing";

    // The details dialog runs modally for the image and goes when closed.
    QString title;
    quillon::testing::answerModal<ImageInformation>([&](ImageInformation *dialog) {
        title = dialog->windowTitle();
        dialog->reject();
    });
    page_->thumbnails()->fromPreviewCommand(PREVIEW_INFORMATION, all.at(2));
    EXPECT_EQ(title, "ImageInformation");
    EXPECT_EQ(page_->findChild<ImageInformation *>(), nullptr);
    EXPECT_EQ(page_->shownPatient().guid, patient_.guid);
}

TEST_F(DiagnosisPage, AnEmptyImageIdIsReported)
{
    page_->fromUiPreviewCommand(PREVIEW_LOAD);
    EXPECT_EQ(boxes_, QStringList{"Tips: imageId == "});
}

TEST_F(DiagnosisPage, SwitchingPatientsReinitialisesOnlyOnAChange)
{
    const QStringList all = ids();
    Image second;
    ASSERT_TRUE(page_->shownPatient().GetImage(all.at(1), second));
    for (int i = 0; i < 2; ++i) {
        DiagnoseAnnotation m("temp", {{10 * i, 20}, {30, 40 + i}}, "L", i, 1.5, "mm", QColor(1, 2, 3));
        m.processingId = second.StatusAt(0).id;
        ASSERT_EQ(service_->addMeasure(&m), 1000);
    }
    open(all.at(0));
    open(all.at(1));
    DiagnoseView *view = area()->view(all.at(1));
    ASSERT_EQ(view->measureItems().size(), 2);
    QPointer<DiagnoseAnnotation> watch(view->measureItems().first());

    // The same patient with the same image count keeps the views; "NULL" still deletes the items,
    // and the view keeps none of them.
    page_->setCurrentPatient("NULL");
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(view->measureItems().isEmpty());
    EXPECT_TRUE(view->lengthItems().isEmpty());
    view->repaint();
    EXPECT_EQ(area()->view(all.at(1)), view);
    EXPECT_EQ(area()->openedIds(), all.mid(0, 2));
    EXPECT_EQ(current(), all.at(1));
    EXPECT_EQ(page_->thumbnails()->previews().size(), 5);

    // Another patient empties the grid.
    const Patient other = seed("Berg", 2);
    page_->setCurrentPatient(other.guid);
    EXPECT_TRUE(area()->openedIds().isEmpty());
    EXPECT_EQ(area()->selectedViewId(), "NULL");
    EXPECT_EQ(page_->thumbnails()->previews().size(), 2);
    EXPECT_EQ(page_->shownPatient().guid, other.guid);

    // No current patient: everything off.
    patients_.SetCurrentPatientGuid(QString());
    page_->setCurrentPatient("NULL");
    EXPECT_TRUE(page_->shownPatient().guid.isEmpty());
    EXPECT_FALSE(toolButton("pushButton_diagnose_export")->isEnabled());
    EXPECT_FALSE(panelButton("pushButton_turn_left")->isEnabled());
}

TEST_F(DiagnosisPage, MainWindowOperations)
{
    const QStringList all = ids();
    // The cache's current image is opened once.
    Patient p = cached();
    p.SetCurrentImageId(all.at(3));
    patients_.UpdatePatient(p);
    page_->setCurrentPatient(p.guid);
    EXPECT_TRUE(page_->loadPatientImages());
    settle();  // its original picture comes on a worker
    EXPECT_EQ(area()->openedIds(), QStringList{all.at(3)});
    EXPECT_FALSE(page_->loadPatientImages());
    EXPECT_EQ(page_->getCurrentPatientId(), all.at(3));

    page_->showAcquiringAnimation();
    EXPECT_TRUE(page_->thumbnails()->acquiringShown());
    page_->hideAcquiringAnimation();
    EXPECT_FALSE(page_->thumbnails()->acquiringShown());

    QSignalSpy lenses(area(), &DiagnoseInterfaceView::SendMagnifierFlash);
    page_->ReceiveMagnifierFlash({"3", "4"});
    ASSERT_EQ(lenses.size(), 1);
    EXPECT_EQ(lenses.at(0).at(0).toStringList(), (QStringList{"3", "4"}));
}

TEST_F(DiagnosisPage, EditionThreeHidesToolsFromNonAdministrators)
{
    const struct {
        const char *edition;
        int userType;
        bool shown;
    } cases[] = {{"3", 0, false}, {"3", 1, true}, {"0", 0, true}};
    int row = 0;
    for (const auto &c : cases) {
        // The page read the edition before the file was made and stored its default: that write
        // is down before the row's file replaces it, or it would land on the row's file.
        ASSERT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(20000)));
        QDir().mkpath(root_.path() + "/Config");
        QFile f(root_.path() + "/Config/HVKOEM.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("[Logo]\nlogo=") + c.edition + "\n");
        // Each row's file its own time: two writes of one size within a tick of the file system's
        // clock look unchanged to the settings class, which would read the row before from its cache.
        // The time is set once the content is written: a write flushed at the close would set it anew.
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-60 + ++row), QFileDevice::FileModificationTime));
        f.close();
        DiagnoseInterface page(service_.get(), &patients_);
        Doctor doctor;
        doctor.name = "someone";
        doctor.userType = c.userType;
        page.ReceiveUser(doctor);
        EXPECT_EQ(page.toolBar()->user.name, "someone");
        EXPECT_EQ(!page.findChild<QWidget *>("widget_tool")->isHidden(), c.shown) << c.edition << c.userType;
        EXPECT_EQ(!page.findChild<QWidget *>("widget_diagnose_processing")->isHidden(), c.shown)
            << c.edition << c.userType;
    }
}

}  // namespace

namespace {

void clickAt(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    // A measurement the click stored is answered on the worker.
    if (auto *v = qobject_cast<DiagnoseView *>(w)) {
        EXPECT_TRUE(waitUntil([&] { return !v->measureSavePending(); }, std::chrono::seconds(20)));
    }
}

void send(QWidget *w, QEvent::Type type, Qt::MouseButtons held)
{
    const QPoint pos(30, 30);
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// A length is stored as soon as it shows a value and follows every further point; leaving the
// image without the finishing right-click loses nothing: a new page finds it on the server.
TEST_F(DiagnosisPage, ALengthIsStoredWhenItsPointsArePlacedAndIsThereAfterReopening)
{
    const QString id = ids().at(0);
    page_->show();
    open(id);
    DiagnoseView *v = area()->view(id);
    ASSERT_TRUE(v);
    QApplication::processEvents();
    v->repaint();
    const QRect r = v->zoomedArea();
    ASSERT_GT(r.width(), 40);
    panelButton("pushButton_mul_line")->click();
    ASSERT_TRUE(v->lengthToolArmed());
    const QPoint c = r.center();
    clickAt(v, c - QPoint(r.width() / 4, 0));
    EXPECT_TRUE(received("/measure/add").isEmpty()) << "one point is no measurement yet";
    clickAt(v, c + QPoint(r.width() / 4, 0));
    ASSERT_EQ(received("/measure/add").size(), 1);
    ASSERT_EQ(v->lengthItems().size(), 1);
    EXPECT_TRUE(v->lengthToolArmed()) << "more points may follow";
    clickAt(v, c + QPoint(r.width() / 4, r.height() / 4));
    ASSERT_EQ(received("/measure/update").size(), 1);
    ASSERT_EQ(v->lengthItems().size(), 1);
    const DiagnoseAnnotation *drawn = v->lengthItems().first();
    const QVector<QPoint> points = drawn->points;
    const double value = drawn->value;
    ASSERT_EQ(points.size(), 3);
    EXPECT_GT(value, 0.0);
    Image shown;
    ASSERT_TRUE(page_->shownPatient().GetImage(id, shown));
    EXPECT_EQ(shown.GetAppliedStatus().measures.size(), 1) << "the page's record lists it at once";

    // The page goes without the right-click; a new one opens the image as the server lists it.
    page_.reset();
    Patient fresh = patient_;
    fresh.images = listed(patient_.guid).images;
    patients_.UpdatePatient(fresh);
    page_ = std::make_unique<DiagnoseInterface>(service_.get(), &patients_);
    page_->resize(1200, 800);
    page_->setCurrentPatient(patient_.guid);
    open(id);
    DiagnoseView *again = area()->view(id);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->lengthItems().size(), 1);
    EXPECT_EQ(again->lengthItems().first()->points, points);
    EXPECT_NEAR(again->lengthItems().first()->value, value, 1e-6);
}

// A batch runs on a worker: while a silent server is asked the window keeps answering, the page
// takes no second batch, and Cancel ends the batch once the image in hand is answered.
TEST_F(DiagnosisPage, BatchDeleteLeavesTheWindowAnsweringWhileASilentServerIsAsked)
{
    const QStringList all = ids();
    page_->show();
    DiagnoseInterfacePreview *list = page_->thumbnails();
    list->findChild<QPushButton *>("pushButton_mulChoice")->click();
    for (int i = 0; i < 3; ++i)
        list->preview(all.at(i))->findChild<QCheckBox *>("checkBox")->click();
    ASSERT_EQ(list->chosenIds().size(), 3);
    hook("/test/fault", {{"kind", "silent"}, {"path", "/image/delete"}});
    {
        BoxAnswerer yes(BoxAnswerer::Yes);
        list->findChild<QPushButton *>("pushButton_mulDelete")->click();
    }
    QPointer<BatchRun> run = list->runningBatch();
    ASSERT_TRUE(run);
    ASSERT_TRUE(waitUntil([&] { return received("/image/delete").size() == 1; }, 20s));
    EXPECT_TRUE(run->progressWindow()->isVisible());

    // The event loop while the server keeps silent.
    {
        LoopGap gap;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= 1000; }, 5s));
        RecordProperty("longestEventLoopGapMs", int(gap.longestMs()));
        EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server; blocked in: "
                                            << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
    }
    EXPECT_TRUE(run->isRunning());

    // No second batch meanwhile: neither a question nor a dialog comes.
    {
        BoxAnswerer yes(BoxAnswerer::Yes);
        list->on_pushButton_mulDelete_clicked();
        list->on_pushButton_mulExport_clicked();
        list->on_pushButton_mulAdd_clicked();
        EXPECT_TRUE(yes.texts.isEmpty());
    }
    EXPECT_EQ(list->runningBatch(), run.data());

    // Cancel: nothing further is asked; the batch ends when the image in hand is answered.
    run->progressWindow()->findChild<QPushButton *>("pushButton_cancel")->click();
    EXPECT_EQ(run->progressWindow()->text(), "Cancelling...");
    EXPECT_TRUE(run->isRunning());
    hook("/test/hangup");
    ASSERT_TRUE(waitUntil([&] { return !run; }, 20s));
    EXPECT_EQ(received("/image/delete").size(), 1);
    EXPECT_EQ(listed(patient_.guid).images.size(), 5u);
    EXPECT_EQ(boxes_.takeLast(), "Tips: Failed to delete 1 images");
}

namespace {

// Measurements drawn on a view with the panel's tools, each finished with a right click.
void drawMeasurements(DiagnoseView *v, QPushButton *lengthTool, QPushButton *angleTool)
{
    const QRect r = v->zoomedArea();
    const QPoint c = r.center();
    const int dx = r.width() / 7, dy = r.height() / 7;
    const QVector<QVector<QPoint>> lengths = {{c - QPoint(2 * dx, dy), c + QPoint(dx, dy / 3)},
                                              {c + QPoint(-dx, 2 * dy), c + QPoint(2 * dx, dy + 3), c + QPoint(dx / 2, -dy)}};
    const QVector<QVector<QPoint>> angles = {{c + QPoint(-2 * dx, -2 * dy), c + QPoint(dx / 3, -dy / 2), c + QPoint(2 * dx, -3 * dy / 2)},
                                             {c + QPoint(-dx, dy), c + QPoint(-dx / 4, 5), c + QPoint(-3 * dx / 2, -dy - 7)}};
    for (bool isLength : {true, false}) {
        for (const QVector<QPoint> &points : isLength ? lengths : angles) {
            (isLength ? lengthTool : angleTool)->click();
            for (const QPoint &p : points)
                clickAt(v, p);
            clickAt(v, points.last(), Qt::RightButton);
        }
    }
}

}  // namespace

// Processing and measurements changed in either order, the view closed and the image opened
// again from its thumbnail in the same session: view, panel and tool bar show what the server holds.
TEST_F(DiagnosisPage, AnImageOpenedAgainShowsItsStoredStateAndMeasurements)
{
    for (bool measuresFirst : {false, true}) {
        const QString id = ids().at(measuresFirst ? 1 : 0);
        page_->show();
        open(id);
        DiagnoseView *v = area()->view(id);
        ASSERT_TRUE(v);
        QApplication::processEvents();
        v->repaint();
        auto *panel = page_->processingPanel();
        auto *luminance = panel->findChild<QSlider *>("horizontalSlider_luminance");
        auto *window = panel->findChild<SpanSlider *>("horizontalSlider");
        ASSERT_TRUE(luminance && window);
        auto measure = [&] { drawMeasurements(v, panelButton("pushButton_mul_line"), panelButton("pushButton_mul_angle")); };
        auto process = [&] {
            panelButton("pushButton_reversal")->click();
            emit window->sliderPressed();
            window->setSpan(99, 254);
            emit window->sliderReleased();
            emit luminance->sliderPressed();
            luminance->setValue(79);
            emit luminance->sliderReleased();
        };
        if (measuresFirst) {
            measure();
            process();
        } else {
            process();
            measure();
        }
        ASSERT_EQ(v->lengthItems().size(), 2);
        ASSERT_EQ(v->angleItems().size(), 2);

        page_->fromUiViewCommand(VIEW_UI_CLOSE);
        ASSERT_TRUE(area()->openedIds().isEmpty());
        open(id);
        v = area()->view(id);
        ASSERT_TRUE(v);
        const auto shows = [&](const char *step) {
            const SImageStatus &s = panel->currentStatus();
            EXPECT_TRUE(s.reverse) << step << measuresFirst;
            EXPECT_EQ(s.luminance, 79) << step << measuresFirst;
            EXPECT_EQ(s.nbegin, 99) << step << measuresFirst;
            EXPECT_EQ(s.nend, 254) << step << measuresFirst;
            EXPECT_EQ(luminance->value(), 79) << step;
            EXPECT_EQ(panel->findChild<QLabel *>("label_brightness_num")->text(), "79") << step;
            EXPECT_EQ(panel->findChild<QLabel *>("label_nStart")->text(), "99") << step;
            EXPECT_TRUE(panelButton("pushButton_reversal")->property("on").toBool()) << step;
            ImageData d;
            page_->diagnoseModel()->getImageData(id, d);
            EXPECT_TRUE(d.workingState.reverse) << step << measuresFirst;
            EXPECT_EQ(d.workingState.luminance, 79) << step << measuresFirst;
            EXPECT_EQ(v->lengthItems().size(), 2) << step << measuresFirst;
            EXPECT_EQ(v->angleItems().size(), 2) << step << measuresFirst;
        };
        shows("reopened");
        // What the server holds is what was shown.
        Image stored;
        ASSERT_TRUE(listed(patient_.guid).GetImage(id, stored));
        const SImageStatus onServer = stored.StatusAt(0);
        EXPECT_TRUE(onServer.reverse);
        EXPECT_EQ(onServer.luminance, 79);
        EXPECT_EQ(onServer.nbegin, 99);
        // "End Status" chosen again in the tool bar.
        auto *states = page_->toolBar()->findChild<QComboBox *>("comboBox_image_state");
        ASSERT_EQ(states->itemText(0), "End Status");
        states->setCurrentIndex(1);
        states->setCurrentIndex(0);
        shows("End Status chosen");
        page_->fromUiViewCommand(VIEW_UI_CLOSE);
    }
}

// The values of lengths and angles come from their stored points: the same while drawn, after a
// reopen in a differently sized view, and on the server.
TEST_F(DiagnosisPage, MeasurementValuesReadTheSameAfterAReopen)
{
    // Pictures as a sensor gives them: shown at less than their size, so that a screen pixel spans
    // several stored ones.
    const Patient big = seed("Holm", 4, 1800, 1400);
    page_->setCurrentPatient(big.guid);
    const QStringList all = ids();
    page_->show();
    open(all.at(0));
    DiagnoseView *v = area()->view(all.at(0));
    ASSERT_TRUE(v);
    QApplication::processEvents();
    v->repaint();
    drawMeasurements(v, panelButton("pushButton_mul_line"), panelButton("pushButton_mul_angle"));
    v->repaint();
    const float zoomDrawn = v->currentZoom();
    QMap<QString, QString> drawn;
    for (const DiagnoseAnnotation *a : v->measureItems())
        drawn.insert(a->id, a->valueText());
    ASSERT_EQ(drawn.size(), 4);

    // Three images beside it: the reopened view is smaller.
    page_->fromUiViewCommand(VIEW_UI_CLOSE);
    for (int i : {1, 2, 3, 0})
        open(all.at(i));
    v = area()->view(all.at(0));
    ASSERT_TRUE(v);
    QApplication::processEvents();
    v->repaint();
    EXPECT_LT(v->currentZoom(), zoomDrawn * 0.6f);
    QMap<QString, QString> reopened;
    for (const DiagnoseAnnotation *a : v->measureItems())
        reopened.insert(a->id, a->valueText());
    EXPECT_EQ(reopened, drawn);

    // The server keeps the values shown.
    Image stored;
    ASSERT_TRUE(listed(big.guid).GetImage(all.at(0), stored));
    QVector<QStringList> records;
    ASSERT_EQ(service_->queryMeasureList(stored.StatusAt(0).id, records), 1000);
    ASSERT_EQ(records.size(), 4);
    for (const QStringList &r : records)
        EXPECT_TRUE(drawn.value(r.value(0)).startsWith(r.value(3))) << r.join(",").toStdString();
}

// A double click on a thumbnail opens its image and leaves it open; a single click still opens a
// closed image and closes an open one.
TEST_F(DiagnosisPage, ADoubleClickOnAThumbnailLeavesTheImageOpen)
{
    const QString id = ids().at(0);
    page_->show();
    DiagnosePreview *thumb = page_->thumbnails()->preview(id);
    ASSERT_TRUE(thumb);
    auto *clickTimer = thumb->findChild<QTimer *>();
    ASSERT_TRUE(clickTimer);
    const auto click = [&] {
        send(thumb, QEvent::MouseButtonPress, Qt::LeftButton);
        send(thumb, QEvent::MouseButtonRelease, Qt::NoButton);
        ASSERT_TRUE(waitUntil([&] { return !clickTimer->isActive(); }, 5s));
        // An image opens once its stored picture came.
        ASSERT_TRUE(waitUntil([&] { return !page_->busy(); }, 20s));
    };
    const struct {
        bool openBefore;
        bool doubleClick;
        bool openAfter;
    } cases[] = {{false, true, true}, {true, true, true}, {false, false, true}, {true, false, false}};
    for (const auto &c : cases) {
        if (area()->openedIds().contains(id) != c.openBefore)
            click();
        ASSERT_EQ(area()->openedIds().contains(id), c.openBefore);
        click();
        if (c.doubleClick) {
            // The second press of a double click arrives as the double click.
            send(thumb, QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(thumb, QEvent::MouseButtonRelease, Qt::NoButton);
            ASSERT_TRUE(waitUntil([&] { return !clickTimer->isActive(); }, 5s));
        }
        ASSERT_TRUE(waitUntil([&] { return !page_->busy(); }, 20s));
        EXPECT_EQ(area()->openedIds().contains(id), c.openAfter) << c.openBefore << c.doubleClick;
        EXPECT_EQ(thumb->isSelected(), c.openAfter) << c.openBefore << c.doubleClick;
        EXPECT_EQ(page_->thumbnails()->openedIds().contains(id), c.openAfter) << c.openBefore << c.doubleClick;
    }
}


// Whatever the way to the picture shown (a step, a drag in the view, undo, redo, a state chosen
// first), the file exported, the copy the PACS receives and the report cell's picture are that
// picture.
TEST_F(DiagnosisPage, WhatLeavesThePageIsThePictureShown)
{
    const struct {
        const char *name;
        std::function<void()> steps;
    } cases[] = {
        {"one step", [&] { slide("horizontalSlider_luminance", 88); }},
        {"brightness dragged in the view", [&] { dragBrightness(12); }},
        {"three steps then undo all",
         [&] {
             threeSteps();
             for (int i = 0; i < 3; ++i)
                 toolButton("pushButton_diagnose_back")->click();
         }},
        {"undo then redo",
         [&] {
             threeSteps();
             for (int i = 0; i < 3; ++i)
                 toolButton("pushButton_diagnose_back")->click();
             toolButton("pushButton_diagnose_up")->click();
         }},
        {"a step after Original Status",
         [&] {
             chooseState(-1);
             panelButton("pushButton_HD")->click();
         }},
    };
    const int n = int(sizeof(cases) / sizeof(cases[0]));
    const QStringList all = seedImported("Stone", n);
    page_->show();
    const quint16 port = quillon::testing::freeLoopbackPort();
    QTemporaryDir out, received;
    dicomtest::Peer storescp;
    ASSERT_TRUE(storescp.start("storescp", {"-od", received.path(), QString::number(port)}, port));
    page_->transfers()->pacs()->setTarget(
        PacsTarget::fromSettings({"127.0.0.1", QString::number(port), "STORE"}, {"", "", "QUILLON"}, {"3"}));
    QSignalSpy sent(page_->transfers()->pacs(), &PacsUpload::uploadOver);
    Doctor doctor;
    doctor.name = "dr.test";
    ReportPage report(doctor);
    report.setObjectName("reportPage1");
    report.ReceiveInitReportPage(service_.get(), &patients_, page_->shownPatient().guid, "reportPage1");
    for (int i = 0; i < n; ++i) {
        const auto &c = cases[i];
        const QString id = all.at(i);
        open(id);
        c.steps();
        ImageData d;
        page_->diagnoseModel()->getImageData(id, d);
        const cv::Mat shown = d.processed;
        ASSERT_EQ(shown.rows, 1000) << c.name;

        const QString file = out.path() + QString("/export%1.png").arg(i);
        ImageExport::setSaveFileAsker([file](QWidget *, const QString &, const QString &, const QString &,
                                             const QString &) { return file; });
        page_->fromToolCommand(TOOL_EXPORT);
        ASSERT_TRUE(waitUntil([] { return ImageExport::writesPending() == 0; }, std::chrono::seconds(20)));
        EXPECT_EQ(differingPixels(cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED), shown), 0) << c.name;

        page_->fromToolCommand(TOOL_PACS);
        ASSERT_TRUE(sent.wait(20000)) << c.name;
        ASSERT_EQ(sent.last().at(0).toInt(), 0) << c.name;
        const QStringList copies = QDir(received.path()).entryList(QDir::Files, QDir::Time);
        ASSERT_FALSE(copies.isEmpty());
        const QString pgm = out.path() + QString("/pacs%1.pgm").arg(i);
        ASSERT_EQ(dicomtest::run("dcm2pnm", {received.path() + "/" + copies.first(), pgm}), 0);
        EXPECT_EQ(differingPixels(cv::imread(pgm.toStdString(), cv::IMREAD_UNCHANGED), shown), 0) << c.name;
        QFile::remove(received.path() + "/" + copies.first());

        report.ReceiveImageId(id);
        EXPECT_EQ(differingPixels(report.findChild<HVKQLabel *>("label_image")->image(), shown), 0) << c.name;
        page_->fromUiViewCommand(VIEW_UI_CLOSE);
    }
}

// The work of "End Status" (gamma 3.15 and a length) is not overwritten by a tool used while
// "Original Status" is shown: that makes a new state from the original (not when the server
// refuses it), listed and shown, which the next steps change; "End Status" chosen again shows its
// work and draws its length.
TEST_F(DiagnosisPage, AToolUsedOnTheOriginalMakesANewStateAndKeepsTheEndStatus)
{
    const QString id = seedImported("Gale", 1).first();
    page_->show();
    open(id);
    DiagnoseView *v = area()->view(id);
    ASSERT_TRUE(v);
    QApplication::processEvents();
    v->repaint();
    slide("horizontalSlider_gamma", 63);
    const QRect r = v->zoomedArea();
    panelButton("pushButton_mul_line")->click();
    clickAt(v, r.center() - QPoint(r.width() / 4, 0));
    clickAt(v, r.center() + QPoint(r.width() / 4, 0));
    clickAt(v, r.center() + QPoint(r.width() / 4, 0), Qt::RightButton);
    ASSERT_EQ(v->lengthItems().size(), 1);
    settle();  // the gamma's save runs beside the length's
    Image stored;
    ASSERT_TRUE(listed(page_->shownPatient().guid).GetImage(id, stored));
    ASSERT_EQ(stored.StatusCount(), 2);
    const SImageStatus end = stored.StatusAt(0), original = stored.StatusAt(1);
    ASSERT_FLOAT_EQ(end.gamma, 3.15f);

    auto *states = page_->toolBar()->findChild<QComboBox *>("comboBox_image_state");
    chooseState(1);
    ASSERT_EQ(states->currentText(), "Original Status");
    EXPECT_TRUE(v->lengthItems().isEmpty()) << "the original has no measurements";
    // Refused by the server: nothing is stored, the user is told once.
    hook("/test/fault", {{"kind", "code"}, {"path", "/processing/addTempState"}, {"code", 700}, {"times", 1}});
    {
        BoxAnswerer answer;
        panelButton("pushButton_HD")->click();
        settle();
        EXPECT_EQ(answer.texts.size(), 1);
    }
    ASSERT_TRUE(listed(page_->shownPatient().guid).GetImage(id, stored));
    EXPECT_EQ(stored.StatusCount(), 2);
    EXPECT_FLOAT_EQ(stored.StatusAt(0).gamma, 3.15f);
    panelButton("pushButton_HD")->click();
    settle();
    panelButton("pushButton_HD")->click();
    settle();

    // On the server: the end state as it was, the original as it was, and a new state that took
    // the steps.
    ASSERT_TRUE(listed(page_->shownPatient().guid).GetImage(id, stored));
    EXPECT_EQ(stored.StatusAt(0).id, end.id);
    EXPECT_FLOAT_EQ(stored.StatusAt(0).gamma, 3.15f);
    EXPECT_EQ(stored.StatusAt(1).id, original.id);
    EXPECT_FLOAT_EQ(stored.StatusAt(1).gamma, original.gamma);
    EXPECT_EQ(stored.StatusCount(), 3);
    const SImageStatus made = stored.StatusAt(2);
    EXPECT_EQ(made.hd, 1);
    EXPECT_FLOAT_EQ(made.gamma, original.gamma);
    EXPECT_EQ(received("/processing/addTempState").size(), 2) << "the refused one, then one for both steps";
    EXPECT_EQ(states->count(), 3);
    EXPECT_EQ(states->currentIndex(), 2) << "the new state is the one shown";
    Image inPage;
    ASSERT_TRUE(page_->shownPatient().GetImage(id, inPage));
    EXPECT_EQ(inPage.GetAppliedStatus().id, made.id);
    // A state added from it: what leaves the page is still the picture shown.
    toolButton("pushButton_add_state")->click();
    settle();
    ASSERT_TRUE(page_->shownPatient().GetImage(id, inPage));
    EXPECT_EQ(inPage.StatusCount(), 4);
    EXPECT_EQ(inPage.GetAppliedStatus().id, made.id);

    // "End Status" again: its gamma and its length, drawn.
    chooseState(0);
    EXPECT_FLOAT_EQ(page_->processingPanel()->currentStatus().gamma, 3.15f);
    ASSERT_EQ(v->lengthItems().size(), 1);
    v->repaint();
    EXPECT_TRUE(v->lengthItems().first()->isValueUpdated()) << "the length is drawn with its value";
    EXPECT_GT(v->lengthItems().first()->value, 0.0);
}

namespace {

// A length of two points drawn on a view with the panel's tool and finished with a right click.
void drawLength(DiagnoseView *v, QPushButton *lengthTool)
{
    QApplication::processEvents();
    v->repaint();
    const QRect r = v->zoomedArea();
    lengthTool->click();
    clickAt(v, r.center() - QPoint(r.width() / 4, 0));
    clickAt(v, r.center() + QPoint(r.width() / 4, r.height() / 5));
    clickAt(v, r.center() + QPoint(r.width() / 4, r.height() / 5), Qt::RightButton);
}

const QString kDeletedText = "This image was deleted on another workstation; the change is not saved";

}  // namespace

// Two workstations on one server: A deletes images that B has open. With B's notice socket up, B
// marks the image at the notice and refuses its saves before sending anything; with the socket
// down (the notice missed), the server's refusal is the word. Either way the user is told why,
// nothing is stored, and the images still on the server keep taking B's work.
TEST_F(DiagnosisPage, WorkOnAnImageDeletedOnAnotherWorkstationIsRefusedWithTheReason)
{
    const QStringList all = ids();
    page_->show();
    for (const QString &id : all)
        open(id);
    Patients cacheA;
    Service workstationA(&cacheA);
    workstationA.doctor.name = "dr.other";
    const struct {
        const char *name;
        bool noticeHeard;
        const char *path;  // the save's request
    } cases[] = {
        {"length, notice heard", true, "/measure/add"},
        {"length, notice missed", false, "/measure/add"},
        {"new state, notice heard", true, "/processing/addTempState"},
        {"new state, notice missed", false, "/processing/addTempState"},
    };
    auto *states = page_->toolBar()->findChild<QComboBox *>("comboBox_image_state");
    for (int i = 0; i < 4; ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString id = all.at(i);
        DiagnoseView *v = area()->view(id);
        ASSERT_TRUE(v);
        v->firstClick();
        ASSERT_EQ(current(), id);
        std::unique_ptr<WebsocketClient> socket;
        if (c.noticeHeard) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(waitUntil([&] { return socket->connected; }, 10s));
        }
        ASSERT_EQ(workstationA.deleteImage(id), 1000);
        if (c.noticeHeard) {
            ASSERT_TRUE(waitUntil([&] { return v->deletedElsewhereShown(); }, 10s));
            socket->closeClient();
        } else {
            EXPECT_FALSE(v->deletedElsewhereShown());
        }
        clearFaults();
        const int statesBefore = states->count();
        const bool length = QString(c.path) == "/measure/add";
        auto save = [&] {
            if (length)
                drawLength(v, panelButton("pushButton_mul_line"));
            else
                toolButton("pushButton_add_state")->click();
        };
        BoxAnswerer answer;
        save();
        settle();
        EXPECT_EQ(answer.texts, QStringList{kDeletedText});
        EXPECT_EQ(answer.buttons, QStringList{"OK"}) << "a notice, taken with OK";
        const QList<QJsonObject> sent = received(c.path);
        if (c.noticeHeard) {
            EXPECT_TRUE(sent.isEmpty()) << "refused before sending";
        } else {
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent[0]["code"].toInt(), Service::kImageDeleted);
        }
        EXPECT_TRUE(v->deletedElsewhereShown());
        EXPECT_TRUE(v->lengthItems().isEmpty());
        EXPECT_EQ(states->count(), statesBefore);
        // Known deleted now: the next save is refused before anything is sent.
        save();
        EXPECT_EQ(answer.texts, (QStringList{kDeletedText, kDeletedText}));
        EXPECT_EQ(received(c.path).size(), sent.size());
    }

    // The image still on the server takes B's work as before, and was never marked.
    DiagnoseView *kept = area()->view(all.at(4));
    EXPECT_FALSE(kept->deletedElsewhereShown());
    kept->firstClick();
    clearFaults();
    {
        BoxAnswerer answer;
        drawLength(kept, panelButton("pushButton_mul_line"));
        EXPECT_TRUE(answer.texts.isEmpty());
    }
    ASSERT_EQ(received("/measure/add").size(), 1);
    EXPECT_EQ(received("/measure/add")[0]["code"].toInt(), 1000);
    EXPECT_EQ(kept->lengthItems().size(), 1);
    EXPECT_EQ(listed(patient_.guid).images.size(), 1u);
}

// One workstation's own delete on its patient page (a worker's copy of the client, as the page's
// batch deletes), of an image open in its viewer: the server's notice of it closes the view and
// removes the thumbnail as a delete on the viewer itself does, and says nothing of another
// workstation; an image another workstation deletes meanwhile is marked as deleted there.
TEST_F(DiagnosisPage, AnImageDeletedOnThisWorkstationsPatientPageLeavesTheViewerAsALocalDelete)
{
    const QStringList all = ids();
    page_->show();
    for (const QString &id : all)
        open(id);
    WebsocketClient socket(12, service_.get());
    ASSERT_TRUE(waitUntil([&] { return socket.connected; }, 10s));
    Patients cacheA;
    Service workstationA(&cacheA);
    workstationA.doctor.name = "dr.other";
    const QString here = all.at(0), elsewhere = all.at(1);
    ASSERT_EQ(service_->forWorker().deleteImage(here), 1000);
    ASSERT_EQ(workstationA.deleteImage(elsewhere), 1000);

    ASSERT_TRUE(waitUntil([&] { return area()->view(elsewhere) && area()->view(elsewhere)->deletedElsewhereShown(); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return !area()->openedIds().contains(here); }, 10s));
    EXPECT_FALSE(area()->view(here));
    EXPECT_FALSE(page_->thumbnails()->preview(here));
    EXPECT_FALSE(page_->thumbnails()->openedIds().contains(here));
    Image gone;
    EXPECT_FALSE(page_->shownPatient().GetImage(here, gone));
    // The image deleted elsewhere stays open with its bar; the others as they were.
    EXPECT_TRUE(page_->thumbnails()->preview(elsewhere));
    for (const QString &id : all.mid(2)) {
        ASSERT_TRUE(area()->view(id));
        EXPECT_FALSE(area()->view(id)->deletedElsewhereShown());
    }
    socket.closeClient();
}

// Three views side by side, each current in turn by every road a view becomes current: the
// Annotation list lists the current view's measurements only, and its delete button deletes the
// measurement of the current image on the server and no other.
TEST_F(DiagnosisPage, TheAnnotationListIsTheCurrentViewsAndItsDeleteDeletesThere)
{
    const QStringList all = ids();
    // Image 0 with two lengths, image 1 with none, image 2 with one, images 3 and 4 with one each.
    const int counts[] = {2, 0, 1, 1, 1};
    QMap<QString, QStringList> stored;  // measurement ids by image
    for (int i = 0; i < 5; ++i) {
        Image image;
        ASSERT_TRUE(page_->shownPatient().GetImage(all.at(i), image));
        for (int k = 0; k < counts[i]; ++k) {
            DiagnoseAnnotation m("temp", {{5 + k, 8}, {20, 30 + k}}, "L", k, 1.5 + k, "mm", QColor(1, 2, 3));
            m.processingId = image.StatusAt(0).id;
            ASSERT_EQ(service_->addMeasure(&m), 1000);
            stored[all.at(i)] << m.id;
        }
    }
    page_->show();
    auto *panel = page_->processingPanel();
    auto listedIds = [&] {
        QStringList out;
        for (DiagnoseAnnotation *a : panel->findChildren<DiagnoseAnnotation *>())
            out << a->id;
        std::sort(out.begin(), out.end());
        return out;
    };
    auto serverIds = [&](const QString &imageId) {
        Image image;
        EXPECT_TRUE(listed(patient_.guid).GetImage(imageId, image));
        QVector<QStringList> records;
        EXPECT_EQ(service_->queryMeasureList(image.StatusAt(0).id, records), 1000);
        QStringList out;
        for (const QStringList &r : records)
            out << r.value(0);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto sorted = [](QStringList l) {
        std::sort(l.begin(), l.end());
        return l;
    };
    auto doubleClick = [&](DiagnoseView *v) {
        QApplication::processEvents();
        v->repaint();
        const QPoint at = v->zoomedArea().center();
        clickAt(v, at);
        clickAt(v, at);
        // The double click is decided when the click timer runs out.
        ASSERT_TRUE(waitUntil([&] { return page_->diagnoseModel()->maximized; }, 5s));
    };
    open(all.at(0));
    ASSERT_EQ(listedIds(), sorted(stored[all.at(0)]));
    const struct {
        const char *way;
        std::function<void()> change;
        QString current;
    } ways[] = {
        {"another image opened beside it", [&] { open(all.at(1)); }, all.at(1)},
        {"a third one opened", [&] { open(all.at(2)); }, all.at(2)},
        {"a click on the first", [&] { clickAt(area()->view(all.at(0)), QPoint(30, 60)); }, all.at(0)},
        {"the second maximised by a double click",
         [&] { doubleClick(area()->view(all.at(1))); },
         all.at(1)},
        {"the view restored and the third clicked",
         [&] {
             area()->view(all.at(1))->toggleMaximize();
             ASSERT_FALSE(page_->diagnoseModel()->maximized);
             clickAt(area()->view(all.at(2)), QPoint(30, 60));
         },
         all.at(2)},
        {"the current view closed by its bar", [&] { page_->fromUiViewCommand(VIEW_UI_CLOSE); }, all.at(1)},
        {"the first clicked, then closed from its thumbnail",
         [&] {
             clickAt(area()->view(all.at(0)), QPoint(30, 60));
             page_->thumbnails()->fromPreviewCommand(PREVIEW_CLOSE, all.at(0));
         },
         all.at(1)},
        {"a fourth opened", [&] { open(all.at(3)); }, all.at(3)},
        {"every view cleared", [&] { page_->fromToolCommand(TOOL_CLEAR); }, QString()},
        {"a fifth opened alone", [&] { open(all.at(4)); }, all.at(4)},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        w.change();
        ASSERT_EQ(current(), w.current);
        EXPECT_EQ(listedIds(), w.current.isEmpty() ? QStringList() : sorted(stored[w.current]));
    }

    // The list's delete, with images 3 and 4 open and image 4 current again: only image 4's
    // measurement goes, on the server too.
    open(all.at(3));
    ASSERT_EQ(listedIds(), stored[all.at(3)]);
    clickAt(area()->view(all.at(4)), QPoint(30, 60));
    ASSERT_EQ(listedIds(), stored[all.at(4)]);
    const QList<DiagnoseAnnotation *> items = panel->findChildren<DiagnoseAnnotation *>();
    ASSERT_EQ(items.size(), 1);
    DiagnoseAnnotation *item = items.first();
    clearFaults();
    item->findChild<QToolButton *>("toolButton_delete")->click();
    settle();
    const QList<QJsonObject> deletes = received("/measure/delete");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0]["body"].toObject()["id"].toString(), stored[all.at(4)].first());
    EXPECT_TRUE(serverIds(all.at(4)).isEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(serverIds(all.at(i)), sorted(stored[all.at(i)])) << i;
    QApplication::processEvents();
    EXPECT_TRUE(listedIds().isEmpty());
}

// Each open image keeps its own undo history: an image inverted, another one made current and the
// first one current again, Back still takes the inversion back.
TEST_F(DiagnosisPage, MakingAnotherViewCurrentKeepsEachViewsUndoHistory)
{
    page_->show();
    const QStringList all = ids();
    open(all.at(0));
    open(all.at(1));
    DiagnoseView *first = area()->view(all.at(0));
    DiagnoseView *second = area()->view(all.at(1));
    ASSERT_TRUE(first && second);
    auto dataOf = [&](const QString &id) {
        ImageData d;
        page_->diagnoseModel()->getImageData(id, d);
        return d;
    };
    first->firstClick();
    ASSERT_EQ(current(), all.at(0));
    panelButton("pushButton_reversal")->click();
    settle();
    ASSERT_TRUE(dataOf(all.at(0)).workingState.reverse);
    const int steps = dataOf(all.at(0)).history.size();
    ASSERT_GE(steps, 2);

    second->firstClick();
    ASSERT_EQ(current(), all.at(1));
    first->firstClick();
    ASSERT_EQ(current(), all.at(0));
    settle();
    EXPECT_EQ(dataOf(all.at(0)).history.size(), steps) << "the history is the image's own";
    EXPECT_TRUE(page_->processingPanel()->currentStatus().reverse) << "the image is shown as it was left";
    QPushButton *back = toolButton("pushButton_diagnose_back");
    ASSERT_TRUE(back->isEnabled());
    back->click();
    settle();
    EXPECT_FALSE(dataOf(all.at(0)).workingState.reverse) << "Back takes the inversion back";
}
