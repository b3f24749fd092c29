#include "Setting/SettingStoreIni.h"

#include "Global/Global.h"
#include "Tools/MyLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <quillon/platform/qt/StoredSettings.h>

namespace SettingIni {

QString configPath(const char *file)
{
    return Global::dataPath(QStringLiteral("/Config/") + QString::fromLatin1(file));
}

bool fileExists(const QString &path)
{
    return QFile::exists(path);
}

bool readGroup(const QString &path, const QString &group, const QStringList &keys,
               QStringList &values, bool trim)
{
    values.clear();
    if (!fileExists(path))
        return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(group);
    for (const QString &key : keys) {
        const QString text = settings.value(key, QString()).toString();
        values << (trim ? text.trimmed() : text);
    }
    settings.endGroup();
    return true;
}

bool readValue(const QString &path, const QString &group, const QString &key, QString &value,
               bool trim)
{
    QStringList values;
    if (!readGroup(path, group, {key}, values, trim)) {
        value.clear();
        return false;
    }
    value = values.value(0);
    return true;
}

int toInt(const QString &text)
{
    return QVariant(text).toInt();
}

QVariantList texts(const QStringList &values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const QString &value : values)
        list << value;
    return list;
}

namespace {
thread_local QString t_lastError;

// One checked write of the settings class on path; the reason is kept and logged.
bool settle(const QString &path, const QVector<quillon::platform::SettingValue> &values)
{
    t_lastError.clear();
    QString reason;
    if (quillon::platform::storeIniSettings(path, values, &reason))
        return true;
    t_lastError = reason;
    MyLogger::log_qWarning(QStringLiteral("SettingStore"), QStringLiteral("not stored: ") + path, reason);
    return false;
}
}  // namespace

QString lastError() { return t_lastError; }

void setLastError(const QString &reason) { t_lastError = reason; }

bool writeGroup(const QString &path, const QString &group, const QStringList &keys,
                const QVariantList &values)
{
    if (values.size() < keys.size())
        return false;
    QVector<quillon::platform::SettingValue> pairs;
    for (int i = 0; i < keys.size(); ++i)
        pairs.append({group + QLatin1Char('/') + keys.at(i), values.at(i)});
    return settle(path, pairs);
}

bool writeDefaults(const QString &path, const QVector<DefaultGroup> &groups)
{
    QVector<quillon::platform::SettingValue> pairs;
    for (const DefaultGroup &group : groups)
        for (const DefaultKey &key : group.keys)
            pairs.append({group.group + QLatin1Char('/') + key.key, key.value});
    return settle(path, pairs);
}

void logInfo(const QString &file, const QString &text)
{
    MyLogger::log_qInfo(file, text, QVariant(QString()));
}

}  // namespace SettingIni
