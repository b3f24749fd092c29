/*
 * Gives each test a temporary program folder and a freshly reset simulated core, plus helpers for
 * files and ini values. TarnLinkFixture runs the base SetUp first, since its Tarn is pointed at
 * that folder, and deletes the Tarn before the base TearDown resets the core.
 */
#include "TarnFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdlib>
#include <vector>

#include "Tarn.h"
#include "TarnFolders.h"
#include "TemplateFiles.h"
#include "tobrinsim/Panel.h"

void TarnFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(copyDirectoryFiles(TARN_DEFAULTS_DIR "/sensorConfig", root() + "/sensorConfig", true));
    qputenv("QUILLON_MODULE_PATH", TOBRINSIM_DIR);
    tobrinsim_reset();
}

void TarnFixture::TearDown()
{
    tobrinsim_reset();
}

void TarnLinkFixture::SetUp()
{
    TarnFixture::SetUp();
    tarn = new Tarn();
    tarn->setRootDir(root());
    // With tarn as the context object, a code emitted on another thread is queued to this one, so
    // codes needs no lock but fills once events are processed.
    QObject::connect(tarn, &Tarn::sig_state, tarn, [this](int code) { codes.push_back(code); });
}

void TarnLinkFixture::TearDown()
{
    delete tarn;
    TarnFixture::TearDown();
}

std::string TarnFixture::commandLog()
{
    // The first call asks for the length alone; the extra byte leaves room for the terminator.
    std::vector<char> buffer(size_t(tobrinsim_command_log(nullptr, 0)) + 1);
    tobrinsim_command_log(buffer.data(), int(buffer.size()));
    return std::string(buffer.data());
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty.
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void setIni(const QString &file, const QString &key, const QString &value)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(key, value);
}

QString iniValue(const QString &file, const QString &key)
{
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

void writeCorrectionFiles(const QString &folder, const QString &size)
{
    templatefiles::writeTemplates(folder, size.section('x', 0, 0).toInt(), size.section('x', 1, 1).toInt());
}
