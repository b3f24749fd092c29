#pragma once
// The correction folder of a sensor's own work folder: made from its family template, kept
// in a backup folder, restored from it, fetched as a package or imported from a folder.
#include <QString>

// The tool root folder: the program's own folder, or [Tool] Root of Config/TarnCorrectionTool.ini.
QString toolRootFolder();

bool saveCorrectionBackup(const QString &edition, const QString &folder, const QString &serial);
bool loadCorrectionBackup(const QString &edition, const QString &folder, const QString &serial);
bool prepareCorrectionFiles(const QString &edition, const QString &workRoot, const QString &serial);
bool importCorrectionFolder(const QString &edition, const QString &importFolder, const QString &workRoot,
                            const QString &serial);
