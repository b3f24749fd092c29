#pragma once
// Settings written through Qt's settings class, checked. The class writes a new file beside the
// old one and renames it, so a write that fails leaves the older file whole; but it says only
// that it could not write. Here the reason is the one the system gives (writeRefusal of
// WholeFile.h): "No space left on device", "Read-only file system", "Permission denied".
// Inline over the plain part, so that programs with a private copy of it use the same road.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

#include "quillon/platform/WholeFile.h"

namespace quillon::platform {

struct SettingValue {
    QString key;  // with its group: "Group/key"
    QVariant value;
};

// Makes the settings object of one attempt (a fresh one each time).
using SettingsOpener = std::function<std::unique_ptr<QSettings>()>;

// Why path cannot take a file of that many bytes: the system's reason, or "" when it can.
inline QString folderRefusal(const QString &path, qint64 bytes)
{
    return QString::fromLocal8Bit(
        writeRefusal(QFile::encodeName(path).toStdString(), std::uint64_t(qMax<qint64>(bytes, 0))).c_str());
}

// Room the settings class needs to write path with these values: the file as it is and each key
// (with its group line) and value at their longest escape.
inline qint64 settingsRoom(const QString &path, const QVector<SettingValue> &values)
{
    qint64 bytes = QFileInfo(path).size() + 1;
    for (const SettingValue &v : values)
        bytes += v.key.size() * 3 + 8 + v.value.toString().size() * 6 + 32;
    return bytes;
}

namespace detail {
// One write of the values. When the file does not take it, the settings class still holds the
// new values for later readers of this process: the file's own values are put back.
inline bool storeOnce(const SettingsOpener &open, const QVector<SettingValue> &values)
{
    const std::unique_ptr<QSettings> settings = open();
    if (!settings)
        return false;
    QVector<QVariant> before;
    before.reserve(values.size());
    for (const SettingValue &v : values)
        before << (settings->contains(v.key) ? settings->value(v.key) : QVariant());
    for (const SettingValue &v : values)
        settings->setValue(v.key, v.value);
    settings->sync();
    if (settings->status() != QSettings::AccessError)
        return true;
    for (int i = 0; i < values.size(); ++i) {
        if (before.at(i).isValid())
            settings->setValue(values.at(i).key, before.at(i));
        else
            settings->remove(values.at(i).key);
    }
    return false;
}
}  // namespace detail

// Sets the values in this order, syncs and reads the status. A write that fails is tried once
// more when the folder takes a file of that size again; otherwise the in-process cache is put back
// to what the file holds (later readers of this process read the disk), a file that the write made
// and left empty goes (readers find it missing, as before), and *reason tells why: the system's
// reason, or "<file> could not be written" when the system names none. True when stored.
inline bool storeSettings(const SettingsOpener &open, const QVector<SettingValue> &values, QString *reason = nullptr)
{
    if (reason)
        reason->clear();
    QString path;
    if (const std::unique_ptr<QSettings> settings = open())
        path = settings->fileName();
    const bool existed = QFileInfo::exists(path);
    const qint64 bytes = settingsRoom(path, values);
    if (detail::storeOnce(open, values))
        return true;
    QString why = folderRefusal(path, bytes);
    if (why.isEmpty() && detail::storeOnce(open, values))
        return true;  // there was room again
    if (!existed) {
        const QFileInfo left(path);
        if (left.isFile() && left.size() == 0)
            QFile::remove(path);
    }
    if (why.isEmpty())
        why = QStringLiteral("%1 could not be written").arg(QDir::toNativeSeparators(path));
    if (reason)
        *reason = why;
    return false;
}

// The same on an INI file.
inline bool storeIniSettings(const QString &path, const QVector<SettingValue> &values, QString *reason = nullptr)
{
    return storeSettings([&path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); }, values, reason);
}

}  // namespace quillon::platform
