// The patient dialog against the data-server stand-in: validation, age and birthday, remarks,
// the read-only mode, close confirmations, the location preset and what is sent.
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextEdit>

#include "PatientInformation/PatientInformation.h"
#include "PatientPageFixture.h"

// Dialogs made here share client_, admin_ and cache_, so a patient that one dialog saves can be
// found by the next one in the same test. A test builds a dialog with create() or open(), edits
// widgets through w(), presses OK through ok(), and then checks message boxes, signals, request
// bodies and the cache.
class PatientDialog : public PatientPage {
protected:
    std::unique_ptr<PatientInformation> create(const QString &language = "EN")
    {
        // The language is stored before the dialog is constructed, and it stays set for dialogs
        // that open() builds later in the test, since open() sets none.
        SettingStore().UpdateLanguageSetting(language);
        auto d = std::make_unique<PatientInformation>(&client_, &cache_, admin_);
        // A fixed today keeps the expected ages independent of the clock: a birthday of 1990-06-30
        // gives 36 on 2026-12-15 whatever day the test runs. It is set before the create form is
        // filled.
        d->setToday(QDate(2026, 12, 15));
        d->ReceiveCreatePatientInformation();
        settle(d.get());
        return d;
    }
    // The dialog's requests run on a worker: waits for their answers.
    void settle(PatientInformation *d)
    {
        // EXPECT records a timeout as a failure but lets the test run on, so after 20 seconds the
        // later checks may look at a dialog that is still busy.
        EXPECT_TRUE(quillon::testing::waitUntil([d] { return !d->busy(); }, std::chrono::seconds(20)));
    }
    // Clicks OK and returns once the dialog is idle, so callers can check boxes, signals and
    // bodies on the next line without waiting themselves.
    void ok(PatientInformation *d)
    {
        w<QPushButton>(d, "pushButton_ok")->click();
        settle(d);
    }
    // Only "modify" is compared; every other mode string opens the read-only detail view.
    std::unique_ptr<PatientInformation> open(const QString &mode, const QString &id)
    {
        auto d = std::make_unique<PatientInformation>(&client_, &cache_, admin_);
        if (mode == "modify")
            d->ReceiveCreateModifyPatient(id);
        else
            d->ReceiveCreateMoreDetail(id);
        // Signals sent while the dialog loads are over when open() returns, so a spy created by
        // the caller sees only what follows.
        settle(d.get());
        return d;
    }
    // A patient added on the server and read back into the cache.
    QString stored(const QJsonObject &fields)
    {
        QJsonValue data;
        EXPECT_EQ(client_.request("/patient/add", QJsonDocument(fields).toJson(QJsonDocument::Compact), &data), 1000);
        Patient p;
        // The id goes through QVariant because QJsonValue::toString() gives an empty string for a
        // number; this way a numeric id and a text id both work.
        p.guid = data.toObject().value("newPatientId").toVariant().toString();
        // The cache gets the record as the server returns it, not the fields passed in, so it
        // starts out equal to the server's copy.
        EXPECT_EQ(client_.queryPatientById(p), 1000);
        EXPECT_TRUE(cache_.AddPatient(p));
        return p.guid;
    }
    template <class T>
    T *w(PatientInformation *d, const char *name)
    {
        return child<T>(d, name);
    }
    // GoogleTest builds a new fixture for each test, so every test starts with its own cache.
    // Dialogs keep a pointer to it, and as locals of the test body they are destroyed first.
    Patients cache_;
};

TEST_F(PatientDialog, BlankNameIsRefusedAndCleared)
{
    auto d = create();
    // Spaces alone must count as no name. The field is emptied as well, and no add request goes
    // out.
    w<QLineEdit>(d.get(), "lineEdit_name")->setText("   ");
    ok(d.get());
    EXPECT_EQ(boxes_, QStringList{"Tips|Please enter name"});
    EXPECT_EQ(w<QLineEdit>(d.get(), "lineEdit_name")->text(), "");
    EXPECT_TRUE(bodies("/patient/add").isEmpty());
    EXPECT_EQ(d->windowTitle(), "Create Patient");
    EXPECT_EQ(w<QPushButton>(d.get(), "pushButton_ok")->text(), "Add");
}

TEST_F(PatientDialog, CellFieldTakesAPhoneNumberOnly)
{
    auto d = create();
    auto *cell = w<QLineEdit>(d.get(), "lineEdit_mobile_phone");
    // A refused key is dropped and typing goes on: "55a12" leaves "5512". A plus is taken at the
    // start but not later, so "12+34" becomes "1234". Of the 13 digits in "1380013800099" the
    // first 11 stay.
    const QList<QPair<QString, QString>> typed{
        {"55a12", "5512"}, {"abc", ""}, {"13800138000", "13800138000"}, {"+44 20 7946", "+44 20 7946"},
        {"(0)20-79", "(0)20-79"}, {"12+34", "1234"}, {"1380013800099", "13800138000"}};
    for (const auto &t : typed) {
        cell->clear();
        // Keys are sent one at a time because QLineEdit applies a validator to typed input but not
        // to setText().
        QTest::keyClicks(cell, t.first);
        EXPECT_EQ(cell->text(), t.second) << t.first.toStdString();
    }
}

TEST_F(PatientDialog, AgeFieldAndBirthdayFollowEachOther)
{
    auto d = create();
    auto *age = w<QLineEdit>(d.get(), "lineEdit_age");
    // A leading zero is refused, so "0" leaves nothing and "07" leaves "7". The fourth digit of
    // "1000" is refused too, which leaves "100".
    const QList<QPair<QString, QString>> typed{{"7", "7"}, {"42", "42"}, {"120", "120"},
                                               {"0", ""},  {"07", "7"},  {"1000", "100"}, {"a1", "1"}};
    for (const auto &t : typed) {
        age->clear();
        QTest::keyClicks(age, t.first);
        EXPECT_EQ(age->text(), t.second) << t.first.toStdString();
    }
    auto *date = w<QDateEdit>(d.get(), "dateEdit_birthday");
    // From 2026-02-01 to the fixed today is less than a year, yet the age shows 1, in line with
    // the field refusing 0.
    date->setDate(QDate(2026, 2, 1));
    EXPECT_EQ(age->text(), "1") << "a birthday this year";
    date->setDate(QDate(1990, 6, 30));
    EXPECT_EQ(age->text(), "36");
    // This sets the month and day that the typed age has to keep: 2026 - 30 = 1996, with 10 March
    // unchanged. The age must still read 30 afterwards, so the two fields do not push each other
    // further.
    date->setDate(QDate(2000, 3, 10));
    age->clear();
    QTest::keyClicks(age, "30");
    EXPECT_EQ(date->date(), QDate(1996, 3, 10));
    EXPECT_EQ(age->text(), "30");
}

TEST_F(PatientDialog, RemarksAreCutToTheLanguageLimit)
{
    for (const auto &c : QList<QPair<QString, int>>{{"EN", 500}, {"CH", 200}, {"FR", 500}}) {
        auto d = create(c.first);
        auto *remarks = w<QTextEdit>(d.get(), "textEdit_comment");
        // 600 characters exceed both limits, 200 for CH and 500 for EN and FR. The different tail
        // shows that the end is cut and the beginning kept.
        remarks->setPlainText(QString(600, 'r') + "END");
        EXPECT_EQ(remarks->toPlainText(), QString(c.second, 'r')) << c.first.toStdString();
        // A paste far over the limit is cut in one step.
        remarks->clear();
        QApplication::clipboard()->setText(QString(200000, 'p') + "END");
        remarks->paste();
        EXPECT_EQ(remarks->toPlainText(), QString(c.second, 'p')) << c.first.toStdString();
    }
}

TEST_F(PatientDialog, BirthdayTravelsAsYearMonthDayWhateverTheDisplay)
{
    // The date as the field shows it in each language: numbers only, no month name of another language.
    const QList<QPair<QString, QString>> shown{
        {"EN", "04/07/1985"}, {"FR", "04/07/1985"}, {"PTY", "04/07/1985"}, {"CH", "1985/7/4"}, {"XX", "1985-07-04"}};
    // With 4 July, a swap of day and month would show: EN, FR and PTY put the day first, as in
    // 04/07. The display differs by language, but the value sent and cached must be 1985-07-04
    // each time.
    for (const auto &c : shown) {
        const QString &language = c.first;
        auto d = create(language);
        auto *date = w<QDateEdit>(d.get(), "dateEdit_birthday");
        date->setDate(QDate(1985, 7, 4));
        EXPECT_EQ(date->text().toStdString(), c.second.toStdString()) << language.toStdString();
        w<QLineEdit>(d.get(), "lineEdit_name")->setText("Bea");
        // A spy records only signals emitted after it is created, so it has to exist before OK is
        // clicked.
        QSignalSpy added(d.get(), &PatientInformation::SendAddPatient);
        ok(d.get());
        // ASSERT stops the test here, since added.at(0) below needs an entry. The signal's first
        // argument is the new patient's id, which is also the cache key.
        ASSERT_EQ(added.count(), 1);
        EXPECT_EQ(text(lastBody("/patient/add"), "birthday"), "1985-07-04");
        Patient p;
        ASSERT_TRUE(cache_.GetPatient(added.at(0).at(0).toString(), p));
        EXPECT_EQ(p.birthday, "1985-07-04");
        // Reopening closes the round trip: the stored text must be read back to the same date
        // while this language is still set.
        auto again = open("modify", p.guid);
        EXPECT_EQ(w<QDateEdit>(again.get(), "dateEdit_birthday")->date(), QDate(1985, 7, 4));
    }
}

TEST_F(PatientDialog, AddedPatientThatCannotBeReadBackStillCounts)
{
    // The add itself succeeds and only one query by id is refused. The dialog must still send its
    // signal, leave a patient with the typed name in the cache and show no box.
    fault({{"kind", "code"}, {"path", "/patient/query/id"}, {"code", 700}, {"times", 1}});
    auto d = create();
    w<QLineEdit>(d.get(), "lineEdit_name")->setText("Once");
    QSignalSpy added(d.get(), &PatientInformation::SendAddPatient);
    ok(d.get());
    ASSERT_EQ(added.count(), 1);
    Patient p;
    EXPECT_TRUE(cache_.GetPatient(added.at(0).at(0).toString(), p));
    EXPECT_EQ(p.name, "Once");
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("\n").toStdString();
    // A second OK on the same dialog must not add the patient again.
    ok(d.get());
    EXPECT_EQ(bodies("/patient/add").size(), 1) << "no second patient";
}

TEST_F(PatientDialog, ModifyWithNothingChangedSendsNothing)
{
    const QString id = stored({{"surname", "Roe"}, {"name", "Jo"}, {"sex", "1"}, {"age", "40"},
                               {"birthday", "1986-05-06"}, {"doctor", "Admin"}});
    auto d = open("modify", id);
    EXPECT_EQ(d->windowTitle(), "ModifyPatient");
    EXPECT_TRUE(w<QRadioButton>(d.get(), "radioButton_woman")->isChecked());
    EXPECT_EQ(w<QLineEdit>(d.get(), "lineEdit_age")->text(), "40");
    QSignalSpy modified(d.get(), &PatientInformation::SendModifyPatient);
    // OK without an edit sends neither a signal nor a request. Tests that need a request from a
    // modify dialog must therefore change a field first.
    ok(d.get());
    EXPECT_EQ(modified.count(), 0);
    EXPECT_TRUE(bodies("/patient/update").isEmpty()) << "the default portrait is not an upload";

    auto changed = open("modify", id);
    // The widget names do not match the record's names one to one: lineEdit_phone fills "phone",
    // while lineEdit_mobile_phone fills "telephone".
    w<QLineEdit>(changed.get(), "lineEdit_phone")->setText("555");
    QSignalSpy sent(changed.get(), &PatientInformation::SendModifyPatient);
    ok(changed.get());
    EXPECT_EQ(sent.count(), 1);
    const QJsonObject q = lastBody("/patient/update");
    EXPECT_EQ(text(q, "phone"), "555");
    // The birthday was not touched but is in the body, so an update carries more than the edited
    // field.
    EXPECT_EQ(text(q, "birthday"), "1986-05-06");
}

// Two workstations on one server edit the same patient: each save sends the server's record
// with only its own user's changes, so the second save keeps the first one's edits.
TEST_F(PatientDialog, SecondWorkstationKeepsTheFirstOnesEdits)
{
    const QString id = stored({{"surname", "Shared"}, {"name", "PatientA"}, {"sex", "1"}, {"birthday", "1980-02-03"},
                               {"phone", "111"}, {"telephone", "13800000000"}, {"annotation", "old"},
                               {"doctor", "Admin"}});
    // Workstation B: its own client and its own cached copy.
    Service serviceB(nullptr);
    serviceB.setServerAddress("127.0.0.1", server_->portText());
    Patients cacheB;
    Patient copy;
    ASSERT_TRUE(cache_.GetPatient(id, copy));
    // B starts from the same record but in a separate cache, so A's save does not refresh it.
    ASSERT_TRUE(cacheB.AddPatient(copy));

    auto a = open("modify", id);
    // Built by hand because open() is tied to client_ and cache_. Both dialogs are loaded before
    // either one saves, so B still shows the old name and phone when its OK is clicked.
    auto b = std::make_unique<PatientInformation>(&serviceB, &cacheB, admin_);
    b->ReceiveCreateModifyPatient(id);
    settle(b.get());
    w<QLineEdit>(a.get(), "lineEdit_name")->setText("Anna");
    w<QLineEdit>(a.get(), "lineEdit_phone")->setText("222");
    w<QTextEdit>(a.get(), "textEdit_comment")->setPlainText("new");
    ok(a.get());
    // B changes this one field. If it sent all the values it shows, the name would go back to
    // "PatientA" and the phone to "111".
    w<QLineEdit>(b.get(), "lineEdit_mobile_phone")->setText("13900000000");
    ok(b.get());
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("\n").toStdString();
    ASSERT_EQ(bodies("/patient/update").size(), 2);

    // Asked from the server directly, so neither cache can hide a lost edit.
    Patient server;
    server.guid = id;
    ASSERT_EQ(client_.queryPatientById(server), 1000);
    EXPECT_EQ(server.name, "Anna");
    EXPECT_EQ(server.phone, "222");
    EXPECT_EQ(server.annotation, "new");
    EXPECT_EQ(server.telephone, "13900000000");
    EXPECT_EQ(server.surname, "Shared");
    EXPECT_EQ(server.birthday, "1980-02-03");
    // Each workstation holds the server's record after its save.
    Patient held;
    ASSERT_TRUE(cacheB.GetPatient(id, held));
    EXPECT_EQ(held.name, "Anna");
    EXPECT_EQ(held.telephone, "13900000000");
    // A's copy is older than the server's now; its next dialog shows the server's record.
    ASSERT_TRUE(cache_.GetPatient(id, held));
    EXPECT_EQ(held.telephone, "13800000000");
    auto again = open("modify", id);
    EXPECT_EQ(w<QLineEdit>(again.get(), "lineEdit_mobile_phone")->text(), "13900000000");
    EXPECT_EQ(w<QLineEdit>(again.get(), "lineEdit_name")->text(), "Anna");
}

// A save that the server refuses names its reason: a patient deleted elsewhere (before the dialog
// opens or while it is open) or the server's own error; only a silent server is a connection failure.
TEST_F(PatientDialog, RefusedSaveSaysWhy)
{
    const QString deleted = "Critical|Failed to modify patient,the patient no longer exists on the data server!";
    // beforeOpen runs before the dialog loads, beforeSave between the edit and OK. An ASSERT
    // inside these lambdas leaves only the lambda, so the case itself goes on after a failure.
    const struct {
        const char *name;
        std::function<void(const QString &id)> beforeOpen, beforeSave;
        QString box;
        bool gone;
    } cases[] = {
        {"deleted before it opens", [&](const QString &id) { ASSERT_EQ(client_.deletePatient(id), 1000); },
         [](const QString &) {}, deleted, true},
        {"deleted while it is open", [](const QString &) {},
         [&](const QString &id) { ASSERT_EQ(client_.deletePatient(id), 1000); }, deleted, true},
        {"update refused", [](const QString &) {},
         [&](const QString &) { fault({{"kind", "code"}, {"path", "/patient/update"}, {"code", 700}, {"times", 1}}); },
         "Critical|Failed to modify patient,Server error", false},
        {"no answer", [](const QString &) {},
         [&](const QString &) { fault({{"kind", "code"}, {"path", "/patient/query/id"}, {"code", 800}, {"times", 1}}); },
         "Critical|Failed to modify patient,Server connection failed, please connect to server!", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = stored({{"surname", "Roe"}, {"name", c.name}, {"sex", "0"}, {"doctor", "Admin"}});
        // Cleared before beforeOpen, because a patient that is already deleted raises its box
        // during open().
        boxes_.clear();
        c.beforeOpen(id);
        auto d = open("modify", id);
        QSignalSpy modified(d.get(), &PatientInformation::SendModifyPatient);
        // A dialog that found its patient gone has already given its message, so it is neither
        // shown nor saved; the checks below then expect it to be invisible.
        if (!d->isPatientGone()) {
            d->show();
            // Without a change OK would send nothing, and no refusal could occur.
            w<QLineEdit>(d.get(), "lineEdit_fax")->setText("9");
            // Armed only now because loading the dialog also queries the patient by id and would
            // use up a fault that fires once. In the "no answer" case the fault hits the query
            // that the save makes.
            c.beforeSave(id);
            ok(d.get());
        }
        EXPECT_EQ(boxes_, QStringList{c.box});
        EXPECT_EQ(modified.count(), 0);
        EXPECT_EQ(d->isPatientGone(), c.gone);
        EXPECT_EQ(d->isVisible(), !c.gone) << "a deleted patient's dialog closes";
        // hide() sends no close event, so the edited dialog goes away without a question about
        // giving up the changes.
        d->hide();
    }
}

TEST_F(PatientDialog, MoreDetailIsReadOnlyWithElidedValues)
{
    // 76 characters, too long for the field. The shown text then ends in the single ellipsis
    // character U+2026 and the tooltip holds the full value; a short value such as "Oslo" gets no
    // tooltip.
    const QString longMail = QString(60, 'm') + "@example.invalid";
    const QString id = stored({{"surname", "Roe"}, {"name", "Jo"}, {"sex", "0"}, {"email", longMail}, {"city", "Oslo"}});
    auto d = open("detail", id);
    EXPECT_EQ(d->windowTitle(), "MoreDetail");
    auto *mail = w<QLineEdit>(d.get(), "lineEdit_email");
    EXPECT_NE(mail->text(), longMail);
    EXPECT_TRUE(mail->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(mail->toolTip(), longMail);
    EXPECT_EQ(w<QLineEdit>(d.get(), "lineEdit_city")->text(), "Oslo");
    EXPECT_EQ(w<QLineEdit>(d.get(), "lineEdit_city")->toolTip(), "");
    for (const char *input : {"lineEdit_id", "lineEdit_name", "radioButton_man", "radioButton_woman",
                              "dateEdit_birthday", "lineEdit_mobile_phone", "comboBox_doctor", "lineEdit_surname",
                              "lineEdit_age", "lineEdit_country", "lineEdit_provice", "lineEdit_city",
                              "lineEdit_regions", "lineEdit_address", "lineEdit_phone", "lineEdit_fax",
                              "lineEdit_email", "lineEdit_past_cases", "textEdit_comment", "pushButton_ok"})
        EXPECT_FALSE(w<QWidget>(d.get(), input)->isEnabled()) << input;
    // isHidden() is used because the dialog has not been shown yet: isVisible() would be false for
    // every child, hidden on purpose or not.
    EXPECT_TRUE(w<QPushButton>(d.get(), "pushButton_ok")->isHidden());
    EXPECT_TRUE(w<QPushButton>(d.get(), "pushButton_change_face")->isHidden());
    EXPECT_EQ(w<QPushButton>(d.get(), "pushButton_cancel")->text(), "Close");
    d->show();
    // setText() works on a disabled field too, so the content really changes here, and closing
    // must still ask nothing.
    w<QLineEdit>(d.get(), "lineEdit_email")->setText("typed");
    w<QPushButton>(d.get(), "pushButton_cancel")->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(PatientDialog, ClosingAsksOnlyWhenSomethingChanged)
{
    auto d = create();
    d->show();
    // The answer has to be set before the click, as the question comes up while the click is
    // handled. No keeps the dialog open, Yes closes it.
    answer_ = QMessageBox::No;
    w<QPushButton>(d.get(), "pushButton_cancel")->click();
    EXPECT_EQ(boxes_, QStringList{"Confirm|Give up add Patient?"}) << "a fresh create dialog always asks";
    EXPECT_TRUE(d->isVisible());
    answer_ = QMessageBox::Yes;
    w<QPushButton>(d.get(), "pushButton_cancel")->click();
    EXPECT_FALSE(d->isVisible());

    const QString id = stored({{"surname", "Roe"}, {"name", "Jo"}, {"sex", "0"}, {"age", "40"},
                               {"birthday", "1986-05-06"}, {"doctor", "Admin"}});
    // Drops the create dialog's questions, so that the checks below concern the modify dialog
    // alone.
    boxes_.clear();
    auto m = open("modify", id);
    m->show();
    // answer_ is still Yes, so the dialog would close even if it asked; the empty boxes_ is what
    // proves that no question came up.
    w<QPushButton>(m.get(), "pushButton_cancel")->click();
    EXPECT_FALSE(m->isVisible());
    EXPECT_TRUE(boxes_.isEmpty());
    m->show();
    w<QLineEdit>(m.get(), "lineEdit_fax")->setText("1");
    answer_ = QMessageBox::No;
    w<QPushButton>(m.get(), "pushButton_cancel")->click();
    EXPECT_EQ(boxes_, QStringList{"Confirm|Give up modify Patient?"});
    EXPECT_TRUE(m->isVisible());
}

TEST_F(PatientDialog, NextCreateDialogStartsAtTheLastPlace)
{
    {
        // OK is never clicked: the dialog is just destroyed at the end of this block, and its
        // place must carry over even so.
        auto d = create();
        w<QLineEdit>(d.get(), "lineEdit_country")->setText("Norway");
        w<QLineEdit>(d.get(), "lineEdit_provice")->setText("Viken");
        w<QLineEdit>(d.get(), "lineEdit_city")->setText("Drammen");
        w<QLineEdit>(d.get(), "lineEdit_regions")->setText("Centre");
    }
    auto next = create();
    EXPECT_EQ(w<QLineEdit>(next.get(), "lineEdit_country")->text(), "Norway");
    EXPECT_EQ(w<QLineEdit>(next.get(), "lineEdit_provice")->text(), "Viken");
    EXPECT_EQ(w<QLineEdit>(next.get(), "lineEdit_city")->text(), "Drammen");
    // Of the four place fields filled above, this one alone is not carried over.
    EXPECT_EQ(w<QLineEdit>(next.get(), "lineEdit_regions")->text(), "");
    EXPECT_EQ(w<QComboBox>(next.get(), "comboBox_doctor")->currentText(), "Admin");
}
