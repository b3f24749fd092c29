#include "TwainSettings.h"

#include <QFileInfo>
#include <QSettings>

#include "quillon/platform/Paths.h"

namespace twain {

QString installRoot()
{
    return mappedPath("C:/Tessaly/TarnTWAINEXE") + "/";
}

QString mappedPath(const QString &stored)
{
    return QString::fromStdString(quillon::platform::mapDrivePath(stored.toStdString()));
}

QString settingsFile()
{
    return QString::fromStdString(
        quillon::platform::fileIgnoringCase(mappedPath("C:/Tessaly/TarnTWAINEXE").toStdString(), "sensorConfig.ini"));
}

QString readSetting(const QString &key)
{
    const QSettings settings(settingsFile(), QSettings::IniFormat);
    return settings.value(key).toString();
}

bool writeSetting(const QString &key, const QString &value)
{
    return writeIniValue(settingsFile(), key, value);
}

bool writeIniValue(const QString &file, const QString &key, const QString &value)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(key, value);
    return true;
}

int settingInt(const QString &key)
{
    return readSetting(key).toInt();
}

}  // namespace twain
