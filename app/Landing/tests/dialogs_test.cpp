// The address, staff, security and privacy dialogs on their own.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <memory>

#include "Landing/Configur_IP.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/Landing.h"
#include "Landing/PrivacyAgreement.h"
#include "Landing/RegisteredAdministrator.h"
#include "Setting/SearchIP.h"
#include "ShellFixture.h"

// Runs each dialog without a main window against the fixture's own server. Boxes are answered with
// answer_ (OK unless a test changes it) and collected in boxes_ as "title|text". The helpers press
// a button and then wait for the worker's reply, because a test that read the result straight
// after the click would be too early.
class Dialogs : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // These tests make no main window, so the question texts are put in place here; the
        // registration test compares the dialog with them by index.
        Global::setSecurityQuestions(MainInterface::securityQuestionTexts());
    }
    std::vector<Doctor> serverDoctors()
    {
        // Asks the server itself, so that a test checks what was stored and not what a form
        // displays.
        std::vector<Doctor> doctors;
        EXPECT_EQ(client_.queryDoctorList(doctors), 1000);
        return doctors;
    }
    // Presses the address dialog's "Test" and waits for the answer (it comes on a worker).
    void test(Configur_IP &dialog)
    {
        child<QPushButton>(&dialog, "pushButton_test")->click();
        // A failed ASSERT leaves only this helper; the calling test runs on with its next line.
        ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.testing(); }, quillon::testing::scaledMs(10000)));
    }
    // Presses the security dialog's OK and waits for the server's answer (it comes on a worker).
    static void answer(KeepSecretPrivacyAgreement *secret)
    {
        secret->findChild<QPushButton *>("pushButton_ok")->click();
        ASSERT_TRUE(QTest::qWaitFor([secret] { return !secret->checking(); }, quillon::testing::scaledMs(10000)));
    }
    // Presses the staff form's main button and waits for the server's answer (it comes on a worker).
    void submit(RegisteredAdministrator &form)
    {
        child<QPushButton>(&form, "pushButton_open")->click();
        ASSERT_TRUE(QTest::qWaitFor([&form] { return !form.saving(); }, quillon::testing::scaledMs(20000)));
    }
};

// Typing goes through the field's validator key by key: a key that would make the text invalid is
// dropped and the earlier ones stay. So "65536" ends as "6553", "99999" as "9999", and "0" leaves
// the field empty.
TEST_F(Dialogs, AddressDialogAcceptsPortsOneTo65535)
{
    Configur_IP dialog(&client_, "127.0.0.1", "8003", nullptr);
    auto *port = child<QLineEdit>(&dialog, "lineEdit_port");
    auto *ip = child<QLineEdit>(&dialog, "lineEdit_ip");
    const QList<QPair<QString, QString>> typed{{"65535", "65535"}, {"1", "1"}, {"8003", "8003"},
                                               {"65536", "6553"},  {"0", ""},  {"99999", "9999"}};
    // Real key events are needed here, as setText() would put a text in without asking the
    // validator.
    for (const auto &t : typed) {
        port->clear();
        QTest::keyClicks(port, t.first);
        EXPECT_EQ(port->text(), t.second) << t.first.toStdString();
    }
    EXPECT_TRUE(Configur_IP::validPort("65535"));
    EXPECT_FALSE(Configur_IP::validPort("0"));
    EXPECT_FALSE(Configur_IP::validPort("65536"));
    ip->clear();
    // Leading zeros are accepted in each part, while the last digit of "256" is refused because no
    // part may exceed 255.
    QTest::keyClicks(ip, "010.001.000.001");
    EXPECT_EQ(ip->text(), "010.001.000.001");
    ip->clear();
    QTest::keyClicks(ip, "256");
    EXPECT_EQ(ip->text(), "25");

    // A test against the stand-in on a port above 9999 succeeds when it listens there.
    port->setText(server_->portText());
    ip->setText("127.0.0.1");
    test(dialog);
    EXPECT_EQ(child<QLabel>(&dialog, "label_return")->text(), "OK,Successful connection");

    // Unchanged fields close without a question.
    QSignalSpy closed(&dialog, &Configur_IP::SendClose);
    // Back to the port the dialog was opened with. Left at the server's port, the field would
    // count as changed and closing would bring up the save question.
    port->setText("8003");
    dialog.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(Dialogs, AddressDialogShowsNoResultBeforeATestAndNamesWhatIsWrong)
{
    // Shown for real, because isVisible() is false for every child of a window that is not shown,
    // and the checks of "Modify" would mean nothing.
    Configur_IP dialog(&client_, "127.0.0.1", server_->portText(), nullptr);
    dialog.show();
    EXPECT_EQ(dialog.resultText(), "");
    auto *ip = child<QLineEdit>(&dialog, "lineEdit_ip");
    auto *port = child<QLineEdit>(&dialog, "lineEdit_port");
    auto *modify = child<QPushButton>(&dialog, "pushButton_Modify");
    const QString dead = QString::number(quillon::testing::freeLoopbackPort());
    // All cases run in order on one dialog. The success at the start lets the next case show that
    // a failure hides "Modify" again, and the repeat at the end shows that three failures do not
    // keep it from coming back.
    const struct { QString ip, port, text; bool modify; } cases[] = {
        {"127.0.0.1", server_->portText(), "OK,Successful connection", true},
        {"127.0.0.1", dead, "Connection failed, check the IP address and port", false},
        {"127.0.0.1", "", "Please enter a port from 1 to 65535", false},
        {"127.0.0", server_->portText(), "Please enter a complete IP address", false},
        {"127.0.0.1", server_->portText(), "OK,Successful connection", true},
    };
    for (const auto &c : cases) {
        ip->setText(c.ip);
        port->setText(c.port);
        test(dialog);
        EXPECT_EQ(dialog.resultText(), c.text) << c.ip.toStdString() << ":" << c.port.toStdString();
        EXPECT_EQ(modify->isVisible(), c.modify) << c.ip.toStdString() << ":" << c.port.toStdString();
    }
    // An edit after a successful test withdraws "Modify": the edited address was not tested.
    port->setText("");
    EXPECT_FALSE(modify->isVisible());
    EXPECT_EQ(dialog.resultText(), "");
    QSignalSpy stored(&dialog, &Configur_IP::SendConnResult);
    // click() also works on a hidden button as long as it is enabled, so this checks that nothing
    // is stored even if the button's action is reached.
    modify->click();
    EXPECT_EQ(stored.count(), 0);
    // The stored setting is a list with the address first and the port at index 1.
    EXPECT_EQ(SettingStore().GetIpAddress_Port().value(1), server_->portText());
}

// Leaving sends one of two signals: SendClose when nothing is saved, SendConnResult when the new
// address is stored. The columns hold the typed port, the answer to the box, the expected box, the
// count of each signal and the port found in the settings afterwards.
TEST_F(Dialogs, AddressDialogCloseRuleNeverStoresAnIncompleteAddress)
{
    const QString stored = server_->portText();
    const struct { QString port; QMessageBox::StandardButton answer; QString box; int closes, results; QString kept; }
        cases[] = {
            // An empty port: asked whether to leave without saving; "No" keeps the dialog open.
            {"", QMessageBox::No,
             "Modify|The IP address or the port is not complete and cannot be saved. Close without saving?", 0, 0,
             stored},
            {"", QMessageBox::Yes,
             "Modify|The IP address or the port is not complete and cannot be saved. Close without saving?", 1, 0,
             stored},
            {"8004", QMessageBox::No, "Modify|Save changes or not?", 1, 0, stored},
            {"8004", QMessageBox::Yes, "Modify|Save changes or not?", 0, 1, "8004"},
        };
    for (const auto &c : cases) {
        // Each case starts from the same stored address, since the one answered Yes on "8004"
        // overwrites it; this way the order of the cases does not matter.
        SettingStore().UpdateIpAddress_Port("127.0.0.1", stored);
        boxes_.clear();
        // Set before the click, because the watcher reads answer_ at the moment the box comes up.
        answer_ = c.answer;
        Configur_IP dialog(&client_, "127.0.0.1", stored, nullptr);
        QSignalSpy closed(&dialog, &Configur_IP::SendClose);
        QSignalSpy result(&dialog, &Configur_IP::SendConnResult);
        dialog.show();
        child<QLineEdit>(&dialog, "lineEdit_port")->setText(c.port);
        child<QPushButton>(&dialog, "pushButton_Cancel")->click();
        const std::string what = c.port.toStdString() + "/" + std::to_string(int(c.answer));
        // A save ends the dialog once the address is down.
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return closed.count() + result.count() >= c.closes + c.results; },
                                                std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
            << what;
        // Exactly one box, so a second question after the first answer would fail too. When the
        // dialog is to stay open, zero signals are expected and the wait above ends at once.
        EXPECT_EQ(boxes_, QStringList{c.box}) << what;
        EXPECT_EQ(closed.count(), c.closes) << what;
        EXPECT_EQ(result.count(), c.results) << what;
        // The dialog stays up only if neither signal is expected: 0 + 0 for the empty port
        // answered No, but 1 + 0 or 0 + 1 in the other cases.
        EXPECT_EQ(dialog.isVisible(), c.closes + c.results == 0) << what;
        EXPECT_EQ(SettingStore().GetIpAddress_Port().value(1), c.kept) << what;
    }
}

// The dialog opens with port 8003 and the server's port is then typed without saving, so the
// search can know it only from the field. The IP field is empty, which must not stop the search.
TEST_F(Dialogs, AddressDialogSearchProbesTheTypedPort)
{
    Configur_IP dialog(&client_, "127.0.0.1", "8003", nullptr);
    child<QLineEdit>(&dialog, "lineEdit_ip")->clear();
    child<QLineEdit>(&dialog, "lineEdit_port")->setText(server_->portText());
    QString probed;
    // Set up before the click, because the click does not return until the search dialog has
    // closed.
    whenModal<SearchIP>([&probed](SearchIP *search) {
        probed = search->port();
        search->close();
    });
    child<QPushButton>(&dialog, "pushButton_searchIP")->click();
    EXPECT_EQ(probed, server_->portText());
    // A found host comes with its name in brackets; only the part before the bracket goes into the
    // IP field, and the typed port stays.
    dialog.ReceiveChooseIP("127.0.0.1(server)");
    EXPECT_EQ(child<QLineEdit>(&dialog, "lineEdit_ip")->text(), "127.0.0.1");
    EXPECT_EQ(child<QLineEdit>(&dialog, "lineEdit_port")->text(), server_->portText());
}

TEST_F(Dialogs, StaffFormNeverShowsTheStoredPasswordAndKeepsItWhenLeftEmpty)
{
    // The type -1 shows up in the form as a ticked checkBox_delete, and saving with the tick left
    // alone must give -1 again.
    Doctor nurse = addDoctor("Nina", "s3cret", -1, "Nurse");
    RegisteredAdministrator form(&client_, 0, "modify", nullptr);
    QSignalSpy saved(&form, &RegisteredAdministrator::SendAdmin);
    form.ReceiveInitUser(nurse);
    EXPECT_TRUE(child<QLineEdit>(&form, "lineEdit_setpassword")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(&form, "lineEdit_confirmpassword")->text().isEmpty());
    EXPECT_TRUE(child<QCheckBox>(&form, "checkBox_delete")->isChecked());
    // Only the phone number changes. Both password fields stay empty, which on saving means "keep
    // the old one" and not "set an empty password".
    child<QLineEdit>(&form, "lineEdit_phone")->setText("555");
    submit(form);
    ASSERT_EQ(saved.count(), 1) << boxes_.join("\n").toStdString();
    // The server starts empty for each test, so the one user added here is row 0.
    const Doctor stored = serverDoctors().at(0);
    EXPECT_EQ(stored.password, "s3cret");
    EXPECT_EQ(stored.phone, "555");
    EXPECT_EQ(stored.userType, -1);

    // A typed password must be confirmed and replaces the stored one.
    RegisteredAdministrator again(&client_, 0, "modify", nullptr);
    // Filled from a fresh query, so the second form starts from what the first one stored.
    again.ReceiveInitUser(serverDoctors().at(0));
    child<QLineEdit>(&again, "lineEdit_setpassword")->setText("n3w");
    // A plain click is enough, as the missing confirmation is told at once without asking the
    // server. Finding this text at index 0 also shows that the first save raised no box.
    child<QPushButton>(&again, "pushButton_open")->click();
    EXPECT_EQ(boxes_.value(0), "Tips|Please confirm password");
    child<QLineEdit>(&again, "lineEdit_confirmpassword")->setText("n3w");
    // Taking the tick away turns the type from -1 to 0.
    child<QCheckBox>(&again, "checkBox_delete")->setChecked(false);
    submit(again);
    EXPECT_EQ(serverDoctors().at(0).password, "n3w");
    EXPECT_EQ(serverDoctors().at(0).userType, 0);
}

TEST_F(Dialogs, StaffFormPhoneTakesAPhoneNumberOnly)
{
    RegisteredAdministrator form(&client_, 1, "add", nullptr);
    auto *phone = child<QLineEdit>(&form, "lineEdit_phone");
    // Characters that do not belong in a phone number are dropped one by one and the rest is kept,
    // so "555#1" becomes "5551". The field holds 20 characters: of the 21 digits in the last row
    // the final one is lost.
    const QList<QPair<QString, QString>> typed{{"abc12", "12"},
                                               {"+1 (555) 010-9999", "+1 (555) 010-9999"},
                                               {"0049 30 1234567", "0049 30 1234567"},
                                               {"555#1", "5551"},
                                               {"123456789012345678901", "12345678901234567890"}};
    for (const auto &t : typed) {
        phone->clear();
        QTest::keyClicks(phone, t.first);
        EXPECT_EQ(phone->text(), t.second) << t.first.toStdString();
    }
}

// The form checks its fields in a fixed order and stops at the first problem. Each click here
// mends one problem and meets the next, so the boxes come in exactly the order of the list at the
// end.
TEST_F(Dialogs, StaffFormTextsAndTheTakenName)
{
    addDoctor("Taken", "pw", 0);
    RegisteredAdministrator form(&client_, 0, "add", nullptr);
    auto *name = child<QLineEdit>(&form, "lineEdit_username");
    auto *pw = child<QLineEdit>(&form, "lineEdit_setpassword");
    auto *confirm = child<QLineEdit>(&form, "lineEdit_confirmpassword");
    auto *add = child<QPushButton>(&form, "pushButton_open");
    // Spaces alone count as no name, and the form empties the field as well.
    name->setText("   ");
    add->click();
    EXPECT_TRUE(name->text().isEmpty());
    name->setText("Taken");
    add->click();
    pw->setText("a");
    add->click();
    confirm->setText("b");
    add->click();
    confirm->setText("a");
    // Only now are all fields filled and consistent, so this is the first click that reaches the
    // server, which refuses the name; hence the helper that waits.
    submit(form);
    EXPECT_EQ(boxes_, (QStringList{"Tips|Please enter user name", "Tips|Please enter password",
                                   "Tips|Please confirm password", "Tips|The two passwords entered are inconsistent",
                                   "Tips|Adding failed, The username is already registered"}));
    // The refused user left nothing behind: only the one added at the start is there.
    EXPECT_EQ(serverDoctors().size(), 1u);
}

TEST_F(Dialogs, RegistrationOverStoredQuestionsAsksForThemSoThatForgetAcceptsTheAnswersGiven)
{
    int state = 0;
    // Questions are stored by number with their answer; the number is also the index into the
    // question texts, so 1 and 2 are the ones the dialog must show later.
    ASSERT_EQ(client_.addQuestion({{1, "a"}, {2, "b"}}, &state), 1000);  // stored, but no administrator
    RegisteredAdministrator form(&client_, 1, "add", nullptr);
    QSignalSpy added(&form, &RegisteredAdministrator::SendAdmin);
    child<QLineEdit>(&form, "lineEdit_username")->setText("Admin");
    child<QLineEdit>(&form, "lineEdit_setpassword")->setText("pw");
    child<QLineEdit>(&form, "lineEdit_confirmpassword")->setText("pw");
    // Runs inside submit(), while the security dialog opened by the form is up. It answers three
    // times: with new questions, with one wrong answer and with the right ones. Only the last may
    // let the dialog close and the registration go on.
    whenModal<KeepSecretPrivacyAgreement>([this](KeepSecretPrivacyAgreement *secret) {
        // New questions and answers: the stored ones stay, and the dialog says so and shows them.
        child<QComboBox>(secret, "comboBox_question1")->setCurrentIndex(3);
        child<QLineEdit>(secret, "lineEdit_question1")->setText("x");
        // Indexes 3 and 4 differ from the stored 1 and 2, so the check of the shown texts below
        // proves that the dialog switched the questions itself.
        child<QComboBox>(secret, "comboBox_question2")->setCurrentIndex(4);
        child<QLineEdit>(secret, "lineEdit_question2")->setText("y");
        answer(secret);
        // Stops the handler if the box is missing; the dialog then stays up, and whenModal() fails
        // the test and rejects it instead of letting it hang.
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_TRUE(boxes_.at(0).contains("stay in force")) << boxes_.at(0).toStdString();
        EXPECT_TRUE(secret->isVisible());
        EXPECT_EQ(child<QComboBox>(secret, "comboBox_question1")->currentText(), Global::securityQuestions().at(1));
        EXPECT_EQ(child<QComboBox>(secret, "comboBox_question2")->currentText(), Global::securityQuestions().at(2));
        child<QLineEdit>(secret, "lineEdit_question1")->setText("a");
        child<QLineEdit>(secret, "lineEdit_question2")->setText("wrong");
        answer(secret);
        EXPECT_EQ(boxes_.value(1), "Tips|wrong answer, please try again");
        // Only the wrong answer is typed again; the first field still holds "a" from the last
        // attempt.
        child<QLineEdit>(secret, "lineEdit_question2")->setText("b");
        answer(secret);
    });
    submit(form);
    EXPECT_EQ(added.count(), 1) << boxes_.join("\n").toStdString();
    ASSERT_EQ(serverDoctors().size(), 1u);
    EXPECT_EQ(serverDoctors().at(0).userType, 1);

    // "forget?" takes the answers given at registration to the password reset.
    int result = 0;
    // The dialog is given the address of this record, so it has to live as long as the dialog.
    Doctor admin = serverDoctors().at(0);
    KeepSecretPrivacyAgreement verify(&client_, &result, "verify", &admin, nullptr);
    // In this mode the dialog starts by asking the server for the stored questions; answers typed
    // before they are in would be too early.
    ASSERT_TRUE(QTest::qWaitFor([&verify] { return !verify.checking(); }, quillon::testing::scaledMs(10000)));
    EXPECT_EQ(verify.questionMode(), "verify") << "the stored questions are shown";
    child<QLineEdit>(&verify, "lineEdit_question1")->setText("a");
    child<QLineEdit>(&verify, "lineEdit_question2")->setText("b");
    bool resetOpened = false;
    // Registered before the answer is sent, since the reset dialog opens in response to it.
    whenModal<ResetPassword>([&resetOpened](ResetPassword *reset) {
        resetOpened = true;
        reset->close();
    });
    answer(&verify);
    // The handler writes to a local variable by reference, so the test waits for it here as well
    // as for the end of the check.
    EXPECT_TRUE(QTest::qWaitFor([&resetOpened] { return resetOpened; }, quillon::testing::scaledMs(10000))) << boxes_.join("\n").toStdString();

    // With an administrator in place the same answer locks registration again.
    boxes_.clear();
    Doctor empty;
    // The answers below are right ones, number 1 with "a" and number 2 with "b". They are turned
    // down only because an administrator is now stored, unlike in the first part of this test.
    KeepSecretPrivacyAgreement secret(&client_, &result, "register", &empty, nullptr);
    child<QComboBox>(&secret, "comboBox_question1")->setCurrentIndex(1);
    child<QLineEdit>(&secret, "lineEdit_question1")->setText("a");
    child<QComboBox>(&secret, "comboBox_question2")->setCurrentIndex(2);
    child<QLineEdit>(&secret, "lineEdit_question2")->setText("b");
    answer(&secret);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(boxes_.value(0), "Tips|Add failed, Security questions exists");
}

TEST_F(Dialogs, PrivacyAgreementModes)
{
    // While registering, the choice only goes back to the caller through SendResult: opened with
    // "n", the dialog starts on "disagree" and reports "y" after the change.
    PrivacyAgreement reg(&client_, "n", "register", nullptr);
    EXPECT_TRUE(child<QRadioButton>(&reg, "radioButton_disagree")->isChecked());
    QSignalSpy result(&reg, &PrivacyAgreement::SendResult);
    child<QRadioButton>(&reg, "radioButton_agree")->setChecked(true);
    child<QPushButton>(&reg, "pushButton_ok")->click();
    ASSERT_EQ(result.count(), 1);
    EXPECT_EQ(result.at(0).at(0).toString(), "y");

    QString state = "unset";
    client_.getDcfState(state);
    // Kept for the failure message, because the later query overwrites state.
    const QString before = state;
    // In this mode the dialog stores the choice on the server itself and sends no SendResult.
    PrivacyAgreement change(&client_, "y", "modify", nullptr);
    QSignalSpy none(&change, &PrivacyAgreement::SendResult);
    child<QRadioButton>(&change, "radioButton_disagree")->setChecked(true);
    child<QPushButton>(&change, "pushButton_ok")->click();
    // Read straight after the click, before the wait below lets the event loop run and the
    // worker's answer come in.
    EXPECT_TRUE(change.saving()) << "stored on a worker";
    ASSERT_TRUE(QTest::qWaitFor([&change] { return !change.saving(); }, quillon::testing::scaledMs(10000)));
    EXPECT_EQ(none.count(), 0);
    ASSERT_EQ(client_.getDcfState(state), 1000);
    EXPECT_EQ(state, "n") << "was " << before.toStdString();
}

// In every login-time form, each control lies whole inside its window and its panel, and no two
// controls cover each other (a covered button cannot be clicked). The login dialog is checked as
// it is once an administrator exists: "forget?" shown, the sign-up line hidden.
TEST_F(Dialogs, LoginFormsControlsAreWholeAndDoNotOverlap)
{
    int result = 0;
    Doctor record;
    // Functions and not finished dialogs, so that each form is made, checked and destroyed before
    // the next one exists. They capture result and record by reference, so both are declared ahead
    // of the list.
    const QList<std::function<QDialog *()>> forms{
        [&] {
            auto *landing = new Landing(nullptr);
            child<QPushButton>(landing, "pushButton_retrieve")->show();
            child<QPushButton>(landing, "pushButton_signup")->hide();
            child<QLabel>(landing, "label")->hide();
            return landing;
        },
        [&] { return new RegisteredAdministrator(&client_, 1, "add", nullptr); },
        [&] { return new KeepSecretPrivacyAgreement(&client_, &result, "register", &record, nullptr); },
        [&] { return new ResetPassword(&client_, &result, &record, nullptr); },
        [&] { return new PrivacyAgreement(&client_, "y", "register", nullptr); },
    };
    for (const auto &make : forms) {
        std::unique_ptr<QDialog> dialog(make());
        dialog->show();
        const std::string name = dialog->objectName().toStdString();
        QList<QWidget *> controls;
        for (QWidget *w : dialog->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                                 qobject_cast<QComboBox *>(w) || qobject_cast<QTextEdit *>(w);
            // Hidden controls cannot cover anything. A control inside a line edit, such as a clear
            // button, is part of that edit and would always count as an overlap with it.
            if (!control || !w->isVisibleTo(dialog.get()) || qobject_cast<QLineEdit *>(w->parentWidget()))
                continue;
            // The same goes for the inner edit of an editable combo box.
            if (qobject_cast<QComboBox *>(w->parentWidget()))
                continue;
            controls << w;
            // Controls sit in different panels, so their positions are brought into the dialog's
            // coordinates before they are compared.
            const QRect inDialog(w->mapTo(dialog.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(dialog->rect().contains(inDialog)) << name << ": " << w->objectName().toStdString();
            // A separate check, because a control can lie within the dialog and still be cut off
            // by the edge of its own panel.
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
                << name << ": " << w->objectName().toStdString() << " in " << w->parentWidget()->objectName().toStdString();
        }
        const auto area = [&](QWidget *w) { return QRect(w->mapTo(dialog.get(), QPoint(0, 0)), w->size()); };
        // A button drawn inside the right end of an edit, above it, is that edit's own button.
        const auto inField = [&](QWidget *edit, QWidget *button) {
            // Qt paints siblings in the order of the child list, so a later index means the button
            // lies above the edit and can be clicked.
            const QObjectList &order = edit->parentWidget()->children();
            return qobject_cast<QLineEdit *>(edit) && qobject_cast<QAbstractButton *>(button) &&
                   button->parentWidget() == edit->parentWidget() && area(edit).contains(area(button)) &&
                   order.indexOf(button) > order.indexOf(edit);
        };
        // Starting j behind i tests each pair once and never a control against itself.
        for (int i = 0; i < controls.size(); ++i) {
            for (int j = i + 1; j < controls.size(); ++j) {
                QWidget *a = controls[i], *b = controls[j];
                // Tried both ways round, since either of the two may be the edit.
                if (inField(a, b) || inField(b, a))
                    continue;
                // Controls that merely touch are allowed: one covering x 0 to 9 and the next
                // starting at 10 share no pixel and do not intersect.
                EXPECT_FALSE(area(a).intersects(area(b)))
                    << name << ": " << a->objectName().toStdString() << " and " << b->objectName().toStdString();
            }
        }
    }
}
