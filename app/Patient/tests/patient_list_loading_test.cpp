// The patient list fetches its pages on a worker: the window goes on meanwhile, the page shows it
// is loading, and the newest request is the one that fills the table. Against the stand-in, one
// of whose answers is held (a silent connection, ended by the test), stopped (SIGSTOP) or with
// 50,000 patients. The same for the login's patients, a row choice and the sync dialog's patients.
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

#include <dataserver/PatientSeed.h>

#include "LoopGap.h"
#include "Patient/PatientPageFetch.h"
#include "Patient/Portrait.h"
#include "Patient/SearchPatients.h"
#include "Patient/kovoSynchronization.h"
#include "HVKWidget/Synchronize.h"
#include "PatientPageFixture.h"
#include "Setting/SettingInterface.h"
#include "StalledServer.h"

namespace {

QString scaledWait() { return QString::number(int(20000 * quillon::testing::timeScale())); }

}  // namespace

class PatientListLoading : public PatientPage
{
protected:
    void SetUp() override
    {
        // A held request ends when the test lets it go, never by the client's wait.
        qputenv("QUILLON_HTTP_REQUEST_WAIT_MS", scaledWait().toUtf8());
        PatientPage::SetUp();
    }
    void TearDown() override
    {
        PatientPage::TearDown();
        qunsetenv("QUILLON_HTTP_REQUEST_WAIT_MS");
    }

    // The next request to path is held by the server until release().
    void holdNextPage(const QString &path = "/patient/page") { fault({{"kind", "silent"}, {"path", path}, {"times", 1}}); }
    // Waits until the server holds a request to path (noted with the code -1).
    bool pageHeld(const QString &path = "/patient/page")
    {
        return QTest::qWaitFor(
            [this, path] {
                for (const QJsonValue &v : hook("/test/received", QJsonDocument(QJsonObject{{"path", path}}).toJson()).toArray())
                    if (v.toObject().value("code").toInt() == -1)
                        return true;
                return false;
            },
            int(10000 * quillon::testing::timeScale()));
    }
    // Ends the held request: the client gets no answer for it.
    void release() { hook("/test/hangup"); }

    QLabel *loadingLabel() { return child<QLabel>(info, "loadingLabel"); }
    void search(const QString &keyword)
    {
        child<QLineEdit>(info, "lineEdit_keyWords")->setText(keyword);
        button(info, "pushButton_search")->click();
    }
    QStringList contentsSent()
    {
        QStringList sent;
        for (const QJsonObject &b : bodies("/patient/page"))
            sent << text(b, "content");
        return sent;
    }
};

// While a search waits on the server the window goes on and shows it is loading; two newer
// searches follow. The first one's end (no answer) is dropped, the second is never sent, and the
// table shows the third one's patients.
TEST_F(PatientListLoading, TheNewestSearchFillsTheTableWhileTheWindowGoesOn)
{
    seed(3, "Doe");
    seed(2, "Roe");
    seed(1, "Moe");
    start();
    ASSERT_EQ(model->rowCount(), 6);
    LoopGap gap;
    holdNextPage();
    search("Roe");
    EXPECT_FALSE(loadingLabel()->isHidden()) << "the page shows it is loading";
    ASSERT_TRUE(pageHeld());
    EXPECT_TRUE(loadingLabel()->isVisible());
    EXPECT_TRUE(loadingLabel()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the page below";
    EXPECT_EQ(model->rowCount(), 6) << "the shown list stays until the answer";

    // The user types on: the keyword field takes the keys, and each search supersedes the last.
    auto *keywords = child<QLineEdit>(info, "lineEdit_keyWords");
    keywords->clear();
    QTest::keyClicks(keywords, "Doe");
    EXPECT_EQ(keywords->text(), "Doe");
    QTest::keyClick(keywords, Qt::Key_Return);
    search("Moe");
    release();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(loadingLabel()->isVisible());
    EXPECT_EQ(contentsSent().mid(1), QStringList({"Roe", "Moe"})) << "the superseded search is not sent";
    EXPECT_TRUE(boxes_.isEmpty()) << "the first search's lost answer is dropped: " << boxes_.join("; ").toStdString();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(nameAt(0), "N0 Moe");
    RecordProperty("longestLoopGapMs", int(gap.longestMs()));
    EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
        << "; blocked in: " << gap.longestWaitIn();
    EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}

// A page turn waits on the server: further scrolls ask nothing more, and a search made meanwhile
// supersedes it, so that page never joins the search's list.
TEST_F(PatientListLoading, ASearchSupersedesAPageTurnUnderWay)
{
    seed(120);
    start();
    QTableView *view = child<QTableView>(info, "tableView");
    ASSERT_EQ(model->rowCount(), 50);
    holdNextPage();
    QCoreApplication::processEvents();
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(pageHeld());
    EXPECT_TRUE(loadingLabel()->isVisible());
    bar->setValue(0);
    bar->setValue(bar->maximum());
    search("N1");
    release();
    ASSERT_TRUE(settled());
    QList<int> pagesSent;
    for (const QJsonObject &b : bodies("/patient/page"))
        pagesSent << b.value("pageNow").toInt();
    EXPECT_EQ(pagesSent.mid(1), QList<int>({2, 1})) << "one page turn, then the search";
    EXPECT_EQ(contentsSent().last(), "N1");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    EXPECT_EQ(info->currentPageNo(), 1);
    // N1, N10 .. N19 and N100 .. N119, the latest visit first.
    ASSERT_EQ(model->rowCount(), 31);
    EXPECT_EQ(nameAt(0), "N119 Doe");
    for (int r = 0; r < model->rowCount(); ++r)
        EXPECT_TRUE(nameAt(r).startsWith("N1")) << nameAt(r).toStdString();
}

// A clinic of 50,000 patients: through page turns, searches, sorts and a reload after the login,
// the event loop never pauses for 200 ms or more.
TEST_F(PatientListLoading, FiftyThousandPatientsNeverStallTheWindow)
{
    QString error;
    ASSERT_TRUE(dataserver::seedPatients(data_.path(), 50000, &error)) << error.toStdString();
    start();
    ASSERT_EQ(model->rowCount(), 50);
    LoopGap gap;
    QTableView *view = child<QTableView>(info, "tableView");
    for (int page = 2; page <= 4; ++page) {
        QCoreApplication::processEvents();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        ASSERT_TRUE(settled());
        ASSERT_EQ(model->rowCount(), 50 * page);
    }
    search("Given01");  // Given01000 .. Given01999
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->rowCount(), 50) << "a new list starts at its top";
    EXPECT_EQ(child<QTableView>(info, "tableView")->verticalScrollBar()->value(), 0);
    for (const char *sort : {"pushButton_name", "pushButton_age", "pushButton_newDate"}) {
        button(info, sort)->click();
        ASSERT_TRUE(settled());
        EXPECT_EQ(model->rowCount(), 50) << sort;
    }
    emit main_->SendRefreshPatientList();
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->rowCount(), 50);
    EXPECT_EQ(info->currentPatientId(), idAt(0));
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    RecordProperty("longestLoopGapMs", int(gap.longestMs()));
    EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
        << "; blocked in: " << gap.longestWaitIn();
    EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}

namespace {

struct SignIn {
    const char *name;
    const char *user;  // who signs in after the sign-out of "Admin"
    bool failsSignedOut;  // the search's request fails while the login page is shown, else it is answered after the sign-in
    bool imageList = false;  // the request on its way is the chosen patient's image list, not a search
};

void PrintTo(const SignIn &s, std::ostream *os) { *os << s.name; }

class SignInAgain : public PatientListLoading, public ::testing::WithParamInterface<SignIn>
{
};

}  // namespace

// A sign-in after a sign-out lists the patients the server holds then, 50,000 of them added on
// other workstations meanwhile, and drops a search that was still on its way at the sign-out: the
// search's late answer never replaces the list, and its failure while the login page is shown is
// not told there. The same user keeps the patient chosen before; another user starts at the
// first patient.
TEST_P(SignInAgain, ShowsTheStoresFirstPageAndNothingAskedBeforeTheSignOut)
{
    const SignIn &signIn = GetParam();
    addDoctor("Bob", "pw", 0);
    seed(13);
    start();
    ASSERT_EQ(model->rowCount(), 13);
    info->on_tableView_pressed(model->index(5, 0));
    const QString chosen = idAt(5);
    ASSERT_EQ(info->currentPatientId(), chosen);
    awaitPatientPage();

    // A search (or an image list) whose answer is still on its way when the user signs out.
    QString chosenNow = chosen;
    if (signIn.imageList) {
        holdNextPage("/image/queryByPage2");
        info->on_tableView_pressed(model->index(3, 0));
        chosenNow = idAt(3);
        ASSERT_EQ(info->currentPatientId(), chosenNow);
        ASSERT_TRUE(pageHeld("/image/queryByPage2"));
    } else if (signIn.failsSignedOut) {
        holdNextPage();
        search("N1");
        ASSERT_TRUE(pageHeld());
    } else {
        fault({{"kind", "delay"}, {"path", "/patient/page"}, {"delayMs", 3600000}, {"times", 1}});
        search("N1");
        ASSERT_TRUE(QTest::qWaitFor([this] { return hook("/test/delayed").toArray().size() == 1; },
                                    int(10000 * quillon::testing::timeScale())));
    }
    emit main_->settingInterface()->SendAppHide();
    if (signIn.failsSignedOut) {
        // The request ends without an answer; a later ask on each of the list's workers is
        // answered once its end has been handled.
        release();
        QList<PatientPageFetch *> fetches = info->findChildren<PatientPageFetch *>(QString(), Qt::FindDirectChildrenOnly);
        fetches += page->preview()->findChildren<PatientPageFetch *>(QString(), Qt::FindDirectChildrenOnly);
        for (PatientPageFetch *fetch : fetches) {
            bool flushed = false;
            fetch->run(client_, [](Service &, const PatientPageFetch::Superseded &) {}, [&flushed] { flushed = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return flushed; }, int(20000 * quillon::testing::timeScale())));
        }
        EXPECT_TRUE(boxes_.isEmpty()) << "told over the login page: " << boxes_.join("; ").toStdString();
    }
    QString error;
    ASSERT_TRUE(dataserver::seedPatients(data_.path(), 50000, &error)) << error.toStdString();

    pressLogin(signIn.user, "pw");
    ASSERT_TRUE(QTest::qWaitFor([this] { return main_->isVisible(); }, int(10000 * quillon::testing::timeScale())));
    if (!signIn.failsSignedOut)
        hook("/test/release");
    ASSERT_TRUE(settled());
    awaitPatientPage();

    // The store's first page, as any client asks for it.
    const QJsonObject query{{"content", ""}, {"sortName", "logDate"}, {"sortType", "DESC"}, {"searchType", "0"},
                            {"newDateFrom", ""}, {"newDateTo", ""}, {"ageFrom", ""}, {"ageTo", ""}, {"sex", ""},
                            {"doctor", ""}, {"pageNow", 1}, {"pageSize", 50}};
    QJsonValue data;
    ASSERT_EQ(client_.request("/patient/page", QJsonDocument(query).toJson(QJsonDocument::Compact), &data), 1000);
    QStringList firstPage, listed;
    for (const QJsonValue &v : data.toObject().value("list").toArray())
        firstPage << QString::number(v.toObject().value("id").toInt());
    for (int r = 0; r < model->rowCount(); ++r)
        listed << idAt(r);
    EXPECT_EQ(listed, firstPage);
    EXPECT_TRUE(child<QLineEdit>(info, "lineEdit_keyWords")->text().isEmpty()) << "the search is dropped";
    EXPECT_EQ(info->currentPatientId(), QString(signIn.user) == "Admin" ? chosenNow : idAt(0));
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(PatientListLoading, SignInAgain,
                         ::testing::Values(SignIn{"TheSameUser", "Admin", false}, SignIn{"AnotherUser", "Bob", false},
                                           SignIn{"TheSameUserAfterTheSearchFailed", "Admin", true},
                                           SignIn{"AnotherUserAfterTheSearchFailed", "Bob", true},
                                           SignIn{"TheSameUserAfterTheImageListFailed", "Admin", true, true},
                                           SignIn{"AnotherUserAfterTheImageListFailed", "Bob", true, true}),
                         [](const ::testing::TestParamInfo<SignIn> &info) { return std::string(info.param.name); });

// "Find a patient" fetches its pages the same way: it shows it is loading while the server holds
// the first search, takes a newer one meanwhile, and lists the newer one's patients.
TEST_F(PatientListLoading, TheSearchDialogListsTheNewestSearch)
{
    seed(2, "Roe");
    seed(1, "Moe");
    SearchPatients dialog(&client_, nullptr, {}, QString());
    dialog.show();
    LoopGap gap;
    holdNextPage();
    dialog.findChild<QLineEdit *>("lineEdit_keyWords")->setText("Roe");
    dialog.on_pushButton_search_clicked();
    ASSERT_TRUE(pageHeld());
    auto *shown = dialog.findChild<QLabel *>("loadingLabel");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible()) << "the dialog shows it is loading";
    dialog.findChild<QLineEdit *>("lineEdit_keyWords")->setText("Moe");
    dialog.on_pushButton_search_clicked();
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isHidden(); }, int(10000 * quillon::testing::timeScale())));
    EXPECT_EQ(contentsSent().mid(contentsSent().size() - 2), QStringList({"Roe", "Moe"}));
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    ASSERT_EQ(dialog.model()->rowCount(), 1);
    EXPECT_EQ(dialog.lastQuery().content, "Moe");
    RecordProperty("longestLoopGapMs", int(gap.longestMs()));
    EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
        << "; blocked in: " << gap.longestWaitIn();
    EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}

namespace {

// The name the head area shows (the whole of it when the label elides it).
QString headName(QWidget *info)
{
    auto *label = info->findChild<QLabel *>("label_name");
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

QImage shownPicture(QWidget *info)
{
    return info->findChild<QLabel *>("label_head_portrait")->pixmap(Qt::ReturnByValue).toImage();
}

}  // namespace

// The server stops once the login is done, before the list asks for its first page: the main
// window and the patient page are up and take input, the list shows it is loading, and the first
// page of 50,000 patients fills the table when the server goes on; the event loop never pauses
// for 200 ms meanwhile.
TEST_F(PatientListLoading, TheLoginsFirstPageFillsTheTableWhenTheStalledServerGoesOn)
{
    QString error;
    ASSERT_TRUE(dataserver::seedPatients(data_.path(), 50000, &error)) << error.toStdString();
    startMain();
    QElapsedTimer loginTime;
    loginTime.start();
    clickLogin("Admin", "pw");
    RecordProperty("loginInitialisationMs", int(loginTime.elapsed()));
    ASSERT_TRUE(main_->initialised());
    StalledServer stalled(server_->pid(), server_->port());
    LoopGap gap;
    EXPECT_TRUE(main_->isVisible());
    page = main_->patientInterface();
    info = page->information();
    model = info->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.requestsWaiting() > 0; }, int(10000 * quillon::testing::timeScale())))
        << "the first page is asked of the stopped server:\n" << stalled.describe().toStdString();
    EXPECT_TRUE(loadingLabel()->isVisible()) << "the list shows it is loading";
    EXPECT_EQ(model->rowCount(), 0);

    // The window takes input meanwhile: the keyword field takes keys, the advanced panel opens.
    auto *keywords = child<QLineEdit>(info, "lineEdit_keyWords");
    QTest::keyClicks(keywords, "Giv");
    EXPECT_EQ(keywords->text(), "Giv");
    button(info, "pushButton_advance")->click();
    EXPECT_TRUE(child<QWidget>(info, "widget_advance")->isVisible());
    button(info, "pushButton_advance")->click();
    keywords->clear();

    stalled.resume();
    ASSERT_TRUE(settled());
    ASSERT_EQ(model->rowCount(), 50);
    EXPECT_EQ(main_->patientIds().size(), 50u);
    EXPECT_EQ(main_->patientIds().front(), idAt(0));
    EXPECT_EQ(info->currentPatientId(), idAt(0)) << "the first of them is current";
    EXPECT_EQ(headName(info), nameAt(0));
    awaitPatientPage();
    EXPECT_EQ(page->preview()->currentPatientId(), idAt(0));
    EXPECT_EQ(text(lastBody("/patient/updateLogDate"), "id"), idAt(0));
    const QJsonObject first = bodies("/patient/page").value(0);
    EXPECT_EQ(text(first, "doctor"), "Admin");
    EXPECT_EQ(text(first, "sortName"), "logDate");
    EXPECT_EQ(first.value("pageSize").toInt(), 50);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    RecordProperty("longestLoopGapMs", int(gap.longestMs()));
    EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
        << "; blocked in: " << gap.longestWaitIn();
    EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}

// A choice while the server is stopped shows at once from what the list holds; a newer choice
// supersedes it: once the server goes on, the newest patient's portrait fills the head, its visit
// is the one stamped, and the earlier choice's requests stop after the one under way.
TEST_F(PatientListLoading, TheNewestRowChoiceFillsInWhenTheStalledServerGoesOn)
{
    QString error;
    ASSERT_TRUE(dataserver::seedPatients(data_.path(), 50000, &error)) << error.toStdString();
    start();
    ASSERT_EQ(model->rowCount(), 50);
    // Rows 1 and 2 have portraits on the server.
    QImage portrait(60, 80, QImage::Format_RGB32);
    for (int r = 1; r <= 2; ++r) {
        Patient p;
        p.guid = idAt(r);
        ASSERT_EQ(client_.queryPatientById(p), 1000);
        portrait.fill(r == 1 ? Qt::red : Qt::blue);
        p.headPortrait = portrait;
        p.SetHeadPortraitChanged(true);
        ASSERT_EQ(client_.updatePatient(p), 1000);
    }
    // The list reloaded: it knows where the portraits are.
    emit main_->SendRefreshPatientList();
    ASSERT_TRUE(settled());
    awaitPatientPage();
    const QString first = idAt(0), earlier = idAt(1), newest = idAt(2);
    const int stampsBefore = bodies("/patient/updateLogDate").size();
    const int readsBefore = bodies("/patient/query/id").size();
    QImage defaultPortrait;
    {
        QLabel probe;
        probe.resize(child<QLabel>(info, "label_head_portrait")->size());
        Portrait::show(&probe, QImage(Portrait::defaultPath()));
        defaultPortrait = probe.pixmap(Qt::ReturnByValue).toImage();
    }

    LoopGap gap;
    StalledServer stalled(server_->pid(), server_->port());
    info->on_tableView_pressed(model->index(1, 0));
    EXPECT_EQ(info->currentPatientId(), earlier) << "the choice shows at once";
    EXPECT_EQ(main_->patients()->GetCurrentPatientGuid(), earlier);
    EXPECT_EQ(headName(info), nameAt(1));
    EXPECT_EQ(shownPicture(info), defaultPortrait) << "the default portrait until the patient's comes";
    EXPECT_TRUE(page->preview()->isLoading()) << "the thumbnails page shows it is loading";
    EXPECT_EQ(page->acquisition()->currentPatientId(), earlier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.requestsWaiting() >= 2; },
                                int(10000 * quillon::testing::timeScale())))
        << "the image list and the previous patient's read wait at the stopped server:\n"
        << stalled.describe().toStdString();
    auto *keywords = child<QLineEdit>(info, "lineEdit_keyWords");
    QTest::keyClicks(keywords, "Chen");
    EXPECT_EQ(keywords->text(), "Chen") << "the window takes input meanwhile";
    keywords->clear();

    info->on_tableView_pressed(model->index(2, 0));
    EXPECT_EQ(info->currentPatientId(), newest);
    EXPECT_EQ(headName(info), nameAt(2));

    stalled.resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, int(20000 * quillon::testing::timeScale())));
    EXPECT_EQ(info->currentPatientId(), newest);
    EXPECT_EQ(headName(info), nameAt(2));
    Patient held;
    ASSERT_TRUE(main_->patients()->GetPatient(newest, held));
    EXPECT_FALSE(held.headPortrait.isNull()) << "the newest choice's portrait came";
    EXPECT_NE(shownPicture(info), defaultPortrait) << "and fills the head";
    ASSERT_TRUE(main_->patients()->GetPatient(earlier, held));
    EXPECT_TRUE(held.headPortrait.isNull()) << "the superseded choice's portrait was not asked";
    QStringList stamped, read;
    for (const QJsonObject &b : bodies("/patient/updateLogDate").mid(stampsBefore))
        stamped << text(b, "id");
    for (const QJsonObject &b : bodies("/patient/query/id").mid(readsBefore))
        read << text(b, "id");
    EXPECT_EQ(stamped, QStringList{newest});
    EXPECT_EQ(read, QStringList({first, earlier})) << "each choice reads its previous patient again";
    EXPECT_EQ(page->preview()->currentPatientId(), newest);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    RecordProperty("longestLoopGapMs", int(gap.longestMs()));
    EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
        << "; blocked in: " << gap.longestWaitIn();
    EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}

// The sync dialog is up at once while the stopped server holds its patients (and may be closed
// meanwhile without a wait); once the server goes on it offers the 50 most recent patients and
// the open patient, read by its id, preselected in every row.
TEST_F(PatientListLoading, TheSyncDialogOffersItsPatientsWhenTheStalledServerGoesOn)
{
    QString error;
    ASSERT_TRUE(dataserver::seedPatients(data_.path(), 50000, &error)) << error.toStdString();
    // Patient 0 was visited first of all: not among the most recent.
    const QString open = "1";
    const std::vector<cv::Mat> pictures{cv::Mat(64, 64, CV_8UC1, cv::Scalar(90)), cv::Mat(64, 64, CV_8UC1, cv::Scalar(150))};
    auto makeDialog = [&] {
        return new kovoSynchronization("Import image", &client_, pictures, {0.02f, 0.02f}, {"", ""},
                                       {"File Import", "File Import"}, {{}, {}}, open);
    };
    StalledServer stalled(server_->pid(), server_->port());
    QPointer<kovoSynchronization> closed = makeDialog();
    closed->show();
    ASSERT_TRUE(closed->candidatesLoading());
    // From here on, as the user waits on the dialog.
    LoopGap gap;
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.requestsWaiting() >= 1; }, int(10000 * quillon::testing::timeScale())));
    delete closed.data();

    std::unique_ptr<kovoSynchronization> dialog(makeDialog());
    dialog->show();
    EXPECT_TRUE(dialog->candidatesLoading());
    EXPECT_TRUE(child<QLabel>(dialog.get(), "loadingLabel")->isVisible()) << "the dialog shows it is loading";
    EXPECT_FALSE(child<QPushButton>(dialog.get(), "pushButton_open")->isEnabled()) << "nothing to choose yet";
    EXPECT_FALSE(child<QPushButton>(dialog.get(), "pushButton_addPatient")->isEnabled());
    ASSERT_EQ(dialog->rows().size(), 2);
    EXPECT_EQ(dialog->rows().at(0)->getPatientIndex(), -1);

    stalled.resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->candidatesLoading(); }, int(20000 * quillon::testing::timeScale())));
    EXPECT_FALSE(child<QLabel>(dialog.get(), "loadingLabel")->isVisible());
    EXPECT_TRUE(child<QPushButton>(dialog.get(), "pushButton_open")->isEnabled());
    ASSERT_EQ(dialog->candidates().size(), 51);
    EXPECT_EQ(dialog->candidates().first(), open);
    for (Synchronize *row : dialog->rows())
        EXPECT_EQ(row->getPatientIndex(), 0) << "the open patient preselected";
    EXPECT_FALSE(dialog->openPatientGone());
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
    RecordProperty("longestLoopGapMs", int(gap.longestMs()));
    EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
        << "; blocked in: " << gap.longestWaitIn();
    EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
}

// While the user is signed out another workstation deletes an image of the chosen patient and adds
// another (their notices missed: the notice socket dropped). The same user signs in again and
// keeps that patient: the image list is the server's, not the one before the sign-out.
TEST_F(PatientListLoading, ASignInOfTheSameUserListsTheChosenPatientsImagesAfresh)
{
    seed(3);
    // The placeholder the page shows until a thumbnail's picture came.
    QDir(root_.path()).mkpath("images/Logo");
    QFile::copy(quillon::testing::binDir() + "/images/Logo/toothDemo.png", root_.path() + "/images/Logo/toothDemo.png");
    start();
    const QString chosen = idAt(1);
    const QString kept = addImageTo(chosen), gone = addImageTo(chosen);
    info->on_tableView_pressed(model->index(1, 0));
    awaitPatientPage();
    ASSERT_TRUE(settled());
    button(page, "pushButton_patient_preview")->click();
    const auto shownIds = [this] {
        QStringList ids = page->preview()->shownImageIds();
        ids.sort();
        return ids.join(",").toStdString();
    };
    const auto sorted = [](QStringList ids) {
        ids.sort();
        return ids.join(",").toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->preview()->imagesLoading() && shownIds() == sorted({kept, gone}); },
                                int(10000 * quillon::testing::timeScale())))
        << shownIds();

    emit main_->settingInterface()->SendAppHide();
    hook("/test/dropws");
    ASSERT_EQ(client_.request("/image/delete", QJsonDocument(QJsonObject{{"id", gone}, {"updateby", "dr.other"}})
                                                   .toJson(QJsonDocument::Compact)),
              1000);
    const QString added = addImageTo(chosen);
    ASSERT_FALSE(added.isEmpty());

    pressLogin("Admin", "pw");
    ASSERT_TRUE(QTest::qWaitFor([this] { return main_->isVisible(); }, int(10000 * quillon::testing::timeScale())));
    ASSERT_TRUE(settled());
    awaitPatientPage();
    ASSERT_EQ(info->currentPatientId(), chosen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->preview()->imagesLoading() && shownIds() == sorted({kept, added}); },
                                int(10000 * quillon::testing::timeScale())))
        << shownIds();
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();
}

// The chosen patient is deleted on another workstation while the user is signed out (its notice
// missed): the same user's sign-in does not keep it; it leaves the page and the user is told.
TEST_F(PatientListLoading, ASignInOfTheSameUserDropsThePatientDeletedMeanwhile)
{
    seed(3);
    QDir(root_.path()).mkpath("images/Logo");
    QFile::copy(quillon::testing::binDir() + "/images/Logo/toothDemo.png", root_.path() + "/images/Logo/toothDemo.png");
    start();
    const QString chosen = idAt(1);
    const QString image = addImageTo(chosen);
    info->on_tableView_pressed(model->index(1, 0));
    awaitPatientPage();
    ASSERT_TRUE(settled());
    button(page, "pushButton_patient_preview")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->preview()->shownImageIds() == QStringList{image}; },
                                int(10000 * quillon::testing::timeScale())));

    emit main_->settingInterface()->SendAppHide();
    hook("/test/dropws");
    ASSERT_EQ(client_.request("/patient/delete", QJsonDocument(QJsonObject{{"id", chosen}, {"doctor", "dr.other"}})
                                                     .toJson(QJsonDocument::Compact)),
              1000);
    pressLogin("Admin", "pw");
    ASSERT_TRUE(QTest::qWaitFor([this] { return main_->isVisible(); }, int(10000 * quillon::testing::timeScale())));
    ASSERT_TRUE(settled());
    awaitPatientPage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->currentPatientId().isEmpty(); },
                                int(10000 * quillon::testing::timeScale())))
        << info->currentPatientId().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->preview()->shownImageIds().isEmpty(); },
                                int(10000 * quillon::testing::timeScale())));
    EXPECT_EQ(boxes_.filter("The patient was deleted on another workstation").size(), 1) << boxes_.join("; ").toStdString();
    for (int r = 0; r < model->rowCount(); ++r)
        EXPECT_NE(idAt(r), chosen);
}
