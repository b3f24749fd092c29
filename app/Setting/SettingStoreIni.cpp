#include "Setting/SettingStoreIni.h"

#include "Global/Global.h"
#include "Tools/MyLogger.h"

#include <QFile>
#include <QSettings>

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
bool stored(QSettings &settings)
{
    settings.sync();
    return settings.status() != QSettings::AccessError;
}
}  // namespace

bool writeGroup(const QString &path, const QString &group, const QStringList &keys,
                const QVariantList &values)
{
    if (values.size() < keys.size())
        return false;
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
}

bool writeDefaults(const QString &path, const QVector<DefaultGroup> &groups)
{
    QSettings settings(path, QSettings::IniFormat);
    for (const DefaultGroup &group : groups) {
        settings.beginGroup(group.group);
        for (const DefaultKey &key : group.keys)
            settings.setValue(key.key, key.value);
        settings.endGroup();
    }
    return stored(settings);
}

void logInfo(const QString &file, const QString &text)
{
    MyLogger::log_qInfo(file, text, QVariant(QString()));
}

}  // namespace SettingIni
