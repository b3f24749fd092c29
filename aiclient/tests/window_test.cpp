#include "AskedWork.h"
#include "CenterShowWidget.h"
#include "DentalFilmAnalyzeWidget.h"
#include "ExportToPDF.h"
#include "FindingsGrouping.h"
#include "FlashingDialog.h"
#include "HoverCards.h"
#include "ImageAiResolver.h"
#include "Look.h"
#include "MainWindow.h"
#include "MultiLayerParameters.h"
#include "Sidebar.h"
#include "TestFixtures.h"
#include "ToothChart.h"
#include "ToothProblemStore.h"
#include "UserNotice.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <unistd.h>
#include <QTemporaryFile>

#include <QTemporaryDir>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <ctime>
#include <memory>
#include <quillon/testing/ModalAnswer.h>
#include <quillon/testing/TestSupport.h>

namespace {

// This program's time on a processor so far, in ms, all its threads: a loaded machine stretches
// the wall time of a piece of work, not this.
qint64 processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Shape {
    const char *name;
    int position;
    double x, y;  // top left of a 0.1 square, relative to the film
};

// A scenario file for the stand-in.
QString writeScenario(const QString &folder, const QString &fileName, const QList<Shape> &shapes)
{
    QJsonArray list;
    for (const Shape &s : shapes) {
        const QJsonArray points{QJsonArray{s.x, s.y}, QJsonArray{s.x + 0.1, s.y}, QJsonArray{s.x + 0.1, s.y + 0.1},
                                QJsonArray{s.x, s.y + 0.1}};
        list.append(QJsonObject{{"name", s.name}, {"position", QString::number(s.position)}, {"points", points}});
    }
    const QString path = folder + "/" + fileName;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{"shapes", list}}).toJson());
    return path;
}

void settle(int ms) { QTest::qWait(ms); }

// Answers the waiting dialog's error with OK for as long as it lives.
struct UnattendedAnswer {
    UnattendedAnswer() { qputenv("QUILLON_BREVANT_ANSWER", "ok"); }
    ~UnattendedAnswer() { qunsetenv("QUILLON_BREVANT_ANSWER"); }
};

// A client folder, a 400 x 300 film and the stand-in on an address of this test.
struct Client {
    Client(int index, const QList<Shape> &shapes, const QStringList &serverArguments = {})
        : address(ownLoopbackAddress(index)), setting(address)
    {
        film = writeFilm(folder.path(), 400, 300);
        setNoticeNoPrompt(true);  // no notice over the window while a test waits
        startServer(shapes, serverArguments);
    }
    void startServer(const QList<Shape> &shapes, const QStringList &arguments = {})
    {
        server.reset();
        const QString scenario = writeScenario(folder.path(), QString("scenario%1.json").arg(++scenarios), shapes);
        server = std::make_unique<AiServer>(address, QStringList{"--scenario", scenario} + arguments);
    }
    std::unique_ptr<MainWindow> open(const QString &sex = "male")
    {
        return std::make_unique<MainWindow>(nullptr, film, sex, "Ann Lee", 42);
    }

    ClientFolder folder;
    QString address;
    ServerSetting setting;
    QString film;
    int scenarios = 0;
    std::unique_ptr<AiServer> server;
};

QStringList legendNames(MainWindow &window)
{
    return window.sideBar()->bottomWidget()->legendColors().keys();
}

QList<int> classesShown(MainWindow &window)
{
    QList<int> classes;
    for (const LayerEntry &entry : window.centerView()->layers()->entries)
        classes << entry.findingClass;
    return classes;
}

// Presses and releases the mouse over film point p of the window's film view.
void clickFilm(MainWindow &window, const QPointF &p)
{
    ImageViewer *viewer = window.centerView()->viewer();
    const QPoint at = viewer->mapFromScene(viewer->filmItem()->mapToScene(p));
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

QString toothCellIcon(ToothGroupWidget *chart, int number)
{
    for (ToothWidget *cell : chart->cells()) {
        if (cell->number() == number)
            return cell->iconPath();
    }
    return QString();
}

const QList<Shape> PermanentOnly = {{"Dental Caries", 36, 0.1, 0.1},
                                    {"Dental Caries", 0, 0.3, 0.1},
                                    {"Filling Material", 12, 0.5, 0.1},
                                    {"Dental Caries", 0, 0.7, 0.1},
                                    {"Periapical Periodontitis", 36, 0.1, 0.5}};

}  // namespace

TEST(BrevantEntry, ArgumentsTakeTheirDefaultsOnlyWhereTheTableSays)
{
    const struct {
        QStringList arguments;
        bool accepted;
        QString sex, name, language;
        int age;
    } cases[] = {
        {{"f.png", "male", "Ann", "42"}, true, "male", "Ann", "zh_cn", 42},
        {{"f.png", "", "", "", ""}, true, "", "", "zh_cn", 0},
        {{"f.png", "female", "Bo", "4x", "en_us"}, true, "female", "Bo", "en_us", 0},
        {{"f.png", "female", "Bo", "0012", "xx"}, true, "female", "Bo", "xx", 12},
        {{"f.png", "male", "Ann"}, false, "", "", "zh_cn", 0},
    };
    for (const auto &c : cases) {
        BrevantArguments parsed;
        EXPECT_EQ(parseBrevantArguments(c.arguments, parsed), c.accepted) << c.arguments.join('|').toStdString();
        if (!c.accepted)
            continue;
        EXPECT_EQ(parsed.imagePath, "f.png");
        EXPECT_EQ(parsed.sex, c.sex);
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.age, c.age);
        EXPECT_EQ(parsed.language, c.language);
    }
}

TEST(BrevantEntry, FindingsWithoutAToothAreNumberedDownwards)
{
    EXPECT_EQ(numberUnplacedFindings({0, 12, 0, 36}), QList<int>({-1, 12, -2, 36}));
    EXPECT_EQ(numberUnplacedFindings({0, 0, 0}), QList<int>({-1, -2, -3}));
    EXPECT_EQ(numberUnplacedFindings({}), QList<int>());
}

TEST(BrevantProgram, ExitCodesOfTheProgram)
{
    ClientFolder folder;
    const QString film = writeFilm(folder.path(), 400, 300);
    const QString notAFilm = folder.path() + "/broken.png";
    {
        QFile file(notAFilm);
        file.open(QIODevice::WriteOnly);
        file.write("not a picture");
    }
    const struct {
        QStringList arguments;
        QStringList serverArguments;
        int exitCode;
        bool requested;
        const char *error;  // on standard error
    } cases[] = {
        {{film, "male", "Ann Lee"}, {}, 255, false, ""},
        {{notAFilm, "male", "Ann Lee", "42", "en_us"}, {}, 255, false, "broken.png"},
        {{folder.path() + "/none.png", "male", "Ann Lee", "42", "en_us"}, {}, 255, false, "none.png"},
        {{"", "male", "Ann Lee", "42", "en_us"}, {}, 255, false, "no film"},
        {{film, "male", "Ann Lee", "42", "en_us"}, {"--status", "500"}, 255, true, ""},
        {{film, "male", "Ann Lee", "42", "en_us"}, {"--not-json"}, 255, true, ""},
        {{film, "male", "Ann Lee", "42", "en_us"}, {}, 0, true, ""},
        {{film, "", "", "", ""}, {}, 0, true, ""},
    };
    // The program reads this test's settings folder: no notice that would wait for an answer when
    // its timer comes before the window's closing.
    setNoticeNoPrompt(true);
    int index = 0;
    for (const auto &c : cases) {
        const QString address = ownLoopbackAddress(10 + index++);
        AiServer server(address, c.serverArguments);
        ASSERT_TRUE(server.started());
        ServerSetting setting(address);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUILLON_BREVANT_ANSWER", "close");
        program.setProcessEnvironment(environment);
        program.start(shippedClientFolder() + "/Brevant", c.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString context = c.arguments.join('|');
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << context.toStdString();
        EXPECT_EQ(program.exitCode(), c.exitCode) << context.toStdString();
        EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardError()).contains(c.error)) << context.toStdString();
        // The stand-in logs a request on its own output, which may reach us late.
        for (int waited = 0; waited < (c.requested ? 10000 : 100) && server.requests().isEmpty(); waited += 50)
            settle(50);
        EXPECT_EQ(!server.requests().isEmpty(), c.requested) << context.toStdString();
    }
}

namespace {

// Output of a tool run against the display in environment.
QString runTool(const QString &tool, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Whether a mapped window of the process is at least 1440 wide, and whether it asks to be maximised.
struct MainWindowSeen {
    bool mapped = false;
    bool maximised = false;
};

MainWindowSeen lookForMainWindow(qint64 pid, const QProcessEnvironment &environment)
{
    MainWindowSeen seen;
    const QString ids = runTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}, environment);
    for (const QString &id : ids.split('\n', Qt::SkipEmptyParts)) {
        const QString info = runTool("xwininfo", {"-id", id}, environment);
        const QRegularExpressionMatch width = QRegularExpression("Width: (\\d+)").match(info);
        if (!width.hasMatch() || width.captured(1).toInt() < 1440)
            continue;
        seen.mapped = true;
        seen.maximised = runTool("xprop", {"-id", id, "_NET_WM_STATE"}, environment).contains("_NET_WM_STATE_MAXIMIZED_VERT");
    }
    return seen;
}

}  // namespace

TEST(BrevantProgram, UnderXvfbOnlyAnAnalysedFilmMapsTheMaximisedWindow)
{
    for (const char *tool : {"Xvfb", "xdotool", "xwininfo", "xprop"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " missing";
    }
    QProcess display;
    display.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1200x24"});
    ASSERT_TRUE(display.waitForReadyRead(10000));
    const QString name = ":" + QString::fromUtf8(display.readAllStandardOutput()).trimmed();

    ClientFolder folder;
    const QString film = writeFilm(folder.path(), 400, 300);
    // SIGTERM ends the program through its close: once the window is shown with 0, while the
    // analysis waits with -1, never killed by the signal.
    const struct {
        QString film;
        QStringList serverArguments;
        bool window;
        bool endWhileWaiting;
    } cases[] = {{film, {}, true, false},
                 {film, {"--status", "500"}, false, false},
                 {folder.path() + "/none.png", {}, false, false},
                 {film, {"--delay", "600000"}, false, true}};
    int index = 40;
    for (const auto &c : cases) {
        const QString address = ownLoopbackAddress(index++);
        AiServer server(address, c.serverArguments);
        ASSERT_TRUE(server.started());
        ServerSetting setting(address);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", name);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_CONFIG_HOME", folder.path());
        if (!c.window && !c.endWhileWaiting)
            environment.insert("QUILLON_BREVANT_ANSWER", "ok");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(shippedClientFolder() + "/Brevant", {c.film, "male", "Ann Lee", "42", "en_us"});
        ASSERT_TRUE(program.waitForStarted());
        if (c.endWhileWaiting) {
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return !server.requests().isEmpty(); }, std::chrono::seconds(20)));
            program.terminate();
        }
        MainWindowSeen seen;
        QElapsedTimer clock;
        clock.start();
        while (!program.waitForFinished(100) && !seen.mapped && clock.elapsed() < quillon::testing::scaledMs(20000))
            seen = lookForMainWindow(program.processId(), environment);
        EXPECT_EQ(seen.mapped, c.window) << c.film.toStdString();
        EXPECT_EQ(seen.maximised, c.window);
        if (c.window) {
            EXPECT_EQ(program.state(), QProcess::Running);
            program.terminate();
        }
        EXPECT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(quillon::testing::scaledMs(10000)));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.window ? 0 : 255);
    }
    display.kill();
    display.waitForFinished();
}

// On a slow machine the window's parts take long to build while the waiting dialog is open: the
// start-up notice still opens only over the shown window, never inside the dialog's loop, where
// it would hold the window unshown until someone closed it.
TEST(BrevantWindow, TheStartUpNoticeOpensOverTheShownWindowHoweverSlowTheBuilding)
{
    Client client(62, {{"Dental Caries", 11, 0.1, 0.1}, {"Filling Material", 21, 0.5, 0.5}});
    ASSERT_TRUE(client.server->started());
    setNoticeNoPrompt(false);
    int stalls = 0, inTheDialog = 0, overTheWindow = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        FlashingDialog *waiting = nullptr;
        UserNoticeDialog *notice = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto *dialog = qobject_cast<FlashingDialog *>(widget))
                waiting = dialog;
            if (auto *dialog = qobject_cast<UserNoticeDialog *>(widget))
                notice = dialog;
        }
        if (notice) {
            const auto *window = qobject_cast<QWidget *>(objectRegistry::lookUp(QStringLiteral("MainWindow")));
            if (waiting)
                ++inTheDialog;
            else if (window && window->isVisible())
                ++overTheWindow;
            notice->closeButton()->click();
            return;
        }
        // Every turn of the dialog's loop once the analysis is in takes 300 ms, up to 1.8 s.
        if (waiting && waiting->hasResolved() && stalls < 6) {
            ++stalls;
            QThread::msleep(300);
        }
    });
    poll.start();
    auto window = client.open();
    ASSERT_FALSE(window->analysisRejected());
    EXPECT_GE(stalls, 2) << "the dialog's loop was not held past the notice's half second";
    window->show();
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return inTheDialog + overTheWindow > 0; },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(10000))));
    EXPECT_EQ(inTheDialog, 0) << "the notice opened in the waiting dialog's loop";
    EXPECT_EQ(overTheWindow, 1);
    poll.stop();
    setNoticeNoPrompt(true);
}

TEST(BrevantWindow, BuildsItsPartsFromTheAnalysis)
{
    Client client(1, PermanentOnly);
    ASSERT_TRUE(client.server->started());
    auto window = client.open();
    EXPECT_FALSE(window->analysisRejected());
    EXPECT_EQ(objectRegistry::lookUp("MainWindow"), window.get());
    EXPECT_EQ(window->minimumSize(), QSize(1440, 900));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(22, 24, 28));
    EXPECT_EQ(positionList, QList<int>({36, -1, 12, -2, 36}));

    // Three detections of one class: once in the legend, three times on the film.
    EXPECT_EQ(classesShown(*window), QList<int>({9, 9, 8, 9, 10}));
    QStringList expected{classDisplayName(9), classDisplayName(8), classDisplayName(10)};
    expected.sort();
    EXPECT_EQ(legendNames(*window), expected);

    DentalFilmAnalyzeWidget *panel = window->reportPanel();
    EXPECT_EQ(panel->parentWidget(), window.get());
    EXPECT_EQ(panel->deciduousChart(), nullptr);
    EXPECT_TRUE(panel->diagnosisWidget()->diagnosisLabel()->text().contains("Filling Material"));
    EXPECT_EQ(panel->diagnosisWidget()->nameLabel()->text(), "Ann Lee");
    EXPECT_EQ(panel->diagnosisWidget()->sexLabel()->property("picture").toString(), "sex_man");
    EXPECT_EQ(panel->toothList()->groupOfKind(2)->hasTooth(-2), true);
    EXPECT_EQ(toothCellIcon(panel->permanentChart(), 36), toothIconPath(problemIconName(36)));
}

// Findings of fewer than two points before, between and after the drawn ones, and one finding
// inside another, as the test's own server sends them: each drawn outline keeps its own tooth and
// class, and hover and a click over the film take the same finding.
TEST(BrevantWindow, EveryOutlineKeepsItsToothAndClassAndHoverAndClickAgree)
{
    ClientFolder folder;
    ReplyServer &server = ReplyServer::instance();
    ServerSetting setting(server.address());
    setNoticeNoPrompt(true);
    server.setBody(R"({"shapes": [
        {"name": "Dental Caries", "position": "36", "points": [[5, 5]]},
        {"name": "Filling Material", "position": "46", "points": [[20, 20], [120, 20], [120, 120], [20, 120]]},
        {"name": "Dental Crown", "position": "11", "points": []},
        {"name": "Periapical Periodontitis", "position": "21", "points": [[200, 20], [380, 20], [380, 200], [200, 200]]},
        {"name": "Tooth Decay", "position": "22", "points": [[260, 80], [320, 80], [320, 140], [260, 140]]},
        {"name": "Endodontic File", "position": "13", "points": [[300, 250]]}]})");
    MainWindow window(nullptr, writeFilm(folder.path(), 400, 300), "male", "Ann Lee", 42);
    ASSERT_FALSE(window.analysisRejected());
    window.resize(1840, 1000);
    window.show();
    settle(100);

    const QList<LayerEntry> &entries = window.centerView()->layers()->entries;
    ASSERT_EQ(entries.size(), 6);
    const struct {
        int tooth, findingClass;
        QRect inside;  // the outline's bounds lie within it; empty: no outline
    } expected[] = {{36, 9, {}}, {46, 8, {20, 20, 101, 101}}, {11, 6, {}},
                    {21, 10, {200, 20, 181, 181}}, {22, 9, {260, 80, 61, 61}}, {13, 13, {}}};
    for (int i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].toothPos, expected[i].tooth);
        EXPECT_EQ(entries[i].findingClass, expected[i].findingClass);
        EXPECT_EQ(entries[i].outline.isEmpty(), expected[i].inside.isEmpty());
        if (!expected[i].inside.isEmpty()) {
            EXPECT_TRUE(QRectF(expected[i].inside).contains(entries[i].outline.bounds()));
        }
    }

    ImageViewer *viewer = window.centerView()->viewer();
    const struct {
        QPointF at;
        int tooth, findingClass;
    } points[] = {{{70, 70}, 46, 8}, {{225, 110}, 21, 10}, {{290, 110}, 22, 9}};
    for (const auto &p : points) {
        SCOPED_TRACE(p.tooth);
        EXPECT_EQ(hoverNameAt(entries, p.at, MultiLayerParameters::instance()), classDisplayName(p.findingClass));
        clickFilm(window, p.at);
        settle(150);
        EXPECT_EQ(viewer->currentTooth(), p.tooth);
        EXPECT_EQ(viewer->hoverCard()->fdiLabel()->text(), QString("FDI %1").arg(p.tooth));
    }
}

TEST(BrevantWindow, SidebarAndPanelFloatAtTheEdgesAndThePanelCollapses)
{
    Client client(2, PermanentOnly);
    auto window = client.open();
    window->resize(1600, 1000);
    window->show();
    settle(50);
    DentalFilmAnalyzeWidget *panel = window->reportPanel();
    EXPECT_EQ(panel->geometry(), QRect(1600 - 1 - 480 - 20, 28, 480, 880));
    EXPECT_EQ(window->sideBar()->geometry().topLeft(), QPoint(0, 20));
    EXPECT_EQ(window->sideBar()->height(), 895);
    const int sideBarWidth = window->sideBar()->width();

    TitleWidget *title = panel->titleWidget();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(title, &enter);
    EXPECT_TRUE(title->arrowPath().endsWith("drop_down_hover.png"));
    QTest::mouseClick(title, Qt::RightButton);
    EXPECT_EQ(panel->dropDownState(), DropDown);
    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_EQ(panel->dropDownState(), Shrink);
    EXPECT_TRUE(title->arrowPath().endsWith("drop_shrink.png"));
    EXPECT_EQ(panel->height(), 120);
    EXPECT_EQ(panel->contentContainer()->maximumHeight(), 0);

    // Collapsed, the panel follows the width and the side bar stays where it was.
    window->resize(1700, 1100);
    settle(50);
    EXPECT_EQ(panel->geometry(), QRect(1700 - 1 - 480 - 20, 28, 480, 120));
    EXPECT_EQ(window->sideBar()->height(), 895);

    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_EQ(panel->dropDownState(), DropDown);
    EXPECT_EQ(panel->geometry(), QRect(1700 - 1 - 480 - 20, 28, 480, 980));
    EXPECT_EQ(panel->contentContainer()->maximumHeight(), 980);
    window->resize(1600, 1000);
    settle(50);
    EXPECT_EQ(window->sideBar()->geometry(), QRect(0, 20, sideBarWidth, 895));
}

TEST(BrevantWindow, ItsOwnCloseControlSitsAboveThePanelAndClosesTheWindow)
{
    Client client(7, PermanentOnly);
    auto window = client.open();
    window->resize(1600, 1000);
    window->show();
    settle(50);
    QPushButton *close = window->closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    const QRect panel = window->reportPanel()->geometry();
    EXPECT_EQ(close->geometry().right(), panel.right());
    EXPECT_LE(close->geometry().bottom(), panel.top());
    window->resize(1700, 1100);
    settle(50);
    EXPECT_EQ(close->geometry().right(), window->reportPanel()->geometry().right());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

TEST(BrevantWindow, ARejectedStartLeavesEveryPartEmpty)
{
    UnattendedAnswer answer;
    Client client(3, PermanentOnly, {"--status", "500"});
    auto window = client.open();
    EXPECT_TRUE(window->analysisRejected());
    EXPECT_TRUE(window->centerView()->layers()->entries.isEmpty());
    EXPECT_TRUE(legendNames(*window).isEmpty());
    EXPECT_TRUE(positionList.isEmpty());
}

TEST(BrevantWindow, FilmEditsReachThePanel)
{
    Client client(4, PermanentOnly);
    auto window = client.open();
    window->resize(1840, 1000);
    window->show();
    settle(100);
    DentalFilmAnalyzeWidget *panel = window->reportPanel();
    ImageViewer *viewer = window->centerView()->viewer();
    ToothProblemStore &store = ToothProblemStore::instance();

    // Adding a problem from the menu.
    clickFilm(*window, {60, 40});  // the first finding of 36
    settle(150);
    ASSERT_EQ(viewer->currentTooth(), 36);
    viewer->hoverMenu()->onLabelClicked("Dental Crown");
    EXPECT_TRUE(store.problems(36).contains("Dental Crown"));
    EXPECT_TRUE(panel->diagnosisWidget()->diagnosisLabel()->text().contains("Dental Crown 1"));

    // Moving the findings of 36 onto a deciduous tooth makes the deciduous chart.
    ASSERT_EQ(panel->deciduousChart(), nullptr);
    viewer->hoverCard()->onSelectIndex("54");
    ASSERT_NE(panel->deciduousChart(), nullptr);
    EXPECT_TRUE(store.isMissing(36));
    EXPECT_FALSE(store.isMissing(54));
    EXPECT_TRUE(store.problems(54).contains("Dental Crown"));
    EXPECT_TRUE(store.problems(36).isEmpty());
    EXPECT_EQ(toothCellIcon(panel->deciduousChart(), 54), toothIconPath(problemIconName(54)));
    GroupDropDownWidget *milk = panel->toothList()->groupOfKind(1);
    EXPECT_TRUE(milk->hasTooth(54));
    EXPECT_FALSE(milk->isHidden());
    EXPECT_FALSE(panel->toothList()->groupOfKind(0)->hasTooth(36));

    // The new chart hears the card's changes, as the first one does.
    store.clearProblems(54);
    emit panel->currentTooth()->updateProblem(54);
    EXPECT_EQ(toothCellIcon(panel->deciduousChart(), 54), toothIconPath(toothShapeIconName(54)));
}

TEST(BrevantWindow, SideBarSwitchesRedrawTheFilmAndPressesBesideTheFilmHideTheCard)
{
    Client client(6, PermanentOnly);
    auto window = client.open();
    window->resize(1840, 1000);
    window->show();
    settle(100);
    ImageViewer *viewer = window->centerView()->viewer();
    const QPoint inFilling = viewer->mapFromScene(viewer->filmItem()->mapToScene(QPointF(220, 45)));
    const auto shown = [viewer, inFilling] { return viewer->viewport()->grab().toImage().pixelColor(inFilling); };
    const QColor before = shown();
    window->sideBar()->bottomWidget()->checkBoxOf(8)->click();
    settle(50);
    EXPECT_NE(shown(), before);
    window->sideBar()->bottomWidget()->checkBoxOf(8)->click();
    settle(50);
    EXPECT_EQ(shown(), before);

    for (QWidget *beside : {static_cast<QWidget *>(window->reportPanel()), static_cast<QWidget *>(window->sideBar())}) {
        clickFilm(*window, {220, 45});
        settle(150);
        ASSERT_TRUE(viewer->hoverCard()->isVisible());
        QTest::mousePress(beside, Qt::LeftButton, Qt::NoModifier, QPoint(5, beside->height() - 5));
        EXPECT_FALSE(viewer->hoverCard()->isVisible());
    }
}

TEST(BrevantWindow, ReAnalysisReplacesFindingsLegendAndPanel)
{
    UnattendedAnswer answer;
    Client client(5, PermanentOnly);
    auto window = client.open();
    DentalFilmAnalyzeWidget *panel = window->reportPanel();
    ASSERT_EQ(panel->deciduousChart(), nullptr);

    client.startServer({{"Dental Implant", 0, 0.2, 0.2}, {"Fixed Bridge", 54, 0.5, 0.5}});
    ASSERT_TRUE(client.server->started());
    emit window->sideBar()->reAnalyze();
    EXPECT_EQ(classesShown(*window), QList<int>({12, 14}));
    QStringList expected{classDisplayName(12), classDisplayName(14)};
    expected.sort();
    EXPECT_EQ(legendNames(*window), expected);
    EXPECT_EQ(positionList, QList<int>({-1, 54}));
    const QString diagnosis = panel->diagnosisWidget()->diagnosisLabel()->text();
    EXPECT_TRUE(diagnosis.contains(translate("Global", "Fixed Bridge"))) << diagnosis.toStdString();
    EXPECT_FALSE(diagnosis.contains("Dental Caries"));
    EXPECT_FALSE(panel->toothList()->groupOfKind(0)->hasTooth(36));
    EXPECT_TRUE(panel->toothList()->groupOfKind(1)->hasTooth(54));
    ASSERT_NE(panel->deciduousChart(), nullptr);
    EXPECT_EQ(toothCellIcon(panel->deciduousChart(), 54), toothIconPath(problemIconName(54)));

    // A failed re-analysis keeps what the last one found: film, legend, panel, chart and the
    // store the report is written from.
    client.server.reset();
    QTest::mouseClick(window->sideBar()->topWidget()->reAnalyzeButton(), Qt::LeftButton);
    EXPECT_EQ(classesShown(*window), QList<int>({12, 14}));
    EXPECT_EQ(legendNames(*window), expected);
    EXPECT_EQ(positionList, QList<int>({-1, 54}));
    EXPECT_EQ(panel->diagnosisWidget()->diagnosisLabel()->text(), diagnosis);
    EXPECT_TRUE(panel->toothList()->groupOfKind(1)->hasTooth(54));
    EXPECT_FALSE(panel->toothList()->groupOfKind(1)->isHidden());
    EXPECT_EQ(toothCellIcon(panel->deciduousChart(), 54), toothIconPath(problemIconName(54)));
    EXPECT_TRUE(ToothProblemStore::instance().problems(54).contains(translate("Global", "Fixed Bridge")) ||
                ToothProblemStore::instance().problems(54).contains("Fixed Bridge"));
}

// The window ended (as by an end signal) while a repeat waits for a slow server: the waiting
// dialog and the window close, the shown findings stay as they were and nothing waits.
TEST(BrevantWindow, ARepeatWaitingForASlowServerEndsWithTheWindow)
{
    UnattendedAnswer answer;
    Client client(7, PermanentOnly);
    auto window = client.open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QList<int> shown = classesShown(*window);
    const QStringList legend = legendNames(*window);
    client.startServer({{"Dental Implant", 0, 0.2, 0.2}}, {"--delay", "600000"});
    ASSERT_TRUE(client.server->started());
    bool asked = false;
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [&] {
        if (!client.server->requests().isEmpty() && !asked) {
            asked = true;
            QApplication::closeAllWindows();
        }
    });
    end.start(20);
    QTest::mouseClick(window->sideBar()->topWidget()->reAnalyzeButton(), Qt::LeftButton);
    end.stop();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(window->isVisible());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible()) << top->metaObject()->className();
    EXPECT_TRUE(AskedWork::instance().idle());
    EXPECT_EQ(classesShown(*window), shown);
    EXPECT_EQ(legendNames(*window), legend);
}

// Repeats that move every finding to other teeth (chart teeth and numbers off the chart) keep
// nothing of the teeth they left: no record in the store, no anchor or caption on the film, so
// neither grows from one repeat to the next; the first analysis and every repeat leave the same.
TEST(BrevantWindow, ARepeatThatMovesFindingsToOtherTeethKeepsNothingOfTheTeethItLeft)
{
    UnattendedAnswer answer;
    const QList<QList<Shape>> replies = {
        {{"Dental Caries", 36, 0.1, 0.1}, {"Filling Material", 91, 0.5, 0.5}},
        {{"Dental Caries", 46, 0.3, 0.1}, {"Filling Material", 92, 0.5, 0.3}},
        {{"Dental Caries", 37, 0.5, 0.1}, {"Filling Material", 93, 0.1, 0.6}},
        {{"Dental Caries", 47, 0.7, 0.1}, {"Filling Material", 94, 0.3, 0.7}},
    };
    Client client(6, replies.first());
    auto window = client.open();
    DentalFilmPixmapItem *film = window->centerView()->viewer()->filmItem();
    const ToothProblemStore &store = ToothProblemStore::instance();
    const auto sizes = [&] {
        return std::vector<size_t>{size_t(store.teeth().size()), film->anchors.size(), film->problemTexts.size(),
                                   film->customTexts.size()};
    };
    const std::vector<size_t> first = sizes();
    QList<int> left;
    for (int i = 1; i < replies.size(); ++i) {
        SCOPED_TRACE(i);
        for (const Shape &shape : replies[i - 1])
            left << shape.position;
        client.startServer(replies[i]);
        ASSERT_TRUE(client.server->started());
        emit window->sideBar()->reAnalyze();
        ASSERT_EQ(positionList, QList<int>({replies[i][0].position, replies[i][1].position}));
        EXPECT_EQ(sizes(), first);
        // The film's anchors: the teeth found now.
        std::set<QPoint, PointOrder> held;
        for (const auto &anchor : film->anchors) {
            held.insert(anchor.second);
            EXPECT_TRUE(anchor.first == replies[i][0].position || anchor.first == replies[i][1].position)
                << "tooth " << anchor.first;
        }
        for (const auto &text : film->problemTexts)
            EXPECT_TRUE(held.count(text.first)) << "a caption at a point no tooth holds";
        for (const int tooth : left) {
            EXPECT_EQ(store.hasRecord(tooth), isPermanentTooth(tooth)) << tooth;
            EXPECT_TRUE(store.problems(tooth).isEmpty()) << tooth;
        }
        for (const Shape &shape : replies[i])
            EXPECT_FALSE(store.problems(shape.position).isEmpty()) << shape.position;
    }
}

TEST(BrevantReportPanel, ReportDataComesFromTheRegisteredParts)
{
    const struct {
        const char *sex;
        const char *printed;
        const char *picture;
    } cases[] = {{"male", "male", "sex_man"}, {"female", "female", "sex_woman"}, {"", "", ""}, {"other", "", ""}};
    int index = 20;
    for (const auto &c : cases) {
        Client client(index++, PermanentOnly);
        auto window = client.open(c.sex);
        DentalFilmAnalyzeWidget *panel = window->reportPanel();
        EXPECT_EQ(panel->diagnosisWidget()->sexLabel()->property("picture").toString(), c.picture) << c.sex;
        emit panel->exportButton()->clicked();
        const PdfReportData &data = panel->exportButton()->reportData();
        EXPECT_EQ(data.patientSex, c.printed) << c.sex;
        EXPECT_EQ(data.patientName, "Ann Lee");
        EXPECT_EQ(data.patientAge, "42");
        EXPECT_EQ(data.annotatedImage.size(), QSize(400, 300));
        EXPECT_EQ(data.filmImage.size(), QSize(400, 300));
        QStringList legend;
        for (const auto &entry : data.legend)
            legend << entry.first;
        EXPECT_EQ(legend, legendNames(*window));
        EXPECT_EQ(legend.size(), 3);
    }
}

TEST(BrevantReportPanel, TheExportButtonWritesTheReportOfTheWindow)
{
    const QList<Shape> withDeciduous = PermanentOnly + QList<Shape>{{"Dental Caries", 75, 0.4, 0.6}};
    const struct {
        QList<Shape> shapes;
        int pages;
    } cases[] = {{PermanentOnly, 2}, {withDeciduous, 3}};
    int index = 30;
    for (const auto &c : cases) {
        Client client(index++, c.shapes);
        auto window = client.open();
        const QString pdf = client.folder.path() + "/report.pdf";
        quillon::testing::answerModal<QFileDialog>([pdf](QFileDialog *dialog) {
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(pdf);
            static_cast<QDialog *>(dialog)->accept();
        });
        QTest::mouseClick(window->reportPanel()->exportButton(), Qt::LeftButton);
        // The report may wait for the overlay's drawing, a turn at a time.
        ASSERT_TRUE(quillon::testing::waitUntil([] { return AskedWork::instance().idle(); }, std::chrono::seconds(60)))
            << "the report was not written";
        QProcess info;
        info.start("pdfinfo", {pdf});
        ASSERT_TRUE(info.waitForFinished(10000));
        const QString facts = QString::fromUtf8(info.readAllStandardOutput());
        EXPECT_TRUE(facts.contains(QRegularExpression(QString("Pages: +%1\\n").arg(c.pages)))) << facts.toStdString();
        QProcess text;
        text.start("pdftotext", {pdf, "-"});
        ASSERT_TRUE(text.waitForFinished(10000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(content.contains("Ann Lee male 42")) << content.toStdString();
        EXPECT_TRUE(content.contains(translate("Global", "Dental Caries")));
    }
}

namespace {

// The longest pause of the GUI thread's event loop while it lives: the wall time between two
// turns of the loop, and the processor time the GUI thread spent in one (which load on the
// machine does not stretch).
class LoopGap
{
public:
    LoopGap()
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            ++m_ticks;
            m_longest = std::max(m_longest, m_clock.restart());
            const qint64 cpu = threadCpuMs();
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_lastCpu = threadCpuMs();
        m_tick.start(5);
    }
    qint64 longestMs() const { return m_longest; }
    qint64 longestCpuMs() const { return m_longestCpu; }
    int ticks() const { return m_ticks; }

private:
    static qint64 threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestCpu = 0;
    int m_ticks = 0;
};

// A mouse move over film point p of a film view, as the window system brings it.
void hoverFilm(CenterShowWidget &view, const QPointF &p)
{
    ImageViewer *viewer = view.viewer();
    QWidget *port = viewer->viewport();
    const QPoint at = viewer->mapFromScene(viewer->filmItem()->mapToScene(p));
    QMouseEvent move(QEvent::MouseMove, at, port->mapTo(port->window(), at), port->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
}

QString hoverText(CenterShowWidget &view)
{
    const HoverLabel *label = view.viewer()->filmItem()->hoverLabel();
    return label->isVisible() ? label->text() : QString();
}

// A scenario file of the given shapes, written as they stand.
QString writeShapes(const QString &folder, const QByteArray &shapes)
{
    const QString path = folder + "/shapes.json";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("{\"shapes\": [" + shapes + "]}");
    return path;
}

}  // namespace

namespace {

// Findings rings of points each, 80 pixels across on a 1000 x 800 film, their class one of two.
QByteArray ringShapes(int findings, int points)
{
    QByteArray shapes;
    shapes.reserve(findings * points * 10);
    for (int i = 0; i < findings; ++i) {
        const double cx = 40 + (i % 100) * 9.2, cy = 40 + (i / 100 % 100) * 7.2;
        shapes += QByteArray(i ? "," : "") + R"({"name": ")" + (i % 2 ? "Dental Caries" : "Filling Material") +
                  R"(", "position": ")" + QByteArray::number(11 + i % 8) + R"(", "pixels": [)";
        for (int p = 0; p < points; ++p) {
            const double a = 2 * M_PI * p / points;
            shapes += (p ? ",[" : "[") + QByteArray::number(qRound(cx + 40 * std::cos(a))) + "," +
                      QByteArray::number(qRound(cy + 40 * std::sin(a))) + "]";
        }
        shapes += "]}";
    }
    return shapes;
}

}  // namespace

// A reply of one finding with 200,000 outline points whose edge jumps from point to point, and a
// small finding inside it: neither while the reply is worked out nor while the film view is set
// with the findings, shown, painted, hovered and set anew does the event loop stall (the GUI
// thread works no longer than a moment in one turn of its loop), and the hover names the finding
// under the pointer. (A film view shown before takes the costs of a first
// window out of the measure.)
TEST(BrevantWindow, AFindingOf200000PointsKeepsTheWindowTakingInput)
{
    ClientFolder folder;
    const QString film = writeFilm(folder.path(), 1600, 1200);
    AiServer server(ownLoopbackAddress(60), {"--scenario", writeShapes(folder.path(), R"(
        {"name": "BoneLevel", "position": "36",
         "outline": {"centre": [0.5, 0.5], "radius": [0.3125, 0.3333], "count": 200000, "wave": [0.1, 12], "jitter": 0.06}},
        {"name": "Dental Caries", "position": "36", "points": [[0.45, 0.45], [0.5, 0.45], [0.5, 0.5], [0.45, 0.5]]})")});
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());
    {
        CenterShowWidget first(nullptr, film, {}, {}, {});
        first.resize(1840, 1000);
        first.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        (void)first.grab();
    }

    FlashingDialog dialog(nullptr, film);
    qint64 workedOutCpu = 0, workedOutWall = 0;
    {
        LoopGap gap;
        dialog.show();
        ASSERT_TRUE(quillon::testing::waitUntil([&dialog] { return !dialog.isVisible(); }, std::chrono::seconds(30)));
        workedOutCpu = gap.longestCpuMs();
        workedOutWall = gap.longestMs();
    }
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.outlines.size(), 2);
    EXPECT_TRUE(dialog.outlines[0].hasMasks());
    resetDisplayMaps();
    for (int findingClass : dialog.classes)
        MultiLayerParameters::instance().visibleMap[findingClass] = true;

    LoopGap gap;
    CenterShowWidget view(nullptr, film, dialog.positions, dialog.classes, dialog.outlines);
    view.resize(1840, 1000);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    (void)view.grab();  // a whole paint, as an uncovered window gets
    const struct {
        QPointF at;
        int findingClass;  // 0: no label
    } moves[] = {{{1000, 600}, 5}, {{760, 570}, 9}, {{100, 100}, 0}, {{800, 300}, 5}, {{1550, 1150}, 0}};
    for (const auto &m : moves) {
        hoverFilm(view, m.at);
        QApplication::processEvents();
        EXPECT_EQ(hoverText(view), m.findingClass ? classDisplayName(m.findingClass) : QString()) << m.at.x();
    }
    for (int x = 200; x <= 1400; x += 10) {
        hoverFilm(view, QPointF(x, 600 + x % 13));
        QApplication::processEvents();
    }
    // A repeated analysis sets the same findings anew.
    view.clearDetections();
    view.setDetections(dialog.positions, dialog.classes, dialog.outlines);
    (void)view.grab();
    // The GUI thread never works long in one turn of its loop, and never waits long either.
    RecordProperty("longestLoopTurnWhileWorkedOutCpuMs", int(workedOutCpu));
    RecordProperty("longestLoopTurnWhileShownCpuMs", int(gap.longestCpuMs()));
    RecordProperty("longestLoopGapWhileWorkedOutMs", int(workedOutWall));
    RecordProperty("longestLoopGapWhileShownMs", int(gap.longestMs()));
    EXPECT_LT(workedOutCpu, quillon::testing::scaledMs(200)) << "the GUI thread worked on the reply";
    EXPECT_LT(gap.longestCpuMs(), quillon::testing::scaledMs(200)) << "the GUI thread worked on the findings";
    EXPECT_LT(workedOutWall, quillon::testing::scaledMs(1000)) << "the GUI thread waited for the reply";
    EXPECT_LT(gap.longestMs(), quillon::testing::scaledMs(1000)) << "the GUI thread waited with the findings";
}

// A reply of 100,000 small findings, each on a tooth of its own at a point of its own: unplaced
// (position "0"), or the first unplaced and the others at numbers of their own off the chart. The
// window is built, shown and painted within a few seconds and its loop never works long in one
// turn; the tooth list builds its rows for the first teeth and says how many more it does not
// list, as do the tooth card's list of places, the captions over the film with annotations on and
// the PDF; every tooth's caption hangs at its finding's centre; a tooth moved away gives its row
// to the next one; the analysis asked again is shown the same way.
TEST(BrevantWindow, AReplyOf100000FindingsEachOnItsOwnToothSettlesAndSaysWhatIsNotListed)
{
    constexpr int Findings = 100000;
    constexpr int Rows = GroupContentWidget::MaxRows;
    const struct {
        bool ownNumbers;  // all but the first at 1000, 1001, ...
        int firstRow;
        int cardTeeth;  // the places the card offers the first row's tooth: the chart's, and ours
    } cases[] = {{false, -Findings, 52}, {true, -1, 52 + Findings - 1}};
    int index = 70;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ownNumbers ? "own numbers" : "unplaced");
        ClientFolder folder;
        setNoticeNoPrompt(true);
        ToothProblemStore::instance().resetForTests();
        const QString film = writeFilm(folder.path(), 1600, 1200);
        QByteArray shapes;
        shapes.reserve(Findings * 90);
        for (int i = 0; i < Findings; ++i) {
            const int x = (i % 400) * 4, y = (i / 400) * 4;
            shapes += QStringLiteral(R"(%1{"name": "Dental Caries", "position": "%6", "pixels": [[%2, %3], [%4, %3], [%2, %5]]})")
                          .arg(i ? "," : "")
                          .arg(x)
                          .arg(y)
                          .arg(x + 2)
                          .arg(y + 2)
                          .arg(c.ownNumbers && i ? 999 + i : 0)
                          .toLatin1();
        }
        AiServer server(ownLoopbackAddress(index++), {"--scenario", writeShapes(folder.path(), shapes)});
        ASSERT_TRUE(server.started());
        ServerSetting setting(server.address());

        QElapsedTimer settling;
        settling.start();
        const qint64 settlingCpu = processCpuMs();
        LoopGap gap;
        MainWindow window(nullptr, film, "male", "Ann Lee", 42);
        ASSERT_FALSE(window.analysisRejected());
        window.resize(1600, 1000);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        (void)window.grab();
        const qint64 settled = settling.elapsed();
        const qint64 settledCpu = processCpuMs() - settlingCpu;
        // The longest turn of the loop for each thing done, as processor time of the GUI thread.
        QMap<QString, qint64> turns{{"Shown", gap.longestCpuMs()}};
        const qint64 shownWall = gap.longestMs();
        std::unique_ptr<LoopGap> doing;
        const auto measure = [&doing, &turns](const QString &what) {
            if (doing && !what.isEmpty())
                turns[what] = doing->longestCpuMs();
            doing = std::make_unique<LoopGap>();
        };

        GroupDropDownWidget *unknown = window.reportPanel()->toothList()->groupOfKind(2);
        const GroupContentWidget *content = unknown->content();
        ASSERT_NE(content, nullptr);
        ASSERT_EQ(content->rows().size(), Rows);
        EXPECT_EQ(content->rows().first().number, c.firstRow);
        EXPECT_TRUE(content->unlistedNote()->isVisible());
        EXPECT_EQ(content->unlistedNote()->text(), QString("%1 more teeth are not listed").arg(Findings - Rows));

        ImageViewer *viewer = window.centerView()->viewer();
        const QList<LayerEntry> &entries = window.centerView()->layers()->entries;
        ASSERT_EQ(entries.size(), Findings);
        int misplaced = 0;
        for (const LayerEntry &entry : entries)
            misplaced += viewer->filmItem()->anchors.at(entry.toothPos) != entry.outline.bounds().center().toPoint();
        EXPECT_EQ(misplaced, 0);

        // The card of the first row's tooth offers every place it could take, the first of them.
        measure({});
        viewer->hoverCard()->setTooth(c.firstRow);
        QApplication::processEvents();
        measure("Card");
        const QComboBox *places = viewer->hoverCard()->toothList();
        const bool cut = c.cardTeeth > Rows;
        ASSERT_EQ(places->count(), cut ? Rows + 1 : c.cardTeeth);
        if (cut) {
            EXPECT_EQ(places->itemText(Rows), QString("%1 more teeth are not listed").arg(c.cardTeeth - Rows));
            EXPECT_FALSE(places->model()->flags(places->model()->index(Rows, 0)) & Qt::ItemIsEnabled);
        }

        // Annotations on: the captions over the view within the budget, the others said.
        measure({});
        QTest::mouseClick(window.sideBar()->topWidget()->labelBox(), Qt::LeftButton);
        ASSERT_TRUE(MultiLayerParameters::instance().showAnnotation);
        QApplication::processEvents();
        (void)window.grab();
        QApplication::processEvents();
        measure("Annotations");
        const QRect view = viewer->viewport()->rect().adjusted(-280, -200, 20, 20);
        int over = 0;
        for (const auto &caption : viewer->problemCaptions())
            over += !caption.second.isEmpty() && view.contains(caption.first);
        ASSERT_GT(over, ImageViewer::MaxCaptions);
        EXPECT_EQ(int(viewer->drawnProblemCaptions().size()), ImageViewer::MaxCaptions);
        EXPECT_TRUE(viewer->captionsLeftOutNote()->isVisible());
        EXPECT_EQ(viewer->captionsLeftOutNote()->text(),
                  QString("%1 more teeth are not listed").arg(over - ImageViewer::MaxCaptions));

        // The PDF lists the first teeth and says how many more there are.
        const QString pdf = folder.path() + "/report.pdf";
        quillon::testing::answerModal<QFileDialog>([pdf](QFileDialog *dialog) {
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(pdf);
            static_cast<QDialog *>(dialog)->accept();
        });
        measure({});
        QTest::mouseClick(window.reportPanel()->exportButton(), Qt::LeftButton);
        QApplication::processEvents();
        // The report waits for the overlay's drawing, a turn at a time.
        ASSERT_TRUE(quillon::testing::waitUntil([] { return AskedWork::instance().idle(); }, std::chrono::seconds(60)))
            << "the report was not written";
        measure("Pdf");
        QProcess text;
        text.start("pdftotext", {pdf, "-"});
        ASSERT_TRUE(text.waitForFinished(30000));
        // Ligatures the font set forms come back as single letters.
        const QString document = QString::fromUtf8(text.readAllStandardOutput()).replace(QChar(0xFB01), "fi");
        EXPECT_EQ(document.count("Unidentified Tooth: "), Rows);
        EXPECT_TRUE(document.contains(QString("Unidentified Tooth: %1 ").arg(c.firstRow))) << c.firstRow;
        EXPECT_TRUE(document.contains(QString("%1 more teeth are not listed").arg(Findings - Rows)));

        // The first listed tooth moved onto 36, as the film view reports it.
        const QStringList problems = ToothProblemStore::instance().problems(c.firstRow);
        ASSERT_FALSE(content->unlistedTeeth().isEmpty());
        const int next = content->unlistedTeeth().first();
        ToothProblemStore::instance().setMissing(c.firstRow, true);
        measure({});
        window.reportPanel()->onToothPosChange(c.firstRow, 36, problems);
        QApplication::processEvents();
        measure("Move");
        EXPECT_FALSE(unknown->hasTooth(c.firstRow));
        EXPECT_EQ(content->rows().size(), Rows);
        EXPECT_EQ(content->rows().last().number, next);
        EXPECT_TRUE(window.reportPanel()->toothList()->groupOfKind(0)->hasTooth(36));
        (void)window.grab();

        // The same reply by another road: the analysis asked again, shown in place of the last.
        measure({});
        QTest::mouseClick(window.sideBar()->topWidget()->reAnalyzeButton(), Qt::LeftButton);
        QApplication::processEvents();
        (void)window.grab();
        QApplication::processEvents();
        measure("Reanalysis");
        ASSERT_EQ(window.centerView()->layers()->entries.size(), Findings);
        const GroupContentWidget *again = window.reportPanel()->toothList()->groupOfKind(2)->content();
        ASSERT_EQ(again->rows().size(), Rows);
        EXPECT_EQ(again->rows().first().number, c.firstRow);
        EXPECT_EQ(again->unlistedNote()->text(), QString("%1 more teeth are not listed").arg(Findings - Rows));

        const QString name = c.ownNumbers ? "ownNumbers" : "unplaced";
        RecordProperty((name + "SettledMs").toStdString(), int(settled));
        RecordProperty((name + "SettledCpuMs").toStdString(), int(settledCpu));
        RecordProperty((name + "LongestLoopGapWhileShownMs").toStdString(), int(shownWall));
        // About 2 s of processor time; on a loaded machine the wall time is several times that.
        EXPECT_LT(settledCpu, quillon::testing::scaledMs(8000)) << "the window took long to settle";
        EXPECT_LT(settled, quillon::testing::scaledMs(60000)) << "the window did not settle";
        EXPECT_LT(shownWall, quillon::testing::scaledMs(4000)) << "the GUI thread stopped long";
        // A turn takes 20-190 ms of processor time on an idle machine and up to twice that on a
        // loaded one; a repeat analysis done in one turn took 690-710 ms.
        for (auto turn = turns.cbegin(); turn != turns.cend(); ++turn) {
            RecordProperty((name + "LongestLoopTurn" + turn.key() + "CpuMs").toStdString(), int(turn.value()));
            EXPECT_LT(turn.value(), quillon::testing::scaledMs(500)) << "the GUI thread worked long in one turn: "
                                                                     << turn.key().toStdString();
        }
        MultiLayerParameters::instance().showAnnotation = false;
    }
}

// A finding whose outline the film cannot show (more points than the client takes, or a point
// that is no number) keeps its tooth in the report, and the film and the PDF say how many could not
// be shown, in the window's language.
// A reply of 10,000 findings of 500 points each: the overlay is drawn a part a turn, whether
// the window is built, a class is hidden and shown again, or the analysis is repeated; no turn of
// the event loop takes the GUI thread longer than a moment, and the overlay comes out whole.
TEST(BrevantWindow, TenThousandFindingsOf500PointsAreDrawnAPartATurn)
{
    constexpr int Findings = 10000, Points = 500;
    UnattendedAnswer answer;
    ClientFolder folder;
    setNoticeNoPrompt(true);
    ToothProblemStore::instance().resetForTests();
    const QSize size(1000, 800);
    const QString film = writeFilm(folder.path(), size.width(), size.height());
    AiServer server(ownLoopbackAddress(77), {"--scenario", writeShapes(folder.path(), ringShapes(Findings, Points))});
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());

    const auto passTally = [] { return DentalFilmPixmapItem::overlayPassTally(); };
    const qint64 pastThePart = passTally().drawnPastThePart;
    std::unique_ptr<LoopGap> gap = std::make_unique<LoopGap>();
    QMap<QString, qint64> turns;
    MainWindow window(nullptr, film, "male", "Ann Lee", 42);
    ASSERT_FALSE(window.analysisRejected());
    window.resize(1600, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    DentalFilmPixmapItem *item = window.centerView()->viewer()->filmItem();
    // The overlay whole, and the loop turned twice since: the turn that drew it is measured.
    const auto whole = [&] {
        const int from = gap->ticks();
        return quillon::testing::waitUntil(
            [&] { return !item->overlayCache().drawing() && gap->ticks() >= from + 2; }, std::chrono::seconds(60));
    };
    // A part a pass of the loop, whatever drew it; each drawing anew took many parts.
    const auto partsHeld = [&](const char *what) {
        EXPECT_EQ(passTally().drawnPastThePart, pastThePart) << what << ": drawn past a pass's part";
        EXPECT_GE(item->overlayCache().partsOfLastDrawing(), 2) << what << ": drawn whole in one part";
    };
    ASSERT_TRUE(whole());
    turns["Shown"] = gap->longestCpuMs();
    partsHeld("Shown");
    ASSERT_EQ(window.centerView()->layers()->entries.size(), Findings);
    const QImage shown = item->overlayCache().current();
    const int drawn = item->overlayCache().drawings();

    // A class hidden and shown again: each drawn anew, a part a turn, the last as the first.
    MultiLayerParameters &parameters = MultiLayerParameters::instance();
    const int kind = window.centerView()->layers()->entries.first().findingClass;
    for (const bool visible : {false, true}) {
        gap = std::make_unique<LoopGap>();
        const int from = gap->ticks();
        const int passes = passTally().passes;
        parameters.visibleMap[kind] = visible;
        item->update();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return gap->ticks() > from; }, std::chrono::seconds(60)));
        ASSERT_TRUE(whole());
        turns[visible ? "Shown again" : "Hidden"] = gap->longestCpuMs();
        partsHeld(visible ? "Shown again" : "Hidden");
        EXPECT_GE(passTally().passes - passes, item->overlayCache().partsOfLastDrawing());
    }
    EXPECT_EQ(item->overlayCache().drawings(), drawn + 2);
    EXPECT_TRUE(item->overlayCache().current() == shown) << "the overlay drawn in parts differs";
    EXPECT_TRUE(item->overlay(parameters) == findingsOverlay(size, window.centerView()->layers()->entries,
                                                             parameters));

    // The analysis repeated.
    gap = std::make_unique<LoopGap>();
    emit window.sideBar()->reAnalyze();
    ASSERT_TRUE(whole());
    turns["Repeat"] = gap->longestCpuMs();
    partsHeld("Repeat");
    EXPECT_EQ(window.centerView()->layers()->entries.size(), Findings);
    EXPECT_TRUE(item->overlayCache().current() == shown);

    // The PDF export and the film's save asked while a class is drawn anew: each waits for the
    // overlay drawn a part a turn, and then writes the whole of it.
    QTemporaryDir out;
    ImageViewer *viewer = window.centerView()->viewer();
    ExportToPDF *exporter = window.reportPanel()->exportButton();
    for (const bool pdf : {true, false}) {
        const char *name = pdf ? "Exported" : "Saved";
        SCOPED_TRACE(name);
        gap = std::make_unique<LoopGap>();
        const int from = gap->ticks();
        // A look not drawn yet, which the shown view draws too: its paints and the copy's
        // drawing share each pass's part.
        parameters.alphaMap[kind] = pdf ? 200 : 180;
        item->update();
        const QString path = out.filePath(pdf ? "report.pdf" : "film.png");
        if (pdf) {
            emit exporter->clicked();
            exporter->exportTo(path);
        } else {
            viewer->saveAnnotatedImageWhenDrawn(path);
        }
        // One part of the drawing is done in the call; 10,000 findings take many.
        EXPECT_FALSE(QFile::exists(path)) << "written before the overlay was whole";
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return QFile::exists(path) && gap->ticks() >= from + 2; },
                                                std::chrono::seconds(60)));
        turns[name] = gap->longestCpuMs();
        EXPECT_EQ(passTally().drawnPastThePart, pastThePart) << "drawn past a pass's part";
        const QImage expected =
            renderAnnotated(item->pixmap(), findingsOverlay(size, window.centerView()->layers()->entries, parameters))
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        const QImage written = pdf ? exporter->reportData().annotatedImage.toImage() : QImage(path);
        EXPECT_TRUE(written.convertToFormat(QImage::Format_ARGB32) == expected) << "not the whole overlay";
    }

    // The film asked for while drawn, and the findings then cleared as a new analysis does: the
    // film is of the findings as they were asked for.
    {
        parameters.alphaMap[kind] = 160;
        const QImage expected =
            renderAnnotated(item->pixmap(), findingsOverlay(size, window.centerView()->layers()->entries, parameters))
                .toImage();
        QImage got;
        bool told = false;
        viewer->whenAnnotated(&window, [&](const QPixmap &annotated) {
            got = annotated.toImage();
            told = true;
        });
        // One part of the drawing is done in the call; 10,000 findings take many.
        EXPECT_FALSE(told);
        window.centerView()->clearDetections();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return told; }, std::chrono::seconds(60)));
        EXPECT_TRUE(got == expected) << "not the findings asked for";
    }

    // The parts above are what keeps a turn short; a turn's processor time, 40-70 ms on a quiet
    // machine and longer on a loaded one, is only held far from a whole drawing's seconds.
    for (auto turn = turns.constBegin(); turn != turns.constEnd(); ++turn) {
        RecordProperty(("longestTurn" + QString(turn.key()).remove(' ') + "CpuMs").toStdString(), int(turn.value()));
        EXPECT_LT(turn.value(), quillon::testing::scaledMs(1000)) << turn.key().toStdString();
    }
}

// The film's save or the PDF export asked while the overlay is still drawn, and the window closed
// by its own control, by the program closing every window or by a quit of the program's loop:
// the close waits, the window busy and taking nothing new, and the window closes once the work
// is written. Past the close's bound the work is given up and said, and never written after; a
// write that fails meanwhile is said in its own box.
namespace {

// The standard error of this process written to a file while it lives.
class StandardErrorFile
{
public:
    StandardErrorFile()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StandardErrorFile() { restore(); }
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

}  // namespace

TEST(BrevantWindow, WorkAskedWhileTheOverlayIsDrawnIsMadeOrSaidWhenTheWindowCloses)
{
    // About half a second of drawing: many parts, of which the ask draws one.
    constexpr int Findings = 5000, Points = 500;
    UnattendedAnswer answer;  // every box answered with its button
    ClientFolder folder;
    setNoticeNoPrompt(true);
    ToothProblemStore::instance().resetForTests();
    AskedWork::instance().resetForTests();
    const QSize size(1000, 800);
    const QString film = writeFilm(folder.path(), size.width(), size.height());
    AiServer server(ownLoopbackAddress(88), {"--scenario", writeShapes(folder.path(), ringShapes(Findings, Points))});
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());
    MainWindow window(nullptr, film, "male", "Ann Lee", 42);
    ASSERT_FALSE(window.analysisRejected());
    window.resize(1600, 1000);
    ImageViewer *viewer = window.centerView()->viewer();
    ExportToPDF *exporter = window.reportPanel()->exportButton();
    DentalFilmPixmapItem *item = viewer->filmItem();
    MultiLayerParameters &parameters = MultiLayerParameters::instance();
    const int kind = window.centerView()->layers()->entries.first().findingClass;

    // The texts of the boxes raised.
    struct Boxes : QObject {
        QStringList texts;
        bool eventFilter(QObject *object, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                if (auto *box = qobject_cast<QMessageBox *>(object))
                    texts << box->text();
            return false;
        }
    } boxes;
    qApp->installEventFilter(&boxes);

    // Twice: the own control, then every window asked to close again (a second end signal).
    enum class Road { Control, EveryWindow, Quit, Twice };
    const struct {
        const char *name;
        Road road;
        bool pdf;
        bool inTime;    // the close's bound is long enough
        bool writable;  // the chosen folder takes the file
    } cases[] = {
        {"own control, film", Road::Control, false, true, true},
        {"own control, PDF", Road::Control, true, true, true},
        {"every window, film", Road::EveryWindow, false, true, true},
        {"every window, PDF", Road::EveryWindow, true, true, true},
        {"quit, film", Road::Quit, false, true, true},
        {"quit, PDF", Road::Quit, true, true, true},
        {"own control, film, past the bound", Road::Control, false, false, true},
        {"every window, PDF, past the bound", Road::EveryWindow, true, false, true},
        {"quit, film, past the bound", Road::Quit, false, false, true},
        {"quit, PDF, past the bound", Road::Quit, true, false, true},
        {"own control, film, not written", Road::Control, false, true, false},
        {"twice, PDF", Road::Twice, true, true, true},
        {"twice, film, past the bound", Road::Twice, false, false, true},
        {"quit, PDF, not written", Road::Quit, true, true, false},
    };
    QTemporaryDir out;
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        boxes.texts.clear();
        window.setCloseWait(c.inTime ? MainWindow::CloseWaitMs : 0);
        // A look not drawn yet: the work waits for the overlay drawn anew.
        parameters.alphaMap[kind] = 100 + ++row;
        const QString name = QString("%1.%2").arg(row).arg(c.pdf ? "pdf" : "png");
        const QString path = c.writable ? out.filePath(name) : "/proc/none/" + name;
        const QImage expected =
            c.inTime && c.writable && !c.pdf
                ? renderAnnotated(item->pixmap(), findingsOverlay(size, window.centerView()->layers()->entries, parameters))
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32)
                : QImage();
        StandardErrorFile said;
        if (c.pdf) {
            emit exporter->clicked();
            exporter->exportTo(path);
        } else {
            viewer->saveAnnotatedImageWhenDrawn(path);
        }
        ASSERT_FALSE(AskedWork::instance().idle()) << "done in the ask";

        switch (c.road) {
        case Road::Control:
            QTest::mouseClick(window.closeButton(), Qt::LeftButton);
            break;
        case Road::EveryWindow:
            QApplication::closeAllWindows();
            break;
        case Road::Twice:
            QTest::mouseClick(window.closeButton(), Qt::LeftButton);
            QApplication::closeAllWindows();
            break;
        case Road::Quit:
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QApplication::exec();
            endAskedWorkAfterQuit(window);
            break;
        }
        if (c.road != Road::Quit) {
            // Waiting: the window stays, says so and takes nothing new.
            EXPECT_TRUE(window.isVisible()) << "closed before its work";
            EXPECT_TRUE(window.closingNote() && window.closingNote()->isVisible());
            EXPECT_FALSE(window.centerView()->isEnabled());
            EXPECT_FALSE(window.closeButton()->isEnabled());
        }
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !window.isVisible(); }, std::chrono::seconds(60)));
        // The copies the work waited on are over: a given-up work would have been written by now.
        ASSERT_TRUE(quillon::testing::waitUntil([] { return ImageViewer::copiesBeingDrawn() == 0; },
                                                std::chrono::seconds(60)));
        EXPECT_TRUE(AskedWork::instance().idle());
        EXPECT_EQ(window.closingNote(), nullptr);
        const QString what = QString(c.pdf ? "PDF report %1" : "Image %1").arg(path);
        if (!c.inTime) {
            EXPECT_FALSE(QFile::exists(path)) << "written after it was said not made";
            EXPECT_EQ(boxes.texts,
                      QStringList{"The window was closed before these were ready; they were not made:\n" + what});
            // Said where the starting program logs it as well.
            EXPECT_TRUE(said.text().contains("Brevant: the window was closed before these were ready; they were not made: " + what))
                << said.text().toStdString();
        } else if (!c.writable) {
            ASSERT_EQ(boxes.texts.size(), 1);
            EXPECT_TRUE(boxes.texts.first().startsWith(c.pdf ? "The PDF could not be written: "
                                                             : "The image could not be written: "))
                << boxes.texts.first().toStdString();
        } else {
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
            ASSERT_TRUE(QFile::exists(path));
            if (!c.pdf) {
                EXPECT_TRUE(QImage(path).convertToFormat(QImage::Format_ARGB32) == expected) << "not the whole overlay";
            }
        }
    }
    qApp->removeEventFilter(&boxes);
}

TEST(BrevantWindow, AFindingTheFilmCannotShowIsSaidOnTheFilmAndInTheReport)
{
    const char *const tooLarge = R"({"name": "BoneLevel", "position": "36",
        "outline": {"centre": [0.5, 0.5], "radius": [0.3, 0.3], "count": 600000, "wave": [0.1, 12], "jitter": 0.06}})";
    const char *const broken = R"({"name": "Dental Caries", "position": "46", "pixels": [[10, 10], ["x", 20], [30, 40]]})";
    const char *const shown = R"({"name": "Filling Material", "position": "12", "pixels": [[300, 20], [380, 20], [380, 80]]})";
    const struct {
        const char *language;
        QByteArray shapes;
        const char *note;  // "" for none
    } cases[] = {
        {"en_us", QByteArray(tooLarge) + "," + shown, "1 finding could not be shown"},
        {"zh_cn", QByteArray(tooLarge) + "," + broken + "," + shown, "2 个识别结果无法显示"},
        {"en_us", shown, ""},
    };
    int index = 62;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        ClientFolder folder(c.language);
        setNoticeNoPrompt(true);
        const QString film = writeFilm(folder.path(), 400, 300);
        AiServer server(ownLoopbackAddress(index++), {"--scenario", writeShapes(folder.path(), c.shapes)});
        ASSERT_TRUE(server.started());
        ServerSetting setting(server.address());
        MainWindow window(nullptr, film, "male", "Ann Lee", 42);
        ASSERT_FALSE(window.analysisRejected());
        window.resize(1600, 1000);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // On the film: the line, between the side bar and the panel, under the film.
        const QLabel *note = window.centerView()->leftOutNote();
        EXPECT_EQ(note->isVisible(), *c.note != 0);
        if (*c.note) {
            EXPECT_EQ(note->text(), QString::fromUtf8(c.note));
            const QRect at(note->mapTo(&window, QPoint()), note->size());
            EXPECT_GE(at.left(), window.sideBar()->geometry().right());
            EXPECT_LE(at.right(), window.reportPanel()->geometry().left());
            const ImageViewer *viewer = window.centerView()->viewer();
            const QRect filmOnScreen = viewer->mapFromScene(viewer->filmItem()->sceneBoundingRect())
                                           .boundingRect()
                                           .translated(viewer->viewport()->mapTo(&window, QPoint()));
            EXPECT_GE(at.top(), filmOnScreen.bottom());
            EXPECT_LE(at.bottom(), window.height());
            // The finding stays in the report: tooth 36 is not clear.
            EXPECT_TRUE(ToothProblemStore::instance().problems(36).contains(translate("Global", "BoneLevel")));
        }

        const QString pdf = folder.path() + "/report.pdf";
        quillon::testing::answerModal<QFileDialog>([pdf](QFileDialog *dialog) {
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(pdf);
            static_cast<QDialog *>(dialog)->accept();
        });
        QTest::mouseClick(window.reportPanel()->exportButton(), Qt::LeftButton);
        // The report may wait for the overlay's drawing, a turn at a time.
        ASSERT_TRUE(quillon::testing::waitUntil([] { return AskedWork::instance().idle(); }, std::chrono::seconds(60)))
            << "the report was not written";
        QProcess text;
        text.start("pdftotext", {"-f", "1", "-l", "1", pdf, "-"});
        ASSERT_TRUE(text.waitForFinished(10000));
        // Ligatures the font set forms come back as single letters.
        const QString cover = QString::fromUtf8(text.readAllStandardOutput()).replace(QChar(0xFB01), "fi");
        if (*c.note) {
            EXPECT_TRUE(cover.contains(QString::fromUtf8(c.note))) << cover.toStdString();
        } else {
            EXPECT_FALSE(cover.contains("could not be shown")) << cover.toStdString();
        }
    }
}

// Fractional points are rounded to the nearest pixel and held to the film; a finding with a point
// that is no number keeps its place in the analysis but has no outline, drawn nowhere.
TEST(BrevantWindow, FractionalPointsAreDrawnWhereTheyLie)
{
    ClientFolder folder;
    setNoticeNoPrompt(true);
    const QString film = writeFilm(folder.path(), 400, 300);
    AiServer server(ownLoopbackAddress(61), {"--scenario", writeShapes(folder.path(), R"(
        {"name": "Dental Caries", "position": "36", "pixels": [[100.5, 100.5], [200.5, 100.5], [200.5, 200.5], [100.5, 200.5]]},
        {"name": "Filling Material", "position": "46", "pixels": [[250, 20], [350.5, 20], [350.5, 80], [250, 80]]},
        {"name": "Periapical Periodontitis", "position": "21", "pixels": [[300, 200], [420.5, 200], [420.5, 320.5], [300, 320.5]]},
        {"name": "Dental Crown", "position": "11", "pixels": [[10.5, 250], ["x", 260], [60, 290]]})")});
    ASSERT_TRUE(server.started());
    ServerSetting setting(server.address());
    MainWindow window(nullptr, film, "male", "Ann Lee", 42);
    ASSERT_FALSE(window.analysisRejected());

    const QList<LayerEntry> &entries = window.centerView()->layers()->entries;
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].outline.bounds(), QRectF(101, 101, 100, 100));
    EXPECT_EQ(entries[1].outline.bounds(), QRectF(250, 20, 101, 60));
    EXPECT_EQ(entries[2].outline.bounds(), QRectF(300, 200, 99, 99));  // held to the film's last pixel
    EXPECT_TRUE(entries[3].outline.isEmpty());
    EXPECT_TRUE(entries[3].outline.isLeftOut());
    EXPECT_EQ(entries[3].toothPos, 11);

    resetDisplayMaps();
    const struct {
        int findingClass;
        QColor color;
    } shown[] = {{9, Qt::red}, {8, Qt::green}, {10, Qt::blue}, {6, Qt::yellow}};
    for (const auto &s : shown) {
        MultiLayerParameters::instance().visibleMap[s.findingClass] = true;
        MultiLayerParameters::instance().colorMap[s.findingClass] = s.color;
    }
    MultiLayerParameters::instance().showOutline = true;
    MultiLayerParameters::instance().showStructure = false;
    const QImage image = window.centerView()->viewer()->grabAnnotatedImage().toImage();
    ASSERT_EQ(image.size(), QSize(400, 300));
    const QImage plain(film);
    const struct {
        QPoint at;
        QColor color;  // invalid: the film's own
    } pixels[] = {
        {{151, 101}, Qt::red},  {{201, 151}, Qt::red},  {{151, 151}, {}}, {{351, 50}, Qt::green}, {{300, 20}, Qt::green},
        {{1, 50}, {}},          {{399, 250}, Qt::blue}, {{350, 299}, Qt::blue}, {{1, 1}, {}},     {{35, 270}, {}},
        {{10, 260}, {}},        {{60, 290}, {}},
    };
    for (const auto &p : pixels)
        EXPECT_EQ(image.pixelColor(p.at), p.color.isValid() ? p.color : plain.pixelColor(p.at)) << p.at.x() << ", " << p.at.y();
}
