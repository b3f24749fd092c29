/*
 * Gives a test a temporary HOME with sensor folders copied from the defaults, settings that name
 * them and a reset simulated panel, and puts the old HOME back afterwards. Its helpers read the
 * panel's command log, collect logged warnings and wait for pending settings writes.
 */
#include "TwainFixture.h"

#include "quillon/platform/qt/SettingsWriter.h"
#include "quillon/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "FieldTemplates.h"
#include "TarnFolders.h"
#include "TwainSettings.h"
#include "tobrinsim/Panel.h"

void TwainFixture::SetUp()
{
    ASSERT_TRUE(home_.isValid());
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toLocal8Bit());
    qputenv("QUILLON_MODULE_PATH", TOBRINSIM_DIR);
    tobrinsim_reset();
    prepareRoot();
}

void TwainFixture::prepareRoot()
{
    const QString defaults = QString(TARN_DEFAULTS_DIR) + "/sensorConfig";
    for (const char *model : {"Vexor0001X", "Vexor0002X"}) {
        QDir().mkpath(root() + "sensorConfig/work_dir");
        QDir().mkpath(sensorFolder());
        ASSERT_TRUE(copyDirectoryFiles(defaults + "/work_dirCopy/" + model, root() + "sensorConfig/work_dir/" + model, true));
        ASSERT_TRUE(copyDirectoryFiles(defaults + "/Sensor/" + model, sensorFolder() + "/" + model, true));
    }
    QDir().mkpath(root());
    // One folder is stored with forward slashes and the other with backslashes, both with a
    // trailing separator, so code reading these keys meets both forms.
    twain::writeSetting("SENSOR/Vexor0001XDir", "C:/Tessaly/TarnTWAINEXE/sensorConfig/work_dir/Vexor0001X/");
    twain::writeSetting("SENSOR/Vexor0002XDir", "C:\\Tessaly\\TarnTWAINEXE\\sensorConfig\\work_dir\\Vexor0002X\\");
    twain::writeSetting("X-Ray/xRayMode", "DC");
    twain::writeSetting("X-Ray/xRayMA", "1.0");
}

void TwainFixture::TearDown()
{
    tobrinsim_reset();
    qputenv("HOME", oldHome_);
}

QString TwainFixture::root() const
{
    return twain::installRoot();
}

QString TwainFixture::sensorFolder() const
{
    return root() + "sensorConfig/Sensor";
}

int TwainFixture::setImageWait(int ms)
{
    QStringList folders;
    for (const char *model : {"Vexor0001X", "Vexor0002X"})
        folders << root() + "sensorConfig/work_dir/" + model << sensorFolder() + "/" + model;
    return fieldtemplates::setImageWait(folders, ms);
}

QString TwainFixture::commandLog()
{
    char buffer[8192] = {};
    tobrinsim_command_log(buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

namespace {

// Points at the list of the running warningsDuring and is null otherwise; a Qt message handler is
// a plain function and carries no context of its own.
QStringList *g_warnings = nullptr;
std::mutex g_warningsMutex;  // the session's own thread logs too

void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_warningsMutex);
    // A thread already inside the handler when warningsDuring ends finds null here and leaves the
    // finished list alone.
    if (type == QtWarningMsg && g_warnings)
        *g_warnings << text;
}

}  // namespace

// Calls must not nest: the inner one leaves g_warnings null for the rest of the outer body.
// Messages of other types are dropped meanwhile, as the handler passes nothing on.
QStringList TwainFixture::warningsDuring(const std::function<void()> &body)
{
    QStringList warnings;
    g_warnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    body();
    qInstallMessageHandler(previous);
    std::lock_guard<std::mutex> lock(g_warningsMutex);
    g_warnings = nullptr;
    return warnings;
}

// Replaces the content of an existing file. A failed open ends only this helper, not the calling
// test's body.
void TwainFixture::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void TwainFixture::waitForStores()
{
    EXPECT_TRUE(quillon::testing::waitUntil([] { return quillon::platform::settingsWritesPending() == 0; },
                                            std::chrono::seconds(10)));
}
