// The server lost and back again, twice, on a real X display with a window manager (Xvfb and
// openbox): the lost-server box is mapped and on top while the server is away; after each return
// the open boxes are above the main window and answer a real click, and the main window then
// takes input. Skipped where Xvfb, openbox, xprop or xdotool is missing.
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <quillon/platform/qt/FontSubstitutes.h>
#include <quillon/testing/TestSupport.h>
#include <quillon/testing/ManagedDisplay.h>

#include "Global/Global.h"
#include "HVKWidget/SaveImageToLocal.h"
#include "Landing/ShellMessage.h"
#include "Main/StartUp.h"
#include "HVKWidget/Synchronize.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterface.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/kovoSynchronization.h"
#include "SQLService/ServiceDisconnect.h"
#include "SQLService/WebsocketClient.h"
#include "ShellFixture.h"

using quillon::testing::findSystemProgram;
using quillon::testing::DesktopSuite;
using quillon::testing::ManagedDisplay;
using quillon::testing::scaledMs;

namespace {

// Xvfb with openbox, and the application on that display. Made before any test runs, since the
// QApplication of this program must be made on the display.
class WindowManagerSession : public ::testing::Environment
{
public:
    void SetUp() override
    {
        QApplication *app = nullptr;
        if (findSystemProgram("xdotool").isEmpty())
            missing = "xdotool missing";
        else if (!(app = DesktopSuite::start("server_loss_stacking_tests")))
            missing = "no Xvfb display with openbox";
        if (!app) {
            static int argc = 1;
            static char name[] = "server_loss_stacking_tests";
            static char *argv[] = {name, nullptr};
            offscreen = std::make_unique<QApplication>(argc, argv);
            return;
        }
        // The program's own font and look, as its start-up sets them.
        quillon::platform::installFontSubstitutes();
        QFont font("Microsoft YaHei", 10);
        font.setPixelSize(13);
        QApplication::setFont(font);
        app->setStyleSheet(StartUp::applicationStyleSheet());
    }
    void TearDown() override
    {
        offscreen.reset();
        DesktopSuite::stop();
    }
    static QString missing;

private:
    std::unique_ptr<QApplication> offscreen;
};
QString WindowManagerSession::missing;
const auto *const session = ::testing::AddGlobalTestEnvironment(new WindowManagerSession);

QString run(const QString &program, const QStringList &args) { return ManagedDisplay::run(program, args); }

QList<quintptr> stacking() { return ManagedDisplay::stacking(); }

quintptr xid(const QWidget *w) { return quintptr(w->winId()); }

// Mapped and not minimised, as the window manager has it.
bool shownByTheWindowManager(const QWidget *w)
{
    const QString state = run("xprop", {"-id", QString::number(xid(w)), "WM_STATE", "_NET_WM_STATE"});
    return state.contains("window state: Normal") && !state.contains("_NET_WM_STATE_HIDDEN");
}

// Whether upper is stacked above lower.
bool above(const QWidget *upper, const QWidget *lower)
{
    const QList<quintptr> order = stacking();
    const int u = order.indexOf(xid(upper)), l = order.indexOf(xid(lower));
    return u >= 0 && l >= 0 && u > l;
}

// A real click in the middle of the widget, through the X server.
void click(QWidget *w)
{
    // Where the window manager has put the window, which Qt may not have heard yet on a busy
    // machine (a box just raised and re-centred after the return).
    QWidget *window = w->window();
    DesktopSuite::waitPlaced(window);
    const QPoint at =
        ManagedDisplay::clientOnScreen(window->winId()).topLeft() + w->mapTo(window, w->rect().center());
    run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

bool until(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > scaledMs(ms))
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The stacking order with the given windows named, for a failure message.
std::string describe(const QWidget *main, const QWidget *offer, const QWidget *notice)
{
    QStringList names;
    for (quintptr id : stacking()) {
        QString name = QString::number(id, 16);
        if (main && id == xid(main))
            name = "main";
        else if (offer && id == xid(offer))
            name = "offer";
        else if (notice && id == xid(notice))
            name = "notice";
        names << name;
    }
    return names.join(" < ").toStdString();
}

// The whole display as the user sees it, for the docs (app/docs), when QUILLON_SCREENSHOT_DIR names a folder.
void shoot(const QString &name)
{
    const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QTest::qWait(300);  // the window manager's frames drawn
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name));
    }
}

}  // namespace

class ServerLossStacking : public ShellFixture
{
protected:
    void SetUp() override
    {
        if (!WindowManagerSession::missing.isEmpty())
            GTEST_SKIP() << WindowManagerSession::missing.toStdString();
        ShellFixture::SetUp();
    }
    void TearDown() override
    {
        if (WindowManagerSession::missing.isEmpty())
            ShellFixture::TearDown();
    }

    // The patient "Lind Ann" on the server.
    Patient addPatient()
    {
        Patient patient;
        patient.surname = "Lind";
        patient.name = "Ann";
        patient.sex = "1";
        EXPECT_EQ(client_.addPatient(patient), 1000);
        return patient;
    }
    // One image kept on this computer for the patient, as a failed save leaves it.
    void keepAnImage(const QString &patientGuid)
    {
        const QString folder = SaveImageToLocal::folder();
        ASSERT_TRUE(QDir().mkpath(folder));
        cv::Mat picture(240, 320, CV_8UC1);
        cv::randu(picture, 0, 255);
        ASSERT_TRUE(cv::imwrite(QFile::encodeName(folder + "kept1.png").toStdString(), picture));
        ASSERT_TRUE(cv::imwrite(QFile::encodeName(folder + "kept1_zoom.png").toStdString(), picture));
        const QJsonObject entry{{"patientId", patientGuid}, {"itemId", "kept1"}, {"toothCode", "FDI"},
                                {"toothLocation", ""},      {"voltage", "60"},   {"current", "2"},
                                {"exposureTime", "0.1"},    {"dose", "0"},       {"source", "Sensor"},
                                {"patientType", "Adult"},   {"imageTime", "2026-12-17 08:00:00"},
                                {"nLuminance", 50},         {"img", folder + "kept1.png"},
                                {"initImg", folder + "kept1_zoom.png"}};
        QFile index(folder + "images.json");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QJsonDocument(QJsonArray{entry}).toJson());
    }
    static CustomizeQMessageBox *boxSaying(const QString &part)
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<CustomizeQMessageBox *>(w);
            auto *label = box ? box->findChild<QLabel *>("label_text") : nullptr;
            if (box && box->isVisible() && label && label->text().contains(part))
                return box;
        }
        return nullptr;
    }
    ServiceDisconnect *lostBox() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<ServiceDisconnect *>(w))
                return box;
        return nullptr;
    }
    bool mainShown() const
    {
        return main_->isVisible() && main_->windowHandle() && main_->windowHandle()->isExposed() &&
               shownByTheWindowManager(main_);
    }
};

TEST_F(ServerLossStacking, BoxesStayAnswerableAboveTheMainWindowAcrossTwoLossesAndReturns)
{
    addDoctor("admin", "pw", 1);
    const Patient patient = addPatient();
    keepAnImage(patient.guid);
    const quint16 port = server_->port();

    startMain();
    login("admin", "pw");
    ASSERT_TRUE(until([&] { return mainShown(); }, 20000));
    const QString offer = "Upload them now?";
    ASSERT_TRUE(until([&] { return boxSaying(offer) != nullptr; }, 20000));
    CustomizeQMessageBox *notice = nullptr;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) {
            // A box of the main window that stays open through the loss (any notice the user has
            // not answered yet).
            notice = new CustomizeQMessageBox(main_, "Tips", "A notice left open", 0, "test", TCPCLI_QUERY);
            notice->setAttribute(Qt::WA_DeleteOnClose);
            notice->open();
            ASSERT_TRUE(until([&] { return shownByTheWindowManager(notice); }, 10000));
        }
        server_->stop();  // the server goes away; its port stays ours for its return
        ASSERT_TRUE(until([&] { return lostBox() && lostBox()->isVisible() && shownByTheWindowManager(lostBox()); },
                          30000));
        EXPECT_FALSE(main_->isVisible());
        ASSERT_TRUE(until([&] { return stacking().value(stacking().size() - 1) == xid(lostBox()); }, 10000))
            << "the lost-server box is on top";
        // A box owned by the withdrawn main window is the window manager's to hide with it.
        const QString owner = run("xprop", {"-id", QString::number(xid(lostBox())), "WM_TRANSIENT_FOR"});
        EXPECT_FALSE(owner.contains(QString::number(xid(main_), 16))) << owner.toStdString();
        EXPECT_EQ(boxSaying(offer), nullptr) << "the question waits for the server's return";
        if (round == 1)
            shoot("server-lost-box.png");

        ASSERT_TRUE(server_->start());
        EXPECT_EQ(server_->port(), port);
        ASSERT_TRUE(until([&] { return mainShown() && boxSaying(offer); }, 30000));
        EXPECT_FALSE(lostBox()->isVisible());
        ASSERT_TRUE(until([&] { return above(boxSaying(offer), main_) && (!notice || above(notice, main_)); }, 10000))
            << "open boxes above the main window after the return: " << describe(main_, boxSaying(offer), notice);
    }
    int offers = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<CustomizeQMessageBox *>(w) && w->isVisible() &&
            w->findChild<QLabel *>("label_text")->text().contains(offer))
            ++offers;
    EXPECT_EQ(offers, 1) << "asked once per return, not stacked";
    shoot("upload-offer-after-return.png");

    // Both boxes answer a real click, and the main window then takes one.
    CustomizeQMessageBox *question = boxSaying(offer);
    click(question->findChild<QPushButton *>("pushButton_no"));
    ASSERT_TRUE(until([&] { return boxSaying(offer) == nullptr; }, 10000));
    click(notice->findChild<QPushButton *>("pushButton_yes"));
    ASSERT_TRUE(until([&] { return boxSaying("A notice left open") == nullptr; }, 10000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    click(main_->findChild<QPushButton *>("pushButton_report"));
    EXPECT_TRUE(until([&] { return main_->currentPage() == "report"; }, 10000));
}

// The lost server restarted by a script that fails: the box telling it comes above the lost-server
// box and takes the keys; Return answers it, and the lost-server box stays with its restart offered
// again.
TEST_F(ServerLossStacking, AFailedRestartIsToldInABoxTheUserAnswersAboveTheLostServerBox)
{
    addDoctor("admin", "pw", 1);
    startMain();
    login("admin", "pw");
    ASSERT_TRUE(until([&] { return mainShown(); }, 20000));
    // An installation of its own: the server's launcher lies beside the data folder.
    const QString top = root_.path() + "/installed";
    const QString script = top + "/Quillon/bat/start-server.sh";
    for (const auto &[path, text] : {std::pair<QString, QByteArray>{script, "echo 'port 8003 is taken' >&2\nexit 1\n"},
                                     {top + "/Quillon-Server/start.sh", "exit 0\n"}}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    ShellMessage::setWatcher(nullptr);
    server_.reset();
    ASSERT_TRUE(until([&] { return lostBox() && lostBox()->isVisible() && shownByTheWindowManager(lostBox()); },
                      30000));
    Global::setDataRoot(top + "/Quillon");
    const auto restore = qScopeGuard([this] { Global::setDataRoot(root_.path()); });
    // The script's output goes to the user's data folder: the test's own, as tests run side by
    // side would write each other's.
    const quillon::testing::ScopedVariable dataHome{"XDG_DATA_HOME", QFile::encodeName(root_.path() + "/data-home")};
    click(lostBox()->findChild<QPushButton *>("pushButton_restart"));
    CustomizeQMessageBox *told = nullptr;
    ASSERT_TRUE(until([&] { return (told = boxSaying("restart failed")) && shownByTheWindowManager(told); }, 20000));
    EXPECT_EQ(told->findChild<QLabel *>("label_text")->text(),
              "Server not found, restart failed\n" + script + " ended with exit code 1: port 8003 is taken");
    EXPECT_TRUE(until([&] { return stacking().value(stacking().size() - 1) == xid(told); }, 5000))
        << "the box is above the lost-server box";
    EXPECT_TRUE(until([&] { return told->isActiveWindow(); }, 5000)) << "the box takes the keys";
    shoot("server-restart-failed-over-lost-box.png");
    run("xdotool", {"key", "Return"});
    ASSERT_TRUE(until([&] { return boxSaying("restart failed") == nullptr; }, 10000));
    EXPECT_TRUE(lostBox()->isVisible());
    EXPECT_TRUE(lostBox()->restartEnabled());
    EXPECT_EQ(lostBox()->statusText(), "The server is not available");
}

// A dialog's box while the server is away (a save's outcome over the patient dialog), open before
// the lost-server box comes or shown while it is up: it is above the lost-server box, so it is read;
// once the server is back it is above the main window and a real click on it answers it.
TEST_F(ServerLossStacking, ADialogsBoxIsAboveTheLostServerBoxWhicheverCameFirst)
{
    addDoctor("admin", "pw", 1);
    const quint16 port = server_->port();
    startMain();
    login("admin", "pw");
    ASSERT_TRUE(until([&] { return mainShown(); }, 20000));
    ShellMessage::setWatcher(nullptr);
    auto *dialog = new QDialog(main_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(880, 580);
    dialog->open();
    ASSERT_TRUE(until([&] { return shownByTheWindowManager(dialog); }, 10000));
    const struct {
        const char *name;
        bool boxFirst;
    } rows[] = {{"open when the server goes", true}, {"shown while the server is away", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QPointer<CustomizeQMessageBox> box;
        const auto showBox = [&] {
            box = new CustomizeQMessageBox(dialog, "Critical",
                                           "The data server did not answer; the patient may have been saved", 0,
                                           QString(), TCPCliSendCommand(1));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return until([&] { return shownByTheWindowManager(box); }, 10000);
        };
        if (row.boxFirst) {
            ASSERT_TRUE(showBox());
        }
        server_->stop();  // the server goes away; its port stays ours for its return
        ASSERT_TRUE(until([&] { return lostBox() && lostBox()->isVisible() && shownByTheWindowManager(lostBox()); },
                          30000));
        if (!row.boxFirst) {
            ASSERT_TRUE(showBox());
        }
        EXPECT_TRUE(until([&] { return above(box, lostBox()); }, 5000))
            << "the box is under the lost-server box: " << describe(lostBox(), dialog, box);
        EXPECT_EQ(QApplication::activeModalWidget(), box.data());
        if (!row.boxFirst)
            shoot("box-above-lost-server-box.png");

        ASSERT_TRUE(server_->start());
        EXPECT_EQ(server_->port(), port);
        ASSERT_TRUE(until([&] { return mainShown() && !lostBox()->isVisible(); }, 30000));
        ASSERT_TRUE(box);
        EXPECT_TRUE(until([&] { return shownByTheWindowManager(box) && above(box, main_) && above(box, dialog); }, 10000))
            << "the box after the return: " << describe(main_, dialog, box);
        click(box->findChild<QPushButton *>("pushButton_yes"));
        EXPECT_TRUE(until([&] { return !box; }, 10000)) << "the box did not take the click";
        if (box)
            box->close();
    }
    dialog->close();
}

// The server answering HTTP 500 while an import without a chosen patient is saved: the boxes of
// the automatic patient, made over its dialog that never shows, come over the import dialog, on
// top and answered by a real click; the program takes input afterwards and the picture is kept.
TEST_F(ServerLossStacking, BoxesOfAFailingAutomaticPatientAreOnTopAndTheProgramGoesOn)
{
    addDoctor("admin", "pw", 1);
    const Patient patient = addPatient();
    startMain();
    login("admin", "pw");
    ASSERT_TRUE(until([&] { return mainShown(); }, 20000));
    PatientInterfaceAcquisition *page = main_->patientInterface()->acquisition();
    page->ReceivePatientChanged(patient.guid);
    const QString picture = root_.path() + "/import-me.png";
    cv::Mat pixels(300, 400, CV_8UC1);
    cv::randu(pixels, 0, 255);
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(picture).toStdString(), pixels));

    ShellMessage::setWatcher(nullptr);  // the program's own boxes, on the display
    QStringList answered, notOnTop;
    QPointer<QWidget> importDialog;
    bool confirmed = false, stuck = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        poll.stop();  // xprop and xdotool take a while: one step at a time
        auto *modal = QApplication::activeModalWidget();
        if (modal && clock.elapsed() > scaledMs(30000)) {
            // A box the user cannot reach: noted, and closed here so that the test ends.
            stuck = true;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        } else if (auto *dialog = qobject_cast<kovoSynchronization *>(modal); dialog && !confirmed &&
                                                                        !dialog->candidatesLoading() &&
                                                                        shownByTheWindowManager(dialog)) {
            importDialog = dialog;
            for (Synchronize *row : dialog->rows())
                row->findChild<QComboBox *>("comboBox_patientName")->setCurrentIndex(-1);
            server_->hook("/test/fault", QJsonObject{{"kind", "status"}, {"code", 500}});
            confirmed = true;
            click(dialog->findChild<QPushButton *>("pushButton_open"));
        } else if (auto *box = qobject_cast<CustomizeQMessageBox *>(modal); box && shownByTheWindowManager(box)) {
            const QString text = box->findChild<QLabel *>("label_text")->text();
            if (!until([&] { return stacking().value(stacking().size() - 1) == xid(box); }, 5000))
                notOnTop << text + ": " + QString::fromStdString(describe(main_, importDialog, box));
            if (answered.size() == 0)
                shoot("automatic-patient-refused.png");
            answered << text;
            click(box->findChild<QPushButton *>("pushButton_yes"));
        }
        poll.start();
    });
    poll.start();
    page->importFiles({picture});
    // The automatic patient is asked for on a worker: its boxes come after the import dialog closed.
    const bool settled = until([&] { return page->isSaveIdle() && page->failedSaves.size() == 1 &&
                                            !QApplication::activeModalWidget(); },
                               40000);
    poll.stop();
    server_->hook("/test/clear", QJsonObject{});

    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(stuck) << "a box nobody could see or answer held the program; answered: "
                        << answered.join(" | ").toStdString();
    EXPECT_TRUE(notOnTop.isEmpty()) << notOnTop.join("\n").toStdString();
    EXPECT_FALSE(answered.filter("Failed to add patient").isEmpty()) << answered.join(" | ").toStdString();
    ASSERT_TRUE(settled);
    EXPECT_EQ(page->unsavedImages(), 1) << "the picture stays, not saved";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    click(main_->findChild<QPushButton *>("pushButton_report"));
    EXPECT_TRUE(until([&] { return main_->currentPage() == "report"; }, 10000));
}

// The server gone and the images folder full (a small tmpfs in a private mount namespace): an
// import is told not kept, and the lost-server box's "Quit the program?" then asks about that
// image as the main window's close does, in a box on top that the user answers with the keys and
// the mouse: Escape, No and Return keep the program (the image would be lost), Yes ends it.
TEST_F(ServerLossStacking, QuitFromTheLostServerBoxAsksAboutTheImageTheFullDiskCouldNotKeep)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const SmallDisk tmpfs(SaveImageToLocal::folder(), 512 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    ASSERT_TRUE(fillDisk(SaveImageToLocal::folder() + "filler"));
    addDoctor("admin", "pw", 1);
    const Patient patient = addPatient();
    startMain();
    login("admin", "pw");
    ASSERT_TRUE(until([&] { return mainShown(); }, 20000));
    PatientInterfaceAcquisition *page = main_->patientInterface()->acquisition();
    page->ReceivePatientChanged(patient.guid);
    const QString picture = root_.path() + "/import-me.png";
    cv::Mat pixels(300, 400, CV_8UC1);
    cv::randu(pixels, 0, 255);
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(picture).toStdString(), pixels));

    // The boxes on the display, answered as the user does.
    ShellMessage::setWatcher(nullptr);
    QStringList notices;
    bool imported = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        poll.stop();
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<kovoSynchronization *>(modal); dialog && !imported &&
                                                                        shownByTheWindowManager(dialog)) {
            imported = true;
            server_.reset();  // the server goes while the import is confirmed
            click(dialog->findChild<QPushButton *>("pushButton_open"));
        } else if (auto *box = qobject_cast<CustomizeQMessageBox *>(modal); box && shownByTheWindowManager(box)) {
            notices << box->findChild<QLabel *>("label_text")->text();
            click(box->findChild<QPushButton *>("pushButton_yes"));
        }
        poll.start();
    });
    poll.start();
    page->importFiles({picture});
    ASSERT_TRUE(until([&] { return lostBox() && lostBox()->isVisible() && shownByTheWindowManager(lostBox()) &&
                                   !notices.isEmpty() && page->unsavedImages() == 1 &&
                                   !QApplication::activeModalWidget(); },
                      30000))
        << notices.join(" | ").toStdString();
    poll.stop();
    EXPECT_TRUE(notices.first().startsWith("The image could not be kept on this computer (No space left on device)"))
        << notices.first().toStdString();

    // Each way of asking and of answering; the question is read while its box is up.
    struct Answer {
        const char *name;
        std::function<void()> ask;
        std::function<void(CustomizeQMessageBox *)> answer;
        bool ends;
    };
    const auto key = [](const char *name) { run("xdotool", {"key", name}); };
    const Answer answers[] = {
        {"close control, Escape", [&] { click(lostBox()->findChild<QWidget *>("toolButton_close")); },
         [&](CustomizeQMessageBox *) { key("Escape"); }, false},
        {"Escape, No", [&] { key("Escape"); },
         [&](CustomizeQMessageBox *box) { click(box->findChild<QPushButton *>("pushButton_no")); }, false},
        {"close control, Return", [&] { click(lostBox()->findChild<QWidget *>("toolButton_close")); },
         [&](CustomizeQMessageBox *) { key("Return"); }, false},
        {"close control, Yes", [&] { click(lostBox()->findChild<QWidget *>("toolButton_close")); },
         [&](CustomizeQMessageBox *box) { click(box->findChild<QPushButton *>("pushButton_yes")); }, true},
    };
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.name);
        ASSERT_TRUE(until([&] { return lostBox()->isActiveWindow(); }, 10000)) << "the lost-server box takes the keys";
        QString asked;
        bool onTop = false, focused = false;
        QTimer question;
        question.setInterval(50);
        QObject::connect(&question, &QTimer::timeout, [&] {
            auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
            if (!box || !shownByTheWindowManager(box))
                return;
            question.stop();
            asked = box->findChild<QLabel *>("label")->text() + "|" + box->findChild<QLabel *>("label_text")->text();
            onTop = until([&] { return stacking().value(stacking().size() - 1) == xid(box); }, 5000);
            focused = until([&] { return box->isActiveWindow(); }, 5000);
            if (a.ends)
                shoot("server-lost-quit-unsaved.png");
            a.answer(box);
        });
        question.start();
        a.ask();
        ASSERT_TRUE(until([&] { return !asked.isEmpty() && !QApplication::activeModalWidget(); }, 20000));
        question.stop();
        EXPECT_EQ(asked, "Close Software|1 images are not saved. Do you want to discard it and exit?");
        EXPECT_TRUE(onTop) << "the question is above the lost-server box";
        EXPECT_TRUE(focused) << "the question takes the keys";
        EXPECT_EQ(stops_, a.ends ? QList<int>{0} : QList<int>{});
        EXPECT_EQ(lostBox()->isVisible(), !a.ends);
    }
}
