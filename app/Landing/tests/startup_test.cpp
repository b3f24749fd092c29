#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>
#include <chrono>

#include "quillon/testing/TestSupport.h"

#include "Global/Global.h"
#include "Main/StartUp.h"

namespace {

struct RootGuard {
    QTemporaryDir dir;
    RootGuard() { Global::setDataRoot(dir.path()); }
    ~RootGuard() { Global::setDataRoot(QString()); }
    void patdata(const QByteArray &content)
    {
        QFile f(dir.path() + "/patdata.txt");
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
};

}  // namespace

TEST(StartUp, HandOverMessageForEachKindOfCommandLine)
{
    RootGuard root;
    struct Case {
        QStringList args;
        QByteArray patdata;  // written when not null
        QString message;
    } cases[] = {
        {{"Quillon"}, {}, "raise_window_noop"},
        {{"Quillon", "link"}, "Doe.John", "1@Doe.John"},
        {{"Quillon", "LiNk"}, QByteArray::fromStdString("Müller.Anna.19800102"), QString::fromUtf8("1@Müller.Anna.19800102")},
        {{"Quillon", "link"}, "nodots", "raise_window_noop"},
        {{"Quillon", "link"}, {}, "raise_window_noop"},  // no hand-over file
        {{"Quillon", "link", "Doe.John.19800102"}, "File.Ignored", "1@Doe.John.19800102"},
        {{"Quillon", "P7.Doe.19800102.M"}, {}, "2@P7.Doe.19800102.M"},
        {{"Quillon", "P7"}, {}, "raise_window_noop"},
    };
    for (const Case &c : cases) {
        QFile::remove(root.dir.path() + "/patdata.txt");
        if (!c.patdata.isNull())
            root.patdata(c.patdata);
        EXPECT_EQ(StartUp::handOverMessage(c.args), c.message) << c.args.join(' ').toStdString();
    }
}

TEST(StartUp, FirstPatientQueryFieldsFromTheCommandLine)
{
    RootGuard root;
    struct Case {
        QStringList args;
        int mode;
        QString first, last, id, sex, birthday;
    } cases[] = {
        {{"Q", "link", "Doe.John"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "link", "Doe.John.00010101"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "link", "Doe.John.19800102"}, 1, "John", "Doe", "", "0", "1980-01-02"},
        {{"Q", "link", "Doe.John.1980"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "P1.Doe.1980-01-02.M"}, 2, "", "Doe", "P1", "0", "1980-01-02"},
        {{"Q", "P1.Doe.1980-01-02.F"}, 2, "", "Doe", "P1", "1", "1980-01-02"},
        {{"Q", "P1.Doe.John.1980-01-02.M"}, 2, "John", "Doe", "P1", "0", "1980-01-02"},
        {{"Q", "P1.Doe.John"}, 2, "John", "Doe", "P1", "0", ""},
        // A birthday that is no date: a plain start.
        {{"Q", "link", "Doe.John.abcdefgh"}, 0, "", "", "", "0", ""},
        {{"Q", "P1.Doe.abcd-ef-gh.M"}, 0, "", "", "", "0", ""},
        {{"Q"}, 0, "", "", "", "0", ""},
    };
    for (const Case &c : cases) {
        const StartUp::PatientQuery q = StartUp::patientQuery(c.args);
        const std::string label = c.args.join(' ').toStdString();
        EXPECT_EQ(q.mode, c.mode) << label;
        EXPECT_EQ(q.firstName, c.first) << label;
        EXPECT_EQ(q.lastName, c.last) << label;
        EXPECT_EQ(q.patientId, c.id) << label;
        EXPECT_EQ(q.sex, c.sex) << label;
        EXPECT_EQ(q.birthday, c.birthday) << label;
        EXPECT_TRUE(q.accessionNumber.isEmpty());
    }
}

TEST(StartUp, DataRootIsTheProgramFolderWhateverTheCurrentFolder)
{
    const QString saved = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    EXPECT_EQ(StartUp::getExePath("/opt/Kelvar Medic/Kelvar Medic"), "/opt/Kelvar Medic");
    EXPECT_EQ(StartUp::getExePath("/opt/quillon/Quillon"), "/opt/quillon");
    QDir::setCurrent(saved);
}

TEST(StartUp, OneTableOfEditionProgramNames)
{
    EXPECT_EQ(StartUp::editionProgramName("2"), "Moxen");
    EXPECT_EQ(StartUp::editionProgramName("3"), "Kelvar Medic");
    EXPECT_EQ(StartUp::editionProgramName("4"), "Plorex");
    for (const char *e : {"0", "1", "", "9"})
        EXPECT_EQ(StartUp::editionProgramName(e), "Quillon") << e;
}

namespace {
QMutex g_linesMutex;
QStringList g_lines;
void keepLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&g_linesMutex);
    g_lines << text;
}
bool logged(const QString &part)
{
    QMutexLocker lock(&g_linesMutex);
    for (const QString &line : g_lines)
        if (line.contains(part))
            return true;
    return false;
}
}  // namespace

// The upgrader script is the program's own child: its end is reaped and logged, however it ends.
TEST(StartUp, TheUpgraderScriptsEndIsReapedAndLogged)
{
    struct Row {
        const char *body;
        const char *line;
    };
    const Row rows[] = {
        {"exit 0", "upgrader script ended with 0"},
        {"exit 3", "upgrader script ended with 3"},
        {"kill -KILL $$", "upgrader script ended by signal 9"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        RootGuard root;
        QDir(root.dir.path()).mkpath("upgrader");
        QFile script(root.dir.path() + "/upgrader/start-cu.sh");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("echo $$ > \"$(dirname \"$0\")/pid\"\n") + row.body + "\n");
        script.close();
        {
            QMutexLocker lock(&g_linesMutex);
            g_lines.clear();
        }
        const QtMessageHandler before = qInstallMessageHandler(keepLine);
        const bool started = StartUp::startUpgrader();
        const bool ended = quillon::testing::waitUntil([&] { return logged(row.line); }, std::chrono::seconds(10));
        qInstallMessageHandler(before);
        EXPECT_TRUE(started);
        EXPECT_TRUE(ended) << g_lines.join("\n").toStdString();
        QFile pidFile(root.dir.path() + "/upgrader/pid");
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const QByteArray pid = pidFile.readAll().trimmed();
        ASSERT_FALSE(pid.isEmpty());
        // Reaped: no zombie is left under its id.
        EXPECT_FALSE(QFile::exists("/proc/" + pid)) << pid.constData();
    }
    // No script: nothing started.
    RootGuard none;
    EXPECT_FALSE(StartUp::startUpgrader());
}
