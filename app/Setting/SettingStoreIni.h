#pragma once
// INI helpers shared by the settings store's source files.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "Tools/BackgroundWrite.h"

namespace SettingIni {

struct DefaultKey
{
    QString key;
    QVariant value;
};

struct DefaultGroup
{
    QString group;
    QVector<DefaultKey> keys;
};

// Data root + "/Config/" + file (or "Config/" + file with an empty data root).
QString configPath(const char *file);

bool fileExists(const QString &path);

// Reads the keys of one group as text, in key order; a missing key reads as "".
// Returns false, leaving values empty, when the file does not exist.
bool readGroup(const QString &path, const QString &group, const QStringList &keys,
               QStringList &values, bool trim = false);
bool readValue(const QString &path, const QString &group, const QString &key, QString &value,
               bool trim = false);

// One value ("Group/key") as the settings class reads it, "" when missing.
QVariant readVariant(const QString &path, const QString &key);

// The settings class's integer conversion: "" or a non-number gives 0.
int toInt(const QString &text);

QVariantList texts(const QStringList &values);

// Writes one group, the i-th value to the i-th key, through the file's background writer: later
// reads of this process read the values at once. Returns false when fewer values than keys are
// given (nothing is written). A write the disk does not take leaves the file as it was and is told
// through the page's answered save it was made in, or else by the writer's failure handler.
bool writeGroup(const QString &path, const QString &group, const QStringList &keys,
                const QVariantList &values);

// Writes the groups in the given order; other keys of the file stay as they are. A failure is
// handled as in writeGroup.
bool writeDefaults(const QString &path, const QVector<DefaultGroup> &groups);

// Within a quiet save (at the program's end, told to no one) every write goes to the background
// writers with no ticket, also those of a page save inside it.
void beginQuietWrites();
void endQuietWrites();
// While set on this thread (and no quiet save is under way), a page's writes go to the background
// writers with this ticket; the save is answered through it.
BackgroundWrite::TicketPtr answeredWrites();
void setAnsweredWrites(const BackgroundWrite::TicketPtr &ticket);

// Why the last write of this thread failed, in the system's words ("No space left on device");
// empty after a write that stored its values.
QString lastError();
void setLastError(const QString &reason);

// One information line through the program's logger: file name, text and an empty value.
void logInfo(const QString &file, const QString &text);

}  // namespace SettingIni
