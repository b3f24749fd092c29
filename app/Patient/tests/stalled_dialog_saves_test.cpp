// The saves and server asks of the program's dialogs and pages with the data server stopped
// (SIGSTOP) past the request wait: the GUI thread never waits for it (the event loop's longest
// pause stays under 200 ms), its control waits for the answer, and the window closed or the
// program ended during the wait crashes nothing; the outcome is told.
#include <QDir>
#include <QElapsedTimer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>

#include "HVKWidget/HVKQWidgets.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/imageinformation.h"
#include "HVKWidget/patientpreview.h"
#include "Landing/Configur_IP.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/Landing.h"
#include "Landing/PrivacyAgreement.h"
#include "Landing/RegisteredAdministrator.h"
#include "LoopGap.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientInterfaceInformation.h"
#include "Patient/PatientPageFetch.h"
#include "Patient/PatientTool.h"
#include "Patient/kovoSynchronization.h"
#include "Records/ErrorText.h"
#include "Report/OpenReport.h"
#include "Report/ReportInterface.h"
#include "Report/ReportPage.h"
#include "Report/SaveReport.h"
#include "PatientInformation/PatientInformation.h"
#include "PatientPageFixture.h"
#include "Setting/ClinicManagement.h"
#include "Setting/SettingInterfaceIp.h"
#include "Setting/StaffManagement.h"
#include "StalledServer.h"

namespace {

using namespace std::chrono_literals;
using quillon::testing::waitUntil;

// The worker threads of the program's job queues that run now.
int workerThreads()
{
    int n = 0;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "JobQueue")
            ++n;
    }
    return n;
}

class StalledSaves;

// One window's save or ask that waited on the GUI thread.
struct StalledAsk {
    const char *name;
    const char *path;  // the request that waits at the stopped server
    // Opens the window under owner (answered, the server running); returns it.
    std::function<QWidget *(StalledSaves &, QWidget *owner)> open;
    std::function<void(StalledSaves &, QWidget *window)> ask;
    // The control that waits for the answer (none: the window takes more asks meanwhile).
    const char *control;
    // Whether the window stays while the ask is on its way (a dialog's save, a page), or may
    // close and go (a dialog's list).
    bool kept;
    QString told;  // what the user hears when the answer does not come (empty: it is logged)
    const char *line = nullptr;  // the label that tells it (none: a box)
    // Makes another page current (another patient); the answer of the old one changes nothing
    // then, which checked() checks once it came (none: another page of the main window is shown
    // meanwhile, and this one again after, and the answer is told as without it).
    std::function<void(StalledSaves &, QWidget *window)> change = {};
    std::function<void(StalledSaves &, QWidget *window)> checked = {};
    // A download waits out a bound of its own, far past the request wait: the server goes on
    // before its answer is awaited.
    bool download = false;
    // Made while the server runs, before the window opens; with no ask, opening the window is the
    // ask and happens in the wait.
    std::function<void(StalledSaves &)> prepare = nullptr;
};

enum class During { Nothing, Closed, PageChanged, ProgramEnded };

struct Case {
    const StalledAsk *ask;
    During during;
    // The server runs and holds the ask's answer until after the change, still within the
    // request wait: the answer comes, and it is not told as lost.
    bool slow = false;
};

class StalledSaves : public PatientPage, public ::testing::WithParamInterface<Case>
{
public:
    void SetUp() override
    {
        PatientPage::SetUp();
        owner_ = std::make_unique<QWidget>();
        owner_->resize(900, 700);
        owner_->show();
    }
    void TearDown() override
    {
        owner_.reset();
        PatientPage::TearDown();
    }
    PatientInformation *patientDialog(QWidget *owner, const QString &modify = QString())
    {
        auto *d = new PatientInformation(&client_, &cache_, admin_, owner);
        if (modify.isEmpty())
            d->ReceiveCreatePatientInformation();
        else
            d->ReceiveCreateModifyPatient(modify);
        return d;
    }
    Service *client() { return &client_; }
    QString serverPort() const { return server_->portText(); }
    Doctor addStaff(const QString &name) { return addDoctor(name, "pw", 0); }
    // The staff form in a mode, its fields filled with a new password.
    RegisteredAdministrator *staffForm(QWidget *owner, const QString &mode, const Doctor &shown = Doctor())
    {
        auto *d = new RegisteredAdministrator(&client_, 0, mode, owner);
        if (mode == "modify")
            d->ReceiveInitUser(shown);
        else
            d->findChild<QLineEdit *>("lineEdit_username")->setText("Nurse");
        d->findChild<QLineEdit *>("lineEdit_setpassword")->setText("pw2");
        d->findChild<QLineEdit *>("lineEdit_confirmpassword")->setText("pw2");
        return d;
    }
    // The new password of the signed-in administrator after the security answers.
    ResetPassword *passwordReset(QWidget *owner)
    {
        resetRecord_ = admin_;
        auto *d = new ResetPassword(&client_, &resetResult_, &resetRecord_, owner);
        d->findChild<QLineEdit *>("lineEdit_setpassword")->setText("pw2");
        d->findChild<QLineEdit *>("lineEdit_confirmpassword")->setText("pw2");
        return d;
    }
    // Clicks a button whose question is answered "Yes"; the question is no outcome.
    void clickAnsweringYes(QAbstractButton *button, const std::function<void()> &click = {})
    {
        answer_ = QMessageBox::Yes;
        if (click)
            click();
        else
            button->click();
        answer_ = QMessageBox::Ok;
        boxes_.clear();
    }
    // The patient tool bar of the administrator with a stored patient current.
    PatientTool *patientTool(QWidget *owner)
    {
        auto *tool = new PatientTool(&client_, &cache_, owner);
        tool->ReceiveUser(admin_);
        cache_.SetCurrentPatientGuid(storedPatient());
        return tool;
    }
    // Clicks a button whose own question box is answered "Yes" once it takes clicks.
    static void clickConfirmingBox(QAbstractButton *button) { confirmingBox([button] { button->click(); }); }
    // Does what raises a question box of the program's own, answered "Yes" once it takes clicks.
    static void confirmingBox(const std::function<void()> &raise)
    {
        quillon::testing::answerModal(
            [](QWidget *w) {
                auto *box = qobject_cast<CustomizeQMessageBox *>(w);
                auto *yes = box ? box->findChild<QPushButton *>("pushButton_yes") : nullptr;
                return yes && yes->isEnabled();
            },
            [](QWidget *box) { box->findChild<QPushButton *>("pushButton_yes")->click(); }, "question box");
        raise();
    }
    // Starts the login window's check of the stored address. A server that did not answer opens
    // the address dialog; it is left, and "Yes" ends the program.
    void checkStoredAddress(Landing *landing)
    {
        auto *timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            auto *dialog = qobject_cast<Configur_IP *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->deleteLater();
            answer_ = QMessageBox::Yes;
            dialog->reject();
            answer_ = QMessageBox::Ok;
        });
        timer->start();
        QObject::connect(landing, &QObject::destroyed, timer, &QObject::deleteLater);
        landing->ReceiveLandingInit();
    }
    // The security questions in a mode, both answered.
    KeepSecretPrivacyAgreement *securityDialog(QWidget *owner, const QString &mode)
    {
        if (mode == "verify") {
            int state = 0;
            EXPECT_EQ(client_.addQuestion({{1, "a"}, {2, "b"}}, &state), 1000);
        }
        resetRecord_ = admin_;
        auto *d = new KeepSecretPrivacyAgreement(&client_, &resetResult_, mode, &resetRecord_, owner);
        if (mode != "verify") {
            d->findChild<QComboBox *>("comboBox_question1")->setCurrentIndex(1);
            d->findChild<QComboBox *>("comboBox_question2")->setCurrentIndex(2);
        }
        return d;
    }
    // Answers the shown questions and presses OK.
    static void answerQuestions(QWidget *w)
    {
        w->findChild<QLineEdit *>("lineEdit_question1")->setText("a");
        w->findChild<QLineEdit *>("lineEdit_question2")->setText("b");
        w->findChild<QPushButton *>("pushButton_ok")->click();
    }
    // The report editor of a stored patient, made current; reportId gets a stored report of hers.
    ReportInterface *reportEditor(QWidget *owner, QString *reportId = nullptr)
    {
        std::optional<UsualWait> usualWait(std::in_place);
        const QString guid = storedPatient();
        cache_.SetCurrentPatientGuid(guid);
        if (reportId) {
            Report report;
            report.name = "Stored";
            report.time = "2026/12/17";
            QImage cover(60, 80, QImage::Format_RGB32);
            cover.fill(Qt::gray);
            report.cover = QPixmap::fromImage(cover);
            EXPECT_EQ(client_.addReport(guid, report), 1000);
            *reportId = report.id;
        }
        usualWait.reset();
        auto *editor = new ReportInterface(&client_, &cache_, admin_, owner);
        editor->resize(900, 700);
        editor->ReceiveInitReportInterface();
        return editor;
    }
    // Another patient made current in the report editor.
    void otherPatientInEditor(QWidget *w)
    {
        cache_.SetCurrentPatientGuid(w->property("other").toString());
        static_cast<ReportInterface *>(w)->ReceiveRefreshReport();
    }
    // A report page of a stored patient with one stored image; imageId gets the image.
    ReportPage *reportPage(QWidget *owner, QString *imageId = nullptr)
    {
        QString guid;
        const QString image = storedImage(&guid);
        if (imageId)
            *imageId = image;
        auto *page = new ReportPage(admin_, owner);
        page->setObjectName("reportPage0");
        page->resize(600, 840);
        page->ReceiveInitReportPage(&client_, &cache_, guid, "reportPage0");
        return page;
    }
    // A patient dialog whose mode is not chosen yet.
    PatientInformation *bareDialog(QWidget *owner) { return new PatientInformation(&client_, &cache_, admin_, owner); }
    // What a case stores before its stall is stored at the usual wait: only the stalled requests
    // are meant to run out.
    struct UsualWait {
        quillon::testing::ScopedVariable request{"QUILLON_HTTP_REQUEST_WAIT_MS", ""};
        quillon::testing::ScopedVariable download{"QUILLON_HTTP_DOWNLOAD_WAIT_MS", ""};
    };
    QString storedPatient()
    {
        const UsualWait usualWait;
        QJsonValue data;
        const QJsonObject fields{{"surname", "Roe"}, {"name", "Jo"}, {"sex", "0"}, {"doctor", "Admin"}};
        EXPECT_EQ(client_.request("/patient/add", QJsonDocument(fields).toJson(QJsonDocument::Compact), &data), 1000);
        Patient p;
        p.guid = data.toObject().value("newPatientId").toVariant().toString();
        EXPECT_EQ(client_.queryPatientById(p), 1000);
        EXPECT_TRUE(cache_.AddPatient(p));
        return p.guid;
    }
    // A stored patient with one stored image, both in the cache; the image's id.
    QString storedImage(QString *guid)
    {
        const UsualWait usualWait;
        *guid = storedPatient();
        const QString id = addImageTo(*guid);
        Patient p;
        p.guid = *guid;
        int total = 0;
        EXPECT_EQ(client_.queryImageByPage(&p, 1, 10, &total, "", "", "", "", "", "", ""), 1000);
        EXPECT_TRUE(cache_.UpdatePatient(p) || cache_.AddPatient(p));
        return id;
    }
    ImageInformation *imageDetails(QWidget *owner, QString *guid = nullptr)
    {
        QString patient;
        const QString image = storedImage(&patient);
        if (guid)
            *guid = patient;
        return new ImageInformation(&client_, &cache_, patient, image, owner);
    }
    // An acquisition page of a patient with one image it saved.
    PatientInterfaceAcquisition *acquisition(QWidget *owner)
    {
        const QString guid = storedPatient();
        auto *page = new PatientInterfaceAcquisition(&client_, &cache_, owner);
        page->resize(1100, 640);
        page->ReceivePatientChanged(guid);
        cv::Mat picture(60, 80, CV_16UC1, cv::Scalar(900));
        page->GetImage(guid, picture, "File Import", 0.025f, "2026-12-17 08:00:00", false);
        return page;
    }
    // An acquisition page without a patient whose automatic patient the tool bar makes.
    PatientInterfaceAcquisition *unownedAcquisition(QWidget *owner)
    {
        auto *tool = new PatientTool(&client_, &cache_, owner);
        tool->ReceiveUser(admin_);
        auto *page = new PatientInterfaceAcquisition(&client_, &cache_, owner);
        page->resize(1100, 640);
        QObject::connect(page, &PatientInterfaceAcquisition::sendCreateAutomaticPatient, tool,
                         &PatientTool::ReceiveCreateAutomaticPatient);
        return page;
    }
    static void takeUnownedImage(PatientInterfaceAcquisition *page)
    {
        cv::Mat picture(60, 80, CV_16UC1, cv::Scalar(900));
        page->GetImage(QString(), picture, "File Import", 0.025f, "2026-12-17 08:00:00", false);
    }
    // The patient list of the administrator; the image to move and the patient it goes to.
    PatientInterfaceInformation *patientList(QWidget *owner)
    {
        moveFrom_ = storedPatient();
        moveTo_ = storedPatient();
        moveImage_ = addImageTo(moveFrom_);
        return new PatientInterfaceInformation(&client_, &loginIds_, &cache_, owner);
    }
    // A thumbnail of the patient page for a stored image of the current patient.
    PatientPreview *thumbnail(QWidget *owner)
    {
        QString guid;
        const QString image = storedImage(&guid);
        cache_.SetCurrentPatientGuid(guid);
        return new PatientPreview(&client_, &cache_, image, "2026/12/17 08:00:00", cv::Mat(30, 40, CV_8UC1, cv::Scalar(90)),
                                  "Sensor", "Adult", "", "", admin_, owner);
    }
    // A thumbnail whose export goes to a file here, its original picture not loaded yet. The
    // picture's download goes unanswered, so its fall-back request always follows.
    PatientPreview *exportingThumbnail(QWidget *owner)
    {
        const QString target = root_.path() + "/export.png";
        ImageExport::setSaveFileAsker(
            [target](QWidget *, const QString &, const QString &, const QString &, const QString &) { return target; });
        PatientPreview *p = thumbnail(owner);
        EXPECT_TRUE(waitUntil([p] { return !p->isLoading(); }, 20s));
        fault({{"kind", "silent"}, {"path", "/files/"}, {"times", 1}});
        return p;
    }
    // The import dialog of one picture; a new patient made with the dialog's button is stored
    // here, as the patient dialog does.
    kovoSynchronization *importDialog(QWidget *owner)
    {
        auto *d = new kovoSynchronization("Import image", &client_, {cv::Mat(60, 80, CV_8UC1, cv::Scalar(90))},
                                          {0.025f}, {"2026-12-17 08:00:00"}, {"File Import"}, {}, QString(), owner);
        const QString made = storedPatient();
        QObject::connect(d, &kovoSynchronization::sendCreatPatient, [made](QString &id, int) { id = made; });
        return d;
    }
    // A device of the Kovo road tells the page a state.
    static void deviceSays(PatientInterfaceAcquisition *page, int type, const QString &newVersion = QString())
    {
        KovoInfo info;
        info.ip = "127.0.0.9";
        info.msgType = type;
        info.upgradePackage.newVersion = newVersion;
        page->reveiveClientCom(info);
    }
    // A page whose firmware package came whole: the next look counts the download.
    PatientInterfaceAcquisition *downloadedPackage(QWidget *owner)
    {
        auto *page = new PatientInterfaceAcquisition(&client_, &cache_, owner);
        const QByteArray bytes(4000, 'b');
        KovoVersion v;
        v.id = 2;
        v.version = "V1.0.17";
        v.filename = "kovo-1.0.17.bin";
        v.md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
        v.endpoint = "http://127.0.0.1:9";
        v.bucket = "kovo-firmware";
        page->ReceiveKovoVersions({v});
        QDir().mkpath(PatientInterfaceAcquisition::packageFolder());
        QFile package(PatientInterfaceAcquisition::packageFolder() + v.filename);
        EXPECT_TRUE(package.open(QIODevice::WriteOnly));
        package.write(bytes);
        return page;
    }
    KeepSecretPrivacyAgreement *storedQuestionsDialog(QWidget *owner)
    {
        resetRecord_ = admin_;
        return new KeepSecretPrivacyAgreement(&client_, &resetResult_, "verify", &resetRecord_, owner);
    }
    void storeQuestions()
    {
        int state = 0;
        EXPECT_EQ(client_.addQuestion({{1, "a"}, {2, "b"}}, &state), 1000);
    }

    // Whether the window's requests are answered.
    static bool idle(QWidget *w)
    {
        if (auto *d = qobject_cast<PatientInformation *>(w))
            return !d->busy();
        if (auto *d = qobject_cast<ImageInformation *>(w))
            return !d->isSaving();
        if (auto *a = qobject_cast<PatientInterfaceAcquisition *>(w))
            return a->isSaveIdle() && !a->savesPending() && !a->kovoAsksPending();
        if (auto *i = qobject_cast<PatientInterfaceInformation *>(w))
            return !i->movesPending() && !i->listLoading() && !i->detailsLoading();
        if (auto *p = qobject_cast<PatientPreview *>(w))
            return !p->isAsking() && !p->isLoading();
        if (auto *k = qobject_cast<kovoSynchronization *>(w))
            return !k->candidatesLoading();
        if (auto *m = qobject_cast<StaffManagement *>(w))
            return !m->loading() && !m->deleting();
        if (auto *c = qobject_cast<ClinicManagement *>(w))
            return !c->loading() && !c->saving();
        if (auto *l = qobject_cast<Landing *>(w))
            return !l->connecting() && !l->usersLoading();
        if (auto *k = qobject_cast<KeepSecretPrivacyAgreement *>(w))
            return !k->checking();
        if (auto *a = qobject_cast<PrivacyAgreement *>(w))
            return !a->saving();
        if (auto *c = qobject_cast<Configur_IP *>(w))
            return !c->testing();
        if (auto *s = qobject_cast<SettingInterfaceIp *>(w))
            return !s->testing();
        if (auto *p = qobject_cast<PatientTool *>(w))
            return !p->deleting();
        if (auto *r = qobject_cast<RegisteredAdministrator *>(w))
            return !r->saving();
        if (auto *r = qobject_cast<ResetPassword *>(w))
            return !r->saving();
        if (auto *e = qobject_cast<ReportInterface *>(w)) {
            const bool saveNamed = !e->saveDialog() || !e->saveDialog()->findChild<SaveReportCover *>()->loading();
            return !e->isOpening() && (!e->openDialog() || !e->openDialog()->loading()) && saveNamed;
        }
        if (auto *o = qobject_cast<OpenReport *>(w))
            return !o->loading();
        if (auto *p = qobject_cast<ReportPage *>(w))
            return !p->loading();
        return true;
    }

    // A loaded machine takes longer from the ask to the slow server's release: the wait widens.
    quillon::testing::ScopedVariable wait_{"QUILLON_HTTP_REQUEST_WAIT_MS",
                                           QByteArray::number(quillon::testing::scaledMs(1500))};
    quillon::testing::ScopedVariable download_{"QUILLON_HTTP_DOWNLOAD_WAIT_MS",
                                               QByteArray::number(quillon::testing::scaledMs(1500))};
    std::unique_ptr<QWidget> owner_;
    Patients cache_;
    int resetResult_ = 0;
    Doctor resetRecord_;
    std::vector<QString> loginIds_;
    QString moveFrom_, moveTo_, moveImage_;
};

const QString kPatientUnknown =
    "Critical|The data server did not answer; the patient may have been saved. Saving again will not make a second one";

const QString kServerLost = ErrorText().ServerErrorText(800);

const StalledAsk kAsks[] = {
    // The report pages: the clinic of a page's header and footer, and the picture of its cell
    // (a download, told by nothing: the thumbnail stays).
    {"ReportClinic", "/clinic/query",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.reportPage(owner); },
     [](StalledSaves &t, QWidget *w) {
         t.client()->clinic = Clinic();
         static_cast<ReportPage *>(w)->ReceiveRefreshReportPages();
     },
     nullptr, true, QString()},
    {"ReportPicture", "GET",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         QString image;
         ReportPage *page = t.reportPage(owner, &image);
         page->setProperty("image", image);
         return page;
     },
     [](StalledSaves &, QWidget *w) {
         static_cast<ReportPage *>(w)->ReceiveImageId(w->property("image").toString());
     },
     nullptr, true, QString(), nullptr, {}, {}, true},
    // The open dialog's list, a report deleted in it ("Yes" to its question), a stored report
    // opened, and the stored name the save dialog of an opened report shows.
    {"ReportList", "/report/queryByPatientId",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.reportEditor(owner); },
     [](StalledSaves &, QWidget *w) { static_cast<ReportInterface *>(w)->ReceiveOpenReport(); }, nullptr, true,
     "Tips|" + kServerLost + ",query report failed!"},
    {"ReportDelete", "/report/delete",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         QString id;
         ReportInterface *editor = t.reportEditor(owner, &id);
         editor->ReceiveOpenReport();
         EXPECT_TRUE(waitUntil([editor] { return !editor->openDialog()->loading(); }, 20s));
         return editor->openDialog();
     },
     [](StalledSaves &t, QWidget *w) {
         auto *dialog = static_cast<OpenReport *>(w);
         t.clickAnsweringYes(nullptr, [dialog] { dialog->covers().value(0)->deleteClicked(); });
     },
     "pushButton_open", true, "Tips|" + kServerLost + ",delete the report failed,try again!"},
    {"ReportOpen", "/report/query",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         QString id;
         const QString other = t.storedPatient();
         ReportInterface *editor = t.reportEditor(owner, &id);
         editor->setProperty("report", id);
         editor->setProperty("other", other);
         return editor;
     },
     [](StalledSaves &, QWidget *w) {
         static_cast<ReportInterface *>(w)->ReceiveOpenReportId(w->property("report").toString());
     },
     nullptr, true, "Tips|" + kServerLost + ",failed to open report",
     nullptr, [](StalledSaves &t, QWidget *w) { t.otherPatientInEditor(w); },
     [](StalledSaves &, QWidget *w) {
         EXPECT_EQ(static_cast<ReportInterface *>(w)->currentReportId(), QString()) << "the old patient's report";
     }},
    {"ReportSaveName", "/report/query",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         QString id;
         ReportInterface *editor = t.reportEditor(owner, &id);
         editor->ReceiveOpenReportId(id);
         EXPECT_TRUE(waitUntil([editor] { return !editor->isOpening(); }, 20s));
         return editor;
     },
     [](StalledSaves &, QWidget *w) { static_cast<ReportInterface *>(w)->ReceiveSaveReport(); }, nullptr, true,
     QString()},

    {"PatientAdd", "/patient/add",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         PatientInformation *d = t.patientDialog(owner);
         d->findChild<QLineEdit *>("lineEdit_name")->setText("Stalled");
         return d;
     },
     [](StalledSaves &, QWidget *w) { w->findChild<QPushButton *>("pushButton_ok")->click(); }, "pushButton_ok", true,
     kPatientUnknown},
    {"PatientModify", "/patient/query/id",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         PatientInformation *d = t.patientDialog(owner, t.storedPatient());
         EXPECT_TRUE(waitUntil([d] { return !d->busy(); }, 20s));
         d->findChild<QLineEdit *>("lineEdit_fax")->setText("9");
         return d;
     },
     [](StalledSaves &, QWidget *w) { w->findChild<QPushButton *>("pushButton_ok")->click(); }, "pushButton_ok", true,
     "Critical|Failed to modify patient,Server connection failed, please connect to server!"},
    {"PatientStaffList", "/doctor/queryList",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.bareDialog(owner); },
     [](StalledSaves &, QWidget *w) { static_cast<PatientInformation *>(w)->ReceiveCreatePatientInformation(); },
     "pushButton_ok", false, "Tips|Failed to query users"},
    // The clinic record goes when the settings page is left.
    {"ClinicRecord", "/clinic/update",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         auto *page = new ClinicManagement(t.client(), owner);
         page->ReceiveInitClinicManagement();
         return page;
     },
     [](StalledSaves &, QWidget *w) {
         w->findChild<QLineEdit *>("lineEdit_City")->setText("Harbour");
         static_cast<ClinicManagement *>(w)->hideAndSave();
     },
     "lineEdit_City", true, "Tips|failed to update clinic"},
    {"ImageDetails", "/image/update",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         ImageInformation *d = t.imageDetails(owner);
         d->on_toolButton_good_clicked();
         return d;
     },
     [](StalledSaves &, QWidget *w) { w->findChild<QToolButton *>("toolButton_save")->click(); }, "toolButton_save",
     true, "Warning|Modify failed, maybe server connection failed"},
    // Closing with "Yes" to saving a move: the image's fields go first, then the move.
    {"ImageMove", "/image/update",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         ImageInformation *d = t.imageDetails(owner);
         Patient target;
         target.guid = t.storedPatient();
         target.surname = "Ek";
         d->ReceiveChangePatient(target);
         return d;
     },
     [](StalledSaves &t, QWidget *w) { t.clickAnsweringYes(w->findChild<QToolButton *>("toolButton")); },
     "toolButton", true, "Warning|Modify failed, maybe server connection failed"},
    // A staff member deleted from the settings page's list ("Yes" to the question).
    {"StaffDelete", "/doctor/delete",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         t.addStaff("Nurse");
         auto *page = new StaffManagement(t.client(), owner);
         page->refreshStaffList();
         return page;
     },
     [](StalledSaves &t, QWidget *w) {
         auto *page = static_cast<StaffManagement *>(w);
         QStandardItemModel *rows = page->model();
         for (int r = 0; r < rows->rowCount(); ++r)
             if (rows->index(r, 0).data().toString() == "Nurse")
                 page->findChild<QTableView *>("tableView")->setCurrentIndex(rows->index(r, 0));
         t.clickAnsweringYes(page->findChild<QPushButton *>("pushButton_deleteStaff"));
     },
     "pushButton_deleteStaff", true, "Tips|Failed to delete"},
    {"StaffAdd", "/doctor/add",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.staffForm(owner, "add"); },
     [](StalledSaves &, QWidget *w) { w->findChild<QPushButton *>("pushButton_open")->click(); }, "pushButton_open",
     true, "Tips|Adding failed, please try again"},
    {"StaffUpdate", "/doctor/update",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.staffForm(owner, "modify", t.addStaff("Nurse")); },
     [](StalledSaves &, QWidget *w) { w->findChild<QPushButton *>("pushButton_open")->click(); }, "pushButton_open",
     true, "Tips|Modification failed, please try again"},
    {"PasswordReset", "/doctor/update",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.passwordReset(owner); },
     [](StalledSaves &, QWidget *w) { w->findChild<QPushButton *>("pushButton_ok")->click(); }, "pushButton_ok", true,
     "Tips|Modification failed, please try again"},
    // The current patient deleted from the tool bar ("Yes" to its question).
    {"PatientDelete", "/patient/delete",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.patientTool(owner); },
     [](StalledSaves &, QWidget *w) {
         StalledSaves::clickConfirmingBox(w->findChild<QPushButton *>("pushButton_delete_patient"));
     },
     "pushButton_delete_patient", true, "Tips|Response timeout,failed to delete patient!"},
    // The connection tests of the address dialog and the settings page, told on their result line.
    {"AddressDialogTest", "/connect",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         return new Configur_IP(t.client(), "127.0.0.1", t.serverPort(), owner);
     },
     [](StalledSaves &, QWidget *w) { w->findChild<QPushButton *>("pushButton_test")->click(); }, "pushButton_test",
     false, "Connection failed, check the IP address and port", "label_return"},
    {"SettingsAddressTest", "/connect",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         auto *page = new SettingInterfaceIp(t.client(), owner);
         page->ReceiveSettingInterfaceIp();
         return page;
     },
     [](StalledSaves &, QWidget *w) { w->findChild<QPushButton *>("pushButton_test")->click(); }, "pushButton_test",
     true, "Connection failed, please enter correct IP address", "label_return"},
    // The login window's check of the stored address at the start; the window is not shown yet.
    {"LoginAddressCheck", "/connect",
     [](StalledSaves &, QWidget *owner) -> QWidget * { return new Landing(owner); },
     [](StalledSaves &t, QWidget *w) { t.checkStoredAddress(static_cast<Landing *>(w)); }, nullptr, false,
     "Tips|No data server is connected. Quit the program?"},
    // The security answers of "forget?", and those set at the first registration.
    {"SecurityAnswersCheck", "/question/check",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.securityDialog(owner, "verify"); },
     [](StalledSaves &, QWidget *w) { StalledSaves::answerQuestions(w); }, "pushButton_ok", true,
     "Tips|wrong answer, please try again"},
    {"SecurityQuestionsAdd", "/question/add",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.securityDialog(owner, "register"); },
     [](StalledSaves &, QWidget *w) { StalledSaves::answerQuestions(w); }, "pushButton_ok", true,
     "Tips|Add failed, please try again"},
    // The stored security questions of "forget?", asked as the dialog opens.
    {"SecurityQuestionsLoad", "/question/query",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         return t.storedQuestionsDialog(owner);
     },
     nullptr, "pushButton_ok", true, QString(), nullptr, {}, {}, false, [](StalledSaves &t) { t.storeQuestions(); }},
    // The privacy choice changed from the main window's menu; one the server did not take is told
    // and the dialog stays for another try.
    {"PrivacyChoice", "/dcf/set",
     [](StalledSaves &t, QWidget *owner) -> QWidget * {
         auto *d = new PrivacyAgreement(t.client(), "y", "modify", owner);
         d->findChild<QRadioButton *>("radioButton_disagree")->setChecked(true);
         return d;
     },
     [](StalledSaves &, QWidget *w) { w->findChild<QPushButton *>("pushButton_ok")->click(); }, "pushButton_ok", true,
     "Tips|The privacy choice was not saved, please try again"},
    // The patient made for an image that came without one; the image's save goes on with it.
    {"AutomaticPatient", "/patient/add",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.unownedAcquisition(owner); },
     [](StalledSaves &, QWidget *w) { StalledSaves::takeUnownedImage(static_cast<PatientInterfaceAcquisition *>(w)); },
     nullptr, true, kPatientUnknown},
    // A thumbnail dropped on another patient's row.
    {"ImageMoveToPatient", "/image/changePatient",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.patientList(owner); },
     [](StalledSaves &t, QWidget *w) {
         emit w->findChild<HVKQTableView *>("tableView")->SendMoveImage(t.moveFrom_, t.moveTo_, t.moveImage_);
     },
     nullptr, true, "Warning|Failed to move image, please check server connection"},
    // A thumbnail's image deleted from its menu ("Yes" to the question).
    {"ThumbnailDelete", "/image/delete",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.thumbnail(owner); },
     [](StalledSaves &, QWidget *w) {
         StalledSaves::confirmingBox([w] { static_cast<PatientPreview *>(w)->deleteClicked(); });
     },
     nullptr, false, "Tips|Response timeout,failed to delete image"},
    // A thumbnail's image exported from its menu: its original picture is asked first.
    {"ThumbnailExport", "/images/base64",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.exportingThumbnail(owner); },
     [](StalledSaves &, QWidget *w) { static_cast<PatientPreview *>(w)->exportClicked(); }, nullptr, true,
     "Tips|Failed to save image"},
    // The patient the import dialog's button made, read back for its choices.
    {"ImportNewPatient", "/patient/query/id",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.importDialog(owner); },
     [](StalledSaves &, QWidget *w) { static_cast<kovoSynchronization *>(w)->on_pushButton_addPatient_clicked(); },
     "pushButton_addPatient", true, "Tips|The new patient could not be read from the data server"},
    // The firmware list for a device's version search and for its package request, and the count
    // of a download; the device goes without an answer, which is logged.
    {"KovoVersionSearch", "/kovo/check",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return new PatientInterfaceAcquisition(t.client(), &t.cache_, owner); },
     [](StalledSaves &, QWidget *w) {
         StalledSaves::deviceSays(static_cast<PatientInterfaceAcquisition *>(w), DEVICE_SearchVersion);
     },
     nullptr, true, QString()},
    {"KovoPackageRequest", "/kovo/check",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return new PatientInterfaceAcquisition(t.client(), &t.cache_, owner); },
     [](StalledSaves &, QWidget *w) {
         StalledSaves::deviceSays(static_cast<PatientInterfaceAcquisition *>(w), DEVICE_DownLoadUpgradePackage, "V1.0.17");
     },
     nullptr, true, QString()},
    {"KovoDownloadCount", "/kovo/addCount",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.downloadedPackage(owner); },
     [](StalledSaves &, QWidget *w) { static_cast<PatientInterfaceAcquisition *>(w)->push_TimerTimeOut(); }, nullptr,
     true, QString()},
    // A turn of the shown image (it asks for the stored state first); a turn the server did not
    // take is only logged.
    {"AcquisitionRotation", "/processing/query",
     [](StalledSaves &t, QWidget *owner) -> QWidget * { return t.acquisition(owner); },
     [](StalledSaves &, QWidget *w) { static_cast<PatientInterfaceAcquisition *>(w)->on_pushButton_left_clicked(); },
     nullptr, true, QString()},
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const StalledAsk &a : kAsks)
        for (During d : {During::Nothing, During::Closed, During::PageChanged, During::ProgramEnded}) {
            out.push_back({&a, d});
            // A download is held by a fault of its own, which a held answer would take the place of.
            if (!a.download && !a.prepare && QString(a.name) != "ThumbnailExport")
                out.push_back({&a, d, true});
        }
    return out;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    static const char *const endings[] = {"", "Closed", "PageChanged", "ProgramEnded"};
    return std::string(info.param.ask->name) + (info.param.slow ? "Slow" : "") + endings[int(info.param.during)];
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.ask->name << "/" << int(c.during) << (c.slow ? "/slow" : ""); }

}  // namespace

TEST_P(StalledSaves, TheWindowGoesOnAndNothingClosedMeanwhileCrashes)
{
    const StalledAsk &a = *GetParam().ask;
    const During during = GetParam().during;
    const bool slow = GetParam().slow;
    QTimer next;
    const int threads = workerThreads();
    if (a.prepare)
        a.prepare(*this);
    QPointer<QWidget> window;
    if (a.ask) {
        window = a.open(*this, owner_.get());
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return idle(window); }, 20s));
    }
    boxes_.clear();
    const int asked = bodies(a.path).size();
    qint64 longest = 0, waited = 0;
    std::string waitedIn;
    // A held ask is let go long before its wait runs out, however loaded the machine; only the
    // program's end is bounded by that wait.
    std::optional<quillon::testing::ScopedVariable> heldWait;
    if (slow && during != During::ProgramEnded)
        heldWait.emplace("QUILLON_HTTP_REQUEST_WAIT_MS", "");
    {
        std::optional<StalledServer> stopped;
        if (slow)
            fault({{"kind", "delay"}, {"path", a.path}, {"delayMs", 600000}, {"times", 1}});
        else
            stopped.emplace(server_->pid(), server_->port());
        LoopGap gap;
        if (a.ask) {
            a.ask(*this, window);
        } else {
            window = a.open(*this, owner_.get());
            ASSERT_TRUE(window);
            window->show();
        }
        if (slow) {
            ASSERT_TRUE(waitUntil([&] { return !hook("/test/delayed").toArray().isEmpty(); }, 10s))
                << "the ask waits at the slow server";
        } else {
            ASSERT_TRUE(waitUntil([&] { return stopped->requestsWaiting() >= 1; }, 10s))
                << "the ask waits at the stopped server:\n" << stopped->describe().toStdString();
        }
        EXPECT_FALSE(idle(window));
        if (a.control) {
            EXPECT_FALSE(window->findChild<QWidget *>(a.control)->isEnabled()) << "the control waits for the answer";
        }
        switch (during) {
        case During::Nothing:
            break;
        case During::Closed:
            // As the window's opener does: a window that closed goes (a question of the closing
            // answered to leave, where the window does not stay for its ask).
            if (!a.kept)
                answer_ = QMessageBox::Yes;
            window->close();
            if (auto *d = qobject_cast<QDialog *>(window.data())) {
                d->reject();
                EXPECT_EQ(window->isVisible(), a.kept);
            }
            answer_ = QMessageBox::Ok;
            if (!a.kept)
                delete window.data();
            boxes_.clear();  // a question of the closing
            break;
        case During::PageChanged:
            if (a.change) {
                a.change(*this, window);
                boxes_.clear();  // a question of the change
            } else {
                // Another page of the main window is shown meanwhile, and this one again after.
                owner_->hide();
            }
            break;
        case During::ProgramEnded: {
            longest = gap.longestMs();
            waited = gap.longestWaitMs();
            waitedIn = gap.longestWaitIn();
            // The end waits at most for the last changes (one request wait, in whole seconds); an
            // answer on its way is dropped.
            QElapsedTimer ending;
            ending.start();
            owner_.reset();
            EXPECT_FALSE(window);
            const int requestWait = (quillon::testing::scaledMs(1500) + 999) / 1000 * 1000;
            EXPECT_LT(ending.elapsed(), requestWait + quillon::testing::scaledMs(4000));
            break;
        }
        }
        if (slow) {
            // A dialog the answer opens (the new password after the right answers) is closed.
            next.setInterval(20);
            QObject::connect(&next, &QTimer::timeout, [] {
                if (auto *reset = qobject_cast<ResetPassword *>(QApplication::activeModalWidget()))
                    reset->reject();
            });
            next.start();
            hook("/test/release");
        }
        else if (a.download)
            stopped->resume();
        if (window) {
            if (slow || a.told.isEmpty() || a.line || (during == During::PageChanged && a.change))
                ASSERT_TRUE(waitUntil([&] { return idle(window); }, 20s)) << "the answer comes";
            else
                ASSERT_TRUE(waitUntil([&] { return !boxes_.isEmpty(); }, 20s)) << "the outcome is told";
            QApplication::processEvents();
            longest = gap.longestMs();
            waited = gap.longestWaitMs();
            waitedIn = gap.longestWaitIn();
            owner_->show();
        }
    }
    RecordProperty("longestLoopGapMs", int(longest));
    EXPECT_LT(waited, 200) << "the GUI thread waited for the server"
        << "; blocked in: " << waitedIn;
    EXPECT_LT(longest, LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
    // The server goes on and takes the request it held (a download is not noted); the worker ends with it.
    if (QString(a.path) != "GET") {
        ASSERT_TRUE(waitUntil([&] { return bodies(a.path).size() > asked; }, 10s));
    }
    if (slow) {
        QApplication::processEvents();
        // An update's last changes are sent once more as the program ends; no ask is repeated else.
        if (!(during == During::ProgramEnded && QString(a.path).endsWith("/update"))) {
            EXPECT_EQ(bodies(a.path).size(), asked + 1) << "the answered ask is asked again";
        }
        EXPECT_FALSE(!a.told.isEmpty() && boxes_.contains(a.told)) << "an answered ask is told as lost";
        if (window && a.line) {
            EXPECT_NE(window->findChild<QLabel *>(a.line)->text(), a.told);
        }
        if (window) {
            EXPECT_TRUE(idle(window));
            if (a.control) {
                EXPECT_TRUE(window->findChild<QWidget *>(a.control)->isEnabled()) << "the control takes clicks again";
            }
        }
        if (window && during == During::PageChanged && a.change && a.checked)
            a.checked(*this, window);
        return;
    }
    if (!window) {
        EXPECT_TRUE(waitUntil([&] { return workerThreads() <= threads; }, 20s)) << "a worker outlives its window";
    }
    if (window && during == During::PageChanged && a.change) {
        // The old page's answer has come and gone once a later ask on the same worker is answered.
        for (PatientPageFetch *fetch : window->findChildren<PatientPageFetch *>(QString(), Qt::FindDirectChildrenOnly)) {
            bool flushed = false;
            fetch->run(*client(), [](Service &, const PatientPageFetch::Superseded &) {}, [&flushed] { flushed = true; });
            ASSERT_TRUE(waitUntil([&] { return flushed; }, 20s));
        }
        EXPECT_TRUE(boxes_.isEmpty()) << "the old page's answer is told: " << boxes_.join(" | ").toStdString();
        if (a.checked)
            a.checked(*this, window);
    } else if (window) {
        if (a.line) {
            EXPECT_EQ(window->findChild<QLabel *>(a.line)->text(), a.told);
        }
        EXPECT_EQ(boxes_.value(0), a.line ? QString() : a.told) << boxes_.join(" | ").toStdString();
        EXPECT_TRUE(idle(window));
        if (a.control) {
            EXPECT_TRUE(window->findChild<QWidget *>(a.control)->isEnabled()) << "the control takes clicks again";
        }
    } else {
        EXPECT_TRUE(boxes_.isEmpty() || (!a.line && boxes_.first() == a.told)) << boxes_.join(" | ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, StalledSaves, ::testing::ValuesIn(cases()), caseName);
