// The AI hand-over with a stand-in client: the picture and arguments it receives, no second
// start while it runs (under Xvfb the user is told), and the boxes that end a hand-over.
#include <gtest/gtest.h>
#include "Tools/MyLogger.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSettings>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <quillon/platform/TopLevelWindows.h>
#include <quillon/testing/TestProcess.h>
#include <quillon/testing/TestSupport.h>
#include <quillon/testing/Xvfb.h>

#include "Diagnose/AiHandOver.h"
#include "Diagnose/DiagnoseInterface.h"
#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"
#include "Tools/PictureWrite.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened gives the digest of empty data, so callers first make sure that the
// picture can be read.
QByteArray digest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

class AiHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        ASSERT_TRUE(QDir().mkpath(AiHandOver::clientFolder()));
        ASSERT_TRUE(QFile::copy(AI_CLIENT_STANDIN, AiHandOver::clientFolder() + "/Brevant"));
        ASSERT_TRUE(SettingStore().UpdateLanguageSetting("EN"));
        // Answers each box with OK at once, so no test stops at one, and keeps its title and text
        // for the checks.
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + ": " + text;
            return QMessageBox::Ok;
        });
        patient_.surname = "Li";
        patient_.name = "Hua";
        patient_.sex = "1";
        patient_.age = "34";
        Image image;
        image.id = "img1";
        image.source = "Sensor";
        // A ramp of 60 rows by 40 columns, from 2000 in the first row to 2000 + 300 * 59 = 19700
        // in the last, which fits 16 bits. The 60 rows identify the written picture later.
        cv::Mat original(60, 40, CV_16UC1);
        for (int r = 0; r < original.rows; ++r)
            original.row(r).setTo(cv::Scalar(2000 + 300 * r));
        image.SetOriginalMat(original);
        image.AddStatus(SImageStatus());
        patient_.AppendImage(image);
    }
    void TearDown() override
    {
        // The client is ended first, while the data root still leads to the folder in which it
        // looks for "quit".
        endClient();
        // The watcher holds this fixture's pointer, so it must be gone before the fixture is.
        ShellMessage::setWatcher(nullptr);
        Global::setDataRoot(QString());
    }

    // Asks the client stand-in to quit and awaits its end; an end other than 0 fails the test.
    void endClient()
    {
        QFile quit(AiHandOver::clientFolder() + "/quit");
        quit.open(QIODevice::WriteOnly);
        quit.close();
        process_.waitForFinished(10000);
        process_.stop();
    }

    // The hand-over's outcome once its picture is down.
    AiHandOver::Outcome handOver(QProcess *process, QWidget *parent = nullptr)
    {
        std::optional<AiHandOver::Outcome> told;
        const AiHandOver::Outcome now =
            AiHandOver::startAiClient(parent, patient_, "img1", process, [&](AiHandOver::Outcome o) { told = o; });
        // Only Writing leaves an answer to come through the callback; any other outcome is final
        // and is not waited for.
        if (now != AiHandOver::Outcome::Writing)
            return now;
        EXPECT_TRUE(waitUntil([&] { return told.has_value(); }, 10s));
        // Without a callback in time this stays Writing, so a caller that expects Started or
        // SaveFailed fails too.
        return told.value_or(AiHandOver::Outcome::Writing);
    }

    QJsonObject waitForHandOver()
    {
        const QString path = AiHandOver::clientFolder() + "/handover.json";
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(path); }, 10s));
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Declared first and therefore destroyed last: the folder outlives the process that works in
    // it.
    QTemporaryDir root_;
    Patient patient_;
    quillon::testing::TestProcess process_{QStringLiteral("Brevant")};  // the AI client stand-in
    QStringList boxes_;
};

}  // namespace

TEST(AiHandOverArguments, SexNameOrderAndLanguage)
{
    // Sex "0" and "1" become words, while "2" and an empty one leave an empty argument that keeps
    // its place in the list. Of these languages only CH puts the surname first without a space and
    // gives zh_cn; the others fall back to en_us.
    const struct {
        const char *sex;
        const char *language;
        QStringList expected;
    } cases[] = {
        {"0", "EN", {"/p.png", "male", "Hua Li", "34", "en_us"}},
        {"1", "CH", {"/p.png", "female", "LiHua", "34", "zh_cn"}},
        {"2", "FR", {"/p.png", "", "Hua Li", "34", "en_us"}},
        {"", "PTY", {"/p.png", "", "Hua Li", "34", "en_us"}},
    };
    for (const auto &c : cases) {
        Patient p;
        p.surname = "Li";
        p.name = "Hua";
        p.age = "34";
        p.sex = c.sex;
        EXPECT_EQ(AiHandOver::arguments(p, "/p.png", c.language), c.expected) << c.sex << c.language;
    }
}

TEST(AiHandOverArguments, PictureBecomesThreeChannels)
{
    // A single grey value must come back in three equal channels with its 16-bit depth kept, not
    // scaled down to 8 bits.
    const cv::Mat grey(2, 2, CV_16UC1, cv::Scalar(700));
    const cv::Mat three = AiHandOver::threeChannels(grey);
    ASSERT_EQ(three.channels(), 3);
    EXPECT_EQ(three.depth(), CV_16U);
    EXPECT_EQ(three.at<cv::Vec3w>(1, 1), cv::Vec3w(700, 700, 700));
    // Colour comes back with its first and third channels exchanged: 1, 2, 3 becomes 3, 2, 1. From
    // four channels the last one, here 4, is dropped as well.
    const cv::Mat colour(1, 1, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(AiHandOver::threeChannels(colour).at<cv::Vec3b>(0, 0), cv::Vec3b(3, 2, 1));
    const cv::Mat four(1, 1, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    EXPECT_EQ(AiHandOver::threeChannels(four).at<cv::Vec3b>(0, 0), cv::Vec3b(3, 2, 1));
}

TEST_F(AiHandOverTest, TheClientGetsThePictureAndItsArgumentsInItsFolderAndStartsOnce)
{
    // Without a display no client window can be found, which the last check relies on: the second
    // hand-over is refused but shows no box.
    qunsetenv("DISPLAY");
    ASSERT_EQ(handOver(&process_), AiHandOver::Outcome::Started);
    const QJsonObject handed = waitForHandOver();
    const QString picture = root_.path() + "/TempFile/diagnosisimg.png";
    QStringList args;
    for (const QJsonValue &v : handed.value("arguments").toArray())
        args << v.toString();
    EXPECT_EQ(args, (QStringList{picture, "female", "Hua Li", "34", "en_us"}));
    // Both sides are made canonical, so a symbolic link in the path of the temporary folder does
    // not make equal folders differ.
    EXPECT_EQ(QDir(handed.value("folder").toString()).canonicalPath(), QDir(AiHandOver::clientFolder()).canonicalPath());
    const cv::Mat written = cv::imread(picture.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.channels(), 3);
    EXPECT_EQ(written.rows, 60);

    // While it runs: nothing started, the picture it reads stays as it is, no box without a display.
    const QByteArray before = digest(picture);
    // The patient's image is exchanged for one of 30 by 30, so a second hand-over that wrote its
    // picture would change the digest.
    Image image;
    ASSERT_TRUE(patient_.GetImage("img1", image));
    image.SetOriginalMat(cv::Mat(30, 30, CV_16UC1, cv::Scalar(9)));
    ASSERT_TRUE(patient_.UpdateImage(&image));
    // A separate process object shows that nothing was started, since process_ is still running
    // the first client.
    QProcess second;
    EXPECT_EQ(handOver(&second), AiHandOver::Outcome::AlreadyRunning);
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(digest(picture), before);
    EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("|").toStdString();
}

TEST_F(AiHandOverTest, UnderXvfbASecondHandOverWarnsWhileTheClientsWindowShows)
{
    if (quillon::testing::findSystemProgram("Xvfb").isEmpty())
        GTEST_SKIP() << "Xvfb missing";
    quillon::testing::XvfbDisplay xvfb;
    ASSERT_FALSE(xvfb.name().isEmpty());
    // The display is set in the test's own process, where the window is looked up, and in the
    // client's environment, where the xcb platform makes its window a real X window on that
    // display.
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", xvfb.name().toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", xvfb.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    process_.setProcessEnvironment(env);
    ASSERT_EQ(handOver(&process_), AiHandOver::Outcome::Started);
    waitForHandOver();
    // The warning is expected while the window shows, and "handover.json" is written before the
    // window exists, so the second hand-over has to wait for the window itself.
    EXPECT_TRUE(waitUntil([] { return quillon::platform::topLevelWindowExists("Brevant"); }, 10s));
    QProcess second;
    EXPECT_EQ(handOver(&second), AiHandOver::Outcome::AlreadyRunning);
    EXPECT_EQ(boxes_, QStringList{"WARN: Error, please do not reopen Brevant"});
    endClient();  // while its display is there
    // A null value means the variable was not set, so it is removed again; one that was set but
    // empty is put back as empty.
    if (oldDisplay.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", oldDisplay);
}

TEST_F(AiHandOverTest, AMissingOrEmptyImageEndsTheHandOverWithABox)
{
    // No callback is passed, because both failures come back as the return value before any write
    // begins: first for an id the patient does not have, then for an image without pixels.
    EXPECT_EQ(AiHandOver::startAiClient(nullptr, patient_, "other", &process_), AiHandOver::Outcome::NoImage);
    Image image;
    ASSERT_TRUE(patient_.GetImage("img1", image));
    image.SetOriginalMat(cv::Mat());
    ASSERT_TRUE(patient_.UpdateImage(&image));
    EXPECT_EQ(AiHandOver::startAiClient(nullptr, patient_, "img1", &process_), AiHandOver::Outcome::EmptyPicture);
    EXPECT_EQ(boxes_, (QStringList{"Warning: Failed to get the image!", "Warning: The image is empty!"}));
    EXPECT_EQ(process_.state(), QProcess::NotRunning);
    EXPECT_FALSE(QFile::exists(AiHandOver::picturePath()));
}

// The page ending (the program's end) ends its client as the client's own end does: the real
// client closes through its window, showing or still waiting for a slow server's analysis, and
// one deaf to SIGTERM is killed only past the bound.
TEST_F(AiHandOverTest, ThePagesEndEndsItsClientThroughTheClientsOwnEnd)
{
    qunsetenv("DISPLAY");
    const qint64 pid = QCoreApplication::applicationPid();
    // Takes a loopback address from the process id, so test processes running side by side do not
    // share a server. For id 12345 the second number is 20 + 145 = 165 and the third 1 + 61 = 62;
    // the pair repeats only after 200 * 250 = 50000 ids.
    const QString address = QStringLiteral("127.%1.%2.7").arg(20 + pid % 200).arg(1 + (pid / 200) % 250);
    const QString film = root_.path() + "/film.png";
    cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::circle(picture, {200, 150}, 80, cv::Scalar(220, 220, 220), -1);
    ASSERT_TRUE(cv::imwrite(film.toStdString(), picture));
    const QString deaf = root_.path() + "/deaf/Brevant";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(deaf).absolutePath()));
    {
        // The script answers SIGTERM with a line on its error output and goes on reading: a read
        // broken off by the signal fails, but asked keeps the loop alive for another round. Only
        // the end of its input or a kill ends it.
        QFile script(deaf);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Its read taken by the signal is read again.
        script.write("#!/bin/sh\ntrap 'echo \"Brevant: they were not made: PDF report x\" >&2; asked=1' TERM\n"
                     "echo started\nwhile read line || [ -n \"$asked\" ]; do asked=; done\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    // Each case names the client program, how the process must end and whether its end may outlast
    // the bound. The deaf script is the one case expected to be killed, which QProcess reports as
    // CrashExit.
    const struct {
        const char *name;
        QString program;
        QStringList serverArguments;
        QProcess::ExitStatus status;
        int exitCode;  // -1: 0 or 255 (the window may still be building)
        bool pastTheBound;
    } cases[] = {
        {"client", AI_CLIENT, {}, QProcess::NormalExit, -1, false},
        {"client with a slow server", AI_CLIENT, {"--delay", "600000"}, QProcess::NormalExit, 255, false},
        {"deaf to SIGTERM", deaf, {}, QProcess::CrashExit, -1, true},
    };
    for (const auto &c : cases) {
        QTemporaryDir config;
        QSettings settings(config.path() + "/Brevant.ini", QSettings::IniFormat);
        settings.setValue("Server/Address", address);
        // QSettings may hold back its writes, so the file is brought up to date before another
        // process reads it.
        settings.sync();
        const quillon::testing::ScopedVariable configured("QUILLON_BREVANT_CONFIG", settings.fileName().toUtf8());
        const quillon::testing::ScopedVariable answered("QUILLON_BREVANT_ANSWER", "ok");
        // Short for the deaf one; a real client under load is never cut short.
        const int boundMs = quillon::testing::scaledMs(c.pastTheBound ? 1500 : 15000);
        // Set before the page is made and deleted, so that the bound is in place whenever the page
        // reads it.
        const quillon::testing::ScopedVariable bound("QUILLON_AI_CLIENT_END_MS", QByteArray::number(boundMs));
        const quillon::testing::ScopedVariable settingsHome("XDG_CONFIG_HOME", config.path().toUtf8());
        quillon::testing::TestProcess server{QStringLiteral("AiServerStandin")};
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(AI_SERVER_STANDIN, QStringList{"--bind", address} + c.serverArguments);
        // Reading takes the output out of the process, and a line can arrive in pieces, so the
        // text is gathered here and both waits search all of it.
        QByteArray said;
        ASSERT_TRUE(waitUntil([&] { said += server.readAllStandardOutput(); return said.contains("listening on"); },
                              std::chrono::milliseconds(quillon::testing::scaledMs(30000))));

        // Made with new because deleting it is the step under test.
        auto *page = new DiagnoseInterface(nullptr, nullptr);
        QProcess *client = page->aiProcess();
        bool ended = false;
        QProcess::ExitStatus status = QProcess::NormalExit;
        int exitCode = 0;
        // The process belongs to the page and cannot be asked once the page is deleted, so its end
        // is copied into locals while the signal is emitted.
        QObject::connect(client, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                         [&](int code, QProcess::ExitStatus how) { ended = true; exitCode = code; status = how; });
        // Started as the hand-over does, past its check for a client of the folder (other tests run one).
        client->start(c.program, {film, "male", "Hua Li", "34", "en_us"}, QIODevice::ReadWrite);
        ASSERT_TRUE(client->waitForStarted()) << c.name;
        if (c.program == AI_CLIENT) {
            // Its analysis asked: the server stand-in logs each request.
            ASSERT_TRUE(waitUntil([&] { said += server.readAllStandardOutput(); return said.contains("request "); },
                                  std::chrono::milliseconds(quillon::testing::scaledMs(30000)))) << c.name;
        } else {
            // The script prints its first line after it has set its trap, so once that line is
            // there SIGTERM can no longer end it by default.
            ASSERT_TRUE(waitUntil([&] { return client->canReadLine(); }, std::chrono::milliseconds(quillon::testing::scaledMs(10000))));
        }
        QTemporaryDir logs;
        // The log paths and the message handler are shared by the whole process. They are
        // exchanged only around the deletion and put back before the checks, so a failed check
        // cannot leave them pointing into the temporary folder.
        const QStringList before = logFilePaths();
        const QString log = logs.filePath("run.log");
        setLogFilePaths(QString(), log, log, log);
        const QtMessageHandler handler = qInstallMessageHandler(logMessageHandler);
        // Started right before the deletion, so starting the server and the client does not count
        // towards the bound.
        QElapsedTimer clock;
        clock.start();
        delete page;
        qInstallMessageHandler(handler);
        setLogFilePaths(before[0], before[1], before[2], before[3]);
        if (c.pastTheBound) {
            // What it said on its way out is in the program's log.
            QFile logged(log);
            ASSERT_TRUE(logged.open(QIODevice::ReadOnly));
            const QString text = QString::fromLocal8Bit(logged.readAll());
            EXPECT_TRUE(text.contains("the client said: ") && text.contains("Brevant: they were not made: PDF report x"))
                << text.toStdString();
        }
        // No event loop runs between the deletion and this check, so the client must have finished
        // before the page's destructor returned.
        EXPECT_TRUE(ended) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        // With -1 a normal end may give 0 or 255. After a kill the code is not checked, as it has
        // no meaning for a CrashExit.
        if (c.exitCode >= 0) {
            EXPECT_EQ(exitCode, c.exitCode) << c.name;
        } else if (c.status == QProcess::NormalExit) {
            EXPECT_TRUE(exitCode == 0 || exitCode == 255) << c.name << " " << exitCode;
        }
        // Checks both directions: the deaf script must take at least its bound, and a real client
        // must stay below its own. With an unscaled bound of 1500 ms, an end after 1400 ms would
        // fail the deaf case.
        EXPECT_EQ(clock.elapsed() >= boundMs, c.pastTheBound) << c.name << " " << clock.elapsed();
    }
}

// A disk that does not take the picture (a full one): the hand-over is told failed with the
// system's reason once the writer answers, nothing is started and no cut picture is left.
TEST_F(AiHandOverTest, APictureTheDiskDoesNotTakeIsToldWithItsReasonAndStartsNothing)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    qunsetenv("DISPLAY");
    const QString folder = QFileInfo(AiHandOver::picturePath()).absolutePath();
    // Mounted over the folder the picture goes to and held until the test ends. The filler then
    // takes up the room, so it is the write of the picture that fails and not the preparation.
    const SmallDisk disk(folder, 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    ASSERT_TRUE(fillDisk(folder + "/filler"));
    EXPECT_EQ(handOver(&process_), AiHandOver::Outcome::SaveFailed);
    EXPECT_EQ(boxes_, QStringList{"Error: Failed to save the image.\nNo space left on device"});
    EXPECT_EQ(process_.state(), QProcess::NotRunning);
    // Hidden files are listed too, so a temporary file left under a dotted name would also be
    // noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
    EXPECT_FALSE(AiHandOver::writing());
}

// The page's client process gone while the picture is held on its way (the page closed): the
// picture still lands, nothing starts, and the next hand-over is not refused.
TEST_F(AiHandOverTest, AHandOverWhoseClientWentDuringTheWriteLeavesTheNextOneFree)
{
    qunsetenv("DISPLAY");
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, released = false;
    // Holds the writer in the middle of its work until the test sets released. That flag stays
    // true, so a later call of the hook would pass straight through.
    PictureWrite::setWritingHook([&] {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    // Held by a pointer so that the process can be destroyed while the write is still under way.
    auto gone = std::make_unique<QProcess>();
    bool told = false;
    ASSERT_EQ(AiHandOver::startAiClient(nullptr, patient_, "img1", gone.get(), [&](AiHandOver::Outcome) { told = true; }),
              AiHandOver::Outcome::Writing);
    // The flag is read under the mutex because the writer sets it from the hook. Only from here on
    // is the picture known to be on its way, which the next check needs.
    ASSERT_TRUE(waitUntil([&] { std::lock_guard<std::mutex> l(mutex); return reached; }, 10s));
    EXPECT_TRUE(AiHandOver::writing());
    // Must come before the release, or the write could finish while the process still exists and
    // start the client.
    gone.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The write has to be over before the checks below: a callback that has not come means
    // something only when none is still due.
    ASSERT_TRUE(waitUntil([] { return PictureWrite::pending() == 0; }, 10s));
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    PictureWrite::setWritingHook({});
    EXPECT_FALSE(told);
    EXPECT_FALSE(AiHandOver::writing());
    EXPECT_FALSE(cv::imread(AiHandOver::picturePath().toStdString(), cv::IMREAD_UNCHANGED).empty());
    // A mark left behind by the abandoned hand-over would show here as a refusal instead of a
    // start.
    EXPECT_EQ(handOver(&process_), AiHandOver::Outcome::Started);
    waitForHandOver();
}
