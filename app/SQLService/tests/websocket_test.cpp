// The change-notice web socket and the server-lost dialog against the stand-in.
#include "ServerFixture.h"
#include <quillon/testing/ProgramWait.h>

#include <QApplication>
#include <QProcess>
#include <csignal>
#include <future>
#include <optional>
#include <unistd.h>
#include <atomic>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <quillon/platform/Processes.h>
#include <quillon/testing/AdoptedProcesses.h>

#include "Landing/ShellMessage.h"
#include "Patient/tests/LoopGap.h"
#include "Mask/CustomizeQMessageBox.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceDisconnect.h"
#include "SQLService/WebsocketClient.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

class WebsocketTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        ASSERT_TRUE(SettingStore().UpdateVersionSetting("V1.0.17"));
        service_ = std::make_unique<Service>();
    }
    std::unique_ptr<Service> service_;
};

bool lastState(const QSignalSpy &spy, bool value) { return !spy.isEmpty() && spy.last().at(0).toBool() == value; }

TEST_F(WebsocketTest, OpensTheNoticeSocketOnTheServerPort)
{
    WebsocketClient client(3, service_.get());
    QSignalSpy states(&client, &WebsocketClient::SendServiceDisConnect);
    ASSERT_TRUE(waitUntil([&] { return client.connected; }, 5s));
    ASSERT_EQ(states.size(), 1);
    EXPECT_TRUE(states.at(0).at(0).toBool());
    const QString prefix = QString("ws://127.0.0.1:%1/hvk/websocket/client/127.0.0.1(%2)-1017-")
                               .arg(server_->portText(), QHostInfo::localHostName());
    const QString url = client.url.toString();
    ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
    EXPECT_TRUE(QDateTime::fromString(url.mid(prefix.size()), "yyyyMMddhhmmss").isValid());
    EXPECT_EQ(client.heartbeatSeconds, 3);
    EXPECT_EQ(WebsocketClient(0, service_.get()).heartbeatSeconds, 12);
}

TEST_F(WebsocketTest, RelaysNoticesByTheirFirstTwoParts)
{
    WebsocketClient client(3, service_.get());
    QSignalSpy notices(&client, &WebsocketClient::SendDataUpdate);
    // The pages that act on notices themselves hear them from the client's hub.
    QSignalSpy heard(service_->changeNotices(), &ChangeNotices::notice);
    ASSERT_TRUE(waitUntil([&] { return client.connected; }, 5s));
    for (const char *text : {"addPatient,12", "keepalive-without-comma", "deleteImageLogic,7,extra", "updateDoctorInfo,",
                             "updateDoctorInfo,4#1"})
        hook("/test/notify", text);
    ASSERT_TRUE(waitUntil([&] { return notices.size() >= 4; }, 5s));
    const QList<QStringList> expected = {
        {"addPatient", "12"}, {"deleteImageLogic", "7"}, {"updateDoctorInfo", ""}, {"updateDoctorInfo", "4#1"}};
    ASSERT_EQ(notices.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ((QStringList{notices.at(i).at(0).toString(), notices.at(i).at(1).toString()}), expected[i]);

    // A change on the server arrives as its notice.
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(server_->baseUrl() + "/hvk/patient/cmdline")};
    QNetworkReply *reply = nam.post(req, R"({"patientId":"P1","accessionNumber":"","lastName":"L","firstName":"F",
                                            "birthday":"","sex":"0","doctor":"d"})");
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    EXPECT_TRUE(waitUntil([&] { return notices.size() == 5 && notices.last().at(0) == "cmdAddPatient"; }, 5s));
    ASSERT_EQ(heard.size(), notices.size());
    for (int i = 0; i < heard.size(); ++i)
        EXPECT_EQ(heard.at(i), notices.at(i));
}

TEST_F(WebsocketTest, KeepAlivesHoldTheConnectionThroughHeartbeats)
{
    WebsocketClient client(1, service_.get());
    QSignalSpy states(&client, &WebsocketClient::SendServiceDisConnect);
    ASSERT_TRUE(waitUntil([&] { return client.connected; }, 5s));
    waitUntil([] { return false; }, 2500ms);  // two and a half heartbeat periods
    EXPECT_TRUE(client.connected);
    EXPECT_EQ(states.size(), 1);
    EXPECT_FALSE(client.dialog()->isVisible());
}

TEST_F(WebsocketTest, ASilentServerIsLostAndTheClientReconnects)
{
    WebsocketClient client(1, service_.get());
    QSignalSpy states(&client, &WebsocketClient::SendServiceDisConnect);
    ASSERT_TRUE(waitUntil([&] { return client.connected; }, 5s));
    const QString firstUrl = client.url.toString();

    hook("/test/silence", R"({"silent":true})");
    ASSERT_TRUE(waitUntil([&] { return lastState(states, false); }, 5s));
    EXPECT_FALSE(client.connected);
    EXPECT_TRUE(client.dialog()->isVisible());
    const int lossReports = states.count();

    hook("/test/clear");  // keep-alives again; the ticker reopens within 2 seconds
    ASSERT_TRUE(waitUntil([&] { return client.connected && lastState(states, true); }, 8s));
    EXPECT_FALSE(client.dialog()->isVisible());
    EXPECT_NE(client.url.toString(), firstUrl);  // a fresh time stamp
    EXPECT_EQ(lossReports, 2);                   // one loss between the two connections
}

TEST_F(WebsocketTest, ADroppedSocketIsLostAndReopened)
{
    WebsocketClient client(3, service_.get());
    QSignalSpy states(&client, &WebsocketClient::SendServiceDisConnect);
    ASSERT_TRUE(waitUntil([&] { return client.connected; }, 5s));
    hook("/test/dropws");
    ASSERT_TRUE(waitUntil([&] { return lastState(states, false); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return client.connected && lastState(states, true); }, 8s));
}

TEST_F(WebsocketTest, AfterCloseClientALossIsNotReported)
{
    WebsocketClient client(1, service_.get());
    QSignalSpy states(&client, &WebsocketClient::SendServiceDisConnect);
    ASSERT_TRUE(waitUntil([&] { return client.connected; }, 5s));
    client.showDisconnectDialog = false;
    client.closeClient();
    ASSERT_TRUE(waitUntil([&] { return client.socket()->state() == QAbstractSocket::UnconnectedState; }, 5s));
    waitUntil([] { return false; }, 2500ms);
    EXPECT_EQ(states.size(), 1);
    EXPECT_FALSE(client.dialog()->isVisible());
    EXPECT_EQ(client.socket()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(client.socket()->closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

// ---- the server-lost dialog ------------------------------------------------------------

void writeScript(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Closes the next message box and hands back its text.
QString closeNextMessageBox(const std::function<void()> &action)
{
    QString text;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget())) {
            text = box->findChild<QLabel *>("label_text")->text();
            box->findChild<QPushButton *>("pushButton_yes")->click();
        }
    });
    timer.start(20);
    action();
    return text;
}

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(top_.isValid());
        root_ = top_.path() + "/root";
        QDir().mkpath(root_);
        Global::setDataRoot(root_);
        // The user's data folder, where the script's output goes, is the test's own: tests run
        // side by side would write each other's.
        ownDataHome_.emplace("XDG_DATA_HOME", QFile::encodeName(top_.path() + "/data-home"));
    }
    void TearDown() override
    {
        ShellMessage::setWatcher(nullptr);
        Global::setDataRoot(QString());
        // The restart's script and the server it started run detached.
        adopted_.finish();
        ownDataHome_.reset();
    }
    // From now on the texts of the boxes shown, each answered OK, are told_ (emptied here).
    void watchBoxes()
    {
        told_.clear();
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &, const QString &text) {
            told_ << text;
            return QMessageBox::Ok;
        });
    }
    QStringList told_;
    QTemporaryDir top_;
    std::optional<quillon::testing::ScopedVariable> ownDataHome_;
    quillon::testing::AdoptedProcesses adopted_;
    QString root_;
};

TEST_F(RestartTest, TheServerScriptFollowsTheEdition)
{
    const std::vector<std::pair<QString, QString>> rows = {{"2", "Moxen-Server"}, {"3", "Kelvar Medic-Server"},
                                                           {"0", "Quillon-Server"}, {"1", "Quillon-Server"},
                                                           {"4", "Quillon-Server"}};
    for (const auto &[edition, folder] : rows)
        EXPECT_EQ(ServiceDisconnect::serverScriptPath(root_, edition), top_.path() + "/" + folder + "/start.sh");
    EXPECT_EQ(ServiceDisconnect::batchPath(root_), root_ + "/bat/start-server.sh");
}

TEST_F(RestartTest, CountsDownAfterARestartAndStopsOnReconnection)
{
    writeScript(root_ + "/bat/start-server.sh", "exit 0\n");
    writeScript(top_.path() + "/Quillon-Server/start.sh", "exit 0\n");
    ServiceDisconnect dialog;
    EXPECT_EQ(dialog.statusText(), "The server is not available");
    dialog.on_pushButton_restart_clicked();
    EXPECT_FALSE(dialog.restartEnabled());
    EXPECT_TRUE(dialog.counting());
    EXPECT_EQ(dialog.statusText(), "Trying to connect the server(60s)");
    for (int i = 0; i < 3; ++i)
        dialog.TimerTimeOut();
    EXPECT_EQ(dialog.statusText(), "Trying to connect the server(57s)");
    dialog.ReceiveServiceDisConnect(false);
    EXPECT_TRUE(dialog.counting());
    // The close control asks; "No" keeps the box and its countdown.
    QStringList asked;
    ShellMessage::setWatcher([&asked](QMessageBox::Icon, const QString &, const QString &text) {
        asked << text;
        return QMessageBox::No;
    });
    dialog.show();
    dialog.on_toolButton_close_clicked();
    ShellMessage::setWatcher(nullptr);
    EXPECT_EQ(asked, QStringList{"The server is not available. Quit the program?"});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.counting());
    dialog.ReceiveServiceDisConnect(true);
    EXPECT_FALSE(dialog.counting());
    EXPECT_TRUE(dialog.restartEnabled());
    EXPECT_EQ(dialog.statusText(), "The server is not available");
    EXPECT_EQ(dialog.secondsLeft, 60);

    dialog.on_pushButton_restart_clicked();
    for (int i = 0; i < 59; ++i)
        dialog.TimerTimeOut();
    EXPECT_EQ(dialog.statusText(), "Trying to connect the server(1s)");
    dialog.TimerTimeOut();
    EXPECT_EQ(dialog.statusText(), "The server is not available");
    EXPECT_TRUE(dialog.restartEnabled());
    EXPECT_FALSE(dialog.counting());
}

// While the server is away this box is the program's only window: its close control and
// Escape never just hide it; the user quits or keeps waiting.
TEST_F(RestartTest, ClosingTheBoxQuitsOnlyWhenTheUserSaysSo)
{
    ServiceDisconnect dialog;
    QSignalSpy quit(&dialog, &ServiceDisconnect::SendQuitProgram);
    QMessageBox::StandardButton answer = QMessageBox::No;
    ShellMessage::setWatcher([&answer](QMessageBox::Icon, const QString &, const QString &) { return answer; });
    dialog.show();
    const QList<std::function<void()>> closers{[&] { dialog.on_toolButton_close_clicked(); },
                                               [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }};
    for (const auto &close : closers) {
        answer = QMessageBox::No;
        close();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(quit.count(), 0);
    }
    answer = QMessageBox::Yes;
    dialog.on_toolButton_close_clicked();
    ShellMessage::setWatcher(nullptr);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(RestartTest, WithoutBothScriptsUnderTheDataRootTheRestartFails)
{
    // Scripts in the current folder are not looked at.
    QTemporaryDir elsewhere;
    writeScript(elsewhere.path() + "/cwd/bat/start-server.sh", "exit 0\n");
    writeScript(elsewhere.path() + "/Quillon-Server/start.sh", "exit 0\n");
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(elsewhere.path() + "/cwd");
    writeScript(root_ + "/bat/start-server.sh", "exit 0\n");  // the server's launcher is missing

    ServiceDisconnect dialog;
    const QString text = closeNextMessageBox([&] { dialog.on_pushButton_restart_clicked(); });
    QDir::setCurrent(oldCwd);
    // The one that is missing is named.
    EXPECT_EQ(text, "Server not found, restart failed\nNot found: " + QFileInfo(root_).absolutePath() +
                        "/Quillon-Server/start.sh");
    EXPECT_TRUE(dialog.restartEnabled());
    EXPECT_FALSE(dialog.counting());
}

TEST_F(RestartTest, WithoutADataRootTheCurrentFolderIsNotSearched)
{
    QTemporaryDir elsewhere;
    writeScript(elsewhere.path() + "/cwd/bat/start-server.sh", "exit 0\n");
    writeScript(elsewhere.path() + "/Quillon-Server/start.sh", "exit 0\n");
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(elsewhere.path() + "/cwd");
    Global::setDataRoot(QString());

    ServiceDisconnect dialog;
    const QString text = closeNextMessageBox([&] { dialog.on_pushButton_restart_clicked(); });
    QDir::setCurrent(oldCwd);
    EXPECT_EQ(text, "Server not found, restart failed\nNot found: the program's data folder");
    EXPECT_FALSE(dialog.counting());
}

// The restart script runs as the box's child within a bound: how it ended is told in the box, and
// nothing of it is left.
TEST_F(RestartTest, HowTheRestartScriptEndedIsToldWithinItsBound)
{
    writeScript(top_.path() + "/Quillon-Server/start.sh", "exit 0\n");
    const QString batch = root_ + "/bat/start-server.sh";
    const int bound = quillon::testing::scaledMs(2000);
    const QString seconds = QString::number((bound + 999) / 1000);
    const struct {
        const char *name;
        QByteArray script;
        QString told;  // "": no box, the countdown goes on
        bool shown = true;  // false: the box went meanwhile, as the server came back
    } rows[] = {
        {"fails", "echo starting\necho 'port 8003 taken' >&2\nexit 3\n", batch + " ended with exit code 3: port 8003 taken"},
        {"killed", "kill -KILL $$\n", batch + " ended abnormally"},
        {"hangs past the bound", "echo $$ > \"$0.pid\"\nexec sleep 600\n",
         batch + " did not end within " + seconds + " s and was stopped"},
        {"deaf to SIGTERM past the bound", "echo $$ > \"$0.pid\"\ntrap '' TERM\nexec sleep 600\n",
         batch + " did not end within " + seconds + " s and was stopped"},
        {"ends with 0", "echo $$ > \"$0.pid\"\nexit 0\n", ""},
        {"fails once the server came back", "exit 1\n", batch + " ended with exit code 1", false},
        {"ends with 0, its child holding its output", "echo $$ > \"$0.pid\"\nsleep 600 &\necho $! > \"$0.child\"\n", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(batch + ".pid");
        QFile::remove(batch + ".child");
        writeScript(batch, row.script);
        watchBoxes();
        const QStringList &told = told_;
        ServiceDisconnect dialog;
        dialog.scriptBoundMs = bound;
        QElapsedTimer took;
        took.start();
        if (row.shown)
            dialog.show();
        dialog.on_pushButton_restart_clicked();
        EXPECT_TRUE(dialog.counting());
        EXPECT_FALSE(dialog.restartEnabled());
        ASSERT_TRUE(waitUntil([&] { return !dialog.scriptRunning() && (row.told.isEmpty() || !row.shown || !told.isEmpty()); },
                              std::chrono::milliseconds(bound + quillon::testing::scaledMs(20000))));
        EXPECT_LT(took.elapsed(), bound + quillon::testing::scaledMs(4000) + 2000);  // SIGKILL 2 s after SIGTERM
        if (row.told.isEmpty()) {
            EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
            EXPECT_TRUE(dialog.counting());
            EXPECT_FALSE(dialog.restartEnabled());
        } else {
            EXPECT_EQ(told, row.shown ? QStringList{"Server not found, restart failed\n" + row.told} : QStringList{});
            EXPECT_FALSE(dialog.counting());
            EXPECT_TRUE(dialog.restartEnabled());
            EXPECT_EQ(dialog.statusText(), "The server is not available");
        }
        QFile pidFile(batch + ".pid");
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(::kill(pid, 0) == -1 && errno == ESRCH) << "the script is left";
        }
        // What the script started lives on, read as the test's adopted process.
        QFile childFile(batch + ".child");
        if (childFile.open(QIODevice::ReadOnly)) {
            const pid_t child = pid_t(childFile.readAll().trimmed().toInt());
            ASSERT_GT(child, 0);
            EXPECT_EQ(::kill(child, 0), 0) << "the script's child went with it";
            EXPECT_TRUE(adopted_.finish(0ms));
        }
    }
}

// A server an earlier restart started still writes to its output when a later restart's script
// fails: the box tells the later script's own last words, not the server's.
TEST_F(RestartTest, ALaterRestartsFailureIsToldInItsOwnWordsWhileAnEarlierServerWrites)
{
    writeScript(top_.path() + "/Quillon-Server/start.sh", "exit 0\n");
    const QString batch = root_ + "/bat/start-server.sh";
    // The earlier run's server: it writes a line to its output each time it is asked to.
    writeScript(batch, "sh -c 'while :; do if [ -e \"$1.ask\" ]; then rm \"$1.ask\"; echo server is running; "
                       ": > \"$1.told\"; fi; sleep 0.02; done' server \"$0\" &\necho $! > \"$0.child\"\n");
    watchBoxes();
    const QStringList &told = told_;
    ServiceDisconnect dialog;
    dialog.show();
    dialog.on_pushButton_restart_clicked();
    ASSERT_TRUE(waitUntil([&] { return !dialog.scriptRunning(); }, 20s));
    ASSERT_TRUE(told.isEmpty()) << told.join('|').toStdString();
    // The later run fails, and the earlier server writes once its words are out.
    writeScript(batch, "echo 'port 8003 is taken' >&2\n: > \"$0.ask\"\n"
                       "while [ ! -e \"$0.told\" ]; do sleep 0.02; done\nexit 1\n");
    dialog.scriptBoundMs = ServiceDisconnect::kScriptBoundMs;
    dialog.on_pushButton_restart_clicked();
    ASSERT_TRUE(waitUntil([&] { return !dialog.scriptRunning() && !told.isEmpty(); }, 40s));
    EXPECT_EQ(told.join('|').toStdString(),
              ("Server not found, restart failed\n" + batch + " ended with exit code 1: port 8003 is taken").toStdString());
    // The earlier run's file, moved aside, holds what its server wrote.
    QFile earlier(top_.path() + "/data-home/quillon/restart-script.log.1");
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_TRUE(earlier.readAll().contains("server is running"));
    QFile pidFile(batch + ".child");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t server = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(server, 0);
    EXPECT_EQ(::kill(server, 0), 0) << "the earlier server went";
    EXPECT_TRUE(adopted_.finish(0ms));
}

// What the script starts without a session of its own outlives the box and the program, also
// when the box goes while the script runs; a data root of spaces and shell characters is a path.
TEST_F(RestartTest, WhatTheRestartScriptStartedOutlivesTheBox)
{
    root_ = top_.path() + "/da ta $(touch made);'q\"`touch made`";
    Global::setDataRoot(root_);
    writeScript(top_.path() + "/Quillon-Server/start.sh", "exit 0\n");
    const QString batch = root_ + "/bat/start-server.sh";
    // The child waits for the word, then writes to the output it was given and says it did.
    const QByteArray child =
        "sh -c 'while [ ! -e \"$1.go\" ]; do sleep 0.02; done; echo tick; echo tock >&2; : > \"$1.said\"; "
        "exec sleep 600' child \"$0\" &\necho $! > \"$0.child\"\n";
    const struct {
        const char *name;
        bool scriptWaits;  // the script itself runs until the word
    } rows[] = {
        {"the box goes after the script ended", false},
        {"the box goes while the script runs", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const char *suffix : {".go", ".said", ".child", ".ended"})
            QFile::remove(batch + suffix);
        writeScript(batch, child + (row.scriptWaits ? "while [ ! -e \"$0.go\" ]; do sleep 0.02; done\n: > \"$0.ended\"\n"
                                                    : ": > \"$0.ended\"\n"));
        auto dialog = std::make_unique<ServiceDisconnect>();
        dialog->on_pushButton_restart_clicked();
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(batch + ".child").size() > 0; }, 20s)) << "the script did not run";
        if (!row.scriptWaits) {
            ASSERT_TRUE(waitUntil([&] { return !dialog->scriptRunning(); }, 20s));
        } else {
            EXPECT_TRUE(dialog->scriptRunning());  // it waits for the word given below
        }
        dialog.reset();
        QFile(batch + ".go").open(QIODevice::WriteOnly);
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(batch + ".said"); }, 20s)) << "the child went with the box";
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(batch + ".ended"); }, 20s)) << "the script went with the box";
        QFile pidFile(batch + ".child");
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(::kill(pid, 0), 0) << "the script's child is gone";
        EXPECT_TRUE(adopted_.finish(0ms));
    }
    EXPECT_FALSE(QFileInfo::exists(top_.path() + "/made"));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/made"));
    EXPECT_FALSE(QFileInfo::exists(root_ + "/bat/made"));
}

TEST_F(RestartTest, RestartStartsTheStandinFromItsScript)
{
    // A data root laid out like the build's program folder: the program beside bat/.
    const QString program = dataserver::StandinProcess::program();
    ASSERT_TRUE(QDir().mkpath(root_ + "/bat"));
    ASSERT_TRUE(QFile::copy(QFileInfo(program).absolutePath() + "/bat/start-server.sh", root_ + "/bat/start-server.sh"));
    ASSERT_TRUE(QFile::copy(program, root_ + "/DataServerStandin"));
    writeScript(top_.path() + "/Quillon-Server/start.sh", "exit 0\n");
    const quint16 port = quillon::testing::freeLoopbackPort();
    qputenv("QUILLON_SERVER_PORT", QByteArray::number(port));
    qputenv("QUILLON_SERVER_DATA", (top_.path() + "/data").toUtf8());

    watchBoxes();
    const QStringList &told = told_;
    ServiceDisconnect dialog;
    dialog.on_pushButton_restart_clicked();
    EXPECT_TRUE(dialog.counting());
    // The script ends once it started the server, which lives on.
    ASSERT_TRUE(waitUntil([&] { return !dialog.scriptRunning(); }, 20s));
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
    const bool up = waitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", port);
            return probe.waitForConnected(100);
        },
        10s);
    EXPECT_TRUE(up);
    EXPECT_TRUE(Service().connectServer("127.0.0.1", QString::number(port), false));
    quillon::platform::stopUserProcesses("DataServerStandin", root_.toStdString());
    qunsetenv("QUILLON_SERVER_PORT");
    qunsetenv("QUILLON_SERVER_DATA");
}

}  // namespace

namespace {

// The server gone from its address and found at another by its MAC: the search, the user's word
// and the check of the found server each leave the window's event loop going; only a yes to a
// server that answers moves the client there.
class MovedServerTest : public WebsocketTest {
protected:
    void TearDown() override
    {
        Service::setMacSearch({});
        if (moved_.state() != QProcess::NotRunning) {
            ::kill(pid_t(moved_.processId()), SIGCONT);
            moved_.terminate();
            moved_.waitForFinished(10000);
        }
        WebsocketTest::TearDown();
    }
    // The stand-in again, at 127.0.0.2 on the same port.
    void startMoved()
    {
        moved_.start(dataserver::StandinProcess::program(), {"--test-mode", "--bind", "127.0.0.2", "--port",
                                                             server_->portText(), "--data", data_.path() + "/moved"});
        ASSERT_TRUE(moved_.waitForStarted(5000));
        ASSERT_TRUE(waitUntil(
            [&] {
                QTcpSocket probe;
                probe.connectToHost("127.0.0.2", quint16(server_->portText().toInt()));
                return probe.waitForConnected(200);
            },
            10s));
    }
    static CustomizeQMessageBox *moveBox()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible())
                return box;
        return nullptr;
    }
    // A group of its own: paused (SIGSTOP), it is no stopped member of the test's group, which the
    // kernel hangs up once that group loses its last parent outside it in the session.
    class OwnGroupProcess : public QProcess
    {
    protected:
        void setupChildProcess() override { ::setpgid(0, 0); }
    };
    OwnGroupProcess moved_;
};

}  // namespace

TEST_F(MovedServerTest, TheSearchTheQuestionAndTheCheckHoldNothingAndOnlyAYesToAnAnsweringServerMoves)
{
    const struct {
        const char *name;
        const char *answer;  // the button pressed in the question, "Escape" or "close"; none: the client ends meanwhile
        bool movedStopped;   // the found server stopped (SIGSTOP) before the yes
        bool moves;
    } cases[] = {
        {"yes", "pushButton_yes", false, true},
        {"yes to a stopped server", "pushButton_yes", true, false},
        {"no", "pushButton_no", false, false},
        {"Escape", "Escape", false, false},
        {"the box closed", "close", false, false},
        {"the client ends during the question", nullptr, false, false},
    };
    quillon::testing::ShortenedWait wait("QUILLON_HTTP_REQUEST_WAIT_MS", 1500);
    const QString mac = "0a-00-00-00-00-02";
    ASSERT_TRUE(SettingStore().UpdateMacAddressSetting(mac));
    startMoved();
    const QString port = server_->portText();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            ASSERT_TRUE(server_->start());  // at its address again, after the last row's loss
        }
        service_->setServerAddress("127.0.0.1", port);
        // The search waits until the test lets it answer.
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        std::atomic_int searches{0};
        Service::setMacSearch([&, released](const QString &oldIp, const QString &, const QString &m) {
            ++searches;
            released.wait();
            return oldIp == "127.0.0.1" && m == mac ? QString("127.0.0.2") : QString();
        });
        auto client = std::make_unique<WebsocketClient>(1, service_.get());
        QSignalSpy moves(client.get(), &WebsocketClient::SendServiceIP_Port);
        ASSERT_TRUE(waitUntil([&] { return client->connected; }, 5s));

        ASSERT_TRUE(server_->stop());
        // Counted from the loss on: the stop's wait for the stand-in's end is the test's own pause.
        LoopGap gap;
        ASSERT_TRUE(waitUntil([&] { return searches.load() == 1; }, 10s)) << "the loss starts the search";
        EXPECT_TRUE(client->rediscovering());
        EXPECT_FALSE(client->dialog()->isVisible()) << "the loss is told once the search ended";
        release->set_value();
        ASSERT_TRUE(waitUntil([&] { return moveBox() != nullptr; }, 10s)) << "the question comes";
        EXPECT_TRUE(moveBox()->findChild<QLabel *>("label_text")->text().contains("127.0.0.2"));
        if (!c.answer) {
            client.reset();
            EXPECT_TRUE(waitUntil([&] { return moveBox() == nullptr; }, 5s)) << "the question goes with the client";
            EXPECT_LT(gap.longestWaitMs(), 200) << "the event loop's longest pause"
                << "; blocked in: " << gap.longestWaitIn();
            EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
            continue;
        }
        if (c.movedStopped)
            ::kill(pid_t(moved_.processId()), SIGSTOP);
        if (QString(c.answer) == "Escape")
            QTest::keyClick(moveBox(), Qt::Key_Escape);
        else if (QString(c.answer) == "close")
            moveBox()->close();
        else
            moveBox()->findChild<QPushButton *>(c.answer)->click();
        if (c.moves) {
            ASSERT_TRUE(waitUntil([&] { return client->connected && !moves.isEmpty(); }, 10s));
            EXPECT_EQ(moves.first().at(0).toString(), "127.0.0.2");
            EXPECT_EQ(service_->ip, "127.0.0.2");
            EXPECT_EQ(SettingStore().GetIpAddress_Port().value(0), "127.0.0.2");
        } else {
            ASSERT_TRUE(waitUntil([&] { return client->dialog()->isVisible(); }, 10s)) << "the loss is told";
            EXPECT_TRUE(moves.isEmpty());
            EXPECT_EQ(service_->ip, "127.0.0.1");
        }
        EXPECT_FALSE(client->rediscovering());
        EXPECT_LT(gap.longestWaitMs(), 200) << "the event loop's longest pause"
            << "; blocked in: " << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        if (c.movedStopped)
            ::kill(pid_t(moved_.processId()), SIGCONT);
        client.reset();
        ASSERT_TRUE(SettingStore().UpdateIpAddress_Port("127.0.0.1", port));
    }
}
