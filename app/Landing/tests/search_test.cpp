// The patient search dialog against the data-server stand-in.
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "Patient/SearchPatients.h"
#include "Records/Patients.h"
#include "ShellFixture.h"

namespace {
// A complete record with fixed values. Sex "1" appears as "F" in the table, and the two times are
// shown as dates only.
Patient patient(const QString &guid, const QString &surname, const QString &name)
{
    Patient p;
    p.guid = guid;
    p.surname = surname;
    p.name = name;
    p.sex = "1";
    p.age = "40";
    p.newDate = "2026-01-02 10:11:12";
    p.logDate = "2026-02-03 10:11:12";
    return p;
}

// The dialog fetches its pages on a worker: waits until it no longer shows it is loading.
bool settled(QWidget &dialog)
{
    // isHidden() reads the label's own flag and not whether it is on screen, so this also works
    // for a dialog that was never shown. Without such a label the result is false.
    auto *loading = dialog.findChild<QLabel *>("loadingLabel");
    return loading &&
           QTest::qWaitFor([loading] { return loading->isHidden(); }, int(10000 * quillon::testing::timeScale()));
}
}  // namespace

// Adds bulk records through the server's own request, so that the dialog finds them as it would
// real ones.
class Search : public ShellFixture {
protected:
    // Names run from N0 upwards, and 1000 is the code expected for a stored patient. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void addPatients(int count, const QString &surname)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(client_.request("/patient/add", QString(R"({"surname":"%1","name":"N%2","sex":"0"})")
                                                          .arg(surname)
                                                          .arg(i)),
                      1000);
    }
};

// The fixed day is a 31st on purpose of the last case: one month back from 31 March has no such
// day, so the range starts on 28 February. Choices 3 and 4 count today, giving 3 and 7 days.
TEST(SearchPatientsRules, DateRangesAndNames)
{
    const QDate today(2026, 3, 31);
    const QList<QPair<int, QPair<QString, QString>>> cases{
        {0, {"", ""}},
        {1, {"2026-03-31", "2026-03-31"}},
        {2, {"2026-03-30", "2026-03-30"}},
        {3, {"2026-03-29", "2026-03-31"}},
        {4, {"2026-03-25", "2026-03-31"}},
        {5, {"2026-02-28", "2026-03-31"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SearchPatients::dateRange(c.first, today), c.second) << c.first;
    const Patient p = patient("1", "Wang", "Li");
    EXPECT_EQ(SearchPatients::displayName(p, "CH"), "WangLi");
    EXPECT_EQ(SearchPatients::displayName(p, "EN"), "Li Wang");
}

TEST_F(Search, OpensWithTheCallersPatientsAndSelectsTheCurrentOne)
{
    // Stopped before the dialog is built, so that a request made at opening would fail and show a
    // box.
    server_->stop();
    Patients source;
    source.AddPatient(patient("11", "Doe", "John"));
    source.AddPatient(patient("12", "Roe", "Jane"));
    // The rows follow this id list and not the order in the source: 12 comes first, 11 second, and
    // 99, which the source lacks, gets no row.
    SearchPatients dialog(&client_, &source, {"12", "11", "99"}, "11");
    EXPECT_TRUE(boxes_.isEmpty()) << "no request at opening";
    QStandardItemModel *model = dialog.model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), "Jane Roe");
    EXPECT_EQ(model->index(0, 2).data().toString(), "F");
    EXPECT_EQ(model->index(0, 3).data().toString(), "2026-01-02");
    EXPECT_EQ(model->index(0, 4).data().toString(), "2026-02-03");
    auto *view = child<QTableView>(&dialog, "tableView");
    EXPECT_EQ(view->currentIndex().row(), 1);

    QSignalSpy chosen(&dialog, &SearchPatients::SendChangePatient);
    child<QPushButton>(&dialog, "pushButton_ok")->click();
    EXPECT_EQ(chosen.count(), 0) << "the current patient again";

    SearchPatients again(&client_, &source, {"12", "11"}, "11");
    QSignalSpy other(&again, &SearchPatients::SendChangePatient);
    // Row 0 is patient 12 while 11 is current, so this time the choice is a real change and is
    // sent.
    child<QTableView>(&again, "tableView")->selectRow(0);
    child<QPushButton>(&again, "pushButton_ok")->click();
    ASSERT_EQ(other.count(), 1);
    EXPECT_EQ(other.at(0).at(0).value<Patient>().guid, "12");

    // A search without the server: one box, an empty table.
    child<QPushButton>(&again, "pushButton_search")->click();
    ASSERT_TRUE(settled(again));
    EXPECT_EQ(boxes_, QStringList{"Tips|Failed to query patient, please check the server connection"});
    EXPECT_EQ(again.model()->rowCount(), 0);
}

// 57 patients make one full page of 50 and a second one of 7.
TEST_F(Search, SearchesAndAppendsTheNextPageAtTheEndOfTheList)
{
    addPatients(55, "Smith");
    addPatients(2, "Jones");
    Patients source;
    SearchPatients dialog(&client_, &source, {}, QString());
    dialog.show();
    // The blanks around the word must be gone by the time it is sent.
    child<QLineEdit>(&dialog, "lineEdit_keyWords")->setText(" Jones ");
    child<QPushButton>(&dialog, "pushButton_search")->click();
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(dialog.model()->rowCount(), 2);
    EXPECT_EQ(dialog.lastQuery().content, "Jones");

    child<QPushButton>(&dialog, "pushButton_clear")->click();
    ASSERT_TRUE(settled(dialog));
    ASSERT_EQ(dialog.model()->rowCount(), 50);
    QScrollBar *bar = child<QTableView>(&dialog, "tableView")->verticalScrollBar();
    // Until the view has laid out its rows the maximum is 0, and setting the bar to it would not
    // scroll at all.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bar->maximum() > 0; }, std::chrono::seconds(5)));
    bar->setValue(bar->maximum());
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(dialog.model()->rowCount(), 57) << "page 2 appended";
    EXPECT_EQ(dialog.page(), 2);
    // The maximum is read anew, since the seven added rows have lengthened the list.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(dialog.page(), 2) << "no page after the last";
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(Search, AdvancedFiltersApplyOnlyWhileTheirPanelIsShown)
{
    Patients source;
    SearchPatients dialog(&client_, &source, {}, QString());
    auto *ageStart = child<QLineEdit>(&dialog, "lineEdit_ageStart");
    // Typed key by key, so that each character is checked as it comes: "151" stops at "15", "007"
    // loses its leading zeros, and 150 is the highest age taken.
    for (const auto &t : QList<QPair<QString, QString>>{{"0", ""}, {"151", "15"}, {"007", "7"}, {"150", "150"}}) {
        ageStart->clear();
        QTest::keyClicks(ageStart, t.first);
        EXPECT_EQ(ageStart->text(), t.second) << t.first.toStdString();
    }
    child<QPushButton>(&dialog, "pushButton_advance")->click();
    // Entry 2 is yesterday, as in dateRange(), so the query's first and last day are the same.
    child<QComboBox>(&dialog, "comboBox_newDate")->setCurrentIndex(2);
    child<QComboBox>(&dialog, "comboBox_sex")->setCurrentIndex(2);
    ageStart->setText("20");
    // Yesterday is taken when the search is pressed; midnight may pass meanwhile.
    const QString dayBefore = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    child<QPushButton>(&dialog, "pushButton_search")->click();
    const QString dayAfter = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(dialog.lastQuery().searchType, "1");
    EXPECT_TRUE(dialog.lastQuery().newDateFrom == dayBefore || dialog.lastQuery().newDateFrom == dayAfter)
        << dialog.lastQuery().newDateFrom.toStdString();
    EXPECT_EQ(dialog.lastQuery().newDateTo, dialog.lastQuery().newDateFrom);
    EXPECT_EQ(dialog.lastQuery().sex, "1");
    EXPECT_EQ(dialog.lastQuery().ageFrom, "20");

    // The second click hides the panel again. The next search must be a plain one, with the
    // filters gone from the query and the age field emptied.
    child<QPushButton>(&dialog, "pushButton_advance")->click();
    child<QPushButton>(&dialog, "pushButton_search")->click();
    ASSERT_TRUE(settled(dialog));
    EXPECT_EQ(dialog.lastQuery().searchType, "0");
    EXPECT_TRUE(dialog.lastQuery().newDateFrom.isEmpty());
    EXPECT_TRUE(dialog.lastQuery().sex.isEmpty());
    EXPECT_TRUE(dialog.lastQuery().ageFrom.isEmpty());
    EXPECT_TRUE(ageStart->text().isEmpty());
}
