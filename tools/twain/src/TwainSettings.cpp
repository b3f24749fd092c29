#include "TwainSettings.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include "quillon/platform/Paths.h"
#include "quillon/platform/qt/SettingsWriter.h"
#include "quillon/platform/qt/StoredSettings.h"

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

namespace {

bool store(const QString &file, const QVector<QPair<QString, QString>> &values, QString *reason)
{
    QVector<quillon::platform::SettingValue> pairs;
    QStringList keys;
    for (const auto &[key, value] : values) {
        pairs.append({key, value});
        keys << key;
    }
    QString why;
    if (quillon::platform::storeIniSettings(file, pairs, &why))
        return true;
    qWarning().noquote() << "setting not stored:" << file << keys.join(", ") << "-" << why;
    if (reason)
        *reason = why;
    return false;
}

}  // namespace

void writeSettingsAside(QObject *context, const QVector<QPair<QString, QString>> &values,
                        std::function<void(bool stored, const QString &reason)> done)
{
    QVector<quillon::platform::SettingValue> pairs;
    QStringList keys;
    for (const auto &[key, value] : values) {
        pairs.append({key, value});
        keys << key;
    }
    const QString file = settingsFile();
    // A failure is logged also when the window that asked has gone (the program ending); only the
    // answer needs it.
    const QPointer<QObject> alive(context);
    const bool hadContext = context != nullptr;
    quillon::platform::storeIniSettingsAside(
        nullptr, file, pairs,
        [file, keys, alive, hadContext, done = std::move(done)](bool stored, const QString &reason) {
            if (!stored)
                qWarning().noquote() << "setting not stored:" << file << keys.join(", ") << "-" << reason;
            if (done && (!hadContext || alive))
                done(stored, reason);
        });
}

bool writeSetting(const QString &key, const QString &value, QString *reason)
{
    return writeIniValue(settingsFile(), key, value, reason);
}

bool writeSettings(const QVector<QPair<QString, QString>> &values, QString *reason)
{
    return store(settingsFile(), values, reason);
}

bool writeIniValue(const QString &file, const QString &key, const QString &value, QString *reason)
{
    return store(file, {{key, value}}, reason);
}

QString notSavedText(const QString &reason)
{
    return QStringLiteral("The setting could not be saved: ") + reason;
}

int settingInt(const QString &key)
{
    return readSetting(key).toInt();
}

}  // namespace twain
