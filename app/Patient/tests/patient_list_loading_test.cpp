// The patient list fetches its pages on a worker: the window goes on meanwhile, the page shows it
// is loading, and the newest request is the one that fills the table. Against the stand-in, one
// of whose answers is held (a silent connection, ended by the test) or with 50,000 patients.
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

#include <dataserver/PatientSeed.h>

#include "LoopGap.h"
#include "Patient/SearchPatients.h"
#include "PatientPageFixture.h"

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

    // The next "/patient/page" is held by the server until release().
    void holdNextPage() { fault({{"kind", "silent"}, {"path", "/patient/page"}, {"times", 1}}); }
    // Waits until the server holds a page request (noted with the code -1).
    bool pageHeld()
    {
        return QTest::qWaitFor(
            [this] {
                for (const QJsonValue &v : hook("/test/received").toArray())
                    if (v.toObject().value("path").toString() == "/patient/page" && v.toObject().value("code").toInt() == -1)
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
    EXPECT_LT(gap.longestMs(), 200) << "the GUI thread waited for the server";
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
    EXPECT_LT(gap.longestMs(), 200) << "the GUI thread waited for the server";
}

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
    EXPECT_LT(gap.longestMs(), 200) << "the GUI thread waited for the server";
}
