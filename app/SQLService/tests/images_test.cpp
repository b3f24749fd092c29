// Image records, their processing states and measurements, and picture download, against the
// data-server stand-in.
#include "EndpointFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QBuffer>
#include <QThread>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <opencv2/imgcodecs.hpp>
#include <quillon/testing/TestSupport.h>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Global/Global.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/tests/OnDisk.h"

namespace {

// The colour map flag is set opposite to reverse, so a mix-up of the two on the way to the server
// and back shows. Contrast 61, hd 1 and reference "5" are fixed values that the tests look for
// afterwards.
SImageStatus state(int rotate, bool reverse, float gamma)
{
    SImageStatus s;
    s.rotate = rotate;
    s.reverse = reverse;
    s.applyColormap = !reverse;
    s.gamma = gamma;
    s.contrast = 61;
    s.hd = 1;
    s.time = "2026.01.02 10:11:12";
    s.reference = "5";
    return s;
}

Image describedImage(const QString &source, const QString &analysis, const QString &tooth, const QString &type,
                     const QString &time)
{
    Image img;
    img.source = source;
    img.imageAnalysis = analysis;
    img.toothLocation = tooth;
    img.patientType = type;
    img.imageTime = time;
    img.voltage = "60";
    img.nLuminance = 40;
    img.measurementFactor = 0.035f;
    return img;
}

// cv::Mat takes rows before columns, so the height goes first: greyMat(64, 48, 90) is 64 pixels
// wide.
cv::Mat greyMat(int w, int h, uchar level) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(level)); }

}  // namespace

class ImageEndpointTest : public EndpointFixture {
protected:
    // Adds an image with the given states; returns its id.
    QString add(const QString &guid, Image img, std::vector<SImageStatus> states = {})
    {
        // The record and its states are copies, so the ids that addImage() writes do not reach the
        // caller's objects; the image id is handed back instead. Tests that need state ids call
        // addImage() themselves.
        EXPECT_EQ(service_->addImage(guid, &img, greyMat(64, 48, 90), greyMat(16, 12, 90), &states), 1000);
        return img.id;
    }
    // An empty text leaves that filter out. The query fills a new Patient each time, so the
    // returned images come from this query and not from an earlier one.
    Patient listed(const QString &guid, const QString &source = "", const QString &analysis = "",
                   const QString &tooth = "", const QString &type = "", const QString &from = "",
                   const QString &to = "", const QString &order = "DESC", int pageNow = 1, int pageSize = 50)
    {
        Patient p;
        p.guid = guid;
        // Starting at -1 shows whether the call wrote the total at all, as an empty list would
        // give 0. The same number must be in the patient.
        int total = -1;
        EXPECT_EQ(service_->queryImageByPage(&p, pageNow, pageSize, &total, from, to, source, analysis, tooth, type,
                                             order),
                  1000);
        EXPECT_EQ(total, p.imageTotal);
        return p;
    }
    // The order of the list is kept, since the paging test compares it with the expected sorting.
    static QStringList ids(const Patient &p)
    {
        QStringList out;
        for (const Image &i : p.images)
            out << i.id;
        return out;
    }
};

TEST_F(ImageEndpointTest, AddListUpdateMoveAndDeleteAnImageWithItsStates)
{
    const QString guid = storePatient("Ng", "Ada");
    Image img = describedImage("Sensor", "Excellent", "11_12", "Adult", "2026-01-05 09:00:00");
    // The two states differ in rotation, flags and gamma, so a reply that mixed them up would fail
    // the checks on the second one.
    std::vector<SImageStatus> states{state(0, false, 1.0f), state(90, true, 1.25f)};
    ASSERT_EQ(service_->addImage(guid, &img, greyMat(64, 48, 90), greyMat(16, 12, 90), &states), 1000);
    EXPECT_FALSE(img.id.isEmpty());
    EXPECT_TRUE(img.originalImageUrl.startsWith(service_->baseUrl + "/"));
    // Lists show the small picture if the record has one and fall back to the zoom picture
    // otherwise.
    EXPECT_EQ(img.thumbnailUrl, img.smallImageUrl.isEmpty() ? img.zoomImageUrl : img.smallImageUrl);
    // addImage() writes the server's ids into the caller's states. Measurements and later updates
    // refer to a state by that id.
    ASSERT_FALSE(states[0].id.isEmpty());
    EXPECT_NE(states[0].id, states[1].id);

    Patient p = listed(guid);
    ASSERT_EQ(ids(p), QStringList{img.id});
    EXPECT_EQ(p.imageTotal, 1);
    const Image &got = p.images.front();
    EXPECT_EQ(got.source, "Sensor");
    EXPECT_EQ(got.toothLocation, "11_12");
    EXPECT_EQ(got.nLuminance, 40);
    EXPECT_FLOAT_EQ(got.measurementFactor, 0.035f);
    EXPECT_EQ(got.originalImageUrl, img.originalImageUrl);
    ASSERT_EQ(got.statusIds, (QVector<QString>{states[0].id, states[1].id}));
    ASSERT_EQ(got.statuses.size(), 2u);
    // The ids must come in the order in which the states were added, but the order of the full
    // states is not relied on, so the second state is looked up by its id.
    const SImageStatus &second = got.statuses[1].id == states[1].id ? got.statuses[1] : got.statuses[0];
    EXPECT_EQ(second.rotate, 90);
    EXPECT_TRUE(second.reverse);
    EXPECT_FALSE(second.applyColormap);
    EXPECT_FLOAT_EQ(second.gamma, 1.25f);
    EXPECT_EQ(second.contrast, 61);
    EXPECT_EQ(second.hd, 1);
    EXPECT_EQ(second.reference, "5");

    // Update, factor and zoom picture.
    Image changed = got;
    // The changes are made in a copy. It still carries the old factor 0.035, so the factor is set
    // by its own call after updateImage(), and 0.0125 is what the list must show in the end.
    changed.annotation = "distal caries";
    changed.imageAnalysis = "Acceptable";
    ASSERT_EQ(service_->updateImage(&changed), 1000);
    ASSERT_EQ(service_->updateMeasureFactor(img.id, 0.0125f), 1000);
    ASSERT_EQ(service_->updateZoomImage(guid, img.id, greyMat(20, 10, 200)), 1000);
    // This assignment replaces the patient's images. The references got and second point into the
    // old ones and must not be used from here on.
    p = listed(guid);
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images.front().annotation, "distal caries");
    EXPECT_EQ(p.images.front().imageAnalysis, "Acceptable");
    EXPECT_FLOAT_EQ(p.images.front().measurementFactor, 0.0125f);
    const QImage zoom = service_->loadImageFromUrl(p.images.front().zoomImageUrl);
    EXPECT_EQ(zoom.size(), QSize(20, 10));

    // Move to another patient, then delete.
    const QString other = storePatient("Ng", "Bo");
    ASSERT_EQ(service_->changeImagePatient(guid, other, img.id), 1000);
    EXPECT_TRUE(listed(guid).images.empty());
    EXPECT_EQ(ids(listed(other)), QStringList{img.id});
    // Moving an image that the source patient does not hold is refused by the server.
    EXPECT_EQ(service_->changeImagePatient(guid, other, img.id), 1002);
    // deleteImageAsk() asks and removes nothing: the image is still there for the deleteImage()
    // that follows.
    EXPECT_TRUE(service_->deleteImageAsk(img.id));
    ASSERT_EQ(service_->deleteImage(img.id), 1000);
    EXPECT_TRUE(listed(other).images.empty());
    // A deleted image is refused as such.
    EXPECT_EQ(service_->changeImagePatient(other, guid, img.id), Service::kImageDeleted);
}

// A refused change of an image is read as "deleted on another workstation" by the server's
// deletion code, or, for another refusal, by the patient's image list; never when the server did
// not answer or the list could not be read.
TEST_F(ImageEndpointTest, ARefusalReadsAsDeletedOnlyWhenTheServerHoldsTheImageNoMore)
{
    const QString guid = storePatient("Ng", "Del");
    const QString kept = add(guid, describedImage("Sensor", "", "", "Adult", "2026-01-05 09:00:00"));
    const QString gone = add(guid, describedImage("Sensor", "", "", "Adult", "2026-01-06 09:00:00"));
    ASSERT_EQ(service_->deleteImage(gone), 1000);
    // This local list hides the fixture's method of the same name within the test.
    QStringList listed;
    ASSERT_EQ(service_->listedImageIds(guid, &listed), 1000);
    EXPECT_EQ(listed, QStringList{kept});

    const struct {
        int code;
        bool deletedImage;
        bool listFails;
        // 1 means deleted, 0 means not deleted and -1 means that it could not be found out.
        int expected;
        // No list is asked where the code settles the matter: 1000 is no refusal, kImageDeleted is
        // believed even for the image that is still listed, and 800 means there was no answer. Any
        // other code in the table costs one query.
        int questions;  // image lists asked
    } cases[] = {
        {1000, true, false, 0, 0},  {Service::kImageDeleted, false, false, 1, 0},
        {1002, true, false, 1, 1},  {1002, false, false, 0, 1},
        {700, true, false, 1, 1},   {0, true, false, 1, 1},
        {800, true, false, -1, 0},  {1002, true, true, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << (c.deletedImage ? " deleted" : " kept")
                                        << (c.listFails ? ", no list" : ""));
        // This also empties the record of received requests. Without it the count below would
        // include the queries of earlier cases, and a failing list would carry over into the next
        // case.
        clearFaults();
        if (c.listFails)
            fault({{"kind", "code"}, {"path", "/image/queryByPage2"}, {"code", 700}});
        // For code 1002 the deleted image is missing from the patient's list and gives 1, while
        // the kept one is found there and gives 0. If the list itself fails with 700, the result
        // is -1 and not a guess.
        EXPECT_EQ(service_->refusedAsDeleted(c.code, guid, c.deletedImage ? gone : kept), c.expected);
        EXPECT_EQ(received("/image/queryByPage2").size(), c.questions);
    }
}

// The question asked before an image whose request got no answer is posted again: a stored image
// counts as the same when acquisition time, source and reduced picture agree.
TEST_F(ImageEndpointTest, FindsAStoredImageByTimeSourceAndPicture)
{
    const QString guid = storePatient("Ng", "Cy");
    cv::Mat thumb(12, 16, CV_8UC1);
    // Noise makes the picture distinctive. A flat grey one could equal the reduced picture of the
    // second image that is added below with the same time and source.
    cv::randu(thumb, 0, 255);
    Image stored = describedImage("Sensor", "", "", "Adult", "2026-01-05 09:00:00");
    std::vector<SImageStatus> states{state(0, false, 1.0f), state(0, false, 1.0f)};
    ASSERT_EQ(service_->addImage(guid, &stored, greyMat(64, 48, 90), thumb, &states), 1000);
    // Another image of the same moment and source, with another picture.
    add(guid, describedImage("Sensor", "", "", "Adult", "2026-01-05 09:00:00"));

    // clone() gives the copy its own pixels. Plain assignment of a cv::Mat shares them, and the
    // changes would alter thumb as well.
    cv::Mat otherPicture = thumb.clone();
    otherPicture.at<uchar>(0, 0) ^= 0xFF;
    otherPicture.at<uchar>(5, 5) ^= 0xFF;
    // The upper 6 of 12 rows turn black while the size stays 16 x 12, so the pixels alone can tell
    // this picture from the stored one.
    otherPicture(cv::Rect(0, 0, 16, 6)).setTo(cv::Scalar(0));
    const struct {
        const char *what;
        QString guid, time, source;
        cv::Mat picture;
        // Each row after the first changes one thing about the question, so a miss can be put down
        // to that one criterion.
        bool found;
    } cases[] = {
        {"the same image", guid, "2026-01-05 09:00:00", "Sensor", thumb, true},
        {"another moment", guid, "2026-01-05 09:00:01", "Sensor", thumb, false},
        {"another source", guid, "2026-01-05 09:00:00", "Kovo", thumb, false},
        {"another picture", guid, "2026-01-05 09:00:00", "Sensor", otherPicture, false},
        {"another size", guid, "2026-01-05 09:00:00", "Sensor", greyMat(15, 12, 90), false},
        {"another patient", storePatient("Ng", "Di"), "2026-01-05 09:00:00", "Sensor", thumb, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Image asked = describedImage(c.source, "", "", "Adult", c.time);
        Image found;
        ASSERT_EQ(service_->findStoredImage(c.guid, asked, c.picture, &found), 1000);
        // Finding nothing is a normal outcome: the call still returns 1000 and leaves the id
        // empty. The caller has to look at the id, not at the code.
        EXPECT_EQ(found.id, c.found ? stored.id : QString());
    }

    // Asked first, a stored image is taken as saved: its id and state ids, and nothing posted.
    clearFaults();
    Image again = describedImage("Sensor", "", "", "Adult", "2026-01-05 09:00:00");
    std::vector<SImageStatus> mine{state(0, false, 1.0f), state(0, false, 1.0f)};
    // It starts as true so that the check for false proves that the call wrote it.
    bool unknown = true;
    ASSERT_EQ(service_->addImageUnlessStored(guid, &again, greyMat(64, 48, 90), thumb, &mine, QString(), true, 0,
                                             &unknown),
              1000);
    EXPECT_FALSE(unknown);
    EXPECT_EQ(again.id, stored.id);
    EXPECT_EQ(again.originalImageUrl, stored.originalImageUrl);
    // The stored image's state ids are carried over in order into the caller's own states, just as
    // after a real addImage(). Later changes then go to the states that already exist on the
    // server.
    EXPECT_EQ(mine[0].id, states[0].id);
    EXPECT_EQ(mine[1].id, states[1].id);
    EXPECT_TRUE(received("/image/addImage").isEmpty());
    // Not stored: asked twice, then posted once.
    Image fresh = describedImage("Sensor", "", "", "Adult", "2026-01-06 09:00:00");
    ASSERT_EQ(service_->addImageUnlessStored(guid, &fresh, greyMat(64, 48, 90), thumb, &mine, QString(), true, 0,
                                             &unknown),
              1000);
    EXPECT_NE(fresh.id, stored.id);
    // One question for the image that was found above and two for this one make 3.
    EXPECT_EQ(received("/image/queryByPage2").size(), 3);
    EXPECT_EQ(received("/image/addImage").size(), 1);
    // A question without an answer posts nothing and leaves the outcome open.
    fault({{"kind", "code"}, {"path", "/image/queryByPage2"}, {"code", 800}});
    // Code 800 on the question means that it is still open whether the image is stored. Posting
    // now could store it twice, so the call returns 800, sets the flag and sends no image.
    Image unanswered = describedImage("Sensor", "", "", "Adult", "2026-01-07 09:00:00");
    EXPECT_EQ(service_->addImageUnlessStored(guid, &unanswered, greyMat(64, 48, 90), thumb, &mine, QString(), true, 0,
                                             &unknown),
              800);
    EXPECT_TRUE(unknown);
    // The count is still the 1 from the image before, so nothing was posted for this one.
    EXPECT_EQ(received("/image/addImage").size(), 1);
}

TEST_F(ImageEndpointTest, PagesThroughAPatientsImagesWithEachFilter)
{
    const QString guid = storePatient("Tan", "Mei");
    // The three dates ascend from a to c, so the newest-first order is c, b, a.
    const QString a = add(guid, describedImage("Sensor", "Excellent", "11", "Adult", "2026-01-01 08:00:00"));
    const QString b = add(guid, describedImage("Kovo", "Acceptable", "21_22", "Adult", "2026-02-01 08:00:00"));
    const QString c = add(guid, describedImage("Sensor", "UnAcceptable", "51", "Child", "2026-03-01 08:00:00"));

    struct Row {
        const char *what;
        // The filters match in different ways. "Acceptable" must not find the "UnAcceptable" of c,
        // so the whole value counts there, while tooth "22" has to be found inside "21_22".
        QString source, analysis, tooth, type, from, to, order;
        QStringList expected;
    };
    const Row rows[] = {
        {"all, newest first", "", "", "", "", "", "", "DESC", {c, b, a}},
        {"all, oldest first", "", "", "", "", "", "", "ASC", {a, b, c}},
        {"source", "Sensor", "", "", "", "", "", "DESC", {c, a}},
        {"analysis", "", "Acceptable", "", "", "", "", "DESC", {b}},
        {"tooth location", "", "", "22", "", "", "", "DESC", {b}},
        {"patient type", "", "", "", "Child", "", "", "DESC", {c}},
        {"date range", "", "", "", "", "2026-01-15", "2026-02-15", "DESC", {b}},
    };
    for (const Row &row : rows) {
        const Patient p = listed(guid, row.source, row.analysis, row.tooth, row.type, row.from, row.to, row.order);
        EXPECT_EQ(ids(p), row.expected) << row.what;
        // The total follows the filter. It counts the images that match, not all images of the
        // patient.
        EXPECT_EQ(p.imageTotal, row.expected.size()) << row.what;
    }
    // Page two of size two holds the oldest; the total still counts all three.
    const Patient page2 = listed(guid, "", "", "", "", "", "", "DESC", 2, 2);
    // Newest first, page one holds c and b, which leaves a for page two.
    EXPECT_EQ(ids(page2), QStringList{a});
    EXPECT_EQ(page2.imageTotal, 3);
    // None of the queries so far may have opened a message box. This also makes the exact
    // comparison of the box list below meaningful.
    EXPECT_TRUE(tips_.isEmpty());

    // Without a base address no listed image is usable: all are dropped and counted in one box.
    service_->baseUrl.clear();
    // The request itself does not need baseUrl, as listed() still expects 1000. What fails is
    // building the picture addresses of the three images.
    const Patient none = listed(guid);
    EXPECT_TRUE(none.images.empty());
    // The total remains the server's count, so it can be larger than the number of images that are
    // left in the list.
    EXPECT_EQ(none.imageTotal, 3);
    EXPECT_EQ(tips_, QStringList{"critical:Tips:Failed to get image(3)"});
}

TEST_F(ImageEndpointTest, AnImageWithoutPicturesIsNotPosted)
{
    Image img;
    std::vector<SImageStatus> states;
    // The full picture is empty while the reduced one is fine. The call gives 1001 and leaves the
    // record without an id.
    EXPECT_EQ(service_->addImage("1", &img, cv::Mat(), greyMat(4, 4, 1), &states), 1001);
    EXPECT_TRUE(img.id.isEmpty());
}

TEST_F(ImageEndpointTest, UnusableListedImagesAreDroppedCountedAndShown)
{
    // No request is made in this test. The address is there to be put before the picture paths.
    service_->baseUrl = "http://127.0.0.1:1";
    // Image 5 is complete. Image 6 has an empty original and is the one failure. Image 7 lacks a
    // small picture, so its thumbnail is the zoom picture. The second 5 repeats an id: it is
    // skipped without being counted, which leaves two images.
    const QJsonArray list{
        QJsonObject{{"id", 5}, {"zoomImage", "/z5.png"}, {"smallImage", "/s5.png"}, {"originalImage", "/o5.png"}},
        QJsonObject{{"id", 6}, {"zoomImage", "/z6.png"}, {"originalImage", ""}},
        QJsonObject{{"id", 7}, {"zoomImage", "/z7.png"}, {"originalImage", "/o7.png"}},
        QJsonObject{{"id", 5}, {"zoomImage", "/z5b.png"}, {"originalImage", "/o5b.png"}}};
    Patient p;
    int failures = 0;
    EXPECT_TRUE(service_->parseImageList(list, &p, &failures));
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(p.images.size(), 2u);
    EXPECT_EQ(p.images.front().thumbnailUrl, "http://127.0.0.1:1/s5.png");
    // The first record with id 5 wins; "/o5b.png" from the repeated one must not replace its
    // picture.
    EXPECT_EQ(p.images.front().originalImageUrl, "http://127.0.0.1:1/o5.png");
    EXPECT_EQ(p.images.back().thumbnailUrl, "http://127.0.0.1:1/z7.png");

    // The body forms: an update without id has no "id"; numbers and the factor as their types.
    Image fresh;
    fresh.nLuminance = 7;
    fresh.measurementFactor = 0.02f;
    const QJsonObject body = QJsonDocument::fromJson(service_->imageToJson(&fresh).toUtf8()).object();
    EXPECT_FALSE(body.contains("id"));
    EXPECT_TRUE(body.value("nLuminance").isDouble());
    // The factor travels as text, while the luminance above is a JSON number. The two must not be
    // exchanged when a field is added to the body.
    EXPECT_EQ(body.value("measurementFactor").toString(), "0.02");
    EXPECT_EQ(body.value("updateby").toString(), "dr.lee");
}

// A service made without a data root keeps its settings files relative to the current folder:
// each test process runs in a fresh temporary folder, never in the shared build or source folder.
TEST(ServerPathTest, ServiceWithoutADataRootWritesIntoTheTestsOwnFolder)
{
    // The data root is global. A test that sets it and does not reset it makes this one stop here
    // rather than check the wrong folder.
    ASSERT_TRUE(Global::dataRoot().isEmpty());
    const QDir here = QDir::current();
    EXPECT_TRUE(here.dirName().startsWith("quillon-test-")) << here.path().toStdString();
    // The canonical paths are compared because the temporary folder may itself be reached through
    // a symbolic link, in which case the plain texts would differ for the same folder.
    EXPECT_EQ(QFileInfo(here.path() + "/..").canonicalFilePath(), QFileInfo(QDir::tempPath()).canonicalFilePath());
    Service service(nullptr);
    // This has to come before the look for the file, which otherwise might not have been written
    // yet.
    ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // the defaults on disk
    EXPECT_TRUE(QFileInfo::exists(here.filePath("Config/HVKSetting.ini")));
}

TEST(ServerPathTest, PathsWithEitherSeparatorBecomeAddresses)
{
    // Backslashes become slashes wherever they stand, also when both kinds are mixed in one path.
    // The address and the path are then simply joined, so a path has to bring its own leading
    // separator.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/files/img/a.png", "http://h:1/files/img/a.png"},
        {"\\files\\img\\a.png", "http://h:1/files/img/a.png"},
        {"/files\\img/a.png", "http://h:1/files/img/a.png"},
        {"qr/server.png", "http://h:1qr/server.png"},  // no separator is added
    };
    for (const auto &[path, url] : cases) {
        EXPECT_EQ(serviceendpoints::serverUrl("http://h:1", path), url) << path.toStdString();
        // And through a listed image record.
        Service service(nullptr);
        service.baseUrl = "http://h:1";
        Image image;
        // The same path is given for all three pictures, since each field goes through the
        // conversion. A field left out of it would show in one of the checks below.
        ASSERT_TRUE(service.imageFromJson(
            QJsonObject{{"id", 3}, {"zoomImage", path}, {"smallImage", path}, {"originalImage", path}}, &image));
        EXPECT_EQ(image.originalImageUrl, url);
        EXPECT_EQ(image.zoomImageUrl, url);
        EXPECT_EQ(image.thumbnailUrl, url);
    }
}

TEST_F(ImageEndpointTest, StatesAndMeasurementsRoundTrip)
{
    const QString guid = storePatient("Roe", "Kim");
    Image img = describedImage("Sensor", "Excellent", "11", "Adult", "2026-01-01 08:00:00");
    std::vector<SImageStatus> states{state(0, false, 1.0f)};
    ASSERT_EQ(service_->addImage(guid, &img, greyMat(8, 8, 1), greyMat(4, 4, 1), &states), 1000);
    const QString first = states[0].id;

    // Measurements on the first state.
    DiagnoseAnnotation length("", {QPoint(10, 20), QPoint(30, 40)}, "L", 1, 12.3456789, "mm", QColor(12, 34, 56));
    // A measurement belongs to a state, not directly to the image, so it needs the state's id
    // before it is added.
    length.processingId = first;
    ASSERT_EQ(service_->addMeasure(&length), 1000);
    EXPECT_FALSE(length.id.isEmpty());
    // A measurement without points is allowed; its points are stored as an empty text.
    DiagnoseAnnotation angle("", {}, "A", 2, 2.0, "deg", Qt::red);
    angle.processingId = first;
    ASSERT_EQ(service_->addMeasure(&angle), 1000);
    length.value = 20.5;
    length.color = QColor(1, 2, 3);
    ASSERT_EQ(service_->updateMeasure(&length), 1000);
    QVector<QStringList> measures;
    ASSERT_EQ(service_->queryMeasureList(first, measures), 1000);
    ASSERT_EQ(measures.size(), 2);
    // A row holds id, type, colour, value, unit, order and points, all as text. The points (10,20)
    // and (30,40) become "10_20+30_40+", with a plus after each one, the last included. The value
    // and colour are those of the update.
    EXPECT_EQ(measures[0], (QStringList{length.id, "L", "1_2_3", "20.5", "mm", "1", "10_20+30_40+"}));
    EXPECT_EQ(measures[1], (QStringList{angle.id, "A", "255_0_0", "2", "deg", "2", ""}));

    // A temporary state copies the state and its measurements.
    SImageStatus temp;
    temp.time = "2026.04.05 06:07:08";
    // The call takes the source state's id and fills temp: a new id, the copied settings such as
    // contrast 61, and copies of both measurements. The time is the one set here and not the
    // source's.
    ASSERT_EQ(service_->addTempState(first, &temp), 1000);
    EXPECT_FALSE(temp.id.isEmpty());
    EXPECT_NE(temp.id, first);
    EXPECT_EQ(temp.time, "2026.04.05 06:07:08");
    EXPECT_EQ(temp.contrast, 61);
    ASSERT_EQ(temp.measures.size(), 2);
    // The first column is left out of the comparison, because it holds the measurement's id; the
    // columns after it must be equal.
    EXPECT_EQ(temp.measures[0].mid(1), measures[0].mid(1));

    // Update the temporary state and read it back.
    temp.rotate = 180;
    temp.reverse = true;
    temp.gamma = 0.8f;
    ASSERT_EQ(service_->updataProInformation(&temp, guid, img.id), 1000);
    SImageStatus back;
    // The id is the one field set before the query, which fills the rest. Using a new object shows
    // that the values come from the server and not from temp.
    back.id = temp.id;
    ASSERT_EQ(service_->queryProcessing(&back), 1000);
    EXPECT_EQ(back.rotate, 180);
    EXPECT_TRUE(back.reverse);
    EXPECT_FLOAT_EQ(back.gamma, 0.8f);
    EXPECT_EQ(back.autoContrast, 2);

    // Batch add gives ids in order; deleting a state takes it out of the image's list.
    std::vector<SImageStatus> batch{state(1, false, 1.0f), state(2, false, 1.0f)};
    ASSERT_EQ(service_->batchAddProcessing(&batch, guid, img.id), 1000);
    ASSERT_FALSE(batch[0].id.isEmpty());
    // The ids are compared as numbers, because as text "10" would sort before "9".
    EXPECT_LT(batch[0].id.toLongLong(), batch[1].id.toLongLong());
    ASSERT_EQ(service_->deleteProcessing(temp.id), 1000);
    ASSERT_EQ(service_->deleteMeasure(angle.id), 1000);
    // parseMeasures() adds rows to a list without emptying it, so the two earlier rows are removed
    // before the list is used again.
    measures.clear();
    ASSERT_EQ(service_->queryMeasureList(first, measures), 1000);
    EXPECT_EQ(measures.size(), 1);

    Patient p;
    p.guid = guid;
    int total = 0;
    ASSERT_EQ(service_->queryImageByPage(&p, 1, 50, &total, "", "", "", "", "", "", "DESC"), 1000);
    ASSERT_EQ(p.images.size(), 1u);
    // The deleted temporary state is missing, and the two states of the batch follow the first one
    // in the order in which they were added.
    EXPECT_EQ(p.images.front().statusIds, (QVector<QString>{first, batch[0].id, batch[1].id}));
}

TEST(ImageBodyTest, StateAndMeasurementTextsFollowTheWireForms)
{
    Service service(nullptr);
    // The logged-in doctor's name becomes the value of the key whose name is the last argument of
    // sImageStatusSQLStr(), here "updateby".
    service.doctor.name = "u";
    SImageStatus s;
    s.gamma = 1.0f;
    s.reverse = true;
    const QJsonObject o = QJsonDocument::fromJson(service.sImageStatusSQLStr(&s, "3", "9", "updateby").toUtf8()).object();
    EXPECT_EQ(o.value("gamma").toString(), "1");
    // Flags travel as the words "True" and "False" and numbers as text, so the reading side has to
    // compare words. A gamma of 1.0 is written as "1".
    EXPECT_EQ(o.value("reverse").toString(), "True");
    EXPECT_EQ(o.value("applyColormap").toString(), "False");
    EXPECT_EQ(o.value("nend").toString(), "255");
    EXPECT_EQ(o.value("imageId").toString(), "9");
    // The state has no id yet, so the body leaves the key out instead of sending an empty one.
    EXPECT_FALSE(o.contains("id"));
    EXPECT_EQ(o.value("updateby").toString(), "u");

    // "False" in any letter case clears a flag; the four mode numbers must be JSON numbers.
    struct Row {
        QJsonValue flag;
        bool expected;
    };
    // QJsonValue() is a JSON null and is stored like the other values. An empty text and a null
    // both read as true, because it takes the word "False" to clear a flag.
    for (const Row &row : {Row{"False", false}, Row{"false", false}, Row{"", true}, Row{QJsonValue(), true}}) {
        // The types are chosen with care. hd is text where a number is needed, so it reads 0,
        // while autoContrast is a number and reads 3. The other way round, rotate is text and
        // reads 90, while nend is a number where text is needed and reads 0.
        QJsonObject stored{{"hd", "1"}, {"autoContrast", 3}, {"rotate", "90"}, {"nend", 255}};
        if (!row.flag.isUndefined())
            stored.insert("reverse", row.flag);
        SImageStatus r;
        service.statusFromJson(stored, &r);
        EXPECT_EQ(r.reverse, row.expected) << row.flag.toString().toStdString();
        // The stored object has no such key, and a missing flag counts as set too.
        EXPECT_TRUE(r.applyColormap);
        EXPECT_EQ(r.hd, 0);
        EXPECT_EQ(r.autoContrast, 3);
        EXPECT_EQ(r.rotate, 90);
        EXPECT_EQ(r.nend, 0);
        // The object has no id either, which reads as "0" and not as an empty text. A check for an
        // empty id would therefore not notice it.
        EXPECT_EQ(r.id, "0");
    }

    DiagnoseAnnotation m("4", {}, "L", 3, 12.3456789, "mm", QColor(12, 34, 56));
    m.processingId = "8";
    const QJsonObject add = QJsonDocument::fromJson(service.measureJson(&m, "add").toUtf8()).object();
    // Adding names the state the measurement belongs to, as it has no id on the server yet.
    // Updating names the measurement by its id and leaves the state out.
    const QJsonObject upd = QJsonDocument::fromJson(service.measureJson(&m, "update").toUtf8()).object();
    EXPECT_EQ(add.value("processingId").toString(), "8");
    EXPECT_FALSE(add.contains("id"));
    EXPECT_EQ(upd.value("id").toString(), "4");
    EXPECT_FALSE(upd.contains("processingId"));
    // The value is written with six significant digits, so 12.3456789 becomes "12.3457" and the
    // rest is lost on the way to the server.
    EXPECT_EQ(add.value("value").toString(), "12.3457");
    EXPECT_EQ(add.value("color").toString(), "12_34_56");
    EXPECT_EQ(add.value("points").toString(), "");
    EXPECT_EQ(add.value("order").toString(), "3");

    // The row already in the list must survive, which shows that parsing appends.
    QVector<QStringList> list{{"x"}};
    Service::parseMeasures(list, QJsonArray{QJsonObject{{"id", 9}, {"value", 2.5}, {"type", "L"}}});
    ASSERT_EQ(list.size(), 2);
    // The id is turned into text from a number, but the value 2.5 is not: that field is read as
    // text, so a JSON number leaves it empty. Missing keys give empty columns, and the row keeps
    // its seven.
    EXPECT_EQ(list[1], (QStringList{"9", "L", "", "", "", "", ""}));
}

// ---- download -----------------------------------------------------------------------------

namespace {

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// A peer on its own thread that answers every GET with bytes that are no picture and every POST
// ("/hvk/images/base64") with the picture, recording the request lines and POSTed bodies.
class FallbackPeer {
public:
    // The constructor waits until the thread has bound its port, so port() is valid as soon as the
    // object exists. The reply is encoded before the thread starts and does not change afterwards,
    // so it needs no lock.
    explicit FallbackPeer(const QImage &picture) : reply_(pngBytes(picture).toBase64())
    {
        std::promise<quint16> bound;
        auto port = bound.get_future();
        thread_ = std::thread([this, &bound] { serve(bound); });
        port_ = port.get();
    }
    // The thread looks at the flag between connections and waits at most 50 ms for a new one, so
    // an idle peer ends quickly. The join has to finish before the members it uses are destroyed.
    ~FallbackPeer()
    {
        stop_ = true;
        thread_.join();
    }
    QString port() const { return QString::number(port_); }
    // The list is returned as a copy taken under the lock, so the test can go through it while the
    // thread goes on recording.
    QList<QByteArray> gets() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return gets_;
    }
    QList<QByteArray> posted() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return posted_;
    }

private:
    // Server and sockets are made on this thread because Qt's sockets must be used on the thread
    // they belong to. The thread runs no event loop, so each step uses the blocking waitFor calls
    // instead of signals.
    void serve(std::promise<quint16> &bound)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        bound.set_value(server.serverPort());
        while (!stop_) {
            // Connections that came together are taken one by one.
            if (!server.hasPendingConnections() && !server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
            QByteArray in;
            int end = -1, length = 0;
            // A request may arrive in several pieces. Reading goes on until the headers and the
            // announced body are complete, or until nothing has come for 2000 ms.
            while (s->waitForReadyRead(2000)) {
                in += s->readAll();
                end = in.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                const int at = in.toLower().indexOf("content-length:");
                // The 15 is the length of "content-length:". For "Content-Length: 27" the rest of
                // the line is " 27", which is trimmed to 27. A request without this header, such
                // as a GET, counts as having no body.
                length = at < 0 ? 0 : in.mid(at + 15, in.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                // The 4 is the blank line "\r\n\r\n" between headers and body.
                if (in.size() >= end + 4 + length)
                    break;
            }
            if (in.isEmpty())
                continue;  // a connection that carried no request (a look whether the port takes one)
            QByteArray body;
            {
                // The lock covers recording and choosing the answer, not the sending. The request
                // is thus on record before the client gets its reply, and a test may count it as
                // soon as its call returns.
                std::lock_guard<std::mutex> lock(mutex_);
                if (in.startsWith("GET ")) {
                    gets_ << in.left(in.indexOf("\r\n"));
                    body = "<html>not a picture</html>";
                } else {
                    posted_ << in.mid(end + 4, length);
                    // Base64 has no characters that JSON would need to escape, so the text can be
                    // put between the quotes as it is.
                    body = "{\"code\":1000,\"data\":\"" + reply_ + "\"}";
                }
            }
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            s->waitForBytesWritten(2000);
            s->disconnectFromHost();
            // The connection may already be closed at this point, and Qt does not allow waiting
            // for the disconnect of an unconnected socket.
            if (s->state() != QAbstractSocket::UnconnectedState)
                s->waitForDisconnected(500);
        }
    }

    QByteArray reply_;
    std::thread thread_;
    // The destructor sets it on the test's thread while serve() reads it on the peer's own, hence
    // the atomic.
    std::atomic<bool> stop_{false};
    quint16 port_ = 0;
    // Guards the two lists below. It is mutable because the const getters have to lock it too.
    mutable std::mutex mutex_;
    QList<QByteArray> gets_, posted_;
};

}  // namespace

TEST_F(ImageEndpointTest, DownloadsByGetAndFallsBackToBase64)
{
    const QString guid = storePatient("Poe", "Lin");
    Image img = describedImage("Sensor", "Excellent", "11", "Adult", "2026-01-01 08:00:00");
    std::vector<SImageStatus> states;
    ASSERT_EQ(service_->addImage(guid, &img, greyMat(30, 20, 77), greyMat(15, 10, 77), &states), 1000);

    // Plain GET from the server.
    const QImage full = service_->loadImageFromUrl(img.originalImageUrl);
    ASSERT_EQ(full.size(), QSize(30, 20));
    EXPECT_EQ(qGray(full.pixel(3, 3)), 77);
    // The fall-back by itself, against the server.
    EXPECT_EQ(service_->loadImageBase64(img.originalImageUrl).size(), QSize(30, 20));
    EXPECT_TRUE(service_->loadImageFromUrl("").isNull());
    // Both work on a thread other than the GUI thread.
    QImage byGet, byBase64;
    // The worker is joined before the results are read, and the test's thread leaves service_
    // alone in the meantime.
    std::thread worker([&] {
        byGet = service_->loadImageFromUrl(img.originalImageUrl);
        byBase64 = service_->loadImageBase64(img.zoomImageUrl);
    });
    worker.join();
    EXPECT_EQ(byGet.size(), QSize(30, 20));
    EXPECT_EQ(byBase64.size(), QSize(15, 10));
    // A URL without ":" + port cannot use the fall-back.
    EXPECT_TRUE(service_->loadImageBase64("http://elsewhere/files/x.png").isNull());

    // A GET that returns no picture posts {"url": path} to the fall-back.
    FallbackPeer peer(picture(6, 5, Qt::green));
    service_->setServerAddress("127.0.0.1", peer.port());
    const QString path = "/files/image/a.png";
    const QImage got = service_->loadImageFromUrl(service_->baseUrl + path);
    EXPECT_EQ(got.size(), QSize(6, 5));
    ASSERT_EQ(peer.gets().size(), 1);
    EXPECT_TRUE(peer.gets()[0].startsWith("GET " + path.toLatin1()));
    // One GET and one POST: the picture that was unusable is asked for once more by the other way,
    // and neither request is repeated.
    ASSERT_EQ(peer.posted().size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(peer.posted()[0]).object(), (QJsonObject{{"url", path}}));
    // Only the piece between the first and second ":" + port travels.
    service_->loadImageBase64(service_->baseUrl + "/a:" + peer.port() + "/b");
    ASSERT_EQ(peer.posted().size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(peer.posted()[1]).object().value("url").toString(), "/a");
}

TEST_F(ImageEndpointTest, APictureLargerThanFileImportTakesIsRefusedBeforeItIsDecoded)
{
    // One-bit black pictures: a few hundred kilobytes of PNG that name their size in the header.
    const struct {
        // The limit lies between the last two sizes: 8000 x 8000 is 64,000,000 pixels and is
        // taken, while one column more makes 64,008,000 and is refused.
        int width, height;
        bool taken;
    } cases[] = {{20000, 20000, false}, {8001, 8000, false}, {8000, 8000, true}};
    ASSERT_TRUE(QDir().mkpath(data_.path() + "/files/image"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const QString path = QStringLiteral("/files/image/%1x%2.png").arg(c.width).arg(c.height);
        // One bit per pixel keeps the largest picture at 50 MB in memory; with 32 bits it would
        // take 1.6 GB.
        QImage picture(c.width, c.height, QImage::Format_Mono);
        picture.fill(0);
        ASSERT_TRUE(picture.save(data_.path() + path, "PNG"));
        // The loadImageBase64() at the end of each case posts a request of its own. The record has
        // to be emptied, or the next case's check for no such request would find it.
        clearFaults();
        // A refused picture comes back as a null image, whose size is 0 x 0.
        const QSize taken = c.taken ? QSize(c.width, c.height) : QSize(0, 0);
        EXPECT_EQ(service_->loadImageFromUrl(service_->baseUrl + path).size(), taken);
        // The fall-back would only bring the refused picture again.
        EXPECT_TRUE(received("/images/base64").isEmpty());
        // Called directly, the fall-back has to keep the same limit by itself, because the check
        // made after a GET is not on its way.
        EXPECT_EQ(service_->loadImageBase64(service_->baseUrl + path).size(), taken);
        QFile::remove(data_.path() + path);
    }
}

TEST_F(ImageEndpointTest, LoadsFullZoomSmallAndPlaceholderPicturesIntoThePatient)
{
    const QString guid = storePatient("Yu", "Sam");
    add(guid, describedImage("Sensor", "Excellent", "11", "Adult", "2026-01-01 08:00:00"));
    add(guid, describedImage("Sensor", "Excellent", "12", "Adult", "2026-01-02 08:00:00"));
    Patient p = listed(guid);
    ASSERT_EQ(p.images.size(), 2u);
    const QString id = p.images.front().id;

    // An id the patient does not hold gives false.
    EXPECT_FALSE(service_->loadOriginalImage(&p, "999999"));
    ASSERT_TRUE(service_->loadOriginalImage(&p, id));
    Image held;
    ASSERT_TRUE(p.GetImage(id, &held));
    EXPECT_EQ(held.GetOriginalMat().cols, 64);
    // Held already: no request, even with the server gone.
    server_->stop();
    // With the server stopped, true can only mean that the picture kept in the patient was used.
    // The server is started again because the zoom and small pictures below need it.
    EXPECT_TRUE(service_->loadOriginalImage(&p, id));
    ASSERT_TRUE(server_->start());

    // The call gets a copy of the record and must serve both: the copy is marked as loaded, and
    // the picture itself is found in the patient's own record, which is why held is read again.
    Image zoomRecord = held;
    ASSERT_TRUE(service_->loadBigZoomImage(&p, &zoomRecord));
    EXPECT_TRUE(zoomRecord.zoomImageLoaded);
    ASSERT_TRUE(p.GetImage(id, &held));
    EXPECT_EQ(held.GetZoomMat().cols, 16);
    Image noZoom;
    // A record without a zoom address has nothing to load and gives false.
    EXPECT_FALSE(service_->loadBigZoomImage(&p, &noZoom));

    // Placeholder: missing file changes nothing; present file becomes every small picture.
    EXPECT_FALSE(service_->loadDemoImage(&p));
    ASSERT_TRUE(QDir().mkpath(root_.path() + "/images/Logo"));
    // cv::Mat takes rows first, so the placeholder is 7 pixels wide. No other picture in this test
    // has that width, so it is easy to recognise.
    ASSERT_TRUE(cv::imwrite((root_.path() + "/images/Logo/toothDemo.png").toStdString(),
                            cv::Mat(5, 7, CV_8UC3, cv::Scalar(1, 2, 3))));
    ASSERT_TRUE(service_->loadDemoImage(&p));
    for (const Image &i : p.images) {
        EXPECT_EQ(i.GetSmallMat().cols, 7);
        // The flag stays false because the placeholder is not the real small picture;
        // loadSmallImages() sets it below once the real one is there.
        EXPECT_FALSE(i.smallImageLoaded);
    }

    // Small pictures: a record whose picture fails is dropped and reported once.
    p.images.back().thumbnailUrl = service_->baseUrl + "/files/none.png";
    // One failing picture does not make the call fail: it returns true, removes that record from
    // the patient and puts the number of failures into a single message. The caller must not rely
    // on the list keeping its length.
    EXPECT_TRUE(service_->loadSmallImages(&p));
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_TRUE(p.images.front().smallImageLoaded);
    EXPECT_EQ(tips_, QStringList{"information:Tips:Failed to load image(1),pixmap.empty()"});
}
