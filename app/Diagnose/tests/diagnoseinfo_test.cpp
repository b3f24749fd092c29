// The diagnosis model against the data-server stand-in on a free loopback port.
#include <QSignalSpy>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "ServerFixture.h"
#include "processing/imagepro.h"

namespace {

// The checks run in this order because cv::norm throws on pictures of different size or type, so
// it is reached only once both match. The maximum norm is 0 only when no element differs, and two
// empty pictures of one type count as equal without calling it.
bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size == b.size && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// Builds a ramp rising by 40 a column and 20 a row. At 900 x 600 the highest value is 8000 + 40 *
// 599 + 20 * 899 = 49940, which fits 16 bits. Wider pictures wrap: in row 0, column 1439 gives
// 65560, stored as 24. Tests on such shapes should therefore compare sizes and not rely on a
// smooth gradient.
cv::Mat radiograph16(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_16UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<ushort>(r, c) = ushort(8000 + 40 * c + 20 * r);
    return m;
}

// Each test starts with one patient holding one image with two states, of contrast 60 and 40,
// present both on the server and in the local record. The model works on patient_ and service_
// through pointers, so a test sees the model's changes by reading patient_ again, and server
// effects by querying service_.
class DiagnoseModel : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // setup would go on without a working server.
        if (HasFatalFailure())
            return;
        service_ = std::make_unique<Service>(nullptr);
        service_->doctor.name = "dr.test";
        patient_.surname = "Lind";
        patient_.name = "Ann";
        patient_.sex = "1";
        ASSERT_EQ(service_->addPatient(patient_), 1000);

        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        raw_ = radiograph16(900, 600);
        std::vector<SImageStatus> states(2);
        states[0].contrast = 60;
        states[1].contrast = 40;
        // The states are passed by pointer and come back with the ids the server gave them. They
        // are therefore added to the image after this call; added earlier, the record would hold
        // states without ids.
        ASSERT_EQ(service_->addImage(patient_.guid, &image, raw_, cv::Mat(90, 60, CV_8UC1, cv::Scalar(3)), &states),
                  1000);
        ASSERT_FALSE(states[0].id.isEmpty());
        image.SetOriginalMat(raw_);
        for (const SImageStatus &s : states)
            image.AddStatus(s);
        imageId_ = image.id;
        patient_.AppendImage(image);
        patient_.SetCurrentImageId(imageId_);

        model_.setPatient(&patient_);
        model_.setService(service_.get());
        // Messages are collected instead of shown, each joined as "title: text", so a test can
        // compare the whole list and also notice a message too many.
        model_.tipsBox = [this](const QString &title, const QString &text) { tips_ << title + ": " + text; };
    }

    // Hands out a copy of the record. A test that changes it must give it back with UpdateImage
    // before the model can see the change.
    Image record()
    {
        Image image;
        EXPECT_TRUE(patient_.GetImage(imageId_, image));
        return image;
    }
    // A snapshot of the model's data for the image, taken anew at each call. Changes to it count
    // only after setImageData, and a snapshot kept from before a step can be compared with one
    // taken after it.
    ImageData data()
    {
        ImageData d;
        model_.getImageData(imageId_, &d);
        return d;
    }
    // Brings the image to the state most tests start from. Loading comes first because it fills
    // the state that reprocessing then works with.
    SImageStatus opened()
    {
        SImageStatus s;
        EXPECT_TRUE(model_.loadImage(&patient_, imageId_, &s));
        EXPECT_TRUE(model_.reprocessImage(imageId_, s));
        return s;
    }

    // The model's requests run on its worker; these wait for their answers.
    void settle()
    {
        // The callbacks in the helpers below write to local variables by reference, so each helper
        // must wait here before it returns. The wait ends when the model reports nothing in
        // progress, or fails after 20 seconds.
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !model_.saving(); }, std::chrono::milliseconds(20000)));
    }
    // True only if the request was accepted and the answer was good. The state is overwritten with
    // whatever the answer carries, also when the answer is a failure, so a caller must not count
    // on its old content afterwards.
    bool addState(SImageStatus *state)
    {
        bool made = false;
        const bool asked = model_.addState(&patient_, state, [&](bool ok, const SImageStatus &s) {
            made = ok;
            *state = s;
        });
        settle();
        return asked && made;
    }
    bool deleteState(SImageStatus *state)
    {
        bool deleted = false;
        const bool asked = model_.deleteState(&patient_, state, [&](bool ok) { deleted = ok; });
        settle();
        return asked && deleted;
    }
    // Whether the state reached the server (the record holds no save waiting for another try).
    bool saveState(const SImageStatus &state, bool upload)
    {
        const bool taken = model_.saveState(&patient_, state, upload);
        settle();
        // An accepted request does not yet mean a stored state, so the record is read again after
        // the wait: a save that failed leaves its pending mark there.
        return taken && !record().IsPendingSave();
    }
    bool addMeasure(DiagnoseAnnotation *m)
    {
        DiagnoseInfo::MeasureAnswer answer;
        model_.addMeasure(imageId_, m->fields(), [&](const DiagnoseInfo::MeasureAnswer &a) { answer = a; });
        settle();
        // The id from the answer is written back to the annotation, which was created without one.
        m->id = answer.fields.id;
        return answer.ok();
    }
    bool queryMeasures(const QString &stateId, QVector<QStringList> &out)
    {
        bool read = false;
        model_.queryMeasures(stateId, [&](bool ok, const QVector<QStringList> &list) {
            read = ok;
            out = list;
        });
        settle();
        return read;
    }

    // Declared before model_, as is patient_. Members are destroyed in reverse order, so the model
    // goes before the two objects it points to.
    std::unique_ptr<Service> service_;
    Patient patient_;
    QString imageId_;
    cv::Mat raw_;
    DiagnoseInfo model_;
    QStringList tips_;
};

}  // namespace

TEST_F(DiagnoseModel, LoadAndReprocessForDisplay)
{
    SImageStatus s;
    EXPECT_FALSE(model_.loadImage(&patient_, "nope", &s));
    s = opened();
    EXPECT_EQ(s.id, record().StatusAt(0).id);
    EXPECT_FALSE(s.bMagnifyingGlass);
    const ImageData d = data();
    EXPECT_EQ(d.processed.rows, 1000);
    // The height of 900 is brought to 1000 and the width follows with the same factor, cut to a
    // whole number: 600 * 1.111 = 666.67 gives 666. The factor is rounded to float first, as in
    // displayScale.
    EXPECT_EQ(d.processed.cols, int(600 * float(1000.0 / 900)));
    EXPECT_FLOAT_EQ(d.displayScale, float(1000.0 / 900));
    EXPECT_EQ(d.geometryBase.size(), d.processed.size());
    // Positions count from 1, so a freshly opened image already has its opening state as the first
    // history entry.
    EXPECT_EQ(d.historyPos, 1);
    EXPECT_EQ(record().GetAppliedStatus().id, s.id);
    EXPECT_EQ(d.original.size(), raw_.size());  // the stored original is never altered

    // The histogram picture is handed out; the stored record keeps no copy of it.
    cv::Mat histogram;
    ASSERT_TRUE(model_.buildHistogramBase(imageId_, histogram));
    EXPECT_FALSE(histogram.empty());
    EXPECT_TRUE(data().histogramBase.empty());

    // A KP sensor image keeps its size and a display scale of 1.
    Image kp = record();
    kp.source = "KPSensor";
    ASSERT_TRUE(patient_.UpdateImage(&kp));
    ASSERT_TRUE(model_.loadImage(&patient_, imageId_, &s));
    ASSERT_TRUE(model_.reprocessImage(imageId_, s));
    EXPECT_EQ(data().processed.size(), raw_.size());
    EXPECT_EQ(data().displayScale, 1.0f);
}

TEST_F(DiagnoseModel, PicturesOfEveryShapeAreShownWithinTheBox)
{
    struct Case {
        int rows, cols;
        cv::Size shown;
    };
    // Sizes on the right are width by height, the reverse of rows and cols. The factor is the
    // smaller of 1000 / rows and 4000 / cols, results are cut down, and a side never drops below
    // 1. For 20 x 3000 the height alone would ask for 50 times, or 150000 columns, so the width
    // decides: 4000 / 3000 * 20 = 26.67, shown as 26. For 1 x 100000 the height would be 0.04 and
    // is kept at 1.
    const Case cases[] = {
        {1000, 1500, {1500, 1000}},
        {20, 3000, {4000, 26}},
        {1, 100000, {4000, 1}},
        {3000, 20, {6, 1000}},
        {100000, 1, {1, 1000}},
        {4, 6000, {4000, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        Image image = record();
        image.SetOriginalMat(radiograph16(c.rows, c.cols));
        ASSERT_TRUE(patient_.UpdateImage(&image));
        SImageStatus s;
        ASSERT_TRUE(model_.loadImage(&patient_, imageId_, &s));
        ASSERT_TRUE(model_.reprocessImage(imageId_, s));
        const ImageData d = data();
        EXPECT_EQ(d.processed.size(), c.shown);
        EXPECT_EQ(d.geometryBase.size(), c.shown);
        cv::Mat histogram;
        EXPECT_TRUE(model_.buildHistogramBase(imageId_, histogram));
        // A step and a turn on the bounded picture.
        s.contrast = 70;
        EXPECT_TRUE(model_.applyStep(imageId_, PROCC_CONTRAST, &s, 1));
        s.rotate = 90;
        ImageData turned = data();
        // The turn is given in two places, as rotate in the state and as stepRotate in the image's
        // data. The second must be stored before the step runs, since data() returned only a copy.
        turned.stepRotate = 90;
        model_.setImageData(imageId_, turned);
        EXPECT_TRUE(model_.applyStep(imageId_, PROCC_ROTATE, &s, 2));
        // A quarter turn swaps the sides without fitting the picture to the box again, so 4000 x
        // 26 becomes 26 x 4000.
        EXPECT_EQ(data().processed.size(), cv::Size(c.shown.height, c.shown.width));
        EXPECT_TRUE(model_.refreshThumbnail(&patient_, imageId_));
    }
    EXPECT_TRUE(tips_.isEmpty()) << tips_.join("; ").toStdString();
}

TEST_F(DiagnoseModel, APictureTheChainCannotProcessIsToldNotThrown)
{
    // A picture of 64-bit floats: the library refuses it with an OpenCV error.
    Image image = record();
    image.SetOriginalMat(cv::Mat(40, 30, CV_64FC1, cv::Scalar(0.5)));
    ASSERT_TRUE(patient_.UpdateImage(&image));
    SImageStatus s;
    ASSERT_TRUE(model_.loadImage(&patient_, imageId_, &s));
    s.hd = 1;
    s.applyColormap = true;
    // Starts as true so that the check below proves the call returned false; had it thrown, the
    // value would still be true.
    bool processed = true;
    EXPECT_NO_THROW(processed = model_.reprocessImage(imageId_, s));
    EXPECT_FALSE(processed);
    EXPECT_EQ(tips_, QStringList{"Tips: This picture cannot be processed."});
}

TEST_F(DiagnoseModel, ARotationThatIsNoQuarterTurnIsTakenAsNone)
{
    const SImageStatus upright = opened();
    // A deep copy, because a plain cv::Mat copy shares its pixels and later processing could
    // change the reference picture.
    const cv::Mat expected = data().processed.clone();
    // None is a multiple of 90. The 359 shows that an angle close to a full turn gets no special
    // treatment, and the 100 that one just past a quarter is not rounded to it.
    for (const int angle : {45, 100, 359}) {
        SCOPED_TRACE(angle);
        Image image = record();
        SImageStatus tilted = image.StatusAt(0);
        tilted.rotate = angle;
        image.UpdataStatus(&tilted, true);
        ASSERT_TRUE(patient_.UpdateImage(&image));
        SImageStatus s;
        ASSERT_TRUE(model_.loadImage(&patient_, imageId_, &s));
        // Loading already hands out the corrected angle, so the state a caller goes on working
        // with is upright, not just the picture.
        EXPECT_EQ(s.rotate, 0);
        ASSERT_TRUE(model_.reprocessImage(imageId_, s));
        EXPECT_TRUE(same(data().processed, expected));
        // The chain alone takes it as none too.
        cv::Mat turned;
        ASSERT_TRUE(Pro_Rotate(expected, turned, angle));
        EXPECT_TRUE(same(turned, expected));
    }
    EXPECT_EQ(upright.rotate, 0);
}

TEST_F(DiagnoseModel, TheHistogramIsOfThePictureTheWindowWorksOn)
{
    // A mid-grey detector picture: every value between 30000 and 31000.
    cv::Mat narrow = radiograph16(300, 200);
    // The ramp's own range, 8000 to 21940, is squeezed into 1000 of the 65536 levels. On a scale
    // of 256 steps that is about 4, hence the limit of 10 columns before processing and the much
    // wider spread expected after it.
    cv::normalize(narrow, narrow, 30000, 31000, cv::NORM_MINMAX);
    Image image = record();
    image.SetOriginalMat(narrow);
    ASSERT_TRUE(patient_.UpdateImage(&image));
    SImageStatus s;
    ASSERT_TRUE(model_.loadImage(&patient_, imageId_, &s));
    // Columns of the bottom row that carry a bar.
    auto barColumns = [this] {
        cv::Mat picture;
        EXPECT_TRUE(model_.buildHistogramBase(imageId_, picture));
        int bars = 0;
        for (int c = 0; c < picture.cols; ++c) {
            // The two greys, 40 and 47, are the colours of a column without a bar; any other
            // colour in the bottom row counts as one. The access assumes an 8-bit picture with
            // three channels.
            const cv::Vec3b p = picture.at<cv::Vec3b>(picture.rows - 1, c);
            bars += p != cv::Vec3b(40, 40, 40) && p != cv::Vec3b(47, 47, 47) ? 1 : 0;
        }
        return bars;
    };
    EXPECT_LT(barColumns(), 10) << "before processing: the original, a few columns";
    // The sensor's normalisation, then a preset on top.
    s.prehandle = 1;
    for (const int preset : {0, 1}) {
        SCOPED_TRACE(preset);
        s.hd = preset;
        ASSERT_TRUE(model_.reprocessImage(imageId_, s));
        EXPECT_GT(barColumns(), 128) << "the pre-processed picture fills the scale";
    }
}

TEST_F(DiagnoseModel, ApplyStepModes)
{
    SImageStatus s = opened();
    SImageStatus none = s;
    // A state without an id is refused, even in a mode that otherwise processes.
    none.id.clear();
    EXPECT_FALSE(model_.applyStep(imageId_, PROCC_CONTRAST, &none, 2));

    s.contrast = 80;
    // What each mode does: 2 processes without a history entry, 1 and 3 process and add one, 4
    // only makes the state the applied one, and 0 does neither. In all five the call succeeds and
    // the working state takes the new values.
    const struct {
        int mode;
        int historyGrowth;
        bool processes;
        bool applied;
    } cases[] = {{2, 0, true, true}, {1, 1, true, true}, {3, 1, true, true}, {4, 0, false, true}, {0, 0, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case needs a contrast of its own, here 83, 86, 89, 92 and 95. With a repeated value
        // the picture or the applied state left by an earlier case would match, and modes 4 and 0
        // could not be told from the others.
        s.contrast += 3;
        const ImageData before = data();
        ASSERT_TRUE(model_.applyStep(imageId_, PROCC_CONTRAST, &s, c.mode));
        const ImageData after = data();
        EXPECT_EQ(after.history.size(), before.history.size() + c.historyGrowth);
        EXPECT_EQ(after.workingState.contrast, s.contrast);
        cv::Mat expected, snapshot, beforeColormap;
        // The expected picture starts from the geometry base taken before the step, so a step
        // always replaces the previous result and does not add to it.
        Pro_Processing(before.geometryBase, expected, snapshot, beforeColormap, PROCC_CONTRAST, s);
        EXPECT_EQ(same(after.processed, expected), c.processes);
        EXPECT_EQ(record().GetAppliedStatus().contrast == s.contrast, c.applied);
    }

    // Mode -1 resumes from the kept snapshot.
    const ImageData before = data();
    s.contrast = 20;
    ASSERT_TRUE(model_.applyStep(imageId_, PROCC_CONTRAST, &s, -1));
    cv::Mat expected, beforeColormap;
    // The snapshot must come from the data read before the call, since that is what the model
    // resumed from.
    Pro_ProcessingResume(before.stepSource, expected, beforeColormap, PROCC_CONTRAST, s);
    EXPECT_TRUE(same(data().processed, expected));
    EXPECT_EQ(data().history.size(), before.history.size());

    // A changed preset redoes the pre-processing; a changed flip alone does not.
    s.flip = 1;
    ASSERT_TRUE(model_.applyStep(imageId_, PROCC_FULL, &s, 2));
    // Equal buffer addresses mean the pre-processed picture was kept and not computed again. The
    // earlier snapshot still holds a reference to that buffer, so it cannot be freed and its
    // address reused, which also makes the inequality after the preset change reliable.
    EXPECT_EQ(data().preprocessed.data, before.preprocessed.data);
    s.hd = 3;
    ASSERT_TRUE(model_.applyStep(imageId_, PROCC_PREPROCESS, &s, 2));
    EXPECT_NE(data().preprocessed.data, before.preprocessed.data);
    EXPECT_EQ(data().preprocessed.type(), CV_8UC1);
    EXPECT_EQ(data().preprocessed.rows, 1000);
}

TEST_F(DiagnoseModel, UndoHistory)
{
    SImageStatus s = opened();
    ImageData d;
    EXPECT_FALSE(model_.stepHistory(imageId_, false, &d));  // at position 1
    // With the opening state this makes four entries and leaves the position at 4, so stepping
    // forward is refused.
    for (int contrast : {61, 62, 63}) {
        s.contrast = contrast;
        ASSERT_TRUE(model_.applyStep(imageId_, PROCC_CONTRAST, &s, 1));
    }
    EXPECT_FALSE(model_.stepHistory(imageId_, true, &d));  // at the end
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(model_.stepHistory(imageId_, false, &d));
        // stepHistory puts its result in d, and the test stores it before the next move. Two moves
        // back go from position 4 to 2, the state with contrast 61.
        model_.setImageData(imageId_, d);
    }
    EXPECT_EQ(d.historyPos, 2);
    EXPECT_EQ(d.workingState.contrast, 61);
    // What leaves the page is the state shown.
    EXPECT_EQ(record().GetAppliedStatus().contrast, 61);
    ASSERT_TRUE(model_.stepHistory(imageId_, true, &d));
    model_.setImageData(imageId_, d);
    EXPECT_EQ(record().GetAppliedStatus().contrast, 62);
    ASSERT_TRUE(model_.stepHistory(imageId_, false, &d));
    model_.setImageData(imageId_, d);
    s.contrast = 70;
    // A new step taken in the middle of the history drops what lay ahead. From position 2 the
    // entries for 62 and 63 go and 70 is added, leaving three entries with the position at the
    // last.
    ASSERT_TRUE(model_.applyStep(imageId_, PROCC_CONTRAST, &s, 1));
    d = data();
    ASSERT_EQ(d.history.size(), 3);
    EXPECT_EQ(d.history.last().contrast, 70);
    EXPECT_EQ(d.history.at(1).contrast, 61);
    EXPECT_EQ(d.historyPos, 3);
    EXPECT_FALSE(model_.stepHistory(imageId_, true, &d));
}

TEST_F(DiagnoseModel, ThumbnailIs200PixelsWide)
{
    opened();
    ImageData d = data();
    d.processed = cv::Mat(1000, 1500, CV_8UC1, cv::Scalar(4));
    model_.setImageData(imageId_, d);
    ASSERT_TRUE(model_.refreshThumbnail(&patient_, imageId_));
    // The height keeps the proportions and is cut down: 1000 * 200 / 1500 = 133.3 gives 133.
    EXPECT_EQ(record().GetSmallMat().size(), cv::Size(200, 133));
    model_.removeImage(imageId_);
    EXPECT_FALSE(model_.refreshThumbnail(&patient_, imageId_));
}

TEST_F(DiagnoseModel, MeasureItems)
{
    EXPECT_EQ(model_.nextMeasureOrder(imageId_), 0);
    auto *first = new DiagnoseAnnotation("1", {QPoint(1, 2), QPoint(3, 4)}, "L", 4, 2.0, "mm", Qt::yellow);
    auto *second = new DiagnoseAnnotation("2", {QPoint(1, 2), QPoint(5, 4)}, "L", 2, 4.0, "mm", Qt::yellow);
    // The spies show that the model owns the items it is given and deletes them itself. After the
    // removal the pointer is dangling and must not be used again.
    QSignalSpy gone(second, &QObject::destroyed);
    model_.setMeasureItems(imageId_, {first, second});
    // The next number is one above the highest in use, 4 + 1, and not based on the last item,
    // whose number is 2, or on the count of items.
    EXPECT_EQ(model_.nextMeasureOrder(imageId_), 5);
    model_.removeMeasureItemAt(imageId_, 1);
    EXPECT_EQ(gone.count(), 1);
    QList<DiagnoseAnnotation *> items;
    model_.getMeasureItems(imageId_, items);
    EXPECT_EQ(items, QList<DiagnoseAnnotation *>{first});
    QSignalSpy firstGone(first, &QObject::destroyed);
    model_.removeMeasureItems(imageId_, "keep");
    EXPECT_EQ(firstGone.count(), 1);
    model_.getMeasureItems(imageId_, items);
    EXPECT_TRUE(items.isEmpty());

    auto *other = new DiagnoseAnnotation("3", {QPoint(1, 2), QPoint(5, 4)}, "A", 0, 4.0, "mm", Qt::yellow);
    QSignalSpy otherGone(other, &QObject::destroyed);
    model_.setMeasureItems("other", {other});
    // Clears the items of whichever image they belong to; these were stored under an id other than
    // the fixture's image.
    model_.clearMeasureItems();
    EXPECT_EQ(otherGone.count(), 1);
    EXPECT_EQ(model_.nextMeasureOrder("other"), 0);
}

TEST_F(DiagnoseModel, StatesOnTheServer)
{
    SImageStatus opened0 = opened();
    // A measurement on the stored state travels with the new state.
    DiagnoseAnnotation m("", {QPoint(1, 2), QPoint(30, 40)}, "L", 0, 12.0, "mm", Qt::yellow);
    // Ties the measurement to the stored state. It has to be set before addMeasure, which sends
    // the fields as they are at that moment.
    m.processingId = opened0.id;
    ASSERT_TRUE(addMeasure(&m));
    const int before = record().StatusCount();

    SImageStatus added;
    ASSERT_TRUE(addState(&added));
    EXPECT_FALSE(added.id.isEmpty());
    EXPECT_NE(added.id, opened0.id);
    EXPECT_TRUE(added.savedOnServer);
    ASSERT_EQ(added.measures.size(), 1);
    EXPECT_EQ(added.measures[0].size(), 7);
    EXPECT_EQ(added.contrast, opened0.contrast);
    EXPECT_EQ(record().StatusCount(), before + 1);
    EXPECT_TRUE(record().statusIds.contains(added.id));
    QVector<QStringList> measures;
    ASSERT_TRUE(queryMeasures(added.id, measures));
    ASSERT_EQ(measures.size(), 1);
    // The measurement handed out with the new state is the same, field by field, as the one the
    // server returns for that state's id.
    EXPECT_EQ(measures[0], added.measures[0]);

    // Saving keeps the stored id of the current state and updates it on the server.
    SImageStatus changed = record().GetCurrentStatus();
    changed.contrast = 77;
    ASSERT_TRUE(saveState(changed, true));
    SImageStatus onServer;
    onServer.id = record().GetCurrentStatus().id;
    // Reads the state back by its id alone, so the contrast checked below comes from the server
    // and not from the local record.
    ASSERT_EQ(service_->queryProcessing(&onServer), 1000);
    EXPECT_EQ(onServer.contrast, 77);

    ASSERT_TRUE(deleteState(&added));
    EXPECT_EQ(record().StatusCount(), before);
    SImageStatus deleted;
    deleted.id = added.id;
    EXPECT_NE(service_->queryProcessing(&deleted), 1000);
    EXPECT_TRUE(tips_.isEmpty());
}

TEST_F(DiagnoseModel, FailedServerCallsLeaveTheRecordOrAreReported)
{
    opened();
    const int before = record().StatusCount();
    // The fault answers one call to this path with code 700 and then ends, so the same request
    // further down succeeds without any reset.
    fault({{"kind", "code"}, {"code", 700}, {"path", "/processing/addTempState"}, {"times", 1}});
    SImageStatus added;
    EXPECT_FALSE(addState(&added));
    EXPECT_EQ(record().StatusCount(), before);
    EXPECT_EQ(tips_, QStringList{"Tips: Server error"}) << "a state the server did not make is told";
    tips_.clear();

    ASSERT_TRUE(addState(&added));
    fault({{"kind", "code"}, {"code", 700}, {"path", "/processing/delete"}, {"times", 1}});
    EXPECT_FALSE(deleteState(&added));
    EXPECT_EQ(record().StatusCount(), before + 1);

    // A failed save keeps the working state, is told once and is sent again with the next save.
    fault({{"kind", "code"}, {"code", 700}, {"path", "/processing/update"}, {"times", 2}});
    SImageStatus changed = record().GetCurrentStatus();
    changed.contrast = 33;
    EXPECT_FALSE(saveState(changed, true));
    EXPECT_FALSE(saveState(changed, true));
    EXPECT_EQ(record().GetCurrentStatus().contrast, 33);
    EXPECT_EQ(tips_, QStringList{"Tips: Server error"});
    // Called without asking for an upload, yet the save left waiting by the two failures goes out
    // with it. The query below confirms that contrast 33 arrived.
    EXPECT_TRUE(saveState(changed, false));
    SImageStatus onServer;
    onServer.id = record().GetCurrentStatus().id;
    ASSERT_EQ(service_->queryProcessing(&onServer), 1000);
    EXPECT_EQ(onServer.contrast, 33);

    // With no server at all: nothing reached a server, so the failure is no unknown outcome.
    tips_.clear();
    server_->stop();
    EXPECT_FALSE(addState(&added));
    EXPECT_FALSE(deleteState(&added));
    // Still one above the start: the state whose deletion failed earlier is in the record, and
    // neither call without a server added or removed anything.
    EXPECT_EQ(record().StatusCount(), before + 1);
    // Starts as true so that only an answer from the model can turn it false.
    bool connected = true;
    model_.checkServer([&](bool c) { connected = c; });
    settle();
    EXPECT_FALSE(connected);
    // The exact list also shows that the connection check itself reports nothing to the user; only
    // the failed add and the failed deletion do, in that order.
    EXPECT_EQ(tips_, QStringList({"Tips: Response timeout", "Tips: Server disconnected, deletion failed"}));
}
