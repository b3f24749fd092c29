// The main window's edition-dependent parts, its close question and the end from the login.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <quillon/testing/ModalGuard.h>
#include <QSettings>
#include <QToolButton>
#include <QRadioButton>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Patient/PatientInterface.h"
#include "SQLService/ServiceDisconnect.h"
#include "SQLService/WebsocketClient.h"
#include "Setting/SettingInterface.h"
#include "Setting/SettingInterfaceBasic.h"
#include "Setting/XRaySource.h"
#include "ShellFixture.h"
#include "Tools/BackgroundWrite.h"
#include "Tools/tests/OnDisk.h"

// Runs the whole shell: a test prepares accounts and settings, startMain() builds the window with
// its login dialog, and login() leads on to the pages, which initialised() confirms. Edition and
// language are written before startMain(), so that the new window finds them. Message boxes are
// recorded in boxes_ as "title|text" and questions are answered with answer_, while requests to
// end the program land in stops_ and are only recorded. A test that starts a second window first
// deletes main_ and sets it to null.
class MainWindow : public ShellFixture {
protected:
    // Stores the edition in the OEM settings file under the data root. The ASSERT leaves only this
    // helper, not the calling test.
    void setEdition(const QString &edition)
    {
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());  // never under a write still pending
        QSettings oem(Global::dataPath("/Config/HVKOEM.ini"), QSettings::IniFormat);
        oem.setValue("Logo/logo", edition);
        // Written out now, so that the file holds the edition before the program's own code reads
        // it.
        oem.sync();
    }
    // Entries in menu order. A separator would appear as an empty text, so comparing the list also
    // shows that there is none. Needs a living main_.
    QStringList helpEntries() const
    {
        QStringList texts;
        for (QAction *a : main_->helpMenu()->actions())
            texts << a->text();
        return texts;
    }
};

// Two runs in one test: edition "2" has a single About entry and eleven languages without CH,
// edition "0" has the manuals and puts CH first. The second run also shows that the global
// language list is made anew and not kept from the first.
TEST_F(MainWindow, HelpMenuAndLanguagesFollowTheEdition)
{
    addDoctor("Admin", "pw", 1);
    setEdition("2");
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    EXPECT_EQ(helpEntries(), QStringList{"About Moxen"});
    EXPECT_EQ(Global::languageList().size(), 11);
    EXPECT_FALSE(Global::languageList().contains("CH"));
    // The old window goes before the edition changes, and the pointer is cleared because it would
    // otherwise be left dangling.
    delete main_;
    main_ = nullptr;

    setEdition("0");
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    EXPECT_EQ(helpEntries(), (QStringList{"QuillonManual", "Quillon App Manual", "Kovo Manual", "Common Problem",
                                          "Privacy Policy", "About Ostra", "About Quillon"}));
    EXPECT_EQ(Global::languageList().first(), "CH");
    EXPECT_EQ(Global::securityQuestions().size(), 7);
}

// The rule alone, without a window. Edition and language both count: the user manual of edition
// "1" is ZD_..._EN even when CH is asked for, edition "0" gets VH_..._CH, and the App manual keeps
// VH under edition "1".
TEST(MainWindowRules, HelpDocumentPaths)
{
    Global::setDataRoot("/opt/q");
    EXPECT_EQ(MainInterface::helpDocumentPath("UserManual", "1", "CH"), "/opt/q/Documents/ZD_UserManual_EN.chm");
    EXPECT_EQ(MainInterface::helpDocumentPath("UserManual", "0", "CH"), "/opt/q/Documents/VH_UserManual_CH.chm");
    EXPECT_EQ(MainInterface::helpDocumentPath("App", "1", "EN"), "/opt/q/Documents/VH_App_EN.chm");
    // The data root is global, so it is cleared for the tests that follow; the last check uses
    // this to show that the path is then relative.
    Global::setDataRoot(QString());
    EXPECT_EQ(MainInterface::helpDocumentPath("Kovo", "0", "EN"), "Documents/VH_Kovo_EN.chm");
}

// Opens file URLs in place of the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    // Has to be a slot: QDesktopServices finds it by its name through the meta-object, which is
    // also why this source includes its own moc output at the end.
    void open(const QUrl &url) { opened << url.toLocalFile(); }
};

TEST_F(MainWindow, HelpMenuOpensTheShippedManualsAndNamesAMissingOne)
{
    const QString manuals = QStringLiteral(QUILLON_TEST_SOURCE_DIR) + "/app/docs/manuals";
    ASSERT_TRUE(QDir().mkpath(root_.path() + "/Documents"));
    const QStringList topics{"UserManual", "App", "Kovo", "CommonProblem"};
    // Both languages are installed, eight files in all, so opening the EN ones below is a choice
    // of the program and not the only possibility.
    for (const char *language : {"EN", "CH"}) {
        for (const QString &topic : topics) {
            const QString name = "VH_" + topic + "_" + QLatin1String(language) + ".html";
            ASSERT_TRUE(QFile::copy(manuals + "/" + name, root_.path() + "/Documents/" + name)) << name.toStdString();
        }
    }
    UrlCatcher catcher;
    // Holds for the whole process: from here on file URLs opened through QDesktopServices go to
    // the catcher, and no browser starts.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    addDoctor("Admin", "pw", 1);
    setEdition("0");
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    const QList<QAction *> actions = main_->helpMenu()->actions();
    // The first four entries are the manuals, in the order of topics, so the opened paths can be
    // compared as one list. The entries after them are not triggered.
    for (int i = 0; i < 4; ++i)
        actions.at(i)->trigger();
    QStringList expected;
    for (const QString &topic : topics)
        expected << root_.path() + "/Documents/VH_" + topic + "_EN.html";
    EXPECT_EQ(catcher.opened, expected);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("\n").toStdString();

    // Index 2 is the Kovo manual in both the menu and topics. With its file gone the catcher must
    // stay at four URLs and one box must name the missing path.
    QFile::remove(root_.path() + "/Documents/VH_Kovo_EN.html");
    actions.at(2)->trigger();
    // The handler points to a local object, so it is taken out before the catcher goes out of
    // scope.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(catcher.opened.size(), 4);
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_.at(0), "Tips|The manual is not installed:\n" + root_.path() + "/Documents/VH_Kovo_EN.html");
}

// The catalogues built into the program folder, loaded by the language setting; a language the
// program has no catalogue for is shown in English throughout.
TEST_F(MainWindow, TextsFollowTheLanguageSettingThroughTheBuiltCatalogues)
{
    // Only EN and CH are copied into the data root. FR and PTY in the table below therefore have
    // no catalogue and must give the same texts as EN.
    ASSERT_TRUE(QDir().mkpath(root_.path() + "/languages"));
    for (const char *language : {"EN", "CH"}) {
        const QString name = "/languages/Translate_" + QLatin1String(language) + ".qm";
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_TEST_BIN_DIR) + name, root_.path() + name)) << language;
    }
    addDoctor("Admin", "pw", 1);
    const struct { const char *language, *welcome, *question, *forget, *patient, *hi; } cases[] = {
        {"EN", "Welcome to Quillon", "What is your mother's name?", "forget?", "Patient", "Hi, Admin"},
        {"CH", "欢迎使用Quillon系统", "您母亲的姓名是？", "忘记密码?", "患者", "您好，Admin"},
        {"FR", "Welcome to Quillon", "What is your mother's name?", "forget?", "Patient", "Hi, Admin"},
        {"PTY", "Welcome to Quillon", "What is your mother's name?", "forget?", "Patient", "Hi, Admin"},
    };
    for (const auto &c : cases) {
        // Stored before startMain(), so each pass builds a new window under its own language.
        ASSERT_TRUE(SettingStore().UpdateLanguageSetting(c.language));
        startMain();
        Landing *landing = main_->landing();
        EXPECT_EQ(child<QLabel>(landing, "label_welcome")->text(), QString::fromUtf8(c.welcome)) << c.language;
        // Looks at the global question list as well as the widgets, since its texts have to follow
        // the language too.
        EXPECT_EQ(Global::securityQuestions().value(1), QString::fromUtf8(c.question)) << c.language;
        EXPECT_EQ(child<QPushButton>(landing, "pushButton_retrieve")->text(), QString::fromUtf8(c.forget));
        login("Admin", "pw");
        ASSERT_TRUE(main_->initialised());
        EXPECT_EQ(child<QPushButton>(main_, "pushButton_patient")->text(), QString::fromUtf8(c.patient));
        // The status bar's greeting (the thumbnails page has a "label_date" of its own).
        EXPECT_EQ(child<QLabel>(child<QWidget>(main_, "widget_5"), "label_date")->text(), QString::fromUtf8(c.hi));
        delete main_;
        main_ = nullptr;
    }
}

// Plays the part of the image pages: the window asks through SendExitApp whether acquisition is
// idle and how many images are unsaved, and words its question from the answer.
TEST_F(MainWindow, CloseAsksWithTheUnsavedImageCount)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    bool idle = true;
    int unsaved = 0;
    // The arguments are references that the listener fills in. This works because the call is
    // direct: the values are there as soon as the emit returns.
    QObject::connect(main_, &MainInterface::SendExitApp, [&](bool &i, int &n) {
        i = idle;
        n = unsaved;
    });
    auto *close = child<QPushButton>(main_, "pushButton_close");
    // Answering No keeps the window, so one close button can be pressed for all four cases.
    answer_ = QMessageBox::No;
    // Not idle gives the acquisition question, three unsaved images give "discard them", one gives
    // "discard it", and idle with none gives the plain question.
    for (const auto &c : QList<QPair<bool, int>>{{true, 0}, {false, 0}, {true, 3}, {true, 1}}) {
        idle = c.first;
        unsaved = c.second;
        close->click();
    }
    EXPECT_EQ(boxes_, (QStringList{"Close Software|Are you sure you want to exit?",
                                   "Close Software|Image acquisition in progress,Are you sure you want to exit?",
                                   "Close Software|3 images are not saved. Do you want to discard them and exit?",
                                   "Close Software|1 images are not saved. Do you want to discard it and exit?"}));
    // Four times No must not have ended anything. The Yes below is pressed with the last case
    // still set, idle and one image unsaved.
    EXPECT_TRUE(stops_.isEmpty());
    answer_ = QMessageBox::Yes;
    close->click();
    EXPECT_EQ(stops_, QList<int>{0});
}

// Every road that ends the program asks about an image not saved as the main window's close does,
// and ends nothing while the user keeps the program: the lost-server box (its close and Escape),
// the Reboot of the settings, the login dialog closed after a sign-out.
TEST_F(MainWindow, EveryRoadThatEndsTheProgramAsksAboutTheUnsavedImages)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    int unsaved = 1;
    // Sets only the count and leaves the idle flag as the window passed it, so the questions below
    // depend on the images alone.
    QObject::connect(main_, &MainInterface::SendExitApp, [&](bool &, int &n) { n = unsaved; });
    ServiceDisconnect *lost = main_->websocketClient()->dialog();
    auto *basic = main_->settingInterface()->findChild<SettingInterfaceBasic *>();
    ASSERT_NE(basic, nullptr);
    const QString exitQuestion = "Close Software|1 images are not saved. Do you want to discard it and exit?";
    struct Road {
        const char *name;
        // Run up to three times per road, so it must work again after the user has kept the
        // program.
        std::function<void()> take;
        QString asked;
        const char *plainAsked;  // without an image to lose ("" nothing; null: not tried, it would end)
    };
    const QList<Road> roads{
        {"main window close", [&] { child<QPushButton>(main_, "pushButton_close")->click(); }, exitQuestion,
         "Close Software|Are you sure you want to exit?"},
        {"lost-server box close", [&] { child<QToolButton>(lost, "toolButton_close")->click(); }, exitQuestion,
         "Tips|The server is not available. Quit the program?"},
        {"lost-server box Escape", [&] { lost->reject(); }, exitQuestion,
         "Tips|The server is not available. Quit the program?"},
        {"Reboot after a language change",
         [&] {
             // Switches between entries 0 and 1, so each run is a real change of language.
             // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice;
             // the signal is therefore sent by hand.
             QComboBox *chooser = basic->languageChooser();
             chooser->setCurrentIndex(chooser->currentIndex() == 0 ? 1 : 0);
             emit chooser->activated(chooser->currentIndex());
             QPushButton *reboot = child<QPushButton>(basic, "pushButton_restart");
             reboot->click();
             // Busy until the language is down; then the restart is asked for.
             EXPECT_TRUE(quillon::testing::waitUntil([reboot] { return reboot->isEnabled(); },
                                                     std::chrono::milliseconds(quillon::testing::scaledMs(30000))));
         },
         "Tips|1 images are not saved. Do you want to discard it and restart?", ""},
        {"login dialog closed after a sign-out",
         [&] {
             child<QPushButton>(basic, "pushButton")->click();  // Sign Out
             child<QToolButton>(main_->landing(), "toolButton_close")->click();
         },
         exitQuestion, nullptr},
    };
    // Tells whether the program was asked to stop or to restart, and forgets it again. Because
    // reading clears the record, call it once after each run of a road, or an old request would
    // count for the next one.
    const auto ended = [this] {
        const bool any = !stops_.isEmpty() || StartUp::relaunchRequested();
        stops_.clear();
        StartUp::requestRelaunch(false);
        return any;
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // Kept: asked with the count, nothing ends.
        unsaved = 1;
        boxes_.clear();
        answer_ = QMessageBox::No;
        road.take();
        EXPECT_EQ(boxes_, QStringList{road.asked});
        EXPECT_FALSE(ended()) << "ended although the user kept the program";
        // No image to lose: the road's own question, if it has one.
        if (road.plainAsked) {
            // The answer is still No here. A road with its own question is therefore kept from
            // ending, while one without a question ends at once: Reboot shows no box and ended()
            // is true, the main window's close shows its plain question and ended() is false.
            unsaved = 0;
            boxes_.clear();
            road.take();
            const QString plain = QString::fromUtf8(road.plainAsked);
            EXPECT_EQ(boxes_, plain.isEmpty() ? QStringList() : QStringList{plain});
            EXPECT_EQ(ended(), plain.isEmpty());
        }
        // Discarded: the program ends.
        unsaved = 1;
        answer_ = QMessageBox::Yes;
        road.take();
        EXPECT_TRUE(ended());
    }
}

// Reports an ended run left unprinted are told once, when the window is built after the login,
// each printer named once.
TEST_F(MainWindow, ReportsAnEndedRunLeftUnprintedAreToldOnceTheWindowIsBuilt)
{
    addDoctor("admin", "pw", 1);
    startMain();
    const QString text = "Tips|Reports sent to the printers \"quillon\", \"office\" before the program last ended "
                         "were not printed; print them again if they are needed.";
    // Two calls before the login, with "quillon" in both. The text expected names it once, then
    // "office", so the calls have to be merged into one box.
    main_->tellUnprintedReports({"quillon", "office"});
    main_->tellUnprintedReports({"quillon"});
    // Gives a box that comes too early time to appear; without the wait the check below could pass
    // merely by being quick.
    quillon::testing::settle(100);
    EXPECT_FALSE(boxes_.contains(text)) << "told before the window is there";
    login("admin", "pw");
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return boxes_.contains(text); }, std::chrono::seconds(10)))
        << boxes_.join('\n').toStdString();
    // Counts the exact text, so telling the same reports a second time fails.
    EXPECT_EQ(boxes_.count(text), 1);
}

// Nobody has logged in, so besides the one stop the pages must not exist: patientInterface() is
// still null.
TEST_F(MainWindow, ClosingTheLoginDialogEndsTheProgramWithoutPages)
{
    addDoctor("Admin", "pw", 1);
    startMain();
    child<QToolButton>(main_->landing(), "toolButton_close")->click();
    EXPECT_EQ(stops_, QList<int>{0});
    EXPECT_FALSE(main_->initialised());
    EXPECT_EQ(main_->patientInterface(), nullptr);
}

TEST_F(MainWindow, FirstUseAsksTheXRaySourceUntilConfirmed)
{
    // "0" leaves the question open. Cancel is tried first because it must keep this value, which
    // the second pass relies on; after OK the setting is "1" and the question would not come
    // again.
    SettingStore().UpdateFirstUseSetting("0");
    addDoctor("Admin", "pw", 1);
    // Cancel leaves the question open for the next login; OK stores the answer.
    for (const char *button : {"pushButton_cancel", "pushButton_ok"}) {
        SCOPED_TRACE(button);
        int opened = 0;
        QPointer<XRaySource> answered;  // OK ends the dialog once the source is down: one press each
        quillon::testing::expectModals();
        // A modal dialog runs its own event loop and the test's next line may have to wait for it.
        // Timers go on firing in that loop, so the button is pressed from here.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&opened, &answered, button] {
            auto *dialog = qobject_cast<XRaySource *>(QApplication::activeModalWidget());
            // The same dialog is skipped on later ticks while it is still closing. The QPointer
            // turns null once it is deleted, so another dialog would be pressed and counted, and
            // opened would become 2.
            if (dialog && dialog != answered) {
                ++opened;
                answered = dialog;
                dialog->findChild<QPushButton *>(button)->click();
            }
        });
        watch.start(10);
        startMain();
        login("Admin", "pw");
        ASSERT_TRUE(main_->initialised());
        EXPECT_TRUE(QTest::qWaitFor([&opened] { return opened > 0; }, quillon::testing::scaledMs(10000)));
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; },
                                    quillon::testing::scaledMs(10000)));
        // Ten more ticks of the watch, in which a second dialog would be found.
        QTest::qWait(100);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(SettingStore().GetFirstUseSetting(), std::string(button) == "pushButton_ok" ? "1" : "0");
        delete main_;
        main_ = nullptr;
    }
}

// Holds the write of the source in the middle, presses Cancel meanwhile, and then lets the write
// finish. What OK accepted must be stored and announced once although the dialog has already been
// closed.
TEST_F(MainWindow, TheFirstUseXRaySourceClosedDuringItsSaveStillReachesTheSensorOnceStored)
{
    SettingStore().UpdateFirstUseSetting("0");
    addDoctor("Admin", "pw", 1);
    // Finishes the writes of the preparation, so they do not mix with the one held below.
    ASSERT_TRUE(BackgroundWrite::waitAll(quillon::testing::scaledMs(30000)));
    std::mutex m;
    std::condition_variable cv;
    // The three steps of the hold, all guarded by m: hold is set by the test to stop the next
    // write, held by the writer once it has stopped, release by the test to let it go on.
    bool hold = false, held = false, release = false;
    const auto letGo = [&] {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    };
    // Used as a scope guard: a shared_ptr calls its deleter even for a null pointer, so this also
    // runs when an ASSERT leaves the test early. It releases first, since a writer waiting in the
    // hook would otherwise never return. Being declared after the mutex and the condition, it is
    // destroyed before them.
    std::shared_ptr<void> unhook(nullptr, [letGo](void *) {
        letGo();
        BackgroundWrite::setWritingHook(nullptr);
    });
    BackgroundWrite::setWritingHook([&](const QString &) {
        std::unique_lock<std::mutex> lock(m);
        // Writes pass freely until the test presses OK, so the start and the login are not
        // stopped.
        if (!hold)
            return;
        held = true;
        cv.notify_all();
        // Waiting gives up m, so the test can look at held and set release. As release stays true,
        // later writes go straight through.
        cv.wait(lock, [&] { return release; });
    });
    // OK, then Cancel while the source is still being put down.
    QPointer<XRaySource> pressed;
    // Kept apart from the pointer, which turns null when the dialog is deleted and could then no
    // longer tell that the press has happened.
    bool wasPressed = false;
    quillon::testing::expectModals();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<XRaySource *>(QApplication::activeModalWidget());
        if (!dialog || wasPressed)
            return;
        pressed = dialog;
        wasPressed = true;
        {
            // Set just before OK, and in a block of its own: the writer's hook needs the same
            // mutex, so it must be free again before the click.
            std::lock_guard<std::mutex> lock(m);
            hold = true;
        }
        // Picks the value that is looked for in the stored settings at the end.
        dialog->findChild<QRadioButton *>("radioButton_75")->click();
        dialog->findChild<QPushButton *>("pushButton_ok")->click();
        EXPECT_TRUE(dialog->isVisible()) << "OK ended the dialog before its source was down";
        dialog->findChild<QPushButton *>("pushButton_cancel")->click();
    });
    watch.start(10);
    startMain();
    int sent = 0;
    // Connected before the login, so that a signal sent too early is counted as well.
    QObject::connect(main_, &MainInterface::SendxRaySourceChange, [&sent] { ++sent; });
    login("Admin", "pw");
    ASSERT_TRUE(main_->initialised());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wasPressed; }, quillon::testing::scaledMs(10000)));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; },
                                quillon::testing::scaledMs(10000)))
        << "Cancel did not close the dialog";
    {
        // Makes sure the writer has really stopped in the hook. Without this, finding nothing sent
        // could just mean that the write had not begun.
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(quillon::testing::scaledMs(10000)), [&] { return held; }));
    }
    EXPECT_EQ(sent, 0) << "sent before the source was down";
    letGo();
    // Waits for two things: the signal after the write, and the deletion of the dialog, which the
    // QPointer shows by turning null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent > 0 && pressed.isNull(); }, quillon::testing::scaledMs(30000)))
        << "the stored source never reached the sensor, or the closed dialog was left";
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(SettingStore().GetParameterSetting().value(0), "75");
    // Cancel after OK takes nothing back: the question counts as answered, whereas Cancel alone
    // leaves "0".
    EXPECT_EQ(SettingStore().GetFirstUseSetting(), "1");
}

#include "main_window_test.moc"
