// The patient list after a real login: current patient, paging, sorting, searches, notices, the
// hand-over and server faults, seen as requests on the stand-in and texts on the page.
#include <QHeaderView>
#include <quillon/testing/ProgramWait.h>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QValidator>

#include "HVKWidget/HVKQWidgets.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/CustomizeQMessageBox.h"
#include "PatientInformation/PatientInformation.h"
#include "PatientPageFixture.h"

namespace {
// Scrolls the list to its end and waits for the page that asks for.
void scrollToEnd(QTableView *view)
{
    // Until the new rows are laid out the bar still has its old maximum, and the jump below would
    // stop short of the real end.
    QCoreApplication::processEvents();  // the view lays out its new rows
    QScrollBar *bar = view->verticalScrollBar();
    // Setting a scroll bar to the value it already has emits nothing, so a caller whose list
    // already stands at the end has to move the bar away first.
    bar->setValue(bar->maximum());
    auto *info = qobject_cast<PatientInterfaceInformation *>(view->parentWidget());
    // The view may sit several widgets below the list screen, so the walk climbs the parents until
    // one of them casts, or until they run out and the assertion below reports it.
    for (QWidget *w = view; w && !info; w = w->parentWidget())
        info = qobject_cast<PatientInterfaceInformation *>(w);
    // A failed ASSERT leaves this helper but not the test that called it, so callers check the row
    // count or the last request themselves afterwards.
    ASSERT_TRUE(info);
    auto *loading = info->findChild<QLabel *>("loadingLabel");
    ASSERT_TRUE(loading);
    // A hidden label means that no page is under way. That also holds when the scroll asked for
    // nothing, so the wait then returns at once and the helper can be used past the last page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loading->isHidden(); }, int(10000 * quillon::testing::timeScale())));
}
}  // namespace

// Follows one login through to the list request, the rows, the header labels, the visit stamp and
// the two right-hand pages, then changes the patient by a press and checks the same chain again.
TEST_F(PatientPage, LoginMakesTheFirstPatientCurrent)
{
    seed(3);
    start();
    // value(0) gives an empty object if no page was asked for, so a missing request fails the
    // expectations below instead of reading past the end of the list.
    const QJsonObject first = bodies("/patient/page").value(0);
    EXPECT_EQ(first.value("pageNow").toInt(), 1);
    EXPECT_EQ(first.value("pageSize").toInt(), 50);
    EXPECT_EQ(text(first, "sortName"), "logDate");
    EXPECT_EQ(text(first, "sortType"), "DESC");
    EXPECT_EQ(text(first, "searchType"), "0");

    // An assertion rather than an expectation, because the lines below read rows 0 to 2 by index.
    ASSERT_EQ(model->rowCount(), 3);
    // Seeded patients with a higher number have a later visit: of N0, N1 and N2 the last one tops
    // the list and N0 closes it.
    EXPECT_EQ(nameAt(0), "N2 Doe") << "the latest visit first";
    EXPECT_EQ(model->index(0, 2).data().toString(), "M");
    EXPECT_EQ(model->index(1, 2).data().toString(), "F");
    EXPECT_EQ(model->index(0, 3).data().toString(), "2026-01-01");
    const QString id = idAt(0);
    EXPECT_EQ(info->currentPatientId(), id);
    EXPECT_EQ(main_->patients()->GetCurrentPatientGuid(), id);
    EXPECT_EQ(shown("label_name"), "N2 Doe");
    EXPECT_EQ(shown("label_sex"), "M");
    EXPECT_EQ(shown("label_age"), "22");
    EXPECT_FALSE(child<QLabel>(info, "label_head_portrait")->pixmap(Qt::ReturnByValue).isNull())
        << "the default portrait";
    // Becoming current counts as a visit, also when the login and not the user chose the patient.
    EXPECT_EQ(text(lastBody("/patient/updateLogDate"), "id"), id);
    EXPECT_EQ(page->preview()->currentPatientId(), id);
    EXPECT_EQ(page->acquisition()->currentPatientId(), id);

    // Pressing another row asks the acquisition page, which allows it; the current row asks nothing.
    QSignalSpy asked(info, &PatientInterfaceInformation::SendChangePatient);
    // Row 0 is already current, so this press must neither ask nor change anything. It comes first
    // to keep the count at 0 for the real change below.
    info->on_tableView_pressed(model->index(0, 0));
    EXPECT_EQ(asked.count(), 0);
    info->on_tableView_pressed(model->index(2, 0));
    EXPECT_EQ(asked.count(), 1);
    // The id and the labels are read without waiting, since they change within the press itself.
    // The request that stamps the visit is what needs the wait further down.
    EXPECT_EQ(info->currentPatientId(), idAt(2));
    EXPECT_EQ(shown("label_name"), "N0 Doe");
    // The visit is stamped on the list's worker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, int(10000 * quillon::testing::timeScale())));
    EXPECT_EQ(text(lastBody("/patient/updateLogDate"), "id"), idAt(2));
}

// Pages are appended to the model, so the row count tells how many have come: 120 patients in
// pages of 50 give 50, 100 and then 120 rows.
TEST_F(PatientPage, ScrollingToTheEndLoadsTheNextPagesWithTheStoredQuery)
{
    seed(120);
    start();
    QTableView *view = child<QTableView>(info, "tableView");
    ASSERT_EQ(model->rowCount(), 50);
    scrollToEnd(view);
    ASSERT_EQ(model->rowCount(), 100);
    EXPECT_EQ(lastBody("/patient/page").value("pageNow").toInt(), 2);
    scrollToEnd(view);
    ASSERT_EQ(model->rowCount(), 120);
    const QJsonObject third = lastBody("/patient/page");
    EXPECT_EQ(third.value("pageNow").toInt(), 3);
    EXPECT_EQ(text(third, "sortName"), "logDate");
    // The third page brought 20 rows instead of 50. The count is taken before one more scroll, to
    // show that the scroll sends no request at all.
    const int sent = bodies("/patient/page").size();
    scrollToEnd(view);
    EXPECT_EQ(bodies("/patient/page").size(), sent) << "no page after the last";
    // The oldest visit sits in the very last row, so the order holds across the page borders.
    EXPECT_EQ(nameAt(119), "N0 Doe");

    // A sort starts again at page 1 and its next page keeps the sort and the filters.
    child<QLineEdit>(info, "lineEdit_keyWords")->setText("Doe");
    // The keyword is typed but not searched for separately; the click on the sort button is what
    // picks it up.
    button(info, "pushButton_age")->click();
    ASSERT_TRUE(settled());
    // Every seeded patient matches "Doe", so dropping from 120 to 50 rows comes from the restart
    // at page 1 and not from the filter.
    ASSERT_EQ(model->rowCount(), 50);
    scrollToEnd(view);
    // This request was caused by the scroll, not by the click, so it shows that the sort and the
    // keyword were stored with the query and used again.
    const QJsonObject next = lastBody("/patient/page");
    EXPECT_EQ(next.value("pageNow").toInt(), 2);
    EXPECT_EQ(text(next, "sortName"), "age");
    EXPECT_EQ(text(next, "sortType"), "DESC");
    EXPECT_EQ(text(next, "content"), "Doe");
    EXPECT_EQ(model->rowCount(), 100);
}

// The page number may move on only when a page has arrived. Had it advanced on the failure, the
// retry would ask for page 3 and rows 51 to 100 would be missing from the list.
TEST_F(PatientPage, AFailedNextPageIsAskedAgainWithTheNextScroll)
{
    seed(120);
    start();
    QTableView *view = child<QTableView>(info, "tableView");
    ASSERT_EQ(model->rowCount(), 50);
    // Set after start(), so that the first page loads normally, and for one request, so that the
    // second try gets through.
    fault({{"kind", "code"}, {"path", "/patient/page"}, {"code", 700}, {"times", 1}});
    scrollToEnd(view);
    // Comparing the whole list also shows that one failure raises one box, not several.
    EXPECT_EQ(boxes_, QStringList{"Tips|Failed to query patient, please check the server connection"});
    EXPECT_EQ(lastBody("/patient/page").value("pageNow").toInt(), 2);
    EXPECT_EQ(model->rowCount(), 50) << "the shown pages stay";

    // The failed page added no rows, so the bar still stands at its maximum. Without this move the
    // next jump to the end would change nothing and ask for nothing.
    view->verticalScrollBar()->setValue(0);
    scrollToEnd(view);
    EXPECT_EQ(lastBody("/patient/page").value("pageNow").toInt(), 2) << "the failed page is asked again";
    ASSERT_EQ(model->rowCount(), 100);
    // After the retry the numbering goes on as usual, from 2 to 3, and brings the remaining 20
    // rows.
    scrollToEnd(view);
    EXPECT_EQ(lastBody("/patient/page").value("pageNow").toInt(), 3);
    ASSERT_EQ(model->rowCount(), 120);
    EXPECT_EQ(nameAt(119), "N0 Doe");
}

// Works through one running screen: the steps build on the toggles left by the steps before them,
// so their order matters.
TEST_F(PatientPage, SortButtonsToggleAndTheKeywordSearchResetsThem)
{
    seed(2);
    start();
    // One press: the button, the sort key it must send and the direction expected at that point of
    // the sequence.
    struct Step {
        const char *button;
        QString key, direction;
    };
    // The directions toggle per button and not in one common switch. The name button goes DESC,
    // ASC, DESC; the newDate button then starts at its own ASC; and sex starts at DESC although
    // newDate has just sent DESC too.
    const QList<Step> steps{
        {"pushButton_name", "name", "DESC"},      {"pushButton_name", "name", "ASC"},
        {"pushButton_name", "name", "DESC"},      {"pushButton_newDate", "newDate", "ASC"},
        {"pushButton_newDate", "newDate", "DESC"}, {"pushButton_sex", "sex", "DESC"},
    };
    for (const Step &s : steps) {
        button(info, s.button)->click();
        ASSERT_TRUE(settled());
        const QJsonObject q = lastBody("/patient/page");
        EXPECT_EQ(text(q, "sortName"), s.key) << s.button;
        EXPECT_EQ(text(q, "sortType"), s.direction) << s.button;
        EXPECT_EQ(q.value("pageNow").toInt(), 1);
        // The look of the button has to agree with the direction that was sent: "down" for DESC,
        // "up" for ASC.
        EXPECT_EQ(button(info, s.button)->property("sortLook").toString(), s.direction == "DESC" ? "down" : "up");
        // The age button is not pressed in these steps, so it must stay plain whichever other
        // button carries the arrow.
        EXPECT_EQ(button(info, "pushButton_age")->property("sortLook").toString(), "plain");
    }
    // A search with an empty keyword still goes back to the login's sort, logDate DESC, and its
    // button gets the arrow back.
    button(info, "pushButton_search")->click();
    ASSERT_TRUE(settled());
    const QJsonObject q = lastBody("/patient/page");
    EXPECT_EQ(text(q, "sortName"), "logDate");
    EXPECT_EQ(text(q, "sortType"), "DESC");
    for (const char *b : {"pushButton_name", "pushButton_age", "pushButton_sex", "pushButton_newDate"})
        EXPECT_EQ(button(info, b)->property("sortLook").toString(), "plain") << b;
    EXPECT_EQ(button(info, "pushButton_logDate")->property("sortLook").toString(), "down");
    // The last press of this button sent DESC. A toggle that outlived the search would give ASC
    // now, so DESC shows that it was reset.
    button(info, "pushButton_name")->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(text(lastBody("/patient/page"), "sortType"), "DESC") << "the directions start again";

    // The clear button searches only when there was a keyword.
    const int sent = bodies("/patient/page").size();
    // The keyword is empty here, so there is nothing to take back and the count must not move.
    button(info, "pushButton_clear")->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(bodies("/patient/page").size(), sent);
    // The spaces around the keyword are there on purpose: "N1" must be sent without them. The
    // Return key starts the search just as the button does.
    child<QLineEdit>(info, "lineEdit_keyWords")->setText(" N1 ");
    QTest::keyClick(child<QLineEdit>(info, "lineEdit_keyWords"), Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(text(lastBody("/patient/page"), "content"), "N1");
    button(info, "pushButton_clear")->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(text(lastBody("/patient/page"), "content"), "");
    // The two are the search by Return and the one by the clear button; the earlier clear on an
    // empty keyword added none.
    EXPECT_EQ(bodies("/patient/page").size(), sent + 2);
}

// Opens the panel, searches once per date range, checks the age validator, then sends ages, sex
// and doctor, and at last closes the panel to see that none of it is sent any more.
TEST_F(PatientPage, AdvancedSearchSendsItsFilters)
{
    seed(1);
    start();
    // A fixed day makes the ranges independent of the clock. The 31st of March is the awkward one:
    // a month back would be the 31st of February, which has to become the 28th.
    info->setToday(QDate(2026, 3, 31));
    auto *panel = child<QWidget>(info, "widget_advance");
    EXPECT_TRUE(panel->isHidden());
    button(info, "pushButton_advance")->click();
    EXPECT_FALSE(panel->isHidden());
    auto *dates = child<QComboBox>(info, "comboBox_newDate");
    // The position in this list is the index in the combo box: 0 no dates, 1 today, 2 yesterday, 3
    // three days counting today (29 to 31), 4 seven days counting today (25 to 31), 5 back to the
    // same day of the last month, cut to the month's length.
    const QList<QStringList> ranges{{"", ""},
                                    {"2026-03-31", "2026-03-31"},
                                    {"2026-03-30", "2026-03-30"},
                                    {"2026-03-29", "2026-03-31"},
                                    {"2026-03-25", "2026-03-31"},
                                    {"2026-02-28", "2026-03-31"}};
    for (int i = 0; i < ranges.size(); ++i) {
        dates->setCurrentIndex(i);
        button(info, "pushButton_search")->click();
        ASSERT_TRUE(settled());
        const QJsonObject q = lastBody("/patient/page");
        // The open panel alone makes the search an advanced one, even at index 0 where both dates
        // are empty.
        EXPECT_EQ(text(q, "searchType"), "1");
        EXPECT_EQ(QStringList({text(q, "newDateFrom"), text(q, "newDateTo")}), ranges.at(i)) << i;
    }

    auto *ageFrom = child<QLineEdit>(info, "lineEdit_ageStart");
    // Accepted are 1 to 150 without a leading zero, so "07" fails although its value is in range.
    // The entries 150 and 151 stand on either side of the upper limit.
    const QList<QPair<QString, bool>> ages{{"1", true},   {"7", true},    {"99", true},  {"149", true}, {"150", true},
                                           {"0", false},  {"07", false},  {"151", false}, {"200", false}, {"x", false}};
    for (const auto &a : ages) {
        // validate() takes its text and position by reference and may change them, so it gets a
        // copy. A result of Intermediate counts as refused here, since the comparison is with
        // Acceptable.
        QString t = a.first;
        int pos = 0;
        EXPECT_EQ(ageFrom->validator()->validate(t, pos) == QValidator::Acceptable, a.second) << a.first.toStdString();
    }
    ageFrom->setText("18");
    child<QLineEdit>(info, "lineEdit_ageEnd")->setText("65");
    // The sex sent is one less than the index: index 2 sends "1" and index 1 sends "0". Index 1 in
    // the doctor box stands for the name "Admin".
    child<QComboBox>(info, "comboBox_sex")->setCurrentIndex(2);
    child<QComboBox>(info, "comboBox_doctor")->setCurrentIndex(1);
    button(info, "pushButton_search")->click();
    ASSERT_TRUE(settled());
    QJsonObject q = lastBody("/patient/page");
    EXPECT_EQ(QStringList({text(q, "ageFrom"), text(q, "ageTo"), text(q, "sex"), text(q, "doctor")}),
              QStringList({"18", "65", "1", "Admin"}));
    // Sex "0" is a real filter and must not be mixed up with the empty text that means no filter.
    // The doctor box at index 0 does send an empty text.
    child<QComboBox>(info, "comboBox_sex")->setCurrentIndex(1);
    child<QComboBox>(info, "comboBox_doctor")->setCurrentIndex(0);
    button(info, "pushButton_search")->click();
    ASSERT_TRUE(settled());
    q = lastBody("/patient/page");
    EXPECT_EQ(QStringList({text(q, "sex"), text(q, "doctor")}), QStringList({"0", ""}));

    // Closing the panel also empties its fields, so values the user can no longer see do not
    // narrow the next search.
    button(info, "pushButton_advance")->click();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(ageFrom->text(), "");
    button(info, "pushButton_search")->click();
    ASSERT_TRUE(settled());
    q = lastBody("/patient/page");
    EXPECT_EQ(text(q, "searchType"), "0");
    for (const char *key : {"newDateFrom", "newDateTo", "ageFrom", "ageTo", "sex", "doctor"})
        EXPECT_EQ(text(q, key), "") << key;
}

// First brings the screen away from its starting state in five ways (sort, current row, panel, sex
// filter, keyword), so that each of the resets checked afterwards has something to undo.
TEST_F(PatientPage, RefreshRequestClosesThePanelEmptiesTheKeywordResetsTheSortAndTakesTheFirstRow)
{
    seed(3);
    start();
    button(info, "pushButton_name")->click();
    ASSERT_TRUE(settled());
    // Row 2 is made current because the refresh must end on row 0; starting from row 0 would prove
    // nothing.
    info->on_tableView_pressed(model->index(2, 0));
    ASSERT_EQ(info->currentPatientId(), idAt(2));
    button(info, "pushButton_advance")->click();
    child<QComboBox>(info, "comboBox_sex")->setCurrentIndex(1);
    child<QLineEdit>(info, "lineEdit_keyWords")->setText("Doe");
    emit main_->SendRefreshPatientList();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(child<QWidget>(info, "widget_advance")->isHidden());
    EXPECT_EQ(child<QLineEdit>(info, "lineEdit_keyWords")->text(), "");
    const QJsonObject q = lastBody("/patient/page");
    EXPECT_EQ(text(q, "searchType"), "0");
    EXPECT_EQ(text(q, "sex"), "");
    EXPECT_EQ(text(q, "sortName"), "logDate");
    EXPECT_EQ(button(info, "pushButton_name")->property("sortLook").toString(), "plain");
    EXPECT_EQ(button(info, "pushButton_logDate")->property("sortLook").toString(), "down");
    // idAt(0) is read from the reloaded list, so this is the patient with the latest visit and not
    // the first row of the sort by name.
    EXPECT_EQ(info->currentPatientId(), idAt(0));
}

// Counts the page requests around each notice. A notice that refreshes nothing is hard to tell
// from one still on its way, so the test first makes sure that the socket works and then waits for
// every notice to arrive.
TEST_F(PatientPage, ChangeNoticesRefreshTheFirstPageOnly)
{
    seed(3);
    start();
    auto pages = [this] { return bodies("/patient/page").size(); };
    // The web socket may connect a moment after login: notify until the first notice arrives.
    int before = pages();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            hook("/test/notify", "addPatient,77");
            QTest::qWait(100);
            return pages() > before;
        },
        10000));
    // Notices of the loop sent once the socket was up may still be on their way: one that
    // refreshes nothing, sent last, comes after them all.
    QSignalSpy primed(page, &PatientInterface::SendDataUpdate);
    // The id 424242 appears in no other notice, so finding it as the second argument of the signal
    // tells that the queue of earlier notices has run dry.
    hook("/test/notify", "updatePatient,424242");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &notice : primed)
                if (notice.at(1).toString() == "424242")
                    return true;
            return false;
        },
        quillon::testing::scaledMs(10000)));
    // One notice as the server sends it, "kind,id", and whether it must bring a new list request.
    struct Case {
        QString notice;
        bool refreshes;
    };
    const QString current = info->currentPatientId();
    // An added or a deleted patient reloads the list, with three exceptions shown here: a deletion
    // naming the current patient sends no page request, nor does an addition without an id, nor an
    // update.
    const QList<Case> cases{{"addPatient,5", true},
                            {"cmdAddPatient,6", true},
                            {"deletePatientLogic," + current, false},
                            {"deletePatientLogic,999", true},
                            {"addPatient,", false},
                            {"updatePatient,5", false}};
    // Requests started by the earlier notices have to end first, or they would be counted for the
    // first case.
    ASSERT_TRUE(settled());
    // Each notice reaches the page (and the list, which is served first) before the next is sent.
    QSignalSpy arrived(page, &PatientInterface::SendDataUpdate);
    for (const Case &c : cases) {
        // Taken anew in each pass, because the refreshing cases move the count on by one.
        before = pages();
        const int notices = arrived.count();
        hook("/test/notify", c.notice.toUtf8());
        // Needed most for the cases that refresh nothing: without a sign that the notice has
        // arrived, an unchanged count could simply mean that it was read too early.
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.count() > notices; }, 5000)) << c.notice.toStdString();
        ASSERT_TRUE(settled());
        EXPECT_EQ(pages(), before + (c.refreshes ? 1 : 0)) << c.notice.toStdString();
    }
    EXPECT_EQ(info->currentPatientId(), current);
}

// A second start's hand-over makes its patient on the server, whose notice of it can come before
// the hand-over's answer: the list stays the hand-over's, with its patient current.
TEST_F(PatientPage, AHandOverOutlivesTheNoticeOfThePatientItMade)
{
    seed(2);
    start();
    // The login's own first page is already in this count, so the comparisons below look for no
    // further request rather than for none at all.
    const int searches = bodies("/patient/page").size();
    // Holds back the hand-over's answer for 300 ms, which leaves room for the notice to come
    // first.
    fault({{"kind", "delay"}, {"path", "/patient/cmdline"}, {"delayMs", 300}, {"times", 1}});
    emit main_->messageReceived("2@P7.Roe");
    // The case is only tested if the hand-over is still open when the notice comes, hence an
    // assertion at this point.
    ASSERT_TRUE(info->listLoading());
    // Emitted on the page itself and not sent through the server, so the moment it arrives is
    // fixed.
    emit page->SendDataUpdate("cmdAddPatient", "3");
    ASSERT_TRUE(settled());
    // One row, although two patients were seeded: the list holds what the hand-over found and was
    // not replaced by the full first page.
    ASSERT_EQ(model->rowCount(), 1);
    // The name column shows the first name before the last name. This message gives no first name,
    // so the part after the last space is compared.
    EXPECT_EQ(model->index(0, 0).data().toString().split(' ').last(), "Roe");
    EXPECT_EQ(info->currentPatientId(), idAt(0));
    EXPECT_EQ(bodies("/patient/page").size(), searches) << "the notice asked for another list";
    // The made patient's notice once the list shows it changes nothing either.
    emit page->SendDataUpdate("cmdAddPatient", idAt(0));
    ASSERT_TRUE(settled());
    EXPECT_EQ(bodies("/patient/page").size(), searches);
}

// A reload starts again at page 1, which would take away the rows the user has scrolled to. With
// 60 patients the second page holds 10, and these must survive the notice.
TEST_F(PatientPage, NoticesAreIgnoredBeyondTheFirstPage)
{
    seed(60);
    start();
    scrollToEnd(child<QTableView>(info, "tableView"));
    // Makes sure that the second page is really there; on page 1 the notice would rightly reload
    // the list.
    ASSERT_EQ(info->currentPageNo(), 2);
    const int before = bodies("/patient/page").size();
    emit page->SendDataUpdate("addPatient", "5");
    EXPECT_EQ(bodies("/patient/page").size(), before);
    EXPECT_EQ(model->rowCount(), 60);
}

// Sends the messages through the signal of a second start and compares the fields of the query
// each one becomes, then shows that a malformed message sends no query.
TEST_F(PatientPage, HandOverMessagesQueryThePatientsAndMakeTheFirstCurrent)
{
    seed(2);
    start();
    // The raw message and the five fields it must turn into, in the order given beside them.
    struct Case {
        QString message;
        QStringList sent;  // patientId, lastName, firstName, birthday, sex
    };
    // After "1@" come last name, first name and perhaps a birthday, which is rewritten from
    // 19800102 to 1980-01-02, while 00010101 counts as no birthday. After "2@" the patient id
    // comes first; with four parts the third is the birthday and the first name stays empty, with
    // five the first name is there too, and the birthday goes out as written. F gives sex "1"; M
    // or no sex gives "0".
    const QList<Case> cases{
        {"1@Roe.Jane", {"", "Roe", "Jane", "", "0"}},
        {"1@Roe.Jane.19800102", {"", "Roe", "Jane", "1980-01-02", "0"}},
        {"1@Roe.Jane.00010101", {"", "Roe", "Jane", "", "0"}},
        {"2@P7.Roe", {"P7", "Roe", "", "", "0"}},
        {"2@P8.Roe.Ann", {"P8", "Roe", "Ann", "", "0"}},
        {"2@P9.Roe.19800102.M", {"P9", "Roe", "", "19800102", "0"}},
        {"2@P10.Roe.Ann.1980-01-02.F", {"P10", "Roe", "Ann", "1980-01-02", "1"}},
    };
    for (const Case &c : cases) {
        emit main_->messageReceived(c.message);
        ASSERT_TRUE(settled());
        const QJsonObject q = lastBody("/patient/cmdline");
        EXPECT_EQ(QStringList({text(q, "patientId"), text(q, "lastName"), text(q, "firstName"), text(q, "birthday"),
                               text(q, "sex")}),
                  c.sent)
            << c.message.toStdString();
        // No message names a doctor or an accession number, yet both fields are in the query: the
        // doctor filled in, the other one empty.
        EXPECT_EQ(text(q, "doctor"), "Admin");
        EXPECT_EQ(text(q, "accessionNumber"), "");
        ASSERT_GE(model->rowCount(), 1) << c.message.toStdString();
        EXPECT_EQ(info->currentPatientId(), idAt(0)) << c.message.toStdString();
        EXPECT_EQ(model->index(0, 0).data().toString().split(' ').last(), "Roe");
    }
    const QString current = info->currentPatientId();
    // In turn: a kind other than 1 or 2, a first name that is missing, a separator other than "@",
    // and a birthday that is no date in either kind of message. The impossible date is refused,
    // unlike 00010101 above, which is just left out.
    for (const QString bad : {"3@x", "1@Doe", "1#Roe.Jane", "2@P7.Roe.abcd-ef-gh.M", "1@Roe.Jane.abcdefgh"}) {
        boxes_.clear();
        const int sent = bodies("/patient/cmdline").size();
        emit main_->messageReceived(bad);
        ASSERT_TRUE(settled());
        EXPECT_EQ(bodies("/patient/cmdline").size(), sent) << bad.toStdString();
        // A refused message empties the table as well, but the patient who was current before it
        // remains so.
        EXPECT_EQ(model->rowCount(), 0);
        EXPECT_EQ(boxes_, QStringList{"Tips|Data format error"});
        EXPECT_EQ(main_->patients()->GetCurrentPatientGuid(), current) << "the current patient stays";
    }
}

// A start whose command line hands over a patient (one the server makes): the login asks for it
// in place of the first page, the list shows it and makes it current, and the server's notice that
// it made that patient leaves the list as it is; another made patient's notice reloads it.
TEST_F(PatientPage, TheLoginsHandOverListsItsPatientAndMakesItCurrent)
{
    seed(3);
    // The hand-over on the command line has the five parts of a "2@" message without that prefix.
    // The arrays are writable because argv is a char **, and static so that they outlive the
    // test's own frame.
    static char name[] = "Quillon", handOver[] = "P7.Roe.Ann.1980-01-02.F";
    static char *argv[] = {name, handOver, nullptr};
    // Built by hand instead of by start(), because the arguments must be there before the login.
    // The closing nullptr is not part of the count of 2.
    main_ = new MainInterface(2, argv);
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    // start() did not run here, so the fixture's pointers are set before the checks below use
    // them.
    page = main_->patientInterface();
    info = page->information();
    model = info->model();
    EXPECT_TRUE(bodies("/patient/page").isEmpty()) << "no first page of the list";
    const QJsonObject q = lastBody("/patient/cmdline");
    EXPECT_EQ(QStringList({text(q, "patientId"), text(q, "lastName"), text(q, "firstName"), text(q, "birthday"),
                           text(q, "sex"), text(q, "doctor")}),
              QStringList({"P7", "Roe", "Ann", "1980-01-02", "1", "Admin"}));
    // Three patients are seeded, but the list shows the handed-over one alone.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(nameAt(0), "Ann Roe");
    EXPECT_EQ(info->currentPatientId(), idAt(0));
    EXPECT_EQ(main_->patientIds(), std::vector<QString>{idAt(0)});
    EXPECT_EQ(page->preview()->currentPatientId(), idAt(0));
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("; ").toStdString();

    // The notice names the patient the list already shows, so there is nothing to reload. The next
    // one carries an id the list does not hold and brings the first real page request.
    emit main_->SendDataUpdate("cmdAddPatient", idAt(0));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(bodies("/patient/page").isEmpty()) << "the list stays";
    ASSERT_EQ(model->rowCount(), 1);
    emit main_->SendDataUpdate("cmdAddPatient", "99");
    ASSERT_TRUE(settled());
    EXPECT_EQ(bodies("/patient/page").size(), 1);
    // The three seeded patients and the one made by the hand-over.
    EXPECT_EQ(model->rowCount(), 4);
}

// Runs four kinds of failure through the same search button. Every pass must end with a good
// search, because the next one starts by expecting the two rows again.
TEST_F(PatientPage, ServerFaultsShowTheirTextEmptyTheTableAndKeepTheCurrentPatient)
{
    seed(2);
    start();
    // The silent server ends the request after 1 s instead of the shipped 20 s.
    const quillon::testing::ShortenedWait requestWait("QUILLON_HTTP_REQUEST_WAIT_MS", 1000);
    const QString current = info->currentPatientId();
    // Three answers with an error code and one server that gives no answer at all. The user sees
    // the same text for each of them, and each fault is used up by one request.
    const QList<QJsonObject> faults{{{"kind", "code"}, {"path", "/patient/page"}, {"code", 700}, {"times", 1}},
                                    {{"kind", "code"}, {"path", "/patient/page"}, {"code", 800}, {"times", 1}},
                                    {{"kind", "code"}, {"path", "/patient/page"}, {"code", 1002}, {"times", 1}},
                                    {{"kind", "silent"}, {"path", "/patient/page"}, {"times", 1}}};
    for (const QJsonObject &f : faults) {
        ASSERT_EQ(model->rowCount(), 2);
        boxes_.clear();
        fault(f);
        button(info, "pushButton_search")->click();
        ASSERT_TRUE(settled());
        EXPECT_EQ(boxes_, QStringList{"Tips|Failed to query patient, please check the server connection"})
            << text(f, "kind").toStdString() << text(f, "code").toStdString();
        EXPECT_EQ(model->rowCount(), 0);
        EXPECT_EQ(main_->patients()->GetCurrentPatientGuid(), current);
        Patient kept;
        // Not just the current id must survive but also the patient's data in the cache, which
        // other screens may ask for by that id.
        EXPECT_TRUE(main_->patients()->GetPatient(current, kept));
        hook("/test/clear");
        boxes_.clear();
        const quillon::testing::UsualWait usualWait;  // the search that brings the table back
        button(info, "pushButton_search")->click();
        ASSERT_TRUE(settled());
        EXPECT_TRUE(boxes_.isEmpty());
    }
}

// Moves one image from the first patient to the second by the table's signal, then tries the same
// move again, which the server has to refuse.
TEST_F(PatientPage, MovedImageLeavesItsPatient)
{
    seed(2);
    start();
    const QString src = info->currentPatientId(), dst = idAt(1);
    // This puts the image on the server. The cache is given it separately below, as otherwise its
    // removal from there could not be seen.
    const QString imageId = addImageTo(src);
    ASSERT_FALSE(imageId.isEmpty());
    Patient cached;
    ASSERT_TRUE(main_->patients()->GetPatient(src, cached));
    Image image;
    image.id = imageId;
    cached.AppendImage(image);
    // The image was appended to a local copy of the patient, so the copy has to be written back to
    // the cache.
    main_->patients()->UpdatePatient(cached);

    QSignalSpy reload(info, &PatientInterfaceInformation::SendUpdateImageList);
    auto *table = child<HVKQTableView>(info, "tableView");
    emit table->SendMoveImage(src, dst, imageId);
    EXPECT_TRUE(info->movesPending()) << "the move waits on a worker";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !info->movesPending(); }, quillon::testing::scaledMs(20000)));
    const QJsonObject q = lastBody("/image/changePatient");
    EXPECT_EQ(QStringList({text(q, "srcPatientId"), text(q, "dstPatientId"), text(q, "imageId")}),
              QStringList({src, dst, imageId}));
    // The patient is read again because the copy from before the move would still hold the image.
    ASSERT_TRUE(main_->patients()->GetPatient(src, cached));
    EXPECT_FALSE(cached.GetImage(imageId, image));
    EXPECT_EQ(reload.count(), 1);
    EXPECT_TRUE(boxes_.isEmpty());

    // The image is no longer the source patient's: the server refuses a second move.
    emit table->SendMoveImage(src, dst, imageId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !info->movesPending(); }, quillon::testing::scaledMs(20000)));
    EXPECT_EQ(boxes_, QStringList{"Warning|Failed to move image, please check server connection"});
    // The failed move asks for no new image list: the count is still the one from the successful
    // move.
    EXPECT_EQ(reload.count(), 1);
}

// Follows the two right-hand pages through clicks, a refresh and a change of patient, counting the
// signals after each step. The counts add up over the test, so a new step belongs after the
// existing ones or shifts them.
TEST_F(PatientPage, ScreenSwitchesItsRightHandPageAndDropsEmptyIds)
{
    seed(2);
    start();
    QSignalSpy acqShow(page, &PatientInterface::SendAcqImageStateShow);
    QSignalSpy refresh(page, &PatientInterface::SendRefreshPatient);
    QSignalSpy diagnosis(page, &PatientInterface::SendJumpIntoDiagnosis);
    auto *previewButton = button(page, "pushButton_patient_preview");
    EXPECT_TRUE(previewButton->isChecked());
    EXPECT_EQ(page->currentPage(), "uipreview");
    EXPECT_TRUE(page->acquisition()->isHidden());

    button(page, "pushButton_patient_acquisition")->click();
    // The second click meets the page that is already shown, and must not announce it again.
    button(page, "pushButton_patient_acquisition")->click();
    EXPECT_EQ(acqShow.count(), 1);
    EXPECT_EQ(page->currentPage(), "uiacquisition");
    EXPECT_TRUE(page->preview()->isHidden());
    EXPECT_FALSE(page->acquisition()->isHidden());
    // With the acquisition page in front, a refresh is passed on and its image state is shown once
    // more, from 1 to 2. The same call further down, with the thumbnails in front, passes on the
    // refresh but leaves that count at 2.
    page->ReceiveRefreshPatient();
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(acqShow.count(), 2);

    // Another patient brings the thumbnails back and tells the diagnosis page to drop its patient.
    info->on_tableView_pressed(model->index(1, 0));
    EXPECT_EQ(page->currentPage(), "uipreview");
    EXPECT_TRUE(previewButton->isChecked());
    EXPECT_TRUE(page->acquisition()->isHidden());
    ASSERT_EQ(diagnosis.count(), 1);
    EXPECT_EQ(diagnosis.at(0).at(0).toString(), "clearpat");
    page->ReceiveRefreshPatient();
    EXPECT_EQ(refresh.count(), 2);
    EXPECT_EQ(acqShow.count(), 2);

    QSignalSpy added(page, &PatientInterface::SendAddPatient);
    QSignalSpy deleted(page, &PatientInterface::SendDeletePatient);
    QSignalSpy modified(page, &PatientInterface::SendModifyPatient);
    // An empty id names no patient, so the three calls must end here. The sum of the counts is 0
    // only if none of the signals was sent.
    page->ReceiveAddPatient("");
    page->ReceiveDeletePatient("");
    page->ReceiveModifyPatient("");
    EXPECT_EQ(added.count() + deleted.count() + modified.count(), 0);
    EXPECT_EQ(model->rowCount(), 2);

    // A reference filled by the last receiver reaches the first sender.
    QString type;
    emit page->preview()->SendGetType(type);
    EXPECT_EQ(type, "patient");
}


// Another workstation deletes the patient this one has current: the row goes, no patient is current
// and the image page is emptied, the user is told; nothing acts on the deleted id any more.
TEST_F(PatientPage, TheCurrentPatientDeletedOnAnotherWorkstationLeavesTheListAndIsTold)
{
    seed(3);
    start();
    // Kept for later, since the current id is empty once the deletion has been heard.
    const QString gone = info->currentPatientId();
    ASSERT_FALSE(gone.isEmpty());
    // The patient needs an image, or the check for leftover thumbnails at the end would pass with
    // nothing to show.
    ASSERT_FALSE(addImageTo(gone).isEmpty());
    // The deletion is told by a notice, so notices have to be getting through before it is made.
    ASSERT_TRUE(noticesArrive());
    ASSERT_TRUE(settled());
    // An assertion that fails inside the helper only leaves the helper; this wrapper makes it stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(deleteCurrentElsewhere(gone));
    EXPECT_EQ(boxes_, QStringList{"Tips|The patient was deleted on another workstation"});
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_NE(idAt(row), gone);
    EXPECT_EQ(model->rowCount(), 2);
    // The list still has two rows, but neither of them is made current in place of the deleted
    // patient.
    EXPECT_TRUE(main_->patients()->GetCurrentPatientGuid().isEmpty());
    Patient cached;
    EXPECT_FALSE(main_->patients()->GetPatient(gone, &cached)) << "off the cache";
    EXPECT_EQ(shown("label_name"), "");
    EXPECT_TRUE(page->preview()->currentPatientId().isEmpty());
    EXPECT_TRUE(page->preview()->shownImageIds().isEmpty()) << "no thumbnail of the deleted patient";
}

// The current patient deleted on another workstation while the add dialog is open: the list drops it
// at once, and the user is told once that dialog is closed (not behind it, not twice).
TEST_F(PatientPage, TheCurrentPatientDeletedElsewhereUnderAnotherDialogIsToldWhenItCloses)
{
    QString gone;
    ASSERT_NO_FATAL_FAILURE(startHearingNotices(&gone));
    auto *dialog = new PatientInformation(main_->service(), main_->patients(), Doctor(), main_);
    dialog->ReceiveCreatePatientInformation();
    // open() returns at once, where exec() would wait here until the dialog was closed and the
    // deletion could not take place under it.
    dialog->open();
    ASSERT_EQ(QApplication::activeModalWidget(), dialog);
    ASSERT_NO_FATAL_FAILURE(deleteCurrentElsewhere(gone));
    // Gives a box that is waiting in the event queue the chance to appear, so that the empty list
    // means something.
    QApplication::processEvents();
    EXPECT_TRUE(boxes_.isEmpty()) << "told behind the open dialog: " << boxes_.join(" | ").toStdString();
    // Escape asks before the new patient is given up, as the close button does.
    answer_ = QMessageBox::Yes;
    dialog->reject();
    ASSERT_FALSE(dialog->isVisible());
    ASSERT_EQ(boxes_, QStringList{"Confirm|Give up add Patient?"});
    // The wait below looks for a list that is not empty, so the answer to the dialog's own
    // question has to go first.
    boxes_.clear();
    const QStringList told{"Tips|The patient was deleted on another workstation"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.isEmpty(); }, int(10000 * quillon::testing::timeScale())))
        << "the deleted patient went unsaid";
    // Closing the dialog has already brought the message. Its destruction and two more rounds of
    // events would bring out a second one, which the exact comparison then catches.
    delete dialog;
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(boxes_, told);
}

// The current patient deleted on another workstation while an image of it is on its way to the
// server: the list drops the patient, but the image is not thrown away unsaid; the server's
// refusal keeps it on this computer and the user is told.
TEST_F(PatientPage, AnImageOnItsWayWhenTheCurrentPatientIsDeletedElsewhereIsKeptAndTold)
{
    QString gone;
    ASSERT_NO_FATAL_FAILURE(startHearingNotices(&gone));
    QStringList acqBoxes;
    const auto answer = answerBoxesYes(&acqBoxes);
    // A delay of ten minutes is far longer than the waits in this test, so the image stays on its
    // way until /test/release lets it go.
    fault({{"kind", "delay"}, {"path", "/image/addImage"}, {"delayMs", 600000}, {"times", 1}});
    page->acquisition()->GetImage(gone, cv::Mat(120, 160, CV_16UC1, cv::Scalar(20000)), "Sensor", 0.025f,
                                  "2026-12-17 10:00:00", false);
    // The deletion may come only once the server holds the image. Before that the image might not
    // have been sent, which would be another case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hook("/test/delayed").toArray().isEmpty(); },
                                int(10000 * quillon::testing::timeScale())));
    ASSERT_NO_FATAL_FAILURE(deleteCurrentElsewhere(gone));
    hook("/test/release");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !acqBoxes.isEmpty(); }, int(10000 * quillon::testing::timeScale())))
        << "the image of the deleted patient went unsaid";
    EXPECT_EQ(acqBoxes, QStringList{"save image failed,the patient no longer exists on the data server\n"
                                    "The image is kept on this computer."});
    QStringList kept;
    for (const PatientCollectionPreview *p : page->acquisition()->findChildren<PatientCollectionPreview *>())
        if (p->patientId == gone && page->acquisition()->isKeptOffline(p->itemId))
            kept << p->itemId;
    // The search goes through all the levels below the page and may meet the same item id more
    // than once; what matters is the number of different images.
    kept.removeDuplicates();
    EXPECT_EQ(kept.size(), 1) << "the image stays in the strip, kept on this computer";
}

// Images on their way to the server (one held by the server, one queued behind it) or still
// arriving from the device when another patient becomes current by a road nobody answers: each is
// stored once under the patient it was taken for, nothing is deleted, the user is told, and the
// strip lets them go once they are saved.
TEST_F(PatientPage, ImagesOnTheirWayOutliveAnotherPatientMadeCurrentByARoadNobodyAnswers)
{
    // One way for another patient to become current, and the state the second image is in at that
    // moment.
    struct Road {
        const char *name;
        bool arriving;  // the second image is still being received when the road fires
        std::function<void()> fire;
    };
    const Road roads[] = {
        {"hand-over of a second start", false, [this] { emit main_->messageReceived("2@P7.Roe"); }},
        {"list refresh", false, [this] { emit main_->SendRefreshPatientList(); }},
        {"sign-in by another user", false, [this] { info->ReceiveRefreshPatientList(false); }},
        {"hand-over during an exposure", true, [this] { emit main_->messageReceived("2@P8.Poe"); }},
    };
    seed(3);
    start();
    ASSERT_TRUE(noticesArrive());
    ASSERT_TRUE(settled());
    PatientInterfaceAcquisition *acq = page->acquisition();
    QStringList told;
    const auto answer = answerBoxesYes(&told);
    // A little work on several threads lies behind each of these waits, so they share one generous
    // limit that grows with the time scale.
    const int wait = int(20000 * quillon::testing::timeScale());
    // Goes up with each pass and keeps the image times and the names of the added patients apart:
    // the first pass takes images at 10:00:00 and 10:00:01, the second at 11:00:00 and 11:00:01.
    int hour = 0;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // The whole list, another row than the first current, and a patient visited later
        // elsewhere on top of the server's list: each road makes another patient current.
        emit main_->SendRefreshPatientList();
        ASSERT_TRUE(settled());
        ASSERT_GE(model->rowCount(), 2);
        // The refresh makes row 0 current, so an image taken for row 0 could keep its patient and
        // test nothing.
        info->on_tableView_pressed(model->index(1, 0));
        const QString taken = info->currentPatientId();
        ASSERT_EQ(taken, idAt(1));
        // The images of the pass before must have left the strip, as the sizes checked below count
        // from zero.
        ASSERT_TRUE(QTest::qWaitFor([&] { return acq->strip().isEmpty() && acq->isSaveIdle(); }, wait));
        told.clear();
        const int before = bodies("/image/addImage").size();
        // Asks the server and not the screen how many images the patient has. The total starts at
        // -1, so a query that fills in nothing is not taken for a patient without images.
        auto held = [&] {
            Patient listed;
            listed.guid = taken;
            int total = -1;
            EXPECT_EQ(client_.queryImageByPage(&listed, 1, 50, &total, "", "", "", "", "", "", ""), 1000);
            return total;
        };
        // A patient may have been used in an earlier pass and hold images already, so the growth
        // is checked and not the number itself.
        const int heldBefore = held();
        // Only one request is held: the first image waits at the server, and the second one queues
        // behind it in the program.
        fault({{"kind", "delay"}, {"path", "/image/addImage"}, {"delayMs", 600000}, {"times", 1}});
        const cv::Mat picture(120, 160, CV_16UC1, cv::Scalar(20000));
        QStringList times;
        for (int k = 0; k < 2; ++k)
            times << QString("2026-12-17 %1:00:0%2").arg(10 + hour, 2, 10, QChar('0')).arg(k);
        ++hour;
        acq->GetImage(taken, picture, "Sensor", 0.025f, times.at(0), false);
        PatientCollectionPreview *collecting = nullptr;
        if (road.arriving) {
            // For an exposure the place in the strip comes first and the picture later, through
            // GetImageLater. Between the two the road fires.
            collecting = acq->GetImagePre(taken, "Kovo");
            acq->kovoPreList << collecting;
        } else {
            acq->GetImage(taken, picture, "Sensor", 0.025f, times.at(1), false);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hook("/test/delayed").toArray().isEmpty(); }, wait));
        // The hour has already gone up, so the first pass adds N1 with a visit at 01:00 in 2099
        // and the second N2 at 02:00. Each is later than the one before and so tops the list the
        // road loads.
        const QJsonObject later{{"surname", "Later"}, {"name", QString("N%1").arg(hour)}, {"sex", "0"},
                                {"logDate", QString("2099-01-01 %1:00:00").arg(hour, 2, 10, QChar('0'))}};
        // Its notice and the list it refreshes are heard before the road fires.
        QSignalSpy heard(page, &PatientInterface::SendDataUpdate);
        ASSERT_EQ(client_.request("/patient/add", QJsonDocument(later).toJson(QJsonDocument::Compact)), 1000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.count() > 0; }, wait));
        ASSERT_TRUE(settled());
        road.fire();
        // The road's list comes on a worker: waited for by its outcome, not by a loading sign.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !info->currentPatientId().isEmpty() && info->currentPatientId() != taken; }, wait))
            << "the road made no other patient current";
        ASSERT_TRUE(settled());
        EXPECT_EQ(acq->strip().size(), 2) << "the images on their way were dropped";
        if (collecting) {
            ASSERT_EQ(acq->kovoPreList.size(), 1) << "the exposure under way was dropped";
            // The picture arrives when another patient is already current, but it has to be stored
            // for the one its place was made for.
            acq->GetImageLater(picture, "Kovo", 0.025f);
        }
        hook("/test/release");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return bodies("/image/addImage").size() >= before + 2 && acq->isSaveIdle() && acq->strip().isEmpty(); },
            wait))
            << "saved: " << bodies("/image/addImage").size() - before << ", in the strip: " << acq->strip().size();
        const QList<QJsonObject> posts = bodies("/image/addImage");
        // The wait above accepts two posts or more, so the exact number is checked here: an image
        // posted twice would slip through otherwise.
        ASSERT_EQ(posts.size(), before + 2) << "posted once each";
        for (int i = before; i < posts.size(); ++i)
            EXPECT_EQ(text(posts.at(i), "patientId"), taken) << "stored under another patient";
        EXPECT_TRUE(bodies("/image/delete").isEmpty());
        EXPECT_EQ(held(), heldBefore + 2) << "the server holds the patient's two new images";
        // Two images are under way, but the user is told once for both.
        EXPECT_EQ(told, QStringList{"The images of the previous patient are still being saved for that patient; they "
                                    "stay in the strip until they are saved."});
    }
}

// An image taken with no patient current is saved for a patient made for it: that patient
// becomes current with its image, while its save is still on the way, without asking anyone.
TEST_F(PatientPage, AnImageWithoutPatientMakesItsPatientCurrentWhileItsSaveIsOnTheWay)
{
    QString gone;
    ASSERT_NO_FATAL_FAILURE(startHearingNotices(&gone));
    // This is how the test gets to a screen with no current patient while the list still has rows.
    ASSERT_NO_FATAL_FAILURE(deleteCurrentElsewhere(gone));
    ASSERT_TRUE(settled());
    ASSERT_GE(model->rowCount(), 2);
    PatientInterfaceAcquisition *acq = page->acquisition();
    ASSERT_TRUE(acq->currentPatientId().isEmpty());
    QStringList told;
    const auto answer = answerBoxesYes(&told);
    const int wait = int(20000 * quillon::testing::timeScale());
    const int added = bodies("/patient/add").size();
    fault({{"kind", "delay"}, {"path", "/image/addImage"}, {"delayMs", 600000}, {"times", 1}});
    // The empty id stands for an image taken with no patient current.
    acq->GetImage(QString(), cv::Mat(120, 160, CV_16UC1, cv::Scalar(20000)), "Sensor", 0.025f, "2026-12-17 10:00:00",
                  false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hook("/test/delayed").toArray().isEmpty(); }, wait));
    // The image request is already waiting at the server at this point, so its patient was added
    // before it was sent.
    ASSERT_EQ(bodies("/patient/add").size(), added + 1);
    ASSERT_EQ(acq->strip().size(), 1);
    const QString made = acq->strip().first()->patientId;
    ASSERT_FALSE(made.isEmpty());
    ASSERT_NE(made, gone);
    // The image is still held here; it is released further down. The patient therefore becomes
    // current without waiting for the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->currentPatientId() == made; }, wait))
        << "the patient made for the image is not current: " << told.join(" | ").toStdString();
    EXPECT_EQ(acq->currentPatientId(), made);
    EXPECT_EQ(acq->strip().size(), 1);
    hook("/test/release");
    ASSERT_TRUE(QTest::qWaitFor([&] { return acq->isSaveIdle(); }, wait));
    // The strip lets go of saved images that belong to an earlier patient. This one belongs to the
    // current patient and has to stay after its save.
    EXPECT_EQ(acq->strip().size(), 1) << "its own image left the strip";
    ASSERT_EQ(bodies("/image/addImage").size(), 1);
    EXPECT_EQ(text(bodies("/image/addImage").first(), "patientId"), made);
    EXPECT_TRUE(told.isEmpty()) << told.join(" | ").toStdString();
}

// Another patient made current while an earlier one's images are on their way, the server then
// refusing the second with an error page: both stay in the strip as the earlier patient's, a turn
// of the saved one is stored for that patient, and the refused one saved again goes to it too.
TEST_F(PatientPage, ImagesOfAnEarlierPatientTheServerRefusedStayItsOwnToTurnAndToSaveAgain)
{
    seed(3);
    start();
    ASSERT_TRUE(noticesArrive());
    ASSERT_TRUE(settled());
    PatientInterfaceAcquisition *acq = page->acquisition();
    const QString taken = info->currentPatientId();
    ASSERT_FALSE(taken.isEmpty());
    QStringList told;
    const auto answer = answerBoxesYes(&told);
    const int wait = int(20000 * quillon::testing::timeScale());
    fault({{"kind", "delay"}, {"path", "/image/addImage"}, {"delayMs", 600000}, {"times", 1}});
    const cv::Mat picture(120, 160, CV_16UC1, cv::Scalar(20000));
    acq->GetImage(taken, picture, "Sensor", 0.025f, "2026-12-17 10:00:00", false);
    acq->GetImage(taken, picture, "Sensor", 0.025f, "2026-12-17 10:00:01", false);
    ASSERT_EQ(acq->strip().size(), 2);
    // The strip keeps the order of arrival: the first image is the one held by the server, the
    // second waits behind it.
    PatientCollectionPreview *saved = acq->strip().at(0), *refused = acq->strip().at(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hook("/test/delayed").toArray().isEmpty(); }, wait));
    emit main_->messageReceived("2@P7.Roe");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !info->currentPatientId().isEmpty() && info->currentPatientId() != taken; }, wait));
    const QString other = info->currentPatientId();
    // Set before the release, or the second image could get through. The first has already reached
    // the server and is not touched by it. Without "times" the fault stays in force, so repeated
    // tries fail as well.
    fault({{"kind", "status"}, {"path", "/image/addImage"}, {"code", 500}});
    hook("/test/release");
    // The program tries again by itself, so one failure is not the end: the test waits for at
    // least three and for the saving to come to rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return acq->isSaveIdle() && refused->getSaveFailures() >= 3; }, wait))
        << "attempts: " << refused->getSaveFailures();
    ASSERT_EQ(acq->strip().size(), 2) << "the refused image or its neighbour left the strip";
    EXPECT_EQ(saved->patientId, taken);
    EXPECT_EQ(refused->patientId, taken);
    ASSERT_FALSE(saved->getServerImageId().isEmpty());

    // Opened from the strip it would be shown as the current patient's.
    QSignalSpy opened(acq, &PatientInterfaceAcquisition::SendJumpIntoDiagnosis);
    // The message about the previous patient's images is already in the list, so the wait looks
    // for growth and not for a first entry.
    const int toldBefore = told.size();
    acq->ReceivePatientCollectionPreview_doubleclicked(saved->itemId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() > toldBefore; }, wait));
    EXPECT_EQ(told.last(), "This image belongs to the previous patient; it is not opened for the current one.");
    EXPECT_EQ(opened.count(), 0);
    // The turn acts on the image selected in the strip, so the click has to come before it.
    acq->ReceivePatientCollectionPreview_clicked(saved->itemId);
    acq->on_pushButton_left_clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bodies("/image/updateZoomImage").isEmpty(); }, wait));
    EXPECT_EQ(text(bodies("/image/updateZoomImage").first(), "patientId"), taken) << "turned for " << other.toStdString();

    // An empty fault takes the place of the lasting refusal, so that saving by hand can succeed.
    hook("/test/fault", "{}");
    // Goes in as true, so the assertion after the call fails only if the call itself turned it to
    // false.
    bool accepted = true;
    // The turn above may still be on its way, and the save by hand is to start from rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return acq->isSaveIdle(); }, wait));
    acq->ReceiveitemSave(refused->itemId, accepted);
    ASSERT_TRUE(accepted);
    // With both images saved and another patient current, the strip has no more reason to keep
    // them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return acq->isSaveIdle() && acq->strip().isEmpty(); }, wait))
        << "in the strip: " << acq->strip().size();
    QStringList owners;
    // Goes through all the posts, the refused tries included, so not one of them may name the
    // other patient.
    for (const QJsonObject &post : bodies("/image/addImage"))
        owners << text(post, "patientId");
    owners.removeDuplicates();
    EXPECT_EQ(owners, QStringList{taken});
    Patient listed;
    listed.guid = taken;
    int total = -1;
    EXPECT_EQ(client_.queryImageByPage(&listed, 1, 50, &total, "", "", "", "", "", "", ""), 1000);
    // Several posts were made for the second image, yet it is stored once: the refused tries left
    // nothing behind.
    EXPECT_EQ(total, 2) << "the server holds the patient's two images";
    // Other messages came in between, so this one text is counted and not the whole list compared.
    EXPECT_EQ(told.count("The images of the previous patient are still being saved for that patient; they stay in the "
                         "strip until they are saved."),
              1);
}
