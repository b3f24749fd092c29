// Every save road against a data server that stops (SIGSTOP) for longer than the program waits and
// then goes on (SIGCONT), taking the request it held: the user is told that the outcome is unknown,
// and after a retry the server holds the record once. The same against a slow server whose answer
// comes after the program's wait, with the retry made before the late first request lands: the
// server takes that request as the record the retry made. And the roads' boxes for a server that
// answered without a result (an HTTP error page): a refusal, not a failure to connect.
#include <dataserver/StandinProcess.h>
#include <quillon/testing/ProgramWait.h>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

#include <csignal>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/DiagnoseInfo.h"
#include "FullMouth/FullMouthType.h"
#include "Global/Global.h"
#include "HVKWidget/DiagnoseView.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/tests/BoxAnswerer.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "PatientInformation/PatientInformation.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "Report/ReportInterface.h"
#include "Report/SaveReport.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Patient/tests/StalledServer.h"
#include "Diagnose/tests/AnswerDroppingRelay.h"

namespace {

using quillon::testing::scaled;
using quillon::testing::waitUntil;
using std::chrono::milliseconds;

const QString kReportUnknown =
    "The data server did not answer; the report may have been saved. Saving again will not make a second one";
const QString kPatientUnknown =
    "The data server did not answer; the patient may have been saved. Saving again will not make a second one";
const QString kImageUnknown =
    "The data server did not answer; the image may have been saved. Saving again will not make a second one";
const QString kSeriesUnknown = "The data server did not answer; the full mouth series may have been saved. Saving "
                               "again will not make a second one";
const QString kStateUnknown =
    "The data server did not answer; the state may have been saved. Saving again will not make a second one";
const QString kKeptUnknown = "Kept images the data server did not answer for: 1. They may have been saved";
const QString kMeasureUnknown =
    "The data server did not answer; the measurement may have been saved. Saving again will not make a second one";

cv::Mat gradient(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<uchar>(r, c) = uchar((c + 2 * r) % 256);
    return m;
}

cv::Mat picture16()
{
    cv::Mat m(120, 160, CV_16UC1);
    for (int r = 0; r < 120; ++r)
        for (int c = 0; c < 160; ++c)
            m.at<quint16>(r, c) = quint16(200 + 30 * r + 11 * c);
    return m;
}

QWidget *layoutWindow(const QString &type)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "FM" + type)
            return w;
    }
    return nullptr;
}

void click(QWidget *w, Qt::MouseButton button, QPoint pos)
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The stand-in with a patient who has one stored image, the boxes answered and noted, and the
// windows of every save road.
class SaveRoads : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid() && data_.isValid());
        // Stored at the usual wait: only the saves under test are meant to run out.
        const quillon::testing::ScopedVariable usualWait{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
        Global::setDataRoot(root_.path());
        QDir().mkpath(root_.path() + "/Config");
        server_ = std::make_unique<dataserver::StandinProcess>(data_.path(), QStringList{"--test-mode", "--strict"});
        ASSERT_TRUE(server_->start());
        SettingStore store;
        store.GetIpAddress_Port();
        store.GetHttpCommunicationSetting();
        store.GetConnectTimeSetting();
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server_->portText()));
        ASSERT_TRUE(store.UpdateLanguageSetting("EN"));
        service_ = std::make_unique<Service>(&patients_);
        service_->doctor.name = "dr.test";
        doctor_.name = "dr.test";

        patient_.surname = "Lind";
        patient_.name = "Ann";
        patient_.sex = "1";
        ASSERT_EQ(service_->addPatient(patient_), 1000);
        // One stored image with its three states, its picture in the record.
        Image image;
        image.source = "Sensor";
        image.imageTime = "2026-12-17 08:00:00";
        std::vector<SImageStatus> states(3);
        ASSERT_EQ(service_->addImage(patient_.guid, &image, gradient(300, 400), gradient(30, 40), &states), 1000);
        image.SetOriginalMat(gradient(300, 400));
        image.smallImageLoaded = true;
        for (const SImageStatus &s : states) {
            image.AddStatus(s);
            image.statusIds.append(s.id);
            storedStates_ << s.id;
        }
        firstState_ = states[0];
        imageId_ = image.id;
        ASSERT_TRUE(patient_.AppendImage(image));
        patient_.SetCurrentImageId(imageId_);
        ASSERT_TRUE(patients_.AddPatient(patient_));
        patients_.SetCurrentPatientGuid(patient_.guid);
    }
    void TearDown() override
    {
        view_.reset();
        host_.reset();
        page_.reset();
        dialog_.reset();
        editor_.reset();
        Global::setDataRoot(QString());
    }

    // How many requests to path the server has taken and answered with 1000.
    int stored(const QString &path) const
    {
        int n = 0;
        for (const QJsonObject &r : server_->received(path))
            n += r.value("code").toInt() == 1000;
        return n;
    }
    QStringList told() const { return answerer_.texts + tips_; }

    // What the server holds.
    int reportsOnServer()
    {
        std::vector<Report> reports;
        EXPECT_EQ(service_->queryReportByPatientId(patient_.guid, reports), 1000);
        return int(reports.size());
    }
    int patientsNamed(const QString &name)
    {
        const QJsonObject body{{"content", name}, {"sortName", "newDate"}, {"sortType", "DESC"}, {"searchType", "0"},
                               {"newDateFrom", ""}, {"newDateTo", ""}, {"ageFrom", ""}, {"ageTo", ""}, {"sex", ""},
                               {"doctor", ""}, {"pageNow", 1}, {"pageSize", 50}};
        QJsonValue data;
        EXPECT_EQ(service_->request("/patient/page", Service::jsonText(body, true), &data), 1000);
        int n = 0;
        for (const QJsonValue &v : data.toObject().value("list").toArray())
            n += v.toObject().value("name").toString() == name;
        return n;
    }
    // The patient list takes a patient of that name as the server's change notice of its add makes it.
    void cacheListed(const QString &name)
    {
        const QJsonObject body{{"content", name}, {"sortName", "newDate"}, {"sortType", "DESC"}, {"searchType", "0"},
                               {"newDateFrom", ""}, {"newDateTo", ""}, {"ageFrom", ""}, {"ageTo", ""}, {"sex", ""},
                               {"doctor", ""}, {"pageNow", 1}, {"pageSize", 50}};
        QJsonValue data;
        ASSERT_EQ(service_->request("/patient/page", Service::jsonText(body, true), &data), 1000);
        ASSERT_EQ(data.toObject().value("list").toArray().size(), 1);
        Patient p;
        p.guid = QString::number(data.toObject().value("list").toArray().at(0).toObject().value("id").toInt());
        ASSERT_EQ(service_->queryPatientById(p), 1000);
        ASSERT_TRUE(patients_.AddPatient(p));
    }
    Patient listed(const QString &source = QString())
    {
        Patient p;
        p.guid = patient_.guid;
        int total = 0;
        EXPECT_EQ(service_->queryImageByPage(&p, 1, 100, &total, "", "", source, "", "", "", ""), 1000);
        return p;
    }
    int statesOnServer()
    {
        Image image;
        return listed().GetImage(imageId_, image) ? image.statusIds.size() : -1;
    }
    int measuresOnServer()
    {
        QVector<QStringList> list;
        EXPECT_EQ(service_->queryMeasureList(firstState_.id, list), 1000);
        return list.size();
    }
    // The ids of the records on the server, in the form the client holds them.
    QStringList reportIds()
    {
        std::vector<Report> reports;
        EXPECT_EQ(service_->queryReportByPatientId(patient_.guid, reports), 1000);
        QStringList ids;
        for (const Report &r : reports)
            ids << r.id;
        return ids;
    }
    QStringList patientIdsNamed(const QString &name)
    {
        const QJsonObject body{{"content", name}, {"sortName", "newDate"}, {"sortType", "DESC"}, {"searchType", "0"},
                               {"newDateFrom", ""}, {"newDateTo", ""}, {"ageFrom", ""}, {"ageTo", ""}, {"sex", ""},
                               {"doctor", ""}, {"pageNow", 1}, {"pageSize", 50}};
        QJsonValue data;
        EXPECT_EQ(service_->request("/patient/page", Service::jsonText(body, true), &data), 1000);
        QStringList ids;
        for (const QJsonValue &v : data.toObject().value("list").toArray())
            if (v.toObject().value("name").toString() == name)
                ids << QString::number(v.toObject().value("id").toInt());
        return ids;
    }
    QStringList imageIds(const QString &source)
    {
        QStringList ids;
        for (const Image &image : listed(source).images)
            ids << image.id;
        return ids;
    }
    QStringList madeStateIds()
    {
        Image image;
        EXPECT_TRUE(listed().GetImage(imageId_, image));
        QStringList ids;
        for (const QString &id : image.statusIds)
            if (!storedStates_.contains(id))
                ids << id;
        return ids;
    }
    QStringList measureIds()
    {
        QVector<QStringList> list;
        EXPECT_EQ(service_->queryMeasureList(firstState_.id, list), 1000);
        QStringList ids;
        for (const QStringList &m : list)
            ids << m.value(0);
        return ids;
    }
    // The number of rows of a record table of the server's store.
    int rows(const char *table) const { return server_->hook("/test/count").toObject().value(table).toInt(); }

    // ---- the roads' user steps ------------------------------------------------------------------
    void openEditor(const QString &reportId = QString())
    {
        editor_ = std::make_unique<ReportInterface>(service_.get(), &patients_, doctor_);
        editor_->resize(812, 758);
        editor_->show();
        editor_->ReceiveInitReportInterface();
        if (!reportId.isEmpty()) {
            editor_->ReceiveOpenReportId(reportId);
            ASSERT_TRUE(waitUntil([&] { return !editor_->isOpening(); }, milliseconds(30000)));
        }
    }
    // Save in the save dialog (the one open, or a new one); returns once the result was told.
    void saveReport()
    {
        if (!editor_->saveDialog() || !editor_->saveDialog()->isVisible())
            editor_->ReceiveSaveReport();
        const int before = told().size();
        auto *save = editor_->saveDialog()->findChild<QPushButton *>("pushButton_save");
        ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }, milliseconds(30000)));  // a stored name first
        save->click();
        ASSERT_TRUE(waitUntil([&] { return told().size() > before && !editor_->isSaving(); }, milliseconds(30000)));
    }
    QString storedReport()
    {
        Report report;
        report.name = "Stored";
        report.time = "2026/12/17";
        EXPECT_EQ(service_->addReport(patient_.guid, report), 1000);
        return report.id;
    }
    void openPatientDialog()
    {
        dialog_ = std::make_unique<PatientInformation>(service_.get(), &patients_, doctor_);
        dialog_->ReceiveCreatePatientInformation();
        dialog_->show();
        awaitDialog();
        dialog_->findChild<QLineEdit *>("lineEdit_name")->setText("Unanswered");
    }
    // The dialog asks for its staff list and record on a worker, and saves there.
    void awaitDialog()
    {
        EXPECT_TRUE(waitUntil([this] { return !dialog_->busy(); }, milliseconds(quillon::testing::scaledMs(20000))))
            << "the patient dialog still waits for the server";
    }
    void pressOk()
    {
        dialog_->findChild<QPushButton *>("pushButton_ok")->click();
        awaitDialog();
    }
    void openAcquisition()
    {
        page_ = std::make_unique<PatientInterfaceAcquisition>(service_.get(), &patients_);
        page_->resize(1100, 640);
        page_->show();
        page_->ReceivePatientChanged(patient_.guid);
    }
    PatientCollectionPreview *newest() const { return page_->strip().isEmpty() ? nullptr : page_->strip().last(); }
    void openSeries()
    {
        host_ = std::make_unique<FullMouthType>(service_.get(), &patients_, patient_.guid, "insert");
        host_->ReceiveOpen("FMS3");
        host_->ReceiveImage(imageId_, gradient(30, 20));
    }
    void closeSeries()
    {
        ASSERT_TRUE(waitUntil([] { return layoutWindow("3") && layoutWindow("3")->isVisible(); }, milliseconds(5000)));
        layoutWindow("3")->close();
        QCoreApplication::processEvents();
    }
    void openDiagnosis()
    {
        model_ = std::make_unique<DiagnoseInfo>();
        model_->setPatient(&patient_);
        model_->setService(service_.get());
        model_->tipsBox = [this](const QString &, const QString &text) { tips_ << text; };
        SImageStatus first;
        ASSERT_TRUE(model_->loadImage(&patient_, imageId_, &first));
    }
    // The model's requests run on its worker: these wait for the answers.
    void settleModel()
    {
        EXPECT_TRUE(waitUntil([&] { return !model_->saving() && !(view_ && view_->measureSavePending()); },
                              milliseconds(30000)));
    }
    bool addState()
    {
        Image image;
        EXPECT_TRUE(patient_.GetImage(imageId_, image));
        SImageStatus state = image.GetCurrentStatus();
        bool made = false;
        const bool asked = model_->addState(&patient_, &state, [&](bool ok, const SImageStatus &) { made = ok; });
        settleModel();
        return asked && made;
    }
    // A change of the shown state (its contrast), saved and uploaded.
    void changeState()
    {
        Image image;
        ASSERT_TRUE(patient_.GetImage(imageId_, image));
        SImageStatus state = image.GetCurrentStatus();
        state.contrast = 70;
        EXPECT_TRUE(model_->saveState(&patient_, state, true));
        settleModel();
    }
    void openView()
    {
        openDiagnosis();
        // A 400 x 300 picture in a 410 x 358 view: zoom 1, drawn at (0, 48) below the tool bar.
        view_ = std::make_unique<DiagnoseView>(model_.get(), imageId_, &patient_, service_.get());
        view_->resize(410, 358);
        view_->show();
        QApplication::processEvents();
        view_->repaint();
        view_->clickState();
        view_->processing("indexChange");
    }
    void drawLength()
    {
        view_->measurement("measurementL");
        click(view_.get(), Qt::LeftButton, QPoint(50, 98));
        click(view_.get(), Qt::LeftButton, QPoint(80, 138));
        click(view_.get(), Qt::RightButton, QPoint(80, 138));
        settleModel();
        view_->repaint();
    }

    QTemporaryDir root_, data_;
    std::unique_ptr<dataserver::StandinProcess> server_;
    Patients patients_;
    std::unique_ptr<Service> service_;
    Doctor doctor_;
    Patient patient_;
    QString imageId_;
    SImageStatus firstState_;

    BoxAnswerer answerer_{BoxAnswerer::Yes};
    QStringList tips_;
    std::unique_ptr<ReportInterface> editor_;
    std::unique_ptr<PatientInformation> dialog_;
    std::unique_ptr<PatientInterfaceAcquisition> page_;
    std::unique_ptr<FullMouthType> host_;
    std::unique_ptr<DiagnoseInfo> model_;
    std::unique_ptr<DiagnoseView> view_;
    QString addedPatient_;  // the patient the dialog announced
    QStringList storedStates_;  // the image's states before any save
};

struct Road {
    const char *name;
    QString path;  // the endpoint of the save that goes unanswered
    std::function<void(SaveRoads &)> open;
    std::function<void(SaveRoads &)> save;   // the user's save
    std::function<void(SaveRoads &)> retry;  // the user's next save, after the server went on
    std::function<int(SaveRoads &)> records;
    QString unknown;  // what the user is told
    // The client shows the one record the server holds (a new record's road).
    std::function<void(SaveRoads &)> shown;
    const char *table = nullptr;  // where a new record's road stores it
    int attempts = 1;             // the requests of the user's save that go out unanswered
};

void PrintTo(const Road &road, std::ostream *os) { *os << road.name; }

const Road kRoads[] = {
    {"NewReport", "/report/add", [](SaveRoads &t) { t.openEditor(); }, [](SaveRoads &t) { t.saveReport(); },
     [](SaveRoads &t) {
         t.saveReport();
         EXPECT_EQ(t.told(), QStringList{"Report saved successfully"});
     },
     [](SaveRoads &t) { return t.reportsOnServer(); }, kReportUnknown,
     [](SaveRoads &t) { EXPECT_EQ(QStringList{t.editor_->currentReportId()}, t.reportIds()); }, "report"},
    {"ReportUpdate", "/report/update", [](SaveRoads &t) { t.openEditor(t.storedReport()); },
     [](SaveRoads &t) { t.saveReport(); },
     [](SaveRoads &t) {
         t.saveReport();
         EXPECT_EQ(t.told(), QStringList{"Report saved successfully"});
     },
     [](SaveRoads &t) { return t.reportsOnServer(); }, kReportUnknown, nullptr},
    {"PatientAdd", "/patient/add", [](SaveRoads &t) { t.openPatientDialog(); }, [](SaveRoads &t) { t.pressOk(); },
     [](SaveRoads &t) {
         // Meanwhile the patient list has the patient a lost request made, from the server's notice.
         if (t.patientsNamed("Unanswered") == 1)
             t.cacheListed("Unanswered");
         QSignalSpy added(t.dialog_.get(), &PatientInformation::SendAddPatient);
         t.pressOk();
         EXPECT_TRUE(t.told().isEmpty()) << t.told().join(" | ").toStdString();
         ASSERT_EQ(added.count(), 1);
         t.addedPatient_ = added.at(0).at(0).toString();
         EXPECT_FALSE(t.dialog_->isVisible()) << "the dialog closes as after any save";
     },
     [](SaveRoads &t) { return t.patientsNamed("Unanswered"); }, kPatientUnknown,
     [](SaveRoads &t) {
         EXPECT_EQ(QStringList{t.addedPatient_}, t.patientIdsNamed("Unanswered"));
         Patient cached;
         EXPECT_TRUE(t.patients_.GetPatient(t.addedPatient_, cached));
     },
     "patient"},
    {"Image", "/image/addImage", [](SaveRoads &t) { t.openAcquisition(); },
     [](SaveRoads &t) {
         // The strip tries three times; the third attempt tells.
         t.page_->GetImage(t.patient_.guid, picture16(), "Kovo", 0.025f, "2026-12-18 09:00:00", false);
     },
     [](SaveRoads &t) {
         PatientCollectionPreview *p = t.newest();
         ASSERT_TRUE(p);
         ASSERT_TRUE(waitUntil([&] { return t.page_->failedSaves.contains(p); }, milliseconds(10000)));
         bool accepted = true;
         t.page_->ReceiveitemSave(p->itemId, accepted);
         ASSERT_TRUE(waitUntil([&] { return p->isSaved; }, milliseconds(20000)));
     },
     [](SaveRoads &t) { return int(t.listed("Kovo").images.size()); }, kImageUnknown,
     [](SaveRoads &t) { EXPECT_EQ(QStringList{t.newest()->getServerImageId()}, t.imageIds("Kovo")); }, "image", 3},
    {"FullMouthSeries", "/fullMouth/add", [](SaveRoads &t) { t.openSeries(); }, [](SaveRoads &t) { t.closeSeries(); },
     [](SaveRoads &t) {
         QSignalSpy closed(t.host_.get(), &FullMouthType::fullmouthClose);
         t.closeSeries();
         // The series is stored on its worker.
         ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }, milliseconds(20000)));
         EXPECT_TRUE(closed.at(0).at(0).toBool()) << "closed as saved";
     },
     [](SaveRoads &t) { return int(t.listed("Full Mouth").images.size()); }, kSeriesUnknown,
     [](SaveRoads &t) { EXPECT_EQ(QStringList{t.host_->fullMouthData().imageId}, t.imageIds("Full Mouth")); },
     "fullmouth"},
    {"State", "/processing/addTempState", [](SaveRoads &t) { t.openDiagnosis(); },
     [](SaveRoads &t) { EXPECT_FALSE(t.addState()); }, [](SaveRoads &t) { EXPECT_TRUE(t.addState()); },
     [](SaveRoads &t) { return t.statesOnServer() - 3; }, kStateUnknown,
     [](SaveRoads &t) {
         Image image;
         ASSERT_TRUE(t.patient_.GetImage(t.imageId_, image));
         QStringList made;
         for (int i = 0; i < image.StatusCount(); ++i)
             if (!t.storedStates_.contains(image.StatusAt(i).id))
                 made << image.StatusAt(i).id;
         EXPECT_EQ(made, t.madeStateIds());
     },
     "processing"},
    {"Measurement", "/measure/add", [](SaveRoads &t) { t.openView(); },
     [](SaveRoads &t) {
         t.drawLength();
         EXPECT_TRUE(t.view_->measureItems().isEmpty()) << "what the server may not hold is not shown";
     },
     [](SaveRoads &t) {
         t.drawLength();
         EXPECT_EQ(t.view_->measureItems().size(), 1);
     },
     [](SaveRoads &t) { return t.measuresOnServer(); }, kMeasureUnknown,
     [](SaveRoads &t) {
         QStringList shown;
         for (const DiagnoseAnnotation *m : t.view_->measureItems())
             shown << m->id;
         EXPECT_EQ(shown, t.measureIds());
     },
     "measure"},
};

// The save roads with the request wait shortened so that it runs out in seconds, not 20 s.
class ShortWaitRoads : public SaveRoads
{
public:
    quillon::testing::ShortenedWait wait_{"QUILLON_HTTP_REQUEST_WAIT_MS", 1500};
};

class UnansweredSave : public ShortWaitRoads, public ::testing::WithParamInterface<Road>
{
};

}  // namespace

// The save goes out while the server is stopped and runs out of time; the server then goes on and
// takes the request it held. The user heard that the outcome is unknown, and after the retry the
// server holds the record once.
TEST_P(UnansweredSave, RetryStoresOnceAndTheUserHearsTheOutcomeIsUnknown)
{
    const Road &road = GetParam();
    {
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        road.open(*this);
    }
    answerer_.texts.clear();
    tips_.clear();
    const int before = stored(road.path);
    {
        StalledServer stopped(server_->pid(), server_->port());
        road.save(*this);
        ASSERT_TRUE(waitUntil([&] { return !told().isEmpty(); }, milliseconds(20000)));
        quillon::testing::settle(100);
        const QStringList said = told();
        stopped.resume();
        ASSERT_EQ(said.size(), 1) << said.join(" | ").toStdString();
        EXPECT_TRUE(said.first().startsWith(road.unknown)) << said.first().toStdString();
        EXPECT_FALSE(said.first().contains("fail", Qt::CaseInsensitive)) << said.first().toStdString();
    }
    // The server goes on and takes the request it held.
    ASSERT_TRUE(waitUntil([&] { return stored(road.path) == before + 1; }, milliseconds(10000)));
    answerer_.texts.clear();
    tips_.clear();
    {
        // The retry at the usual wait: only the save under test is meant to run out, not its retry
        // on a loaded machine.
        const quillon::testing::ScopedVariable usualWait{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
        road.retry(*this);
    }
    quillon::testing::settle(50);
    for (const QString &text : told())
        EXPECT_FALSE(text.contains("fail", Qt::CaseInsensitive) || text.contains("did not answer")) << text.toStdString();
    EXPECT_EQ(road.records(*this), 1) << "one record of the save";
    if (road.shown)
        road.shown(*this);
}

INSTANTIATE_TEST_SUITE_P(SaveRoads, UnansweredSave, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

namespace {

class LateFirstRequest : public UnansweredSave
{
};

std::vector<Road> newRecordRoads()
{
    std::vector<Road> roads;
    for (const Road &road : kRoads)
        if (road.table)
            roads.push_back(road);
    return roads;
}

}  // namespace

// A slow server: the save's request is taken only after the program stopped waiting, and the
// user's retry, which asks for the record and finds none yet, comes first. The late request then
// lands as well: the server holds the one record the retry made, and the client shows that one.
TEST_P(LateFirstRequest, ARetryBeforeTheFirstRequestLandsStoresOnce)
{
    const Road &road = GetParam();
    {
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        road.open(*this);
    }
    answerer_.texts.clear();
    tips_.clear();
    const int before = stored(road.path);
    const int rowsBefore = rows(road.table);
    // Held far past the wait; the test lets the held requests go on once the retry is done.
    server_->hook("/test/fault", QJsonObject{{"kind", "delay"},
                                            {"path", road.path},
                                            {"delayMs", 3600000},
                                            {"times", road.attempts}});
    road.save(*this);
    ASSERT_TRUE(waitUntil([&] { return !told().isEmpty(); }, milliseconds(30000)));
    quillon::testing::settle(100);
    ASSERT_EQ(told().size(), 1) << told().join(" | ").toStdString();
    EXPECT_TRUE(told().first().startsWith(road.unknown)) << told().first().toStdString();
    // The first request is still on its way: the server holds it.
    ASSERT_TRUE(waitUntil([&] { return server_->hook("/test/delayed").toArray().size() == road.attempts; },
                          milliseconds(10000)));
    EXPECT_EQ(stored(road.path), before);

    answerer_.texts.clear();
    tips_.clear();
    {
        // The retry at the usual wait: only the save under test is meant to run out, not its retry
        // on a loaded machine.
        const quillon::testing::ScopedVariable usualWait{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
        road.retry(*this);
    }
    quillon::testing::settle(50);
    for (const QString &text : told())
        EXPECT_FALSE(text.contains("fail", Qt::CaseInsensitive) || text.contains("did not answer")) << text.toStdString();
    ASSERT_EQ(stored(road.path), before + 1) << "the retry added";

    // The late requests land.
    server_->hook("/test/release");
    ASSERT_TRUE(waitUntil([&] { return stored(road.path) == before + 1 + road.attempts; }, milliseconds(10000)));
    EXPECT_EQ(rows(road.table), rowsBefore + 1) << "one record in the store";
    EXPECT_EQ(road.records(*this), 1) << "one record of the save";
    road.shown(*this);
}

namespace {

// What the user's save again does, on each road, where the server's answer tells no success.
struct DeletedRecordRoad {
    // Workstation B deletes the record the save's late first request made.
    std::function<void(SaveRoads &, Service &other)> deleteElsewhere;
    std::function<void(SaveRoads &)> saveAgain;
    // The client holds no saved record of the save.
    std::function<void(SaveRoads &)> notTaken;
};

const QString kStoredRecordDeleted =
    "What an earlier request of this save stored was deleted on another workstation; saving again makes a new one";

DeletedRecordRoad deletedRecordRoad(const std::string &name)
{
    if (name == "NewReport")
        return {[](SaveRoads &t, Service &other) {
                    for (const QString &id : t.reportIds())
                        ASSERT_EQ(other.deleteReport(id), 1000);
                },
                [](SaveRoads &t) { t.saveReport(); },
                [](SaveRoads &t) { EXPECT_TRUE(t.editor_->currentReportId().isEmpty()); }};
    if (name == "PatientAdd")
        return {[](SaveRoads &t, Service &other) {
                    for (const QString &id : t.patientIdsNamed("Unanswered"))
                        ASSERT_EQ(other.deletePatient(id), 1000);
                },
                [](SaveRoads &t) {
                    QSignalSpy added(t.dialog_.get(), &PatientInformation::SendAddPatient);
                    t.pressOk();
                    EXPECT_EQ(added.count(), 0);
                },
                [](SaveRoads &t) { EXPECT_TRUE(t.dialog_->isVisible()) << "the dialog stays with the user's entries"; }};
    if (name == "Image")
        return {[](SaveRoads &t, Service &other) {
                    for (const QString &id : t.imageIds("Kovo"))
                        ASSERT_EQ(other.deleteImage(id), 1000);
                },
                [](SaveRoads &t) {
                    PatientCollectionPreview *p = t.newest();
                    ASSERT_TRUE(p);
                    ASSERT_TRUE(waitUntil([&] { return t.page_->failedSaves.contains(p); }, milliseconds(10000)));
                    bool accepted = true;
                    const int before = t.told().size();
                    t.page_->ReceiveitemSave(p->itemId, accepted);
                    ASSERT_TRUE(waitUntil([&] { return t.told().size() > before; }, milliseconds(20000)));
                },
                [](SaveRoads &t) { EXPECT_FALSE(t.newest()->isSaved); }};
    if (name == "FullMouthSeries")
        return {[](SaveRoads &t, Service &other) {
                    for (const QString &id : t.imageIds("Full Mouth"))
                        ASSERT_EQ(other.deleteFullMouth(id), 1000);
                },
                [](SaveRoads &t) {
                    const int before = t.told().size();
                    t.closeSeries();
                    ASSERT_TRUE(waitUntil([&] { return t.told().size() > before; }, milliseconds(20000)));
                },
                [](SaveRoads &t) {
                    EXPECT_TRUE(t.host_->fullMouthData().id.isEmpty());
                    EXPECT_TRUE(waitUntil([] { return layoutWindow("3") && layoutWindow("3")->isVisible(); },
                                          milliseconds(5000)))
                        << "the series stays open";
                }};
    if (name == "State")
        return {[](SaveRoads &t, Service &other) {
                    for (const QString &id : t.madeStateIds())
                        ASSERT_EQ(other.deleteProcessing(id), 1000);
                },
                [](SaveRoads &t) { EXPECT_FALSE(t.addState()); },
                [](SaveRoads &t) {
                    Image image;
                    ASSERT_TRUE(t.patient_.GetImage(t.imageId_, image));
                    for (int i = 0; i < image.StatusCount(); ++i)
                        EXPECT_TRUE(t.storedStates_.contains(image.StatusAt(i).id)) << image.StatusAt(i).id.toStdString();
                }};
    return {[](SaveRoads &t, Service &other) {
                for (const QString &id : t.measureIds())
                    ASSERT_EQ(other.deleteMeasure(id), 1000);
            },
            [](SaveRoads &t) { t.drawLength(); },
            [](SaveRoads &t) { EXPECT_TRUE(t.view_->measureItems().isEmpty()); }};
}

}  // namespace

// The late first request lands, and workstation B deletes the record it made before the user
// saves again: the server answers the retry with that record, deleted. The client does not take
// it as saved: the user is told, nothing is stored, and the save after that makes a new record.
TEST_P(LateFirstRequest, ARetryAnsweredWithARecordDeletedElsewhereIsToldAndTheNextSaveIsNew)
{
    const Road &road = GetParam();
    const DeletedRecordRoad deleted = deletedRecordRoad(road.name);
    {
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        road.open(*this);
    }
    answerer_.texts.clear();
    tips_.clear();
    const int before = stored(road.path);
    server_->hook("/test/fault", QJsonObject{{"kind", "delay"},
                                            {"path", road.path},
                                            {"delayMs", 3600000},
                                            {"times", road.attempts}});
    road.save(*this);
    ASSERT_TRUE(waitUntil([&] { return !told().isEmpty(); }, milliseconds(30000)));
    ASSERT_TRUE(told().first().startsWith(road.unknown)) << told().first().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server_->hook("/test/delayed").toArray().size() == road.attempts; },
                          milliseconds(10000)));
    server_->hook("/test/release");
    ASSERT_TRUE(waitUntil([&] { return stored(road.path) == before + road.attempts; }, milliseconds(10000)));
    ASSERT_EQ(road.records(*this), 1) << "the late request made the record";

    Patients cacheB;
    Service other(&cacheB);
    other.doctor.name = "dr.other";
    deleted.deleteElsewhere(*this, other);
    ASSERT_EQ(road.records(*this), 0);
    const int rowsBefore = rows(road.table);
    quillon::testing::settle(100);
    answerer_.texts.clear();
    tips_.clear();
    {
        const quillon::testing::ScopedVariable usualWait{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
        deleted.saveAgain(*this);
    }
    quillon::testing::settle(50);
    EXPECT_TRUE(told().join(" | ").contains(kStoredRecordDeleted)) << told().join(" | ").toStdString();
    for (const QString &text : told())
        EXPECT_FALSE(text.contains("success", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_EQ(rows(road.table), rowsBefore) << "nothing stored";
    EXPECT_EQ(road.records(*this), 0);
    deleted.notTaken(*this);

    // The user saves again: a new record, shown as saved.
    answerer_.texts.clear();
    tips_.clear();
    {
        // The retry at the usual wait: only the save under test is meant to run out, not its retry
        // on a loaded machine.
        const quillon::testing::ScopedVariable usualWait{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
        road.retry(*this);
    }
    quillon::testing::settle(50);
    EXPECT_EQ(rows(road.table), rowsBefore + 1);
    EXPECT_EQ(road.records(*this), 1);
    road.shown(*this);
}

INSTANTIATE_TEST_SUITE_P(SaveRoads, LateFirstRequest, ::testing::ValuesIn(newRecordRoads()),
                         [](const ::testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

namespace {

// A save the server answers with an HTTP error page: it refused the save.
struct Refusal {
    const char *name;
    QString path;
    std::function<void(SaveRoads &)> open;
    std::function<void(SaveRoads &)> save;
    QString told;  // the start of what the user is told
};

void PrintTo(const Refusal &refusal, std::ostream *os) { *os << refusal.name; }

const Refusal kRefusals[] = {
    {"PatientAdd", "/patient/add", [](SaveRoads &t) { t.openPatientDialog(); }, [](SaveRoads &t) { t.pressOk(); },
     "Failed to add patient,the data server refused the request"},
    {"PatientModify", "/patient/update",
     [](SaveRoads &t) {
         t.dialog_ = std::make_unique<PatientInformation>(t.service_.get(), &t.patients_, t.doctor_);
         t.dialog_->ReceiveCreateModifyPatient(t.patient_.guid);
         t.dialog_->show();
         t.awaitDialog();
         t.dialog_->findChild<QLineEdit *>("lineEdit_fax")->setText("9");
     },
     [](SaveRoads &t) { t.pressOk(); }, "Failed to modify patient,the data server refused the request"},
    {"FullMouthSeries", "/fullMouth/add", [](SaveRoads &t) { t.openSeries(); }, [](SaveRoads &t) { t.closeSeries(); },
     "The data server refused the request,failed to save the full mouth series"},
    {"StateMade", "/processing/addTempState", [](SaveRoads &t) { t.openDiagnosis(); },
     [](SaveRoads &t) { EXPECT_FALSE(t.addState()); }, "The data server refused the request"},
    {"StateUpdate", "/processing/update", [](SaveRoads &t) { t.openDiagnosis(); },
     [](SaveRoads &t) { t.changeState(); },
     "The data server refused the request"},
};

class RefusedSave : public SaveRoads, public ::testing::WithParamInterface<Refusal>
{
};

}  // namespace

TEST_P(RefusedSave, IsToldAsARefusalAndNotAsAFailureToConnect)
{
    const Refusal &refusal = GetParam();
    refusal.open(*this);
    answerer_.texts.clear();
    tips_.clear();
    const int before = server_->received(refusal.path).size();
    server_->hook("/test/fault", QJsonObject{{"kind", "status"}, {"path", refusal.path}, {"code", 500}, {"times", 1}});
    refusal.save(*this);
    ASSERT_TRUE(waitUntil([&] { return !told().isEmpty(); }, milliseconds(10000)));
    ASSERT_EQ(told().size(), 1) << told().join(" | ").toStdString();
    EXPECT_TRUE(told().first().startsWith(refusal.told)) << told().first().toStdString();
    EXPECT_FALSE(told().first().contains("connect", Qt::CaseInsensitive)) << told().first().toStdString();
    EXPECT_EQ(server_->received(refusal.path).size(), before + 1) << "posted once";
}

INSTANTIATE_TEST_SUITE_P(SaveRoads, RefusedSave, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

namespace {

// How the server meets the save's request.
enum class Serving {
    RefusedBefore,       // not running: the connection is refused, nothing goes out
    RefusedAfterTheQuestion,  // answers the road's question first, then refuses the save's connection
    KilledAfterStoring,  // stores it, then dies before its answer is out (the port refuses after)
    AnswerDropped,       // stores it; a relay on the way drops the answer and stays up
    SlowPastTheWait,     // holds it past the program's wait and stores it later
    SavedAgainWhileDown,  // killed after storing, and the user saves again before it is back
};

const char *servingName(Serving s)
{
    switch (s) {
    case Serving::RefusedBefore: return "RefusedBefore";
    case Serving::RefusedAfterTheQuestion: return "RefusedAfterTheQuestion";
    case Serving::KilledAfterStoring: return "KilledAfterStoring";
    case Serving::AnswerDropped: return "AnswerDropped";
    case Serving::SlowPastTheWait: return "SlowPastTheWait";
    case Serving::SavedAgainWhileDown: return "SavedAgainWhileDown";
    }
    return "";
}

// A save road as the outcome table drives it: the user's save without checks of its own, and
// whether the road asks the server again after a lost answer (then a server that stays up makes
// it a save, told as nothing).
struct OutcomeRoad {
    Road road;
    bool asksAfterLoss = false;
    // The road's own end when nothing is told (a save that became one).
    std::function<bool(SaveRoads &)> settled;
    QString question;  // what the road asks the server before it saves, if anything
};

void PrintTo(const OutcomeRoad &road, std::ostream *os) { *os << road.road.name; }

std::vector<OutcomeRoad> outcomeRoads()
{
    std::vector<OutcomeRoad> roads;
    for (const Road &road : kRoads) {
        OutcomeRoad r{road, false, nullptr, QString()};
        const std::string name = road.name;
        if (name == "Image") {
            r.asksAfterLoss = true;
            r.settled = [](SaveRoads &t) { return t.newest() && t.newest()->isSaved; };
        } else if (name == "State") {
            r.asksAfterLoss = true;
            r.road.save = [](SaveRoads &t) { t.addState(); };
        } else if (name == "Measurement") {
            r.road.save = [](SaveRoads &t) { t.drawLength(); };
        }
        roads.push_back(r);
    }
    // A change of a stored state: an update, no new record.
    OutcomeRoad update{{"StateUpdate", "/processing/update", [](SaveRoads &t) { t.openDiagnosis(); },
                        [](SaveRoads &t) { t.changeState(); }, nullptr, nullptr, kStateUnknown, nullptr},
                       true, nullptr, "/processing/query"};
    roads.push_back(update);
    // An image kept on this computer while the server could not be reached, uploaded once it is
    // back (the question answered Yes).
    OutcomeRoad kept{{"KeptUpload", "/image/addImage",
                      [](SaveRoads &t) {
                          t.openAcquisition();
                          // Kept: every attempt of its save finds the port refusing.
                          AnswerDroppingRelay away(t.server_->port());
                          away.goDownNow();
                          t.service_->setServerAddress("127.0.0.1", away.portText());
                          t.page_->GetImage(t.patient_.guid, picture16(), "Kovo", 0.025f, "2026-12-18 09:00:00", false);
                          ASSERT_TRUE(waitUntil([&] { return t.newest() && t.page_->failedSaves.contains(t.newest()); },
                                                milliseconds(20000)));
                          t.page_->ReceiveServiceDisConnect(false);
                          t.service_->setServerAddress("127.0.0.1", t.server_->portText());
                      },
                      [](SaveRoads &t) {
                          t.page_->ReceiveServiceDisConnect(true);
                          const QString offer = "Images kept on this computer";
                          ASSERT_TRUE(waitUntil(
                              [&] { return !t.answerer_.texts.filter(offer).isEmpty(); }, milliseconds(20000)));
                          t.answerer_.texts = t.answerer_.texts.filter(QRegularExpression("^(?!" + offer + ")"));
                      },
                      nullptr, nullptr, kKeptUnknown, nullptr, "image"},
                     false, nullptr, QString()};
    roads.push_back(kept);
    return roads;
}

std::vector<OutcomeRoad> roadsWithAQuestion()
{
    std::vector<OutcomeRoad> roads;
    for (const OutcomeRoad &road : outcomeRoads())
        if (!road.question.isEmpty())
            roads.push_back(road);
    return roads;
}

// Roads of a new record that the user saves again by hand.
std::vector<OutcomeRoad> roadsSavedAgain()
{
    std::vector<OutcomeRoad> roads;
    for (const OutcomeRoad &road : outcomeRoads())
        if (road.road.table && std::string(road.road.name) != "Image" && std::string(road.road.name) != "KeptUpload")
            roads.push_back(road);
    return roads;
}

std::string outcomeName(const ::testing::TestParamInfo<std::tuple<OutcomeRoad, Serving>> &info)
{
    return std::string(std::get<0>(info.param).road.name) + "_" + servingName(std::get<1>(info.param));
}

class SaveOutcome : public SaveRoads, public ::testing::WithParamInterface<std::tuple<OutcomeRoad, Serving>>
{
public:
    quillon::testing::ShortenedWait wait_{"QUILLON_HTTP_REQUEST_WAIT_MS", 1500};
    // What the store holds of the road: its records, or for an update the requests it stored.
    int store(const Road &road) const { return road.table ? rows(road.table) : stored(road.path); }
};

}  // namespace

// What the user is told after a save without an answer follows what the server may hold: a
// request that never went out (connection refused) is "not stored" and the store holds nothing
// new; one that went out and got no answer (the server killed once it stored it, its answer
// dropped on the way, or too slow) is "may have been saved", or a save where the road asked again
// and found it; the store holds the record once.
TEST_P(SaveOutcome, IsToldFromWhetherTheRequestWentOut)
{
    const OutcomeRoad &outcome = std::get<0>(GetParam());
    const Road &road = outcome.road;
    const Serving serving = std::get<1>(GetParam());
    {
        const quillon::testing::UsualWait usualWait;  // the test's own set-up
        road.open(*this);
    }
    // The road's requests go through a relay from here on (the test's own set-up went direct).
    AnswerDroppingRelay relay(server_->port());
    service_->setServerAddress("127.0.0.1", relay.portText());
    answerer_.texts.clear();
    tips_.clear();
    const int before = store(road);
    const int received = int(server_->received(road.path).size());
    switch (serving) {
    case Serving::RefusedBefore:
        relay.goDownNow();
        break;
    case Serving::RefusedAfterTheQuestion:
        relay.goDownAfterAnswering(outcome.question);
        break;
    case Serving::KilledAfterStoring:
    case Serving::SavedAgainWhileDown:
        relay.dropAnswers(road.path);
        relay.goDownWhenDropping();
        break;
    case Serving::AnswerDropped:
        relay.dropAnswers(road.path);
        break;
    case Serving::SlowPastTheWait:
        server_->hook("/test/fault", QJsonObject{{"kind", "delay"},
                                                {"path", road.path},
                                                {"delayMs", 3600000},
                                                {"times", road.attempts}});
        break;
    }
    road.save(*this);
    const bool becameASave = serving == Serving::AnswerDropped && outcome.asksAfterLoss;
    ASSERT_TRUE(waitUntil(
        [&] { return !told().isEmpty() || (becameASave && (!outcome.settled || outcome.settled(*this))); },
        milliseconds(30000)));
    quillon::testing::settle(100);
    QStringList said = told();
    switch (serving) {
    case Serving::RefusedBefore:
    case Serving::RefusedAfterTheQuestion:
        EXPECT_TRUE(relay.down());
        ASSERT_EQ(said.size(), 1) << said.join(" | ").toStdString();
        EXPECT_FALSE(said.first().contains("may have been saved")) << said.first().toStdString();
        EXPECT_EQ(int(server_->received(road.path).size()), received) << "nothing went out";
        EXPECT_EQ(store(road), before) << "nothing stored";
        ASSERT_TRUE(relay.comeBack());
        return;
    case Serving::KilledAfterStoring:
        EXPECT_TRUE(relay.down());
        ASSERT_TRUE(relay.comeBack());
        break;
    case Serving::SavedAgainWhileDown: {
        // The first request may be stored: a save again that sends nothing says so as well.
        EXPECT_TRUE(relay.down());
        ASSERT_EQ(said.size(), 1) << said.join(" | ").toStdString();
        EXPECT_TRUE(said.first().startsWith(road.unknown)) << said.first().toStdString();
        const int sent = int(server_->received(road.path).size());
        answerer_.texts.clear();
        tips_.clear();
        road.save(*this);
        ASSERT_TRUE(waitUntil([&] { return !told().isEmpty(); }, milliseconds(30000)));
        quillon::testing::settle(100);
        said = told();
        EXPECT_EQ(int(server_->received(road.path).size()), sent) << "nothing went out";
        ASSERT_TRUE(relay.comeBack());
        break;
    }
    case Serving::AnswerDropped:
        EXPECT_EQ(relay.dropped(), 1);
        break;
    case Serving::SlowPastTheWait:
        ASSERT_TRUE(waitUntil([&] { return server_->hook("/test/delayed").toArray().size() == road.attempts; },
                              milliseconds(10000)));
        EXPECT_EQ(store(road), before) << "still on its way";
        server_->hook("/test/release");
        break;
    }
    if (becameASave) {
        EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();
    } else {
        ASSERT_EQ(said.size(), 1) << said.join(" | ").toStdString();
        EXPECT_TRUE(said.first().startsWith(road.unknown)) << said.first().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return store(road) >= before + 1; }, milliseconds(10000)));
    quillon::testing::settle(50);
    EXPECT_EQ(store(road), road.table ? before + 1 : before + road.attempts) << "stored once";
}

INSTANTIATE_TEST_SUITE_P(SaveRoads, SaveOutcome,
                         ::testing::Combine(::testing::ValuesIn(outcomeRoads()),
                                            ::testing::Values(Serving::RefusedBefore, Serving::KilledAfterStoring,
                                                              Serving::AnswerDropped, Serving::SlowPastTheWait)),
                         outcomeName);

INSTANTIATE_TEST_SUITE_P(SaveRoadsAfterAQuestion, SaveOutcome,
                         ::testing::Combine(::testing::ValuesIn(roadsWithAQuestion()),
                                            ::testing::Values(Serving::RefusedAfterTheQuestion)),
                         outcomeName);

INSTANTIATE_TEST_SUITE_P(SaveRoadsSavedAgain, SaveOutcome,
                         ::testing::Combine(::testing::ValuesIn(roadsSavedAgain()),
                                            ::testing::Values(Serving::SavedAgainWhileDown)),
                         outcomeName);

namespace {

// A change of a stored record, saved twice: the first request is still on its way when the user
// saves the next change.
struct UpdateRoad {
    const char *name;
    QString path;
    std::function<void(SaveRoads &)> open;
    std::function<void(SaveRoads &, int value)> save;  // the user's save of the change to value
    std::function<int(SaveRoads &)> onServer;          // the value the server holds
    QString unknown;
};

void PrintTo(const UpdateRoad &road, std::ostream *os) { *os << road.name; }

void saveReportCommented(SaveRoads &t, int value)
{
    if (!t.editor_->saveDialog() || !t.editor_->saveDialog()->isVisible())
        t.editor_->ReceiveSaveReport();
    auto *save = t.editor_->saveDialog()->findChild<QPushButton *>("pushButton_save");
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }, milliseconds(30000)));
    t.editor_->saveDialog()->findChild<QTextEdit *>("textEdit_comment")->setPlainText(QString::number(value));
    const int before = t.told().size();
    save->click();
    ASSERT_TRUE(waitUntil([&] { return t.told().size() > before && !t.editor_->isSaving(); }, milliseconds(30000)));
}

const UpdateRoad kUpdateRoads[] = {
    {"ReportUpdate", "/report/update", [](SaveRoads &t) { t.openEditor(t.storedReport()); }, saveReportCommented,
     [](SaveRoads &t) {
         Report held;
         EXPECT_EQ(t.service_->queryReport(t.editor_->currentReportId(), held), 1000);
         return held.comment.toInt();
     },
     kReportUnknown},
    {"PatientModify", "/patient/update",
     [](SaveRoads &t) {
         t.dialog_ = std::make_unique<PatientInformation>(t.service_.get(), &t.patients_, t.doctor_);
         t.dialog_->ReceiveCreateModifyPatient(t.patient_.guid);
         t.dialog_->show();
         t.awaitDialog();
     },
     [](SaveRoads &t, int value) {
         if (!t.dialog_->isVisible()) {
             t.dialog_ = std::make_unique<PatientInformation>(t.service_.get(), &t.patients_, t.doctor_);
             t.dialog_->ReceiveCreateModifyPatient(t.patient_.guid);
             t.dialog_->show();
             t.awaitDialog();
         }
         t.dialog_->findChild<QLineEdit *>("lineEdit_fax")->setText(QString::number(value));
         t.pressOk();
     },
     [](SaveRoads &t) {
         Patient held;
         held.guid = t.patient_.guid;
         EXPECT_EQ(t.service_->queryPatientById(held), 1000);
         return held.fax.toInt();
     },
     "The data server did not answer; the changes may have been saved"},
    {"StateUpdate", "/processing/update", [](SaveRoads &t) { t.openDiagnosis(); },
     [](SaveRoads &t, int value) {
         Image image;
         ASSERT_TRUE(t.patient_.GetImage(t.imageId_, image));
         SImageStatus state = image.GetCurrentStatus();
         state.contrast = value;
         EXPECT_TRUE(t.model_->saveState(&t.patient_, state, true));
         t.settleModel();
     },
     [](SaveRoads &t) {
         Image image;
         if (!t.listed().GetImage(t.imageId_, image))
             return -1;
         for (int i = 0; i < image.StatusCount(); ++i)
             if (image.StatusAt(i).id == t.firstState_.id)
                 return image.StatusAt(i).contrast;
         return -1;
     },
     kStateUnknown},
};

class LateUpdate : public ShortWaitRoads, public ::testing::WithParamInterface<UpdateRoad>
{
};

}  // namespace

// The first save of a change is held by a slow server past the program's wait ("may have been
// saved"); the user changes the record again and saves, and that save is answered. The late first
// request lands only then: the server keeps the newer change the user was told is saved.
TEST_P(LateUpdate, AnEarlierSaveLandingLateNeverUndoesTheNewerOne)
{
    const UpdateRoad &road = GetParam();
    {
        const quillon::testing::UsualWait usualWait;
        road.open(*this);
    }
    answerer_.texts.clear();
    tips_.clear();
    const int before = stored(road.path);
    server_->hook("/test/fault",
                  QJsonObject{{"kind", "delay"}, {"path", road.path}, {"delayMs", 3600000}, {"times", 1}});
    road.save(*this, 71);
    ASSERT_TRUE(waitUntil([&] { return !told().isEmpty(); }, milliseconds(30000)));
    quillon::testing::settle(100);
    ASSERT_EQ(told().size(), 1) << told().join(" | ").toStdString();
    EXPECT_TRUE(told().first().startsWith(road.unknown)) << told().first().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server_->hook("/test/delayed").toArray().size() == 1; }, milliseconds(10000)));

    answerer_.texts.clear();
    tips_.clear();
    {
        const quillon::testing::ScopedVariable usualWait{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
        road.save(*this, 72);
    }
    quillon::testing::settle(50);
    for (const QString &text : told())
        EXPECT_FALSE(text.contains("fail", Qt::CaseInsensitive) || text.contains("did not answer")) << text.toStdString();
    ASSERT_EQ(road.onServer(*this), 72);

    // The late first request reaches the server.
    server_->hook("/test/release");
    ASSERT_TRUE(waitUntil([&] { return stored(road.path) >= before + 2; }, milliseconds(10000)));
    quillon::testing::settle(100);
    EXPECT_EQ(road.onServer(*this), 72) << "the newer change stays";
}

INSTANTIATE_TEST_SUITE_P(SaveRoads, LateUpdate, ::testing::ValuesIn(kUpdateRoads),
                         [](const ::testing::TestParamInfo<UpdateRoad> &info) { return std::string(info.param.name); });
