#pragma once
// The program's one settings file and its fixed folders. Stored Windows paths are mapped to
// folders under the user's home when they are used.
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>

class QObject;

namespace twain {

// Installation root "C:/Tessaly/TarnTWAINEXE/" mapped, with a trailing '/'.
QString installRoot();
// A stored path ("C:/...", "C:\\...") mapped to where it lives here.
QString mappedPath(const QString &stored);
// The settings file; matched without regard to letter case.
QString settingsFile();

// The key's value as text, "" when missing.
QString readSetting(const QString &key);
// Stores in the settings file: false when the file does not take it, with the system's reason in
// *reason (and a log line); the file then holds what it held and readers read that.
bool writeSetting(const QString &key, const QString &value, QString *reason = nullptr);
// Several keys in one write, in this order: all of them stored, or none.
bool writeSettings(const QVector<QPair<QString, QString>> &values, QString *reason = nullptr);
bool writeIniValue(const QString &file, const QString &key, const QString &value, QString *reason = nullptr);
// writeSettings on the settings writer's thread, so that a slow disk never holds a window: done
// gets the outcome (a failure also logged) on the GUI thread, unless context has gone by then.
void writeSettingsAside(QObject *context, const QVector<QPair<QString, QString>> &values,
                        std::function<void(bool stored, const QString &reason)> done);
// What the user is told when a setting they changed could not be stored.
QString notSavedText(const QString &reason);
// A base-10 reading in which anything unreadable, and "", gives 0.
int settingInt(const QString &key);

}  // namespace twain
