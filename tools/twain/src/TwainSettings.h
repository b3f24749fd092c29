#pragma once
// The program's one settings file and its fixed folders. Stored Windows paths are mapped to
// folders under the user's home when they are used.
#include <QString>

namespace twain {

// Installation root "C:/Tessaly/TarnTWAINEXE/" mapped, with a trailing '/'.
QString installRoot();
// A stored path ("C:/...", "C:\\...") mapped to where it lives here.
QString mappedPath(const QString &stored);
// The settings file; matched without regard to letter case.
QString settingsFile();

// The key's value as text, "" when missing.
QString readSetting(const QString &key);
bool writeSetting(const QString &key, const QString &value);
bool writeIniValue(const QString &file, const QString &key, const QString &value);
// A base-10 reading in which anything unreadable, and "", gives 0.
int settingInt(const QString &key);

}  // namespace twain
