// The diagnosis image view as a widget: geometry, mouse handling, measurements against the
// data-server stand-in on a free loopback port, calibration and the KP pass.
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "HVKWidget/DiagnoseView.h"
#include "HVKWidget/KPPostProcess.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "ServerFixture.h"
#include "Setting/SettingStore.h"

namespace {

cv::Mat gradient(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<uchar>(r, c) = uchar((c + 2 * r) % 256);
    return m;
}

// The JSON body of a received request (the log keeps it as an object or as its text).
QJsonObject bodyOf(const QJsonObject &request)
{
    const QJsonValue body = request.value("body");
    return body.isObject() ? body.toObject() : QJsonDocument::fromJson(body.toString().toUtf8()).object();
}

void send(QWidget *w, QEvent::Type type, Qt::MouseButton button, QPoint pos, Qt::MouseButtons held)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void press(QWidget *w, Qt::MouseButton b, QPoint pos) { send(w, QEvent::MouseButtonPress, b, pos, b); }
void release(QWidget *w, Qt::MouseButton b, QPoint pos) { send(w, QEvent::MouseButtonRelease, b, pos, Qt::NoButton); }
void move(QWidget *w, QPoint pos, Qt::MouseButtons held = Qt::NoButton)
{
    send(w, QEvent::MouseMove, Qt::NoButton, pos, held);
}
// Lets the view's click window (300 ms) close: past it, one more pass of the event loop runs its
// timer, which a wait that ends on the time alone may not have done yet on a loaded machine.
void closeClickWindow()
{
    QTest::qWait(400);
    QCoreApplication::processEvents();
}
void wheel(QWidget *w, int delta)
{
    QWheelEvent e(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// The view's tool bar over its top rows; the picture's area lies below it.
constexpr int kBar = 48;
// The widget point over picture pixel (x, y) when the picture is shown at zoom 1 from the area's corner.
QPoint px(int x, int y) { return QPoint(x, y + kBar); }

// A patient with one image whose working record the test builds itself; a server only when the
// test starts one.
class ViewBase {
protected:
    void build(int rows, int cols, Service *service, const SImageStatus &state = SImageStatus(),
               const QString &source = QString())
    {
        Image image;
        if (imageId_.isEmpty())
            imageId_ = "img-1";
        image.id = imageId_;
        image.source = source;
        image.SetOriginalMat(gradient(rows, cols));
        image.AddStatus(state);
        Image existing;
        if (!patient_.GetImage(imageId_, existing))
            patient_.AppendImage(image);
        ImageData d;
        d.original = gradient(rows, cols);
        d.geometryBase = d.original;
        d.processed = d.original;
        d.stepSnapshot = d.original;
        d.displayScale = 1.0f;
        d.workingState = state;
        d.storedState = state;
        d.source = source;
        model_.setImageData(imageId_, d);
        model_.setPatient(&patient_);
        model_.setService(service);
        model_.tipsBox = [this](const QString &, const QString &text) { tips_ << text; };
        view_ = std::make_unique<DiagnoseView>(&model_, imageId_, &patient_, service);
        QObject::connect(view_.get(), &DiagnoseView::viewCommand,
                         [this](DiagnoseView::ViewSendCommand c) { commands_ << int(c); });
        view_->resize(410, 310 + kBar);
        view_->show();
        QApplication::processEvents();
        view_->repaint();
    }
    int count(int command) const { return commands_.count(command); }
    ImageData data()
    {
        ImageData d;
        model_.getImageData(imageId_, d);
        return d;
    }
    Image record()
    {
        Image image;
        patient_.GetImage(imageId_, image);
        return image;
    }
    // Calibrates the checked length; the answer comes from the model's worker.
    bool calibrate(float length, const char *unit)
    {
        int answer = -1;
        view_->updateMeasurementFactor(length, unit, [&answer](bool ok) { answer = ok; });
        EXPECT_TRUE(view_->calibrating() || answer >= 0);
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return answer >= 0; }, std::chrono::milliseconds(20000)));
        EXPECT_FALSE(view_->calibrating());
        return answer == 1;
    }
    // Draws a length through widget points with the tool and finishes it with a right click.
    // The view's requests go to the model's worker: this waits for their answers.
    void settle()
    {
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !model_.saving() && !view_->measureSavePending(); },
                                                std::chrono::milliseconds(20000)));
        view_->repaint();
    }
    void drawLength(const QVector<QPoint> &points)
    {
        view_->measurement("measurementL");
        for (const QPoint &p : points) {
            press(view_.get(), Qt::LeftButton, p);
            release(view_.get(), Qt::LeftButton, p);
        }
        press(view_.get(), Qt::RightButton, points.last());
        release(view_.get(), Qt::RightButton, points.last());
        settle();
    }

    Patient patient_;
    QString imageId_;
    DiagnoseInfo model_;
    std::unique_ptr<DiagnoseView> view_;
    QList<int> commands_;
    QStringList tips_;
};

class ViewTest : public ::testing::Test, public ViewBase {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
    }
    void TearDown() override
    {
        view_.reset();
        Global::setDataRoot(QString());
    }
    void showDottedRamp();
    QTemporaryDir root_;
};

class ViewServerTest : public ServerFixture, public ViewBase {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (HasFatalFailure())
            return;
        service_ = std::make_unique<Service>(nullptr);
        service_->doctor.name = "dr.test";
        Patient p;
        p.surname = "Lind";
        p.name = "Ann";
        p.sex = "1";
        ASSERT_EQ(service_->addPatient(p), 1000);
        Image image;
        image.source = "Sensor";
        std::vector<SImageStatus> states(1);
        ASSERT_EQ(service_->addImage(p.guid, &image, gradient(300, 400), gradient(30, 40), &states), 1000);
        ASSERT_FALSE(states[0].id.isEmpty());
        patient_.guid = p.guid;
        imageId_ = image.id;
        state_ = states[0];
        image.SetOriginalMat(gradient(300, 400));
        image.AddStatus(state_);
        patient_.AppendImage(image);
        // A 400 x 300 picture in a 410 x 358 view: zoom 1, drawn at (0, 48) below the tool bar.
        build(300, 400, service_.get(), state_);
        view_->clickState();
        view_->processing("indexChange");  // the page's opening step: the view takes its state
        settle();
        clearFaults();
    }
    void TearDown() override
    {
        view_.reset();
        ServerFixture::TearDown();
    }

    std::unique_ptr<Service> service_;
    SImageStatus state_;
};

}  // namespace

TEST_F(ViewTest, FitsTheImageAndStepsTheZoomAtTheNextPaint)
{
    build(800, 1000, nullptr);
    EXPECT_EQ(view_->area(), QRect(5, 5 + kBar, 400, 300));
    EXPECT_FLOAT_EQ(view_->currentZoom(), 0.375f);
    EXPECT_GE(count(DiagnoseView::VIEW_ZOOM_CHANGED), 1);

    // Not clicked: the wheel does nothing.
    wheel(view_.get(), 120);
    view_->repaint();
    EXPECT_FLOAT_EQ(view_->currentZoom(), 0.375f);

    view_->clickState();
    Image image = record();
    image.zoomRatio = 3.5f;
    patient_.UpdateImage(&image);
    view_->setZoom("setRatioZoom");
    view_->repaint();
    EXPECT_FLOAT_EQ(view_->currentZoom(), 3.5f);
    // Two steps before one paint are one step.
    wheel(view_.get(), 120);
    wheel(view_.get(), 120);
    view_->repaint();
    EXPECT_FLOAT_EQ(view_->currentZoom(), 3.85f);
    EXPECT_FLOAT_EQ(record().zoomRatio, 3.85f);
    for (int i = 0; i < 3; ++i) {
        wheel(view_.get(), 120);
        view_->repaint();
        EXPECT_FLOAT_EQ(view_->currentZoom(), 4.0f);
    }

    image = record();
    image.zoomRatio = 0.11f;
    patient_.UpdateImage(&image);
    view_->setZoom("setRatioZoom");
    wheel(view_.get(), -120);
    view_->repaint();
    EXPECT_FLOAT_EQ(view_->currentZoom(), 0.1f);

    view_->setZoom("selfAdaptionZoom");
    view_->repaint();
    EXPECT_FLOAT_EQ(view_->currentZoom(), 0.375f);
    EXPECT_FLOAT_EQ(record().zoomRatio, 0.375f);
}

TEST_F(ViewTest, PansOnlyUntilTheEdgesMeetAndReusesTheVisiblePart)
{
    build(800, 1000, nullptr);
    view_->clickState();
    Image image = record();
    image.zoomRatio = 4.0f;
    patient_.UpdateImage(&image);
    view_->setZoom("setRatioZoom");
    view_->repaint();
    const QRect zoomed = view_->zoomedArea();
    EXPECT_EQ(zoomed.size(), QSize(4000, 3200));

    // Drag far right and down: the picture's left and top edges stop at the area's.
    for (int i = 0; i < 10; ++i) {
        press(view_.get(), Qt::LeftButton, QPoint(100, 100));
        move(view_.get(), QPoint(390, 300), Qt::LeftButton);
        view_->repaint();
        release(view_.get(), Qt::LeftButton, QPoint(390, 300));
    }
    DiagnoseViewMath::Placement p = view_->placement();
    EXPECT_EQ(p.sourceX, 0);
    EXPECT_EQ(p.sourceY, 0);
    EXPECT_EQ(p.drawX, 0);
    EXPECT_EQ(p.drawY, kBar);
    // Far left and up: the right and bottom edges stop at the area's.
    for (int i = 0; i < 20; ++i) {
        press(view_.get(), Qt::LeftButton, QPoint(390, 300));
        move(view_.get(), QPoint(10, 10), Qt::LeftButton);
        view_->repaint();
        release(view_.get(), Qt::LeftButton, QPoint(10, 10));
    }
    p = view_->placement();
    EXPECT_EQ(p.sourceX, 4000 - 400);
    EXPECT_EQ(p.sourceY, 3200 - 300);
    EXPECT_EQ(p.drawX, 0);

    // A repaint without zoom or offset change rebuilds nothing.
    view_->repaint();
    const int rebuilds = view_->visibleRebuilds();
    move(view_.get(), QPoint(50, 60));
    view_->repaint();
    EXPECT_EQ(view_->visibleRebuilds(), rebuilds);
}

TEST_F(ViewTest, ShowsTheLoadingAnimationWithoutAPictureAndNoLensUnlessClicked)
{
    SImageStatus state;
    state.bMagnifyingGlass = true;
    build(300, 200, nullptr, state);  // narrower than the area: drawn 100 pixels in
    EXPECT_FALSE(view_->loadingShown());
    move(view_.get(), QPoint(50, 50));
    view_->repaint();
    EXPECT_EQ(view_->lastLensCentre(), QPoint(-1, -1));
    view_->clickState();
    move(view_.get(), QPoint(2, 400));  // left of and below the picture
    view_->repaint();
    EXPECT_EQ(view_->lastLensCentre(), QPoint(0, 300));

    ImageData empty;
    model_.setImageData(imageId_, empty);
    view_->repaint();
    EXPECT_TRUE(view_->loadingShown());
}

TEST_F(ViewTest, TwoOrThreeQuickReleasesToggleMaximiseOnce)
{
    build(300, 400, nullptr);
    for (int releases : {2, 3}) {
        commands_.clear();
        const bool before = model_.maximized;
        for (int i = 0; i < releases; ++i) {
            press(view_.get(), Qt::LeftButton, QPoint(100, 100));
            release(view_.get(), Qt::LeftButton, QPoint(100, 100));
        }
        ASSERT_TRUE(quillon::testing::waitUntil(
            [&] { return count(DiagnoseView::VIEW_MAXIMIZE) + count(DiagnoseView::VIEW_RECOVER) >= 1; },
            std::chrono::milliseconds(10000)))
            << releases;
        QTest::qWait(400);
        EXPECT_EQ(count(DiagnoseView::VIEW_MAXIMIZE) + count(DiagnoseView::VIEW_RECOVER), 1) << releases;
        EXPECT_EQ(model_.maximized, !before);
    }
    // A single release only clicks.
    commands_.clear();
    press(view_.get(), Qt::LeftButton, QPoint(100, 100));
    release(view_.get(), Qt::LeftButton, QPoint(100, 100));
    QTest::qWait(500);
    EXPECT_EQ(count(DiagnoseView::VIEW_MAXIMIZE) + count(DiagnoseView::VIEW_RECOVER), 0);
    EXPECT_EQ(count(DiagnoseView::VIEW_CLICKED), 1);
}

TEST_F(ViewTest, RightDragStepsBrightnessAndContrastByOnePerEvent)
{
    SImageStatus state;
    state.id = "s1";
    state.luminance = 90;
    state.contrast = 50;
    build(300, 400, nullptr, state);
    view_->clickState();
    press(view_.get(), Qt::RightButton, QPoint(100, 100));
    move(view_.get(), QPoint(100, 100), Qt::RightButton);
    const int startLum = data().workingState.luminance;
    const int startCon = data().workingState.contrast;
    commands_.clear();
    for (int i = 1; i <= 20; ++i)
        move(view_.get(), QPoint(100 + i, 100 + i), Qt::RightButton);  // one pixel per event
    EXPECT_EQ(data().workingState.luminance, startLum);
    EXPECT_EQ(data().workingState.contrast, startCon);
    EXPECT_EQ(count(DiagnoseView::VIEW_IMAGE_ADJUSTED), 20);

    for (int i = 1; i <= 20; ++i)
        move(view_.get(), QPoint(120 + 5 * i, 120 - 5 * i), Qt::RightButton);  // right and up
    EXPECT_EQ(data().workingState.luminance, 100);
    EXPECT_EQ(data().workingState.contrast, startCon + 20);
    EXPECT_EQ(record().GetCurrentStatus().luminance, 100);
    release(view_.get(), Qt::RightButton, QPoint(220, 20));
}

TEST_F(ViewTest, MeasurementPointsFollowThePictureThroughTurnAndFlip)
{
    SImageStatus state;
    state.rotate = 90;
    state.flip = 1;
    build(300, 400, nullptr, state);
    // A turned picture: the display is 300 wide, 400 high.
    ImageData d = data();
    cv::Mat turned;
    cv::transpose(d.original, turned);
    d.processed = turned;
    d.geometryBase = turned;
    model_.setImageData(imageId_, d);
    view_->resize(410, 310 + kBar);
    view_->setZoom("selfAdaptionZoom");
    view_->clickState();
    view_->repaint();
    // The angle tool: two points stay in hand (a length would be stored at its second point).
    view_->measurement("measurementA");
    const QVector<QPoint> clicks{{150, 60}, {200, 250}};
    for (const QPoint &p : clicks)
        press(view_.get(), Qt::LeftButton, p);
    const QVector<QPoint> back = view_->widgetPoints(view_->pointsInProgress());
    ASSERT_EQ(back.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_LE(std::abs(back[i].x() - clicks[i].x()), 1) << i;
        EXPECT_LE(std::abs(back[i].y() - clicks[i].y()), 1) << i;
    }
}

namespace {

// A picture of known geometry as an import gives it, 800 x 600: a grey ramp with dark dots of 3 x 3
// pixels, shown as the display copy of 1000 rows.
const QVector<QPoint> kDots{{200, 300}, {600, 300}, {200, 100}, {400, 300}, {380, 280}, {50, 450}};

cv::Mat dottedRamp()
{
    cv::Mat m(600, 800, CV_8UC1);
    for (int x = 0; x < m.cols; ++x)
        m.col(x).setTo(40 + 175 * x / (m.cols - 1));
    for (const QPoint &d : kDots)
        m(cv::Rect(d.x() - 1, d.y() - 1, 3, 3)).setTo(0);
    return m;
}

// The centres of the dark dots drawn inside rect of the view's picture, in widget pixels: pixels
// well below their column of the ramp.
QVector<QPoint> drawnDots(QWidget *view, const QRect &rect)
{
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const QRect inside = rect & shot.rect();
    cv::Mat dark(shot.height(), shot.width(), CV_8UC1, cv::Scalar(0));
    std::vector<uchar> column;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        column.clear();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            column.push_back(shot.constScanLine(y)[x]);
        std::nth_element(column.begin(), column.begin() + column.size() / 2, column.end());
        const int ramp = column[column.size() / 2];
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            dark.at<uchar>(y, x) = shot.constScanLine(y)[x] < ramp - 12 ? 255 : 0;
    }
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(dark, labels, stats, centroids);
    QVector<QPoint> out;
    for (int i = 1; i < n; ++i)  // centroids of pixel indexes: the pixel holding the dot's middle
        out.append(QPoint(int(std::floor(centroids.at<double>(i, 0) + 0.5)),
                          int(std::floor(centroids.at<double>(i, 1) + 0.5))));
    return out;
}

}  // namespace

// The view with the dotted ramp, shown as an image stored 600 x 800 and displayed 1333 x 1000.
void ViewTest::showDottedRamp()
{
    build(600, 800, nullptr);
    ImageData d = data();
    d.original = dottedRamp();
    cv::resize(d.original, d.processed, cv::Size(1333, 1000), 0, 0, cv::INTER_LINEAR);
    d.geometryBase = d.processed;
    d.displayScale = 1000.0f / 600.0f;
    model_.setImageData(imageId_, d);
}

// A click where a dot is drawn stores the dot's pixel: at the zoom figures 30 %, 100 % and 200 %
// (stored pixels to screen pixels), the last one panned so that only the middle is seen.
TEST_F(ViewTest, AClickStoresTheStoredPixelUnderIt)
{
    showDottedRamp();
    view_->resize(820, 700 + kBar);
    view_->setZoom("selfAdaptionZoom");
    view_->clickState();
    for (const float figure : {0.3f, 1.0f, 2.0f}) {
        Image image = record();
        image.zoomRatio = figure;
        patient_.UpdateImage(&image);
        view_->setZoom("setRatioZoom");
        view_->repaint();
        const QVector<QPoint> seen = drawnDots(view_.get(), view_->zoomedArea() & view_->area());
        ASSERT_GE(seen.size(), figure > 1.0f ? 2 : int(kDots.size())) << figure;
        view_->measurement("measurementA");  // points stay in hand until the third
        for (const QPoint &at : seen) {
            press(view_.get(), Qt::LeftButton, at);
            release(view_.get(), Qt::LeftButton, at);
            const QPoint stored = view_->pointsInProgress().last();
            int nearest = 1 << 30;
            for (const QPoint &dot : kDots)
                nearest = std::min(nearest, (stored - dot).manhattanLength());
            // At 30 % one screen pixel covers two stored pixels a side.
            EXPECT_LE(nearest, figure < 1.0f ? 2 : 0) << "zoom " << figure << " click " << at.x() << "," << at.y()
                                                       << " stored " << stored.x() << "," << stored.y();
            view_->measurement("measurementA");
            view_->measurement("measurementA");
        }
        view_->measurement("measurementA");
    }
}

// The zoom figure is the picture's stored pixels to the screen's, and the fitted picture lies
// wholly below the view's tool bar.
TEST_F(ViewTest, TheZoomIsStoredPixelsToScreenPixelsAndTheFittedPictureIsWhole)
{
    showDottedRamp();
    for (const QSize size : {QSize(1230, 720), QSize(640, 760), QSize(900, 300)}) {
        view_->resize(size);
        view_->setZoom("selfAdaptionZoom");
        view_->repaint();
        const QRect shown = view_->zoomedArea();
        EXPECT_GE(shown.top(), kBar) << size.width() << "x" << size.height();
        EXPECT_TRUE(QRect(0, kBar, size.width(), size.height() - kBar).contains(shown))
            << size.width() << "x" << size.height();
        EXPECT_NEAR(record().zoomRatio, double(shown.width()) / 800, 0.01) << size.width() << "x" << size.height();
    }
    // 100 %: one stored pixel on one screen pixel.
    Image image = record();
    image.zoomRatio = 1.0f;
    patient_.UpdateImage(&image);
    view_->setZoom("setRatioZoom");
    view_->repaint();
    EXPECT_NEAR(view_->zoomedArea().width(), 800, 1);
    EXPECT_NEAR(view_->zoomedArea().height(), 600, 1);
    EXPECT_FLOAT_EQ(record().zoomRatio, 1.0f);
}

TEST_F(ViewServerTest, DrawingALengthAddsItOnTheServer)
{
    drawLength({px(50, 50), px(80, 90)});  // 50 px at 0.02 mm
    ASSERT_EQ(view_->lengthItems().size(), 1);
    DiagnoseAnnotation *item = view_->lengthItems().first();
    const QList<QJsonObject> adds = received("/measure/add");
    ASSERT_EQ(adds.size(), 1);
    const QJsonObject body = bodyOf(adds[0]);
    EXPECT_EQ(body.value("processingId").toString(), state_.id);
    EXPECT_EQ(body.value("points").toString(), "50_50+80_90+");
    EXPECT_NE(item->id, "temp");
    EXPECT_FALSE(item->id.isEmpty());
    EXPECT_DOUBLE_EQ(item->value, 1.0);
    EXPECT_FALSE(view_->lengthToolArmed());
    EXPECT_EQ(view_->chosenLength(), 0);
    EXPECT_EQ(count(DiagnoseView::VIEW_MEASURE_DONE), 1);
    EXPECT_GE(count(DiagnoseView::VIEW_MEASURES_CHANGED), 1);
    // The record is in the view state, in the image's state and in its applied state.
    ASSERT_EQ(data().storedState.measures.size(), 1);
    EXPECT_EQ(data().storedState.measures[0].value(0), item->id);
    EXPECT_EQ(data().storedState.measures[0].value(6), "50_50+80_90+");
    EXPECT_EQ(record().GetAppliedStatus().measures.size(), 1);
    QList<DiagnoseAnnotation *> listed;
    model_.getMeasureItems(imageId_, listed);
    EXPECT_EQ(listed, view_->measureItems());

    // An angle finished after two points adds nothing and disarms the tool.
    view_->measurement("measurementA");
    press(view_.get(), Qt::LeftButton, px(200, 100));
    press(view_.get(), Qt::LeftButton, px(250, 100));
    press(view_.get(), Qt::RightButton, px(250, 100));
    release(view_.get(), Qt::RightButton, px(250, 100));
    EXPECT_TRUE(view_->angleItems().isEmpty());
    EXPECT_FALSE(view_->angleToolArmed());
    EXPECT_EQ(received("/measure/add").size(), 1);
}

TEST_F(ViewServerTest, DraggingUpdatesAndDeletingDeletesOnTheServer)
{
    drawLength({px(50, 50), px(150, 50)});
    ASSERT_EQ(view_->lengthItems().size(), 1);
    const QString id = view_->lengthItems().first()->id;
    release(view_.get(), Qt::LeftButton, {0, 0});  // clears the checked item, as a click does
    closeClickWindow();

    // Hover over the middle of the segment, grab it and drag it 20 right, 30 down.
    move(view_.get(), px(100, 52));
    view_->repaint();
    press(view_.get(), Qt::LeftButton, px(100, 52));
    view_->repaint();
    move(view_.get(), px(120, 82), Qt::LeftButton);
    view_->repaint();
    release(view_.get(), Qt::LeftButton, px(120, 82));
    settle();
    const QList<QJsonObject> updates = received("/measure/update");
    ASSERT_EQ(updates.size(), 1);
    const QJsonObject body = bodyOf(updates[0]);
    EXPECT_EQ(body.value("id").toString(), id);
    EXPECT_EQ(body.value("points").toString(), "70_80+170_80+");
    EXPECT_EQ(data().storedState.measures.value(0).value(6), "70_80+170_80+");

    // Delete the chosen one.
    view_->ReceiveClicked(id);
    commands_.clear();
    view_->measurement("measurementDelete");
    settle();
    const QList<QJsonObject> deletes = received("/measure/delete");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_TRUE(QJsonDocument(bodyOf(deletes[0])).toJson().contains(id.toUtf8()));
    EXPECT_TRUE(view_->measureItems().isEmpty());
    EXPECT_EQ(view_->chosenLength(), -1);
    EXPECT_TRUE(data().storedState.measures.isEmpty());
    ASSERT_FALSE(commands_.isEmpty());
    EXPECT_EQ(commands_.last(), DiagnoseView::VIEW_MEASURE_NONE);

    // Nothing chosen: only "none".
    commands_.clear();
    view_->measurement("measurementDelete");
    settle();
    EXPECT_EQ(commands_, QList<int>{DiagnoseView::VIEW_MEASURE_NONE});
    EXPECT_EQ(received("/measure/delete").size(), 1);
}

TEST_F(ViewServerTest, RefusalsAreShownAndKeepWhatIsStored)
{
    fault({{"kind", "code"}, {"code", 700}, {"path", "/measure/add"}, {"times", 1}});
    drawLength({px(50, 50), px(80, 90)});
    EXPECT_TRUE(view_->measureItems().isEmpty());
    EXPECT_TRUE(data().storedState.measures.isEmpty());
    EXPECT_FALSE(view_->lengthToolArmed());
    EXPECT_EQ(tips_.size(), 1);

    drawLength({px(50, 50), px(80, 90)});
    ASSERT_EQ(view_->measureItems().size(), 1);
    const QString id = view_->measureItems().first()->id;
    fault({{"kind", "code"}, {"code", 700}, {"path", "/measure/delete"}, {"times", 1}});
    commands_.clear();
    view_->ReceiveOperation(id, "delete");
    settle();
    EXPECT_EQ(view_->measureItems().size(), 1);
    EXPECT_EQ(data().storedState.measures.size(), 1);
    EXPECT_EQ(count(DiagnoseView::VIEW_MEASURE_NONE), 1);
    EXPECT_EQ(tips_.size(), 2);

    fault({{"kind", "code"}, {"code", 700}, {"path", "/measure/update"}, {"times", 1}});
    view_->ReceiveOperation(id, "update");
    settle();
    EXPECT_EQ(tips_.size(), 3);
}

TEST_F(ViewServerTest, LoadingStoredRecordsQueriesEachStateOnce)
{
    for (int i = 0; i < 3; ++i) {
        DiagnoseAnnotation m("temp", {{10 * i, 20}, {30, 40 + i}}, "L", i, 1.5, "mm", QColor(1, 2, 3));
        m.processingId = state_.id;
        ASSERT_EQ(service_->addMeasure(&m), 1000);
    }
    ImageData d = data();
    d.storedState.savedOnServer = false;  // a state whose list was never asked for
    model_.setImageData(imageId_, d);
    commands_.clear();
    view_->processing("indexChange");
    settle();
    ASSERT_EQ(view_->measureItems().size(), 3);
    EXPECT_EQ(view_->measureItems()[2]->points, (QVector<QPoint>{{20, 20}, {30, 42}}));
    EXPECT_TRUE(view_->measureItems()[2]->isChecked());
    EXPECT_EQ(count(DiagnoseView::VIEW_MEASURE_CHOSEN), 3);
    EXPECT_EQ(count(DiagnoseView::VIEW_MEASURES_CHANGED), 1);
    EXPECT_TRUE(data().storedState.savedOnServer);
    EXPECT_EQ(data().storedState.measures.size(), 3);
    view_->processing("indexChange");
    EXPECT_EQ(view_->measureItems().size(), 3);
    EXPECT_EQ(received("/measure/queryList").size(), 1);
}

TEST_F(ViewServerTest, LoadingSkipsBrokenRecords)
{
    ImageData d = data();
    d.storedState.savedOnServer = true;
    d.storedState.measures = {{"1", "L", "1_2_3", "1.5", "mm", "0", "10_20+30_40+"},
                              {"2", "L", "1_2_3"},
                              {"3", "A", "1_2_3", "90", "mm", "1", "10_20+nothing+30_40+50_60+"}};
    model_.setImageData(imageId_, d);
    view_->loadMeasurement();
    ASSERT_EQ(view_->measureItems().size(), 2);
    EXPECT_EQ(view_->angleItems().first()->points, (QVector<QPoint>{{10, 20}, {30, 40}, {50, 60}}));
    EXPECT_TRUE(received("/measure/queryList").isEmpty());
}

// Stored records keep their points; their values are shown as computed from them.
TEST_F(ViewServerTest, StoredAnglesAreShownAsTheirPointsMake)
{
    ImageData d = data();
    d.storedState.savedOnServer = true;
    d.storedState.measures = {{"1", "A", "1_2_3", "45", "mm", "0", "400_500+200_300+200_100+"},
                              {"2", "A", "1_2_3", "-45", "mm", "1", "50_450+200_300+200_100+"},
                              {"3", "A", "1_2_3", "0", "mm", "2", "0_300+200_300+380_300+"}};
    model_.setImageData(imageId_, d);
    view_->loadMeasurement();
    view_->repaint();
    ASSERT_EQ(view_->angleItems().size(), 3);
    EXPECT_EQ(view_->angleItems()[0]->value, 135.0);
    EXPECT_EQ(view_->angleItems()[1]->value, 135.0);
    EXPECT_EQ(view_->angleItems()[2]->value, 180.0);
    EXPECT_EQ(view_->angleItems()[0]->points, (QVector<QPoint>{{400, 500}, {200, 300}, {200, 100}}));
}

// A line calibrated to its length reads that length, also once the factor comes back from the
// server (a restart): 394 pixels entered as 70.3 mm.
TEST_F(ViewServerTest, ACalibratedLineReadsTheLengthEnteredAlsoFromTheServer)
{
    drawLength({px(5, 50), px(399, 50)});
    ASSERT_EQ(view_->lengthItems().size(), 1);
    DiagnoseAnnotation *line = view_->lengthItems().first();
    view_->ReceiveClicked(line->id);
    ASSERT_TRUE(calibrate(70.3f, "mm"));
    line->clearValueShown();
    view_->repaint();
    EXPECT_DOUBLE_EQ(line->value, 70.3);

    Patient listed;
    listed.guid = patient_.guid;
    int total = 0;
    ASSERT_EQ(service_->queryImageByPage(&listed, 1, 10, &total, "", "", "", "", "", "", ""), 1000);
    Image fromServer;
    ASSERT_TRUE(listed.GetImage(imageId_, fromServer));
    EXPECT_EQ(fromServer.measurementFactor, record().measurementFactor);
    Image image = record();
    image.measurementFactor = fromServer.measurementFactor;
    patient_.UpdateImage(&image);
    line->clearValueShown();
    view_->repaint();
    EXPECT_DOUBLE_EQ(line->value, 70.3);
}

TEST_F(ViewServerTest, CalibrationStoresTheFactorOnlyWhenTheServerTakesIt)
{
    drawLength({px(50, 50), px(350, 50)});  // 300 px
    ASSERT_EQ(view_->measureItems().size(), 1);
    view_->ReceiveClicked(view_->measureItems().first()->id);
    EXPECT_TRUE(calibrate(5.0f, "mm"));  // 60 px per mm
    const QList<QJsonObject> posts = received("/image/updateMeasureFactor");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_FLOAT_EQ(record().measurementFactor, 1.0f / 60);
    EXPECT_FLOAT_EQ(SettingStore().GetMeasurementFactorSetting(), 1.0f / 60);

    EXPECT_TRUE(calibrate(1.5f, "cm"));  // 200 px per cm
    EXPECT_FLOAT_EQ(record().measurementFactor, 0.05f);

    // Refused: the image and the settings keep the factor.
    fault({{"kind", "code"}, {"code", 700}, {"path", "/image/updateMeasureFactor"}, {"times", 1}});
    EXPECT_FALSE(calibrate(10.0f, "mm"));
    EXPECT_FLOAT_EQ(record().measurementFactor, 0.05f);
    EXPECT_FLOAT_EQ(SettingStore().GetMeasurementFactorSetting(), 0.05f);

    // A length of 0 gives no factor and asks nothing.
    const int before = received("/image/updateMeasureFactor").size();
    EXPECT_FALSE(calibrate(0.0f, "mm"));
    EXPECT_EQ(received("/image/updateMeasureFactor").size(), before);

    // The next paint takes the new factor: 20 widget pixels per millimetre.
    view_->repaint();
    EXPECT_FLOAT_EQ(view_->unitPixels(), 20.0f);
}

TEST_F(ViewTest, KPPassRunsForTheClickedViewAndSendsTheCounts)
{
    SImageStatus state;
    state.id = "s1";
    state.autoContrast = 0;
    state.autoSharpen = 0;
    build(300, 400, nullptr, state, "KPSensor");
    ImageData d = data();
    d.processed = cv::Mat(300, 400, CV_8UC1, cv::Scalar(0));
    model_.setImageData(imageId_, d);

    QSignalSpy preview(view_.get(), &DiagnoseView::SendSetPreview);
    QSignalSpy counts(view_.get(), &DiagnoseView::SendKPSensorProcessing);
    view_->processing(QString());  // not clicked: untouched
    EXPECT_EQ(preview.count(), 0);
    EXPECT_EQ(cv::countNonZero(data().processed), 0);

    view_->clickState();
    view_->processing(QString());
    EXPECT_EQ(preview.count(), 1);
    EXPECT_EQ(cv::norm(data().processed, data().stepSnapshot, cv::NORM_INF), 0);

    view_->ReceiveRQDPro(3, 5, true);
    ASSERT_EQ(counts.count(), 1);
    EXPECT_EQ(counts.at(0).at(0).toStringList(), (QStringList{"0", "0"}));
    EXPECT_EQ(preview.count(), 2);
    EXPECT_EQ(SettingStore().GetKPProcessingSetting(), (QStringList{"0", "0"}));

    view_->ReceiveRQDPro(1, 2, false);
    EXPECT_EQ(data().workingState.autoContrast, 2);
    EXPECT_EQ(counts.count(), 1);
    cv::Mat expected;
    KPPostProcess::dealKPSensor(data().stepSnapshot, expected, data().workingState);
    EXPECT_EQ(cv::norm(data().processed, expected, cv::NORM_INF), 0);
}

TEST_F(ViewTest, ToolBarFlagsBecomeCommands)
{
    build(300, 400, nullptr);
    view_->toolSolt("close");
    view_->toolSolt("maximize");
    view_->toolSolt("recover");
    view_->toolSolt("other");
    EXPECT_EQ(commands_.mid(commands_.size() - 3), (QList<int>{0, 1, 2}));
}

TEST_F(ViewServerTest, AGrabbedVertexMovesItsOwnMeasurement)
{
    drawLength({px(50, 50), px(150, 50)});
    drawLength({px(50, 150), px(150, 150)});  // drawn last: the chosen one
    ASSERT_EQ(view_->lengthItems().size(), 2);
    ASSERT_EQ(view_->chosenLength(), 1);
    release(view_.get(), Qt::LeftButton, {0, 0});
    closeClickWindow();
    clearFaults();

    move(view_.get(), px(50, 50));
    view_->repaint();
    press(view_.get(), Qt::LeftButton, px(50, 50));
    view_->repaint();
    move(view_.get(), px(60, 70), Qt::LeftButton);
    view_->repaint();
    release(view_.get(), Qt::LeftButton, px(60, 70));
    settle();
    EXPECT_EQ(view_->lengthItems()[0]->points, (QVector<QPoint>{{60, 70}, {150, 50}}));
    EXPECT_EQ(view_->lengthItems()[1]->points, (QVector<QPoint>{{50, 150}, {150, 150}}));
    const QList<QJsonObject> updates = received("/measure/update");
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(bodyOf(updates[0]).value("points").toString(), "60_70+150_50+");
}
