/*
 * Runs the plugin loader and the Parvex executor plugin against small plugin trees built in a
 * temporary folder. The PluginTree fixture writes a plugin.json and copies a prebuilt library or
 * program beside it, then load() scans the tree and keeps the loader for TearDown to destroy.
 * Failures in a scan show up as log lines, which LogCapture gathers in g_log. The executor finds
 * its programs through the pluginsDir entry of the process-wide MainFrameData store, so a test
 * sets that entry before it expects a program to run.
 */
#include "quillon/plugins/MainFrameData.h"
#include "quillon/plugins/PluginFiles.h"
#include "quillon/plugins/QuillonPluginLoader.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <quillon/testing/TestProcess.h>
#include <quillon/testing/TestSupport.h>

namespace {

// Global because a Qt message handler is a plain function and can carry no state of its own.
QStringList g_log;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

// Starts with an empty log and puts the earlier handler back on leaving the scope, even when an
// ASSERT returns early.
struct LogCapture {
    LogCapture()
    {
        g_log.clear();
        previous = qInstallMessageHandler(collect);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

void writeFile(const QString &path, const QByteArray &content)
{
    // QFile creates no folders. addLibrary and addProgram rely on this step too: their QFile::copy
    // goes into the folder made here for plugin.json.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray description(const char *name, const char *type, const char *version = "1.0")
{
    return QByteArray("{\"name\": \"") + name + "\", \"description\": \"d\", \"version\": \"" + version
           + "\", \"type\": \"" + type + "\"}";
}

QString readText(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Fixture with one temporary plugin tree and one loader pointer per test. The root folder is only
// named here, not created, which lets a test start without it.
class PluginTree : public ::testing::Test
{
protected:
    QString root() const { return dir.path() + "/plugins"; }
    QString folder(const QString &name) const { return root() + "/" + name; }

    // The folder's name and the plugin's name are separate, so a test can show that lookup goes by
    // the name in plugin.json. An empty module leaves out the library file.
    void addLibrary(const QString &folderName, const char *name, const char *type, const QString &module)
    {
        writeFile(folder(folderName) + "/plugin.json", description(name, type));
        if (!module.isEmpty()) {
            ASSERT_TRUE(QFile::copy(module, folder(folderName) + "/" + name + ".so"));
        }
    }

    void addProgram(const char *name, const char *version = "1.0")
    {
        writeFile(folder(name) + "/plugin.json", description(name, "Execute", version));
        ASSERT_TRUE(QFile::copy(PROBE_PROGRAM, folder(name) + "/" + name));
    }

    QuillonPluginLoader *load()
    {
        loader = createQuillonPluginLoader(root().toUtf8().constData());
        EXPECT_NE(loader, nullptr);
        EXPECT_TRUE(loader->loadPlugins());
        return loader;
    }

    void TearDown() override { destroyQuillonPluginLoader(&loader); }

    QTemporaryDir dir;
    QuillonPluginLoader *loader = nullptr;
};

}  // namespace

TEST(PluginJson, ReadsEachTypeAndRefusesBrokenFiles)
{
    QTemporaryDir dir;
    // The type must be spelled exactly and the top level must be an object: "library", a missing
    // type, an array and cut-off text are refused. In the refused rows the type column is filler
    // and is not compared.
    struct Case {
        const char *content;
        bool ok;
        PluginJsonConfig::PluginType type;
    } cases[] = {
        {"{\"name\":\"A\",\"version\":\"2.1\",\"description\":\"x\",\"type\":\"Widget\"}", true, PluginJsonConfig::WidgetPlugin},
        {"{\"name\":\"A\",\"version\":\"2.1\",\"description\":\"x\",\"type\":\"Execute\"}", true, PluginJsonConfig::ExecutePlugin},
        {"{\"name\":\"A\",\"version\":\"2.1\",\"description\":\"x\",\"type\":\"Library\"}", true, PluginJsonConfig::LibraryPlugin},
        {"{\"name\":\"A\",\"type\":\"library\"}", false, PluginJsonConfig::LibraryPlugin},
        {"{\"name\":\"A\"}", false, PluginJsonConfig::LibraryPlugin},
        {"{}", false, PluginJsonConfig::LibraryPlugin},
        {"[{\"name\":\"A\",\"type\":\"Library\"}]", false, PluginJsonConfig::LibraryPlugin},
        {"{\"name\":", false, PluginJsonConfig::LibraryPlugin},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath("plugin.json");
        writeFile(path, c.content);
        PluginJsonConfig config;
        EXPECT_EQ(readPluginJsonConfig(path.toUtf8().constData(), config), c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(config.getPluginName(), "A");
            EXPECT_EQ(config.getVersion(), "2.1");
            EXPECT_EQ(config.getDescription(), "x");
            EXPECT_EQ(config.getPluginType(), c.type);
        }
    }

    // A name that is not a string and an absent version do not fail the read; both come back
    // empty, and the earlier "old" is overwritten. The unknown key is ignored.
    writeFile(dir.filePath("plugin.json"), "{\"name\": 5, \"type\": \"Execute\", \"extra\": 1}");
    PluginJsonConfig config;
    config.setVersion("old");
    EXPECT_TRUE(readPluginJsonConfig(dir.filePath("plugin.json").toUtf8().constData(), config));
    EXPECT_EQ(config.getPluginName(), "");
    EXPECT_EQ(config.getVersion(), "");

    EXPECT_FALSE(readPluginJsonConfig(dir.filePath("absent.json").toUtf8().constData(), config));
    EXPECT_FALSE(readPluginJsonConfig("", config));
    EXPECT_FALSE(readPluginJsonConfig(nullptr, config));
}

TEST_F(PluginTree, MissingOrEmptyRoot)
{
    EXPECT_EQ(createQuillonPluginLoader(""), nullptr);
    EXPECT_EQ(createQuillonPluginLoader(nullptr), nullptr);

    LogCapture log;
    // A root that does not exist still gives a loader; only loadPlugins fails. The same loader
    // succeeds once the folder is made, so the folder is looked for at each load.
    loader = createQuillonPluginLoader(root().toUtf8().constData());
    EXPECT_FALSE(loader->loadPlugins());
    EXPECT_TRUE(g_log.contains("m_pluginDirPath = " + root() + ", not exists")) << g_log.join('\n').toStdString();

    QDir().mkpath(root());
    EXPECT_TRUE(loader->loadPlugins());
    EXPECT_EQ(loader->getPlugin("Parvex"), nullptr);
    PluginJsonConfig config;
    EXPECT_FALSE(loader->getPluginConfig("Parvex", config));
}

TEST_F(PluginTree, ScanFilesLibrariesAndProgramsAndLogsEachFailure)
{
    addLibrary("Parvex", "Parvex", "Library", PARVEX_MODULE);
    addLibrary("AsWidget", "ParvexWidget", "Widget", PARVEX_MODULE);
    addProgram("Updater", "3.0");
    // Ghost has no library, Junk has a file that is no library, and Foreign loads but does not
    // offer the plugin interface.
    addLibrary("NoModule", "Ghost", "Library", QString());
    addLibrary("NotAPlugin", "Junk", "Library", QString());
    writeFile(folder("NotAPlugin") + "/Junk.so", "not a library");
    addLibrary("Foreign", "Foreign", "Library", FOREIGN_MODULE);
    // The file ".so" lies just where an empty name would point, so the refusal comes from the name
    // and not from an absent file.
    addLibrary("Nameless", "", "Library", QString());
    QFile::copy(PARVEX_MODULE, folder("Nameless") + "/.so");
    // These three folders give the three config failures counted below: no plugin.json, a type in
    // the wrong case, and an array at the top level.
    QDir().mkpath(folder("NoDescription"));
    writeFile(folder("WrongCase") + "/plugin.json", description("Wrong", "execute"));
    writeFile(folder("Array") + "/plugin.json", "[]");

    LogCapture log;
    load();
    const QStringList expected{"read exe plugin Updater",        "get plugin instance failed : Ghost",
                               "get plugin instance failed : Junk", "cast plugin instance failed : Foreign",
                               "get plugin name failed : "};
    for (const QString &line : expected)
        EXPECT_TRUE(g_log.contains(line)) << line.toStdString() << "\n" << g_log.join('\n').toStdString();
    EXPECT_EQ(g_log.count("read plugin config failed"), 3);

    QuillonPluginInterface *parvex = loader->getPlugin("Parvex");
    ASSERT_NE(parvex, nullptr);
    PluginJsonConfig config;
    EXPECT_TRUE(loader->getPluginConfig("Parvex", config));
    EXPECT_EQ(config.getPluginName(), "Parvex");  // handed over by setConfig
    EXPECT_EQ(config.getPluginType(), PluginJsonConfig::LibraryPlugin);
    ASSERT_NE(loader->getPlugin("ParvexWidget"), nullptr);
    EXPECT_TRUE(loader->getPluginConfig("ParvexWidget", config));
    EXPECT_EQ(config.getPluginType(), PluginJsonConfig::WidgetPlugin);

    // A program plugin has no object in this process, so only its config can be had.
    EXPECT_EQ(loader->getPlugin("Updater"), nullptr);
    EXPECT_TRUE(loader->getPluginConfig("Updater", config));
    EXPECT_EQ(config.getVersion(), "3.0");
    EXPECT_EQ(config.getPluginType(), PluginJsonConfig::ExecutePlugin);

    EXPECT_EQ(loader->getPlugin("Ghost"), nullptr);
    EXPECT_EQ(loader->getPlugin("Foreign"), nullptr);
    EXPECT_EQ(loader->getPlugin("parvex"), nullptr);
    EXPECT_EQ(loader->getPlugin(""), nullptr);
    // A failed lookup must leave the caller's object as it was.
    PluginJsonConfig untouched;
    untouched.setVersion("keep");
    EXPECT_FALSE(loader->getPluginConfig("Ghost", untouched));
    EXPECT_EQ(untouched.getVersion(), "keep");
}

TEST_F(PluginTree, NamesWithAPathAreRefusedBeforeAnythingLoads)
{
    // A library outside the scanned folder that such a name would reach.
    QDir().mkpath(dir.path() + "/outside");
    ASSERT_TRUE(QFile::copy(PARVEX_MODULE, dir.path() + "/outside/Parvex.so"));
    QDir().mkpath(root());
    ASSERT_TRUE(QFile::copy(PARVEX_MODULE, root() + "/Parvex.so"));
    // The first three names each reach a real library: p0 resolves to outside/Parvex.so, p1 to
    // Parvex.so in the root, p2 to its own sub folder. A loader that joined the paths unchecked
    // would therefore succeed, and the test would see it.
    const char *names[] = {"../../outside/Parvex", "../Parvex", "sub/Parvex", "..", "."};
    int n = 0;
    for (const char *name : names)
        writeFile(folder(QString("p%1").arg(n++)) + "/plugin.json", description(name, "Library"));
    QDir().mkpath(folder("p2") + "/sub");
    ASSERT_TRUE(QFile::copy(PARVEX_MODULE, folder("p2") + "/sub/Parvex.so"));
    writeFile(folder("prog") + "/plugin.json", description("../Tool", "Execute"));
    LogCapture log;
    load();
    for (const char *name : names) {
        EXPECT_EQ(loader->getPlugin(name), nullptr) << name;
        EXPECT_TRUE(g_log.contains(QString("get plugin name failed : ") + name)) << name;
    }
    PluginJsonConfig config;
    EXPECT_FALSE(loader->getPluginConfig("../Tool", config));
    // A load that was tried and failed would log this text, so its absence shows that the names
    // were refused earlier.
    EXPECT_FALSE(g_log.join('\n').contains("get plugin instance failed")) << "nothing was loaded";

    // The executor runs only plain program names.
    MainFrameData::getInstance()->setNormalData("pluginsDir", root().toStdString());
    QPluginLoader module(PARVEX_MODULE);
    auto *parvex = qobject_cast<QuillonPluginInterface *>(module.instance());
    ASSERT_NE(parvex, nullptr);
    addProgram("Probe");
    QDir().mkpath(folder("Nested/Probe"));
    ASSERT_TRUE(QFile::copy(PROBE_PROGRAM, folder("Nested/Probe") + "/Probe"));
    EXPECT_FALSE(parvex->execute({"Nested/Probe"}));
    EXPECT_FALSE(QFile::exists(folder("Nested/Probe") + "/probe-out.txt"));
    EXPECT_TRUE(parvex->execute({"Probe"}));
}

TEST_F(PluginTree, DuplicateNameLaterFolderWins)
{
    writeFile(folder("first") + "/plugin.json", description("Tool", "Execute", "1"));
    writeFile(folder("second") + "/plugin.json", description("Tool", "Execute", "2"));
    // Folder order depends on the file system, so the expected winner is taken from an unsorted
    // listing: if it reads second, first, then the folder "first" comes last and version 1 must
    // win.
    const QStringList order = QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    load();
    PluginJsonConfig config;
    ASSERT_TRUE(loader->getPluginConfig("Tool", config));
    EXPECT_EQ(config.getVersion(), order.last() == "first" ? "1" : "2");
}

TEST_F(PluginTree, ParvexRootObjectIsOneInstanceWithItsCasts)
{
    QPluginLoader first(PARVEX_MODULE);
    QPluginLoader second(PARVEX_MODULE);
    QObject *root = first.instance();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(second.instance(), root);
    // Both the interface id and the class name must resolve, as qobject_cast to an interface goes
    // through qt_metacast with its id.
    EXPECT_NE(root->qt_metacast(QuillonPluginInterface_iid), nullptr);
    EXPECT_NE(root->qt_metacast("QuillonPluginInterface"), nullptr);
    EXPECT_EQ(root->qt_metacast("Parvex"), static_cast<void *>(root));
    EXPECT_EQ(first.metaData().value("IID").toString(), QuillonPluginInterface_iid);
    EXPECT_EQ(first.metaData().value("className").toString(), "Parvex");
}

TEST_F(PluginTree, ParvexRunsProgramPluginsFromTheRoot)
{
    addLibrary("Parvex", "Parvex", "Library", PARVEX_MODULE);
    addProgram("Probe");
    load();
    QuillonPluginInterface *parvex = loader->getPlugin("Parvex");
    ASSERT_NE(parvex, nullptr);
    MainFrameData::getInstance()->setNormalData("pluginsDir", root().toStdString());
    const QString output = folder("Probe") + "/probe-out.txt";
    // The canonical path is used because a process sees its working folder with links resolved,
    // and the temporary folder may be reached through one.
    const QString workDir = QDir(folder("Probe")).canonicalPath();

    // The argument with a space arrives as one, in its own brackets, and the plugin name is not
    // passed on.
    EXPECT_TRUE(parvex->execute({"Probe", "/client folder", "zh_CN"}));
    EXPECT_EQ(readText(output), workDir + "\n[/client folder][zh_CN]");

    EXPECT_TRUE(parvex->execute({"Probe"}));
    EXPECT_EQ(readText(output), workDir + "\n");

    QFile::remove(output);
    // execute reports that the program was started, not how it ended: a crash still gives true,
    // while an empty list gives false.
    EXPECT_TRUE(parvex->execute({"Probe", "crash"}));
    EXPECT_FALSE(parvex->execute({}));

    LogCapture log;
    EXPECT_FALSE(parvex->execute({"Missing", "x"}));
    EXPECT_TRUE(g_log.contains("BBBBBBBBB exe path = " + root() + "/Missing/Missing")) << g_log.join('\n').toStdString();

    // Without the pluginsDir entry there is no root to look in, so even a program that exists is
    // not run.
    MainFrameData::getInstance()->removeNormalData("pluginsDir");
    EXPECT_FALSE(parvex->execute({"Probe"}));
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(PluginTree, ParvexEndsItsOwnProgramWhenTheWaitRunsOut)
{
    addLibrary("Parvex", "Parvex", "Library", PARVEX_MODULE);
    addProgram("Probe");
    load();
    QuillonPluginInterface *parvex = loader->getPlugin("Parvex");
    ASSERT_NE(parvex, nullptr);
    MainFrameData::getInstance()->setNormalData("pluginsDir", root().toStdString());
    // A running program of the same name that the executor did not start is left alone.
    QProcess sameName;
    sameName.setWorkingDirectory(folder("Probe"));
    sameName.start(folder("Probe") + "/Probe", {"hang"});
    ASSERT_TRUE(sameName.waitForStarted());
    // The pid file shows that this process is up. It is then removed, so that the pid read below
    // is that of the program the executor starts.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return QFile::exists(folder("Probe") + "/probe-pid.txt"); },
                                            std::chrono::seconds(5)));
    QFile::remove(folder("Probe") + "/probe-pid.txt");

    // Set for this one call only, so later tests run with the usual wait.
    qputenv("QUILLON_EXECUTOR_WAIT_MS", QByteArray::number(quillon::testing::scaledMs(300)));
    EXPECT_TRUE(parvex->execute({"Probe", "hang"}));
    qunsetenv("QUILLON_EXECUTOR_WAIT_MS");
    const int pid = readText(folder("Probe") + "/probe-pid.txt").toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process exists. A program that was killed but not waited for
    // would still count, so -1 means it was also reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << "the program was ended and reaped";
    EXPECT_EQ(sameName.state(), QProcess::Running);
    sameName.kill();
    sameName.waitForFinished();
}

TEST(BuiltPluginTree, HoldsParvexAndTheUpdaterWhereTheMainProgramLooks)
{
    const QString root = BUILT_PLUGIN_ROOT;
    QuillonPluginLoader *loader = createQuillonPluginLoader(root.toUtf8().constData());
    ASSERT_TRUE(loader->loadPlugins());
    QuillonPluginInterface *parvex = loader->getPlugin("Parvex");
    ASSERT_NE(parvex, nullptr);
    PluginJsonConfig config;
    ASSERT_TRUE(loader->getPluginConfig("Updater", config));
    EXPECT_EQ(config.getPluginType(), PluginJsonConfig::ExecutePlugin);

    // Without its two arguments the updater ends at once, showing nothing.
    MainFrameData::getInstance()->setNormalData("pluginsDir", root.toStdString());
    EXPECT_TRUE(parvex->execute({"Updater"}));
    // It ends with -1 then. The executor keeps how its program ended to itself, so the same file
    // is run here as the executor runs it, and an end other than that fails the test.
    const QString updater = QString::fromStdString(quillon::plugins::programPluginFile(root.toStdString(), "Updater"));
    // An exit status keeps only the low 8 bits, so -1 is seen here as 255.
    quillon::testing::TestProcess run(QStringLiteral("Updater"), 255);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.setWorkingDirectory(QFileInfo(updater).path());
    run.start(updater, QStringList());
    EXPECT_TRUE(run.waitForFinished(quillon::testing::scaledMs(10000)));
    run.stop();
    destroyQuillonPluginLoader(&loader);
    EXPECT_EQ(loader, nullptr);
}
