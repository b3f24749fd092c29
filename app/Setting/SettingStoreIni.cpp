#include "Setting/SettingStoreIni.h"

#include "Global/Global.h"
#include "Tools/BackgroundWrite.h"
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
    return BackgroundWrite::handedOrOnDisk(path);
}

bool readGroup(const QString &path, const QString &group, const QStringList &keys,
               QStringList &values, bool trim)
{
    values.clear();
    if (!fileExists(path))
        return false;
    // What is handed over first: a value no longer handed over is on disk by then.
    QVector<QVariant> handed(keys.size());
    for (int i = 0; i < keys.size(); ++i)
        BackgroundWrite::pendingValue(path, group + QLatin1Char('/') + keys.at(i), &handed[i]);
    const std::unique_ptr<QSettings> settings = BackgroundWrite::readSettings(path);
    for (int i = 0; i < keys.size(); ++i) {
        const QVariant value = handed.at(i).isValid() ? handed.at(i)
                                                      : settings->value(group + QLatin1Char('/') + keys.at(i), QString());
        const QString text = value.toString();
        values << (trim ? text.trimmed() : text);
    }
    return true;
}

QVariant readVariant(const QString &path, const QString &key)
{
    QVariant value;
    if (BackgroundWrite::pendingValue(path, key, &value))
        return value;
    return BackgroundWrite::readSettings(path)->value(key, QString());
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

// The values handed to the file's writer; readers of this process read them at once. A write that
// fails is told through the answered save it belongs to, or else the writer's failure handler.
thread_local int t_quietWrites = 0;
thread_local BackgroundWrite::TicketPtr t_ticket;

bool settle(const QString &path, const QVector<quillon::platform::SettingValue> &values)
{
    t_lastError.clear();
    BackgroundWrite::settings(path, values, t_quietWrites > 0 ? BackgroundWrite::TicketPtr() : t_ticket);
    return true;
}
}  // namespace

QString lastError() { return t_lastError; }

void beginQuietWrites() { ++t_quietWrites; }

BackgroundWrite::TicketPtr answeredWrites() { return t_ticket; }

void setAnsweredWrites(const BackgroundWrite::TicketPtr &ticket) { t_ticket = ticket; }

void endQuietWrites() { --t_quietWrites; }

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
