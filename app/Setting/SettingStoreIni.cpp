#include "Setting/SettingStoreIni.h"

#include "Global/Global.h"
#include "Tools/MyLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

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

bool stored(QSettings &settings)
{
    settings.sync();
    return settings.status() != QSettings::AccessError;
}

// Room the settings class needs for the file with these values: the file as it is and each key
// with its value at the longest escape (six characters for one), and a line of each group.
qint64 roomFor(const QString &path, const QStringList &groups, const QStringList &keys, const QVariantList &values)
{
    qint64 bytes = QFileInfo(path).size() + 1;
    for (const QString &group : groups)
        bytes += group.size() + 4;
    for (const QString &key : keys)
        bytes += key.size() * 3 + 4;
    for (const QVariant &value : values)
        bytes += value.toString().size() * 6 + 32;
    return bytes;
}

// One write of the settings class on path. It only says that it could not write, so the reason
// is the one the folder gives for a file of the size the write needed; a file that the write made
// and left empty goes, so that readers find it missing as before.
bool settle(const QString &path, qint64 bytes, const std::function<bool()> &write)
{
    t_lastError.clear();
    const bool existed = QFileInfo::exists(path);
    if (write())
        return true;
    QString reason = folderRefusal(path, bytes);
    if (reason.isEmpty() && write())
        return true;  // there was room again
    if (!existed) {
        const QFileInfo left(path);
        if (left.exists() && left.size() == 0)
            QFile::remove(path);
    }
    if (reason.isEmpty())
        reason = QCoreApplication::translate("SettingStore", "%1 could not be written").arg(QDir::toNativeSeparators(path));
    t_lastError = reason;
    MyLogger::log_qWarning(QStringLiteral("SettingStore"), QStringLiteral("not stored: ") + path, reason);
    return false;
}
}  // namespace

QString lastError() { return t_lastError; }

void setLastError(const QString &reason) { t_lastError = reason; }

QString folderRefusal(const QString &path, qint64 bytes)
{
    // The nearest folder there is: the settings class makes the missing ones.
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    QTemporaryFile probe(folder + QStringLiteral("/.") + QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    const QByteArray block(int(qMin<qint64>(qMax<qint64>(bytes, 1), 65536)), ' ');
    for (qint64 left = qMax<qint64>(bytes, 1); left > 0;) {
        const qint64 n = qMin<qint64>(left, block.size());
        if (probe.write(block.constData(), n) != n)
            return probe.errorString();
        left -= n;
    }
    if (!probe.flush())
        return probe.errorString();
    if (::fsync(probe.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

bool writeGroup(const QString &path, const QString &group, const QStringList &keys,
                const QVariantList &values)
{
    if (values.size() < keys.size())
        return false;
    return settle(path, roomFor(path, {group}, keys, values), [&] {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(group);
        QVector<QVariant> before;
        for (const QString &key : keys)
            before << (settings.contains(key) ? settings.value(key) : QVariant());
        for (int i = 0; i < keys.size(); ++i)
            settings.setValue(keys.at(i), values.at(i));
        settings.endGroup();
        if (stored(settings))
            return true;
        // The settings class keeps unwritten values of an existing file for later readers in this
        // process; put the file's own values back so that readers see what the disk holds.
        settings.beginGroup(group);
        for (int i = 0; i < keys.size(); ++i) {
            if (before.at(i).isValid())
                settings.setValue(keys.at(i), before.at(i));
            else
                settings.remove(keys.at(i));
        }
        settings.endGroup();
        return false;
    });
}

bool writeDefaults(const QString &path, const QVector<DefaultGroup> &groups)
{
    QStringList names, keys;
    QVariantList values;
    for (const DefaultGroup &group : groups) {
        names << group.group;
        for (const DefaultKey &key : group.keys) {
            keys << key.key;
            values << key.value;
        }
    }
    return settle(path, roomFor(path, names, keys, values), [&] {
        QSettings settings(path, QSettings::IniFormat);
        for (const DefaultGroup &group : groups) {
            settings.beginGroup(group.group);
            for (const DefaultKey &key : group.keys)
                settings.setValue(key.key, key.value);
            settings.endGroup();
        }
        return stored(settings);
    });
}

void logInfo(const QString &file, const QString &text)
{
    MyLogger::log_qInfo(file, text, QVariant(QString()));
}

}  // namespace SettingIni
