// Return and Escape in the shell's dialogs, pressed as a user presses them.
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <quillon/testing/TestSupport.h>

#include "Landing/Configur_IP.h"
#include "Landing/KeepSecretPrivacyAgreement.h"
#include "Landing/PrivacyAgreement.h"
#include "Landing/RegisteredAdministrator.h"
#include "MainInterface/AboutSoftware.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/SearchPatients.h"
#include "Records/Patients.h"
#include "SQLService/ServiceDisconnect.h"
#include "Setting/SearchIP.h"
#include "ShellFixture.h"

namespace {
// Joins the object names of every default button below the dialog with commas. No default gives an
// empty string and two give "a,b", so comparing the result with one name checks both that the
// button is there and that it is alone.
QString defaultButton(QDialog *dialog)
{
    QStringList names;
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->isDefault())
            names << b->objectName();
    }
    return names.join(",");
}
}  // namespace

// Adds the security question texts to the shared fixture. Six of the tests here build a dialog
// directly and never call startMain(), so they cannot count on a main window having set up the
// global state.
class Keys : public ShellFixture {
protected:
    void SetUp() override
    {
        // The base goes first, so that the texts are put into the environment it has prepared.
        ShellFixture::SetUp();
        Global::setSecurityQuestions(MainInterface::securityQuestionTexts());
    }
};

// The shell's dialogs, each with the name of its main button.
QList<QPair<std::function<QDialog *()>, QString>> shellDialogs(Service *client, int *result, Doctor *record,
                                                                Patients *patients)
{
    // Factories, not dialogs: a dialog exists only once its entry is called, so the tests handle
    // them one at a time. The lambdas copy the pointers, not what they point to, so client,
    // result, record and patients must outlive each dialog built. The dialogs have no parent and
    // belong to the caller.
    return {
        {[=] { return new RegisteredAdministrator(client, 1, "add", nullptr); }, "pushButton_open"},
        {[=] { return new KeepSecretPrivacyAgreement(client, result, "register", record, nullptr); }, "pushButton_ok"},
        {[=] { return new ResetPassword(client, result, record, nullptr); }, "pushButton_ok"},
        {[=] { return new PrivacyAgreement(client, "y", "register", nullptr); }, "pushButton_ok"},
        {[=] { return new Configur_IP(client, "127.0.0.1", "8003", nullptr); }, "pushButton_test"},
        {[=] { return new SearchPatients(client, patients, {}, QString(), nullptr); }, "pushButton_search"},
        {[=] { return new SearchIP(nullptr); }, "pushButton_ok"},
        {[=] { return new AboutSoftware(0, nullptr, 0, QString()); }, "pushButton_close"},
        {[=] { return new ServiceDisconnect(nullptr); }, "pushButton_restart"},
        {[=] { return new CustomizeQMessageBox(nullptr, "t", "m", 1, "s", TCPCLI_OPEN); }, "pushButton_yes"},
        {[=] { return new Landing(nullptr); }, "pushButton_landing"},
    };
}

// The default button of each dialog, once shown, is the form's main button and no other.
TEST_F(Keys, EachDialogsDefaultButtonIsItsMainButton)
{
    int result = 0;
    Doctor record;
    Patients patients;
    for (const auto &c : shellDialogs(&client_, &result, &record, &patients)) {
        QDialog *dialog = c.first();
        // Shown before it is asked, because QDialog picks an auto-default button itself on showing
        // when the form names none. A form without a main button could then answer Return with its
        // close button, and that is what the comparison would catch.
        dialog->show();
        EXPECT_EQ(defaultButton(dialog), c.second) << dialog->objectName().toStdString();
        // The checks in the loop are EXPECTs, so a failing dialog is still deleted and the
        // remaining ones are still tried.
        delete dialog;
    }
}

// The look lives in the one application style sheet; every window has a title.
TEST_F(Keys, DialogsKeepNoStyleSheetOfTheirOwnAndHaveTitles)
{
    int result = 0;
    Doctor record;
    Patients patients;
    for (const auto &c : shellDialogs(&client_, &result, &record, &patients)) {
        QDialog *dialog = c.first();
        const std::string name = dialog->objectName().toStdString();
        EXPECT_FALSE(dialog->windowTitle().isEmpty()) << name;
        // "Form" and "Dialog" are the titles Qt Designer gives a new form; finding one means that
        // nobody set a title.
        EXPECT_NE(dialog->windowTitle(), "Form") << name;
        EXPECT_NE(dialog->windowTitle(), "Dialog") << name;
        QStringList styled;
        // findChildren() goes down through all levels but leaves out the dialog itself, which is
        // why its own sheet is looked at separately below.
        for (QWidget *w : dialog->findChildren<QWidget *>()) {
            if (!w->styleSheet().isEmpty())
                styled << w->objectName();
        }
        if (!dialog->styleSheet().isEmpty())
            styled << name.c_str();
        EXPECT_TRUE(styled.isEmpty()) << name << ": " << styled.join(",").toStdString();
        delete dialog;
    }
}

// The key goes to the line edit and not to the login button, so the test covers the way from the
// field to the login. The recorded boxes are printed on failure to show what the program said
// instead.
TEST_F(Keys, ReturnInThePasswordFieldLogsIn)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    Landing *landing = main_->landing();
    ASSERT_TRUE(landing->isVisible());
    child<QComboBox>(landing, "comboBox_username")->setEditText("Admin");
    auto *password = child<QLineEdit>(landing, "lineEdit_password");
    password->setText("pw");
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_TRUE(built()) << boxes_.join("\n").toStdString();
}

TEST_F(Keys, EscapeInTheLoginDialogEndsTheProgramLikeItsCloseButton)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    Landing *landing = main_->landing();
    QTest::keyClick(child<QLineEdit>(landing, "lineEdit_password"), Qt::Key_Escape);
    // Compares the whole list: exactly one stop, with 0. A second request to end would fail here
    // too.
    EXPECT_EQ(stops_, QList<int>{0});
}

// Presses Return twice: with one answer missing the dialog must refuse and stay, and with both
// given it must store them. A Return that reached the close button would show no box and hide the
// dialog.
TEST_F(Keys, ReturnInASecurityAnswerSubmitsTheAnswersNotTheCloseButton)
{
    int result = 0;
    Doctor record;
    KeepSecretPrivacyAgreement secret(&client_, &result, "register", &record, nullptr);
    secret.show();
    child<QComboBox>(&secret, "comboBox_question1")->setCurrentIndex(1);
    child<QComboBox>(&secret, "comboBox_question2")->setCurrentIndex(3);
    auto *answer1 = child<QLineEdit>(&secret, "lineEdit_question1");
    answer1->setText("Maria");
    QTest::keyClick(answer1, Qt::Key_Return);
    // Read directly after the key press, so the refusal has to come before keyClick() returns and
    // not from a later event.
    EXPECT_EQ(boxes_, QStringList{"Tips|Please enter required fields"});
    EXPECT_TRUE(secret.isVisible());

    auto *answer2 = child<QLineEdit>(&secret, "lineEdit_question2");
    answer2->setText("Tom");
    QTest::keyClick(answer2, Qt::Key_Return);
    // Storing goes on after keyClick() has returned. The result and the stored questions mean
    // something only when checking() is false again.
    ASSERT_TRUE(QTest::qWaitFor([&secret] { return !secret.checking(); }, quillon::testing::scaledMs(10000)));
    EXPECT_EQ(result, 1);
    QuestionList stored;
    ASSERT_EQ(client_.queryQuestion(stored), 1000);
    // Read back through the service, not from the dialog. The keys are the indexes chosen above: 1
    // in the first box and 3 in the second.
    EXPECT_EQ(stored, (QuestionList{{1, "Maria"}, {3, "Tom"}}));
}

// The name is filled and the password left empty, so the box that asks for the password proves
// that Return ran the form's check.
TEST_F(Keys, ReturnInTheRegistrationFormChecksTheFormInsteadOfClosingIt)
{
    RegisteredAdministrator form(&client_, 1, "add", nullptr);
    form.show();
    auto *name = child<QLineEdit>(&form, "lineEdit_username");
    name->setText("Admin");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(boxes_, QStringList{"Tips|Please enter password"});
    EXPECT_TRUE(form.isVisible());
}

TEST_F(Keys, ReturnInTheKeyWordFieldSearchesOnceAndKeepsTheKeyWord)
{
    // Two patients, so that the row count at the end tells a search from a plain list: "Jones"
    // matches one of them, and an unfiltered page would hold two rows.
    ASSERT_EQ(client_.request("/patient/add", R"({"surname":"Jones","name":"Al","sex":"0"})"), 1000);
    ASSERT_EQ(client_.request("/patient/add", R"({"surname":"Smith","name":"Bo","sex":"0"})"), 1000);
    Patients source;
    SearchPatients dialog(&client_, &source, {}, QString());
    dialog.show();
    auto *keyWords = child<QLineEdit>(&dialog, "lineEdit_keyWords");
    keyWords->setText("Jones");
    QTest::keyClick(keyWords, Qt::Key_Return);
    // The page is fetched on a worker: the dialog shows it is loading until it comes.
    auto *loading = child<QLabel>(&dialog, "loadingLabel");
    // isHidden() reports whether the label itself was hidden, whatever its parents do. The model
    // is read only after that, since the rows arrive later than the key press.
    ASSERT_TRUE(QTest::qWaitFor([loading] { return loading->isHidden(); },
                                int(10000 * quillon::testing::timeScale())));
    EXPECT_EQ(keyWords->text(), "Jones");
    EXPECT_EQ(dialog.lastQuery().content, "Jones");
    EXPECT_EQ(dialog.model()->rowCount(), 1);
}

// The dialog opens with port "1" and the server's real port is typed over it, so a good result can
// only come from the text in the field, not from the constructor's value.
TEST_F(Keys, ReturnInTheAddressDialogTestsTheTypedAddress)
{
    Configur_IP dialog(&client_, "127.0.0.1", "1", nullptr);
    dialog.show();
    auto *port = child<QLineEdit>(&dialog, "lineEdit_port");
    port->setText(server_->portText());
    QTest::keyClick(port, Qt::Key_Return);
    // Must already be true when the key press returns; otherwise the wait below would pass at once
    // without a test having run.
    EXPECT_TRUE(dialog.testing());
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.testing(); }, quillon::testing::scaledMs(10000)));
    EXPECT_EQ(dialog.resultText(), "OK,Successful connection");
    EXPECT_TRUE(dialog.isVisible());
}
