// The diagnosis tool bar against the data-server stand-in: commands and their guards, the state
// list, adding and deleting states, the history buttons and the questions it asks.
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseTool.h"
#include "Landing/ShellMessage.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "ServerFixture.h"

namespace {

SImageStatus stamped(const QString &time)
{
    SImageStatus s;
    s.time = time;
    return s;
}

// States get ids by position from 10 on, so the third of them is "12"; times are kept as given,
// also when they are not dates.
Image withStates(const QString &source, const QStringList &times)
{
    Image image;
    image.source = source;
    for (int i = 0; i < times.size(); ++i) {
        SImageStatus s = stamped(times.at(i));
        s.id = QString::number(10 + i);
        image.AddStatus(s);
    }
    return image;
}

// SetUp stores one patient with one "Sensor" image of three states and wires model and bar to it,
// but does not call setPatient on the bar. Each test does that itself, so it can also check the
// bar before it has a patient.
class ToolBar : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // An ASSERT in the base SetUp only returns from that function, so without this check the
        // set-up would go on without its server.
        if (HasFatalFailure())
            return;
        // Expected texts and dates in these tests are English unless a test stores another
        // language itself.
        ASSERT_TRUE(SettingStore().UpdateLanguageSetting("EN"));
        service_ = std::make_unique<Service>(nullptr);
        service_->doctor.name = "dr.test";
        patient_.surname = "Lind";
        patient_.name = "Ann";
        ASSERT_EQ(service_->addPatient(patient_), 1000);
        Image image;
        image.source = "Sensor";
        std::vector<SImageStatus> states(3);
        cv::Mat raw(60, 40, CV_16UC1, cv::Scalar(9000));
        ASSERT_EQ(service_->addImage(patient_.guid, &image, raw, cv::Mat(6, 4, CV_8UC1, cv::Scalar(3)), &states), 1000);
        image.SetOriginalMat(raw);
        // Added only after addImage, which takes the vector by pointer, so the image holds the
        // states as that call left them.
        for (const SImageStatus &s : states)
            image.AddStatus(s);
        imageId_ = image.id;
        ASSERT_TRUE(patient_.AppendImage(image));
        patient_.SetCurrentImageId(imageId_);
        model_.setPatient(&patient_);
        model_.setService(service_.get());
        SImageStatus first;
        ASSERT_TRUE(model_.loadImage(&patient_, imageId_, &first));

        // Stands in for the message boxes, so no test blocks on one. answer_ is read when the box
        // is asked for, so a test can change it between two clicks.
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + ": " + text;
            return answer_;
        });
        // The model's tips go to the same list as the message boxes, so a test sees both in the
        // order they came.
        model_.tipsBox = [this](const QString &title, const QString &text) { boxes_ << title + ": " + text; };
        bar_ = std::make_unique<DiagnoseTool>(&model_);
        // Connected before anything a test connects, and Qt calls slots in connection order: a
        // command is in sent_ before a test's own slot reacts to it.
        QObject::connect(bar_.get(), &DiagnoseTool::toolCommand, [this](TooLSendCommand c) { sent_ << int(c); });
    }
    void TearDown() override
    {
        // The watcher is set on the class, not on an object of this fixture, and captures this;
        // left in place it would point to a destroyed fixture.
        ShellMessage::setWatcher(nullptr);
        ServerFixture::TearDown();
    }

    // Widgets are found by object name. findChild gives null for a name that does not exist, so a
    // renamed widget shows up here as a null pointer.
    QComboBox *list() const { return bar_->findChild<QComboBox *>("comboBox_image_state"); }
    QPushButton *button(const char *name) const { return bar_->findChild<QPushButton *>(name); }
    QStringList entries() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->itemText(i);
        return out;
    }
    QList<int> sent() const { return sent_; }
    // Counts the states in the patient's record, not the entries of the combo box, so a test can
    // tell whether both changed together.
    int stateCount() const
    {
        Image image;
        EXPECT_TRUE(patient_.GetImage(imageId_, image));
        return image.StatusCount();
    }

    std::unique_ptr<Service> service_;
    Patient patient_;
    QString imageId_;
    // A click whose request goes to the model's worker, and its answer.
    void clickAndSettle(const char *name)
    {
        button(name)->click();
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return !model_.saving(); }, std::chrono::milliseconds(20000)));
    }

    // Members are destroyed in reverse order: the bar goes before the model it points to, and the
    // model before the patient and service it was given.
    DiagnoseInfo model_;
    std::unique_ptr<DiagnoseTool> bar_;
    QList<int> sent_;  // the commands the bar sent, oldest first
    QStringList boxes_;
    QMessageBox::StandardButton answer_ = QMessageBox::Ok;
};

}  // namespace

TEST(ToolBarStates, EntriesByImageKindAndLanguage)
{
    // For a "Sensor" image the first three entries have fixed names, so only the fourth time
    // shows. For both spellings of the file import only two names are used, and the third state
    // already shows its time, 03/01/2024.
    const QStringList four{"2024.01.01 08:00:00", "2024.01.02 08:00:00", "2024.01.03 08:00:00", "2024.05.17 10:30:00"};
    const struct {
        const char *source;
        const char *language;
        QStringList expected;
    } cases[] = {
        {"Sensor", "EN", {"End Status", "Initial Status", "Original Status", "17/05/2024 10:30:00"}},
        {"Sensor", "PTY", {"End Status", "Initial Status", "Original Status", "17/05/2024 10:30:00"}},
        {"File import", "EN", {"End Status", "Original Status", "03/01/2024 08:00:00", "17/05/2024 10:30:00"}},
        {"File Import", "EN", {"End Status", "Original Status", "03/01/2024 08:00:00", "17/05/2024 10:30:00"}},
        // Other languages still list every state, with the time year first.
        {"Sensor", "CH", {"End Status", "Initial Status", "Original Status", "2024-05-17 10:30:00"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiagnoseTool::stateEntries(withStates(c.source, four), c.language), c.expected)
            << c.source << " " << c.language;
    // With three states the third is still shown by its time: the names follow from the image's
    // source, not from how many states there are.
    EXPECT_EQ(DiagnoseTool::stateEntries(withStates("File import", four.mid(0, 3)), "EN"),
              (QStringList{"End Status", "Original Status", "03/01/2024 08:00:00"}));
    EXPECT_TRUE(DiagnoseTool::stateEntries(Image(), "EN").isEmpty());
    // A time not in the stored form is shown as it is.
    EXPECT_EQ(DiagnoseTool::stateTimeText("yesterday", "EN"), "yesterday");
}

TEST_F(ToolBar, PatientWithoutCurrentImageLeavesEverythingDisabledAndEmpty)
{
    // The bar goes from no image to an image and back, so the last checks prove that the list is
    // emptied again and not merely empty from the start.
    Patient none;
    bar_->setPatient(&none);
    EXPECT_FALSE(list()->isEnabled());
    EXPECT_FALSE(button("pushButton_diagnose_export")->isEnabled());
    EXPECT_EQ(list()->count(), 0);

    bar_->setPatient(&patient_);
    EXPECT_TRUE(list()->isEnabled());
    EXPECT_TRUE(button("pushButton_pacs")->isEnabled());
    EXPECT_EQ(entries(), (QStringList{"End Status", "Initial Status", "Original Status"}));
    EXPECT_TRUE(sent_.isEmpty()) << "filling the list sends no command";
    // isHidden, not isVisible: the bar itself is never shown here, so isVisible would be false for
    // every button.
    EXPECT_TRUE(button("pushButton_diagnose_print")->isHidden());

    bar_->setPatient(&none);
    EXPECT_EQ(list()->count(), 0);
    EXPECT_FALSE(button("pushButton_diagnose_AI")->isEnabled());
}

TEST_F(ToolBar, ChoosingAStateSendsTwoAndEnablesDeleteFromTheThirdEntry)
{
    bar_->setPatient(&patient_);
    QPushButton *deleteState = button("pushButton_delete_state");
    // Each index differs from the one before, as a combo box reports only a change. Delete is on
    // at 2, off at 1 and 0, and on again at 2; the four changes give four commands 2.
    for (int index : {2, 1, 0, 2}) {
        list()->setCurrentIndex(index);
        EXPECT_EQ(deleteState->isEnabled(), index >= 2) << index;
        EXPECT_EQ(bar_->currentStateIndex(), index);
    }
    EXPECT_EQ(sent(), (QList<int>{2, 2, 2, 2}));
    sent_.clear();
    // The state shown is selected without a command; an unknown one shows the first entry.
    Image image;
    ASSERT_TRUE(patient_.GetImage(patient_.GetCurrentImageId(), image));
    // The result is false for the known and the unknown state alike, so the index is what tells
    // them apart. It moves from 2 to 1 and then to 0, real changes that would each have sent a
    // command 2 had the user made them.
    EXPECT_FALSE(bar_->showState(image.statuses[1].id));
    EXPECT_EQ(list()->currentIndex(), 1);
    EXPECT_FALSE(bar_->showState("no such state"));
    EXPECT_EQ(list()->currentIndex(), 0);
    EXPECT_TRUE(sent_.isEmpty());
    bar_->refreshStates();
    EXPECT_TRUE(sent_.isEmpty());
}

// A slot on toolCommand clicks the same button again while the first click is still being handled.
// A guarded button drops the second click: export gives {8}. An unguarded one sends twice:
// information gives {3, 3}.
TEST_F(ToolBar, GuardedCommandsIgnoreAClickWhileTheirReceiverRuns)
{
    bar_->setPatient(&patient_);
    const struct {
        const char *button;
        int command;
        bool guarded;
    } cases[] = {{"pushButton_diagnose_export", 8, true},     {"pushButton_diagnose_back", 0, true},
                 {"pushButton_diagnose_up", 1, true},         {"pushButton_pacs", 10, true},
                 {"pushButton_diagnose_information", 3, false}, {"pushButton_diagnose_AI", 11, false}};
    for (const auto &c : cases) {
        QPushButton *b = button(c.button);
        // click() does nothing on a disabled button, and the history buttons may be off at this
        // point.
        b->setEnabled(true);
        // Only the first command clicks again; without the count an unguarded button would call
        // itself without end.
        int depth = 0;
        QMetaObject::Connection again = QObject::connect(bar_.get(), &DiagnoseTool::toolCommand, [&] {
            if (++depth == 1)
                b->click();  // the second click of a double click, while the first is handled
        });
        sent_.clear();
        b->click();
        // The slot refers to depth and b of this round, and the single click below must not be
        // doubled.
        QObject::disconnect(again);
        EXPECT_EQ(sent(), (c.guarded ? QList<int>{c.command} : QList<int>{c.command, c.command})) << c.button;
        sent_.clear();
        b->click();
        EXPECT_EQ(sent(), (QList<int>{c.command})) << c.button << ": the guard is released afterwards";
    }
}

// Positions count from 1. Back needs an older entry, position above 1; forward needs a newer one,
// position below the length. At 2 of 3 both are on, at 3 of 3 only back, at 1 of 1 neither.
TEST_F(ToolBar, HistoryButtonsFollowThePositionInTheHistory)
{
    const struct {
        int length;
        int position;
        bool back;
        bool forward;
    } cases[] = {{1, 1, false, false}, {3, 2, true, true}, {3, 3, true, false}, {3, 1, false, true}};
    bar_->setPatient(&patient_);
    for (const auto &c : cases) {
        ImageData d;
        // The loaded record is read first and only its history fields are replaced, so the rest
        // stays as loadImage made it.
        ASSERT_TRUE(model_.getImageData(imageId_, d));
        d.history = QList<SImageStatus>();
        for (int i = 0; i < c.length; ++i)
            d.history << SImageStatus();
        d.historyEnd = c.length;
        d.historyPos = c.position;
        ASSERT_TRUE(model_.setImageData(imageId_, d));
        bar_->updateHistoryButtons();
        EXPECT_EQ(button("pushButton_diagnose_back")->isEnabled(), c.back) << c.position << " of " << c.length;
        EXPECT_EQ(button("pushButton_diagnose_up")->isEnabled(), c.forward) << c.position << " of " << c.length;
    }
}

TEST_F(ToolBar, AddingAStatePostsItAndSelectsTheNewEntryInEveryLanguage)
{
    // The second round goes on with the state the first one added: it starts from 4 entries and
    // ends with 5. The language is stored before setPatient, which fills the list.
    for (const char *language : {"EN", "CH"}) {
        ASSERT_TRUE(SettingStore().UpdateLanguageSetting(language));
        bar_->setPatient(&patient_);
        // The old count is also the index of the new last entry: with 3 entries before, the new
        // one is at index 3.
        const int before = list()->count();
        // The server's record of requests grows over the test, so the check is on the difference.
        const int posted = received("/processing/addTempState").size();
        sent_.clear();
        // The state is stamped on the day it is added; midnight may pass meanwhile.
        const QString format = QString(language) == "EN" ? "dd/MM/yyyy" : "yyyy-MM-dd";
        const QString dayBefore = QDate::currentDate().toString(format);
        clickAndSettle("pushButton_add_state");
        const QString dayAfter = QDate::currentDate().toString(format);
        EXPECT_EQ(received("/processing/addTempState").size(), posted + 1) << language;
        // Exactly one command: selecting the new entry must not send the 2 that a choice by the
        // user sends.
        EXPECT_EQ(sent(), QList<int>{4}) << language;
        ASSERT_EQ(list()->count(), before + 1) << language;
        EXPECT_EQ(stateCount(), before + 1);
        EXPECT_EQ(list()->currentIndex(), before) << language;
        EXPECT_TRUE(list()->itemText(before).startsWith(dayBefore) || list()->itemText(before).startsWith(dayAfter))
            << list()->itemText(before).toStdString();
        EXPECT_TRUE(button("pushButton_delete_state")->isEnabled());
    }
}

TEST_F(ToolBar, AStateTheServerRefusesGetsNoEntryAndNoCommand)
{
    bar_->setPatient(&patient_);
    // With times 1 only the next request is refused, so the second click below succeeds with no
    // clean-up between.
    fault({{"kind", "code"}, {"code", 700}, {"path", "/processing/addTempState"}, {"times", 1}});
    clickAndSettle("pushButton_add_state");
    EXPECT_TRUE(sent_.isEmpty());
    EXPECT_EQ(list()->count(), 3);
    EXPECT_EQ(stateCount(), 3);
    EXPECT_EQ(boxes_, QStringList{"Tips: Server error"});
    // The bar takes the next click again.
    clickAndSettle("pushButton_add_state");
    EXPECT_EQ(sent(), QList<int>{4});
    EXPECT_EQ(list()->count(), 4);
}

TEST_F(ToolBar, DeletingAStateRemovesItsEntryOnlyWhenTheServerDeletedIt)
{
    bar_->setPatient(&patient_);
    // A fourth state is added to have one to delete; its command 4 is cleared below before the
    // deletion is checked.
    clickAndSettle("pushButton_add_state");
    ASSERT_EQ(list()->count(), 4);
    list()->setCurrentIndex(3);
    sent_.clear();

    fault({{"kind", "code"}, {"code", 700}, {"path", "/processing/delete"}, {"times", 1}});
    clickAndSettle("pushButton_delete_state");
    EXPECT_TRUE(sent_.isEmpty());
    EXPECT_EQ(list()->count(), 4);
    EXPECT_EQ(stateCount(), 4);

    // Counted after the refused attempt, so only the second deletion is measured. The entry is
    // still selected, so no new choice is needed.
    const int posted = received("/processing/delete").size();
    clickAndSettle("pushButton_delete_state");
    EXPECT_EQ(received("/processing/delete").size(), posted + 1);
    // Only the 6: the selection moves when the entry goes, but that sends no 2.
    EXPECT_EQ(sent(), QList<int>{6});
    EXPECT_EQ(list()->count(), 3);
    EXPECT_EQ(stateCount(), 3);

    // The first two entries are never deleted.
    list()->setCurrentIndex(1);
    sent_.clear();
    // Called directly because the button is disabled at index 1 and a click would not reach the
    // slot; this tests the slot's own check.
    bar_->on_pushButton_delete_state_clicked();
    EXPECT_TRUE(sent_.isEmpty());
    EXPECT_EQ(stateCount(), 3);
}

TEST_F(ToolBar, DeletingTheImageNeedsTheDeletePermission)
{
    bar_->setPatient(&patient_);
    // User type 0 is refused with a message and no command, type 1 may delete. The bar itself only
    // sends command 9.
    bar_->user.userType = 0;
    button("pushButton_diagnose_delete")->click();
    EXPECT_TRUE(sent_.isEmpty());
    EXPECT_EQ(boxes_, QStringList{"Tips: You do not have permission to delete, please contact the administrator to add "
                                  "permission"});

    boxes_.clear();
    bar_->user.userType = 1;
    // Starts as true, so the check below also fails if the slot never ran. The button must be off
    // while the command is handled and on again afterwards.
    bool enabledMeanwhile = true;
    QObject::connect(bar_.get(), &DiagnoseTool::toolCommand,
                     [&] { enabledMeanwhile = button("pushButton_diagnose_delete")->isEnabled(); });
    button("pushButton_diagnose_delete")->click();
    EXPECT_EQ(sent(), QList<int>{9});
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(button("pushButton_diagnose_delete")->isEnabled());
    EXPECT_TRUE(boxes_.isEmpty());
}

// The command 5 goes out only after a Yes; a No leaves the question as the only trace.
TEST_F(ToolBar, ClearAsksFirst)
{
    bar_->setPatient(&patient_);
    answer_ = QMessageBox::No;
    button("pushButton_clearImage")->click();
    EXPECT_EQ(boxes_, QStringList{"Clears Images: Are you sure to Clears ?"});
    EXPECT_TRUE(sent_.isEmpty());
    answer_ = QMessageBox::Yes;
    button("pushButton_clearImage")->click();
    EXPECT_EQ(sent(), QList<int>{5});
}
