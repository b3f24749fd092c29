// Every endpoint's failure roads: a server-side error (700), a reply that is not JSON (0), no
// answer (800). Each returns that code and leaves the caller's records as they were.
#include "EndpointFixture.h"
#include <quillon/testing/ProgramWait.h>

#include <QPixmap>
#include <functional>

#include "Diagnose/DiagnoseAnnotation.h"
#include "FullMouthData.h"
#include "Records/Patients.h"
#include "Report/ReportRecord.h"

namespace {

// One row of the endpoint table: run makes its own records, does one call, and gives back the code
// together with its verdict on the records. The name is printed when a row fails, and runAll picks
// the one special case by it.
struct Call {
    const char *name;
    // Runs the operation; *untouched tells whether its records stayed as they were.
    std::function<int(Service &, bool *untouched)> run;
};

cv::Mat grey() { return cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)); }

// Every row builds fresh records inside its lambda, so rows share nothing but the client and the
// server and can stand in any order. A row that sets *u to true outright checks the returned code
// alone; the others compare the records after the call with what they held before. A new endpoint
// needs a row here to be run through all the failures below.
std::vector<Call> everyEndpoint()
{
    return {
        {"addImage",
         [](Service &s, bool *u) {
             Image img;
             // One state with an empty id goes along with the image, so an id written to either of
             // them before the server accepted the request would show.
             std::vector<SImageStatus> st(1);
             const int c = s.addImage("1", &img, grey(), grey(), &st);
             *u = img.id.isEmpty() && img.originalImageUrl.isEmpty() && st[0].id.isEmpty();
             return c;
         }},
        {"updateImage",
         [](Service &s, bool *u) {
             Image img;
             img.id = "1";
             *u = true;
             return s.updateImage(&img);
         }},
        {"deleteImage", [](Service &s, bool *u) { *u = true; return s.deleteImage("1"); }},
        {"deleteImageAsk",
         [](Service &s, bool *u) {
             *u = true;
             // This call answers a bool, so it is mapped to a number to fit the table: true
             // becomes 1000 and false becomes -1, which is what runAll expects for this row.
             return s.deleteImageAsk("1") ? 1000 : -1;
         }},
        {"changeImagePatient", [](Service &s, bool *u) { *u = true; return s.changeImagePatient("1", "2", "3"); }},
        {"queryImageByPage",
         [](Service &s, bool *u) {
             Patient p;
             p.guid = "1";
             // No real count is -5, so even a total reset to 0 on the failure road is noticed.
             int total = -5;
             const int c = s.queryImageByPage(&p, 1, 50, &total, "", "", "", "", "", "", "DESC");
             *u = total == -5 && p.imageTotal == 0 && p.images.empty();
             return c;
         }},
        {"updateMeasureFactor", [](Service &s, bool *u) { *u = true; return s.updateMeasureFactor("1", 0.1f); }},
        {"updateZoomImage", [](Service &s, bool *u) { *u = true; return s.updateZoomImage("1", "2", grey()); }},
        {"updataProInformation",
         [](Service &s, bool *u) {
             SImageStatus st;
             *u = true;
             return s.updataProInformation(&st, "1", "2");
         }},
        {"addTempState",
         [](Service &s, bool *u) {
             SImageStatus st;
             // The state has a time but no id. After a failure the id and the measures must still
             // be empty and nend must still have its starting value of 255.
             st.time = "t";
             const int c = s.addTempState("1", &st);
             *u = st.id.isEmpty() && st.measures.isEmpty() && st.nend == 255;
             return c;
         }},
        {"deleteProcessing", [](Service &s, bool *u) { *u = true; return s.deleteProcessing("1"); }},
        {"batchAddProcessing",
         [](Service &s, bool *u) {
             // Two states, so that a batch that fills in only some of the ids is caught too.
             std::vector<SImageStatus> st(2);
             const int c = s.batchAddProcessing(&st, "1", "2");
             *u = st[0].id.isEmpty() && st[1].id.isEmpty();
             return c;
         }},
        {"queryProcessing",
         [](Service &s, bool *u) {
             SImageStatus st;
             // The id says which state to read. It must survive the call, and nend and reverse
             // must keep the values of a fresh state, as the answer would be written into this
             // same object.
             st.id = "1";
             const int c = s.queryProcessing(&st);
             *u = st.id == "1" && st.nend == 255 && !st.reverse;
             return c;
         }},
        {"addMeasure",
         [](Service &s, bool *u) {
             // The first argument is the measure's id: empty here, as a successful add would fill
             // it in, and "1" in the update row below, which names an existing measure.
             DiagnoseAnnotation m("", {}, "L", 1, 1.0, "mm", Qt::red);
             m.processingId = "1";
             const int c = s.addMeasure(&m);
             *u = m.id.isEmpty();
             return c;
         }},
        {"updateMeasure",
         [](Service &s, bool *u) {
             DiagnoseAnnotation m("1", {}, "L", 1, 1.0, "mm", Qt::red);
             *u = true;
             return s.updateMeasure(&m);
         }},
        {"deleteMeasure", [](Service &s, bool *u) { *u = true; return s.deleteMeasure("1"); }},
        {"queryMeasureList",
         [](Service &s, bool *u) {
             // The list starts with one row, so both a list cleared before the answer came and one
             // with rows added to it would miss the expected size of 1.
             QVector<QStringList> list{{"x"}};
             const int c = s.queryMeasureList("1", list);
             *u = list.size() == 1;
             return c;
         }},
        {"addPatient",
         [](Service &s, bool *u) {
             Patient p;
             p.headPortrait = QImage(2, 2, QImage::Format_RGB888);
             // The changed mark has to outlast a failed call. If it were cleared before the server
             // took the picture, the record would no longer tell that its portrait is still
             // unsaved.
             p.SetHeadPortraitChanged(true);
             const int c = s.addPatient(p);
             *u = p.guid.isEmpty() && p.IsHeadPortraitChanged();
             return c;
         }},
        {"updatePatient",
         [](Service &s, bool *u) {
             Patient p;
             p.guid = "1";
             p.headPortrait = QImage(2, 2, QImage::Format_RGB888);
             p.SetHeadPortraitChanged(true);
             const int c = s.updatePatient(p);
             *u = p.IsHeadPortraitChanged();
             return c;
         }},
        {"deletePatient", [](Service &s, bool *u) { *u = true; return s.deletePatient("1"); }},
        {"queryPatientById",
         [](Service &s, bool *u) {
             Patient p;
             p.guid = "1";
             // A name the server never sent: if the failed query emptied or replaced the record,
             // "kept" would be gone.
             p.name = "kept";
             const int c = s.queryPatientById(p);
             *u = p.name == "kept" && p.guid == "1";
             return c;
         }},
        {"queryPatientPage",
         [](Service &s, bool *u) {
             Patients cache;
             // Set to true beforehand, because a fresh cache could not show whether the failed
             // query had reset the mark.
             cache.SetHasNextPage(true);
             std::vector<QString> order;
             const int c = s.queryPatientPage(cache, order, "d", "", "logDate", "DESC", "0", "", "", "", "", "", 1, 50);
             *u = order.empty() && cache.Count() == 0 && cache.HasNextPage();
             return c;
         }},
        {"queryPatientCmdline",
         [](Service &s, bool *u) {
             Patients cache;
             std::vector<QString> order;
             const int c = s.queryPatientCmdline(cache, order, "d", "A", "B", "7", "0", "", "");
             *u = order.empty() && cache.Count() == 0;
             return c;
         }},
        {"updatePatientLogDate", [](Service &s, bool *u) { *u = true; return s.updatePatientLogDate(QString("1")); }},
        {"addDoctor",
         [](Service &s, bool *u) {
             Doctor d;
             d.name = "x";
             d.password = "pw";
             const int c = s.addDoctor(d);
             *u = d.id.isEmpty();
             return c;
         }},
        {"updateDoctor",
         [](Service &s, bool *u) {
             Doctor d;
             d.id = "1";
             *u = true;
             return s.updateDoctor(d, 1);
         }},
        {"deleteDoctor", [](Service &s, bool *u) { *u = true; return s.deleteDoctor("1"); }},
        {"queryDoctorById",
         [](Service &s, bool *u) {
             Doctor d;
             d.id = "1";
             d.name = "kept";
             const int c = s.queryDoctorById(d);
             *u = d.name == "kept";
             return c;
         }},
        {"queryDoctorList",
         [](Service &s, bool *u) {
             std::vector<Doctor> list;
             const int c = s.queryDoctorList(list);
             *u = list.empty();
             return c;
         }},
        {"addReport",
         [](Service &s, bool *u) {
             Report r;
             const int c = s.addReport("1", r);
             *u = r.id.isEmpty();
             return c;
         }},
        {"updateReport", [](Service &s, bool *u) { *u = true; return s.updateReport("1", Report()); }},
        {"deleteReport", [](Service &s, bool *u) { *u = true; return s.deleteReport("1"); }},
        {"queryReport",
         [](Service &s, bool *u) {
             Report r;
             r.name = "kept";
             const int c = s.queryReport("1", r);
             *u = r.name == "kept" && r.pages.isEmpty();
             return c;
         }},
        {"queryReportByPatientId",
         [](Service &s, bool *u) {
             std::vector<Report> list;
             const int c = s.queryReportByPatientId("1", list);
             *u = list.empty();
             return c;
         }},
        {"queryFullMouth",
         [](Service &s, bool *u) {
             FullMouthData fm;
             fm.imageId = "1";
             // Only imageId is needed for the query; pos3 holds a marker that an early reset of
             // the series would wipe out.
             fm.pos3 = "kept";
             const int c = s.queryFullMouth(&fm);
             *u = fm.pos3 == "kept" && fm.id.isEmpty();
             return c;
         }},
        {"addFullMouth",
         [](Service &s, bool *u) {
             FullMouthData fm;
             fm.patientId = "1";
             // Three fields are looked at afterwards, since a series that got only some of its id,
             // image id and zoom picture would look half stored.
             const int c = s.addFullMouth(QImage(), &fm);
             *u = fm.id.isEmpty() && fm.imageId.isEmpty() && fm.zoomImage.isEmpty();
             return c;
         }},
        {"updateFullMouth", [](Service &s, bool *u) { *u = true; return s.updateFullMouth(FullMouthData(), QImage()); }},
        {"deleteFullMouth", [](Service &s, bool *u) { *u = true; return s.deleteFullMouth("1"); }},
    };
}

}  // namespace

// Runs the whole endpoint table against one way of failing at a time. Each test sets up the
// failure first and then passes runAll the code that the client must return for it.
class FailureRoadTest : public EndpointFixture {
protected:
    void runAll(int expected)
    {
        for (const Call &call : everyEndpoint()) {
            // Starts as false, so a row that forgets to give its verdict fails instead of passing
            // unnoticed.
            bool untouched = false;
            const int code = call.run(*service_, &untouched);
            // deleteImageAsk answers false (-1 here) on every failure.
            EXPECT_EQ(code, std::string(call.name) == "deleteImageAsk" ? -1 : expected) << call.name;
            EXPECT_TRUE(untouched) << call.name;
        }
    }
};

TEST_F(FailureRoadTest, AServerErrorIsReturnedAndChangesNothing)
{
    // Neither a path nor a number of times is given, as the error has to meet the requests of all
    // rows and not just the first one.
    fault({{"kind", "code"}, {"code", 700}});
    runAll(700);
    // The failure reaches the caller through the code alone; a box asked for by any row would have
    // left its text in tips_.
    EXPECT_TRUE(tips_.isEmpty());
}

TEST_F(FailureRoadTest, AReplyThatIsNotJsonReadsAsCodeZero)
{
    fault({{"kind", "nonjson"}});
    runAll(0);
    // The table runs a second time with another kind of bad reply, which has to read as 0 just
    // like the first.
    fault({{"kind", "stringcode"}});
    runAll(0);
}

TEST_F(FailureRoadTest, NoAnswerIsCode800)
{
    // From here on hook() and the helpers built on it cannot be used in this test, because they
    // talk to the same server.
    server_->stop();
    runAll(800);
    // Pictures: nothing to download gives null images and false, without a box.
    Patient p;
    Image img;
    img.id = "1";
    // Both addresses point at the stopped server, so the loads below have a real address to ask
    // and fail for want of an answer.
    img.originalImageUrl = service_->baseUrl + "/files/a.png";
    img.zoomImageUrl = img.originalImageUrl;
    p.AppendImage(img);
    EXPECT_TRUE(service_->loadImageFromUrl(img.originalImageUrl).isNull());
    EXPECT_FALSE(service_->loadOriginalImage(&p, "1"));
    EXPECT_FALSE(service_->loadBigZoomImage(&p, &img));
    // The mark must stay false, or the image would claim a zoom picture that never arrived.
    EXPECT_FALSE(img.zoomImageLoaded);
    EXPECT_TRUE(tips_.isEmpty());
}

// A server that accepts and stays silent: the request time-out (shortened from 20 s) ends the
// wait with 800.
TEST_F(FailureRoadTest, ASilentServerEndsWithCode800)
{
    // Has to be in place before the call and lives until the end of the test; with it the wait
    // lasts about one second.
    const quillon::testing::ShortenedWait requestWait("QUILLON_HTTP_REQUEST_WAIT_MS", 1000);
    // Limited to one request on one path: a client that quietly asked again would get a normal
    // answer, and the 800 expected below would not come.
    fault({{"kind", "silent"}, {"path", "/patient/add"}, {"times", 1}});
    Patient p;
    p.name = "x";
    EXPECT_EQ(service_->addPatient(p), 800);
    // With no answer the patient must not look stored, so the guid stays empty.
    EXPECT_TRUE(p.guid.isEmpty());
}
