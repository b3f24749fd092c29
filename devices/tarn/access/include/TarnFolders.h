#pragma once
// File helpers of the sensor work folders and correction files.
#include <QString>
#include <QStringList>
#include <functional>

#include "CorrectionTemplates.h"

// A serial used in a path must be a plain name: letters, digits, '-' and '_'.
bool isPlainSerial(const QString &serial);
// The model work folder of a serial: "PE" Vexor0001X, "PF" Vexor0002X, anything else Vexor0015X.
QString modelFolderOfSerial(const QString &serial);

bool prepareSerialFolder(const QString &sensorFolder, const QString &serial, const QString &templateFolder);
// Copies the files of source into target, folders too. With replace a file of the same name is
// replaced only by a whole copy: a copy that fails (full disk, source gone) leaves it as it was,
// logs the reason and gives false. Without replace a file that exists already fails the copy.
bool copyDirectoryFiles(const QString &source, const QString &target, bool replace);
// Puts the model's config.ini (modelConfig) whole in place of a serial folder's config; when it
// cannot, the config stays byte for byte, a log line tells the reason, and false.
bool restoreConfigFromTemplate(const QString &modelConfig, const QString &config);
bool removeDirectory(const QString &folder);

// Copies the file from into to (which must not exist), with its permissions; false, with which
// file and the system's reason in why, when it cannot be read or written whole (nothing is left
// at to then).
bool copyFileTelling(const QString &from, const QString &to, QString *why);

bool hasCorrectionFiles(const QString &folder);
bool hasFactoryGain(const QString &folder);
// Changes folder all at once or not at all: fill puts the new files into "<folder>.staging", a
// copy of folder beside it; only when fill succeeds does the staging folder take folder's place,
// in one exchange. After a failure folder holds exactly what it held before, and why (when
// given and still empty) the reason. Leftovers of earlier runs that cannot be removed are passed by.
bool installStaged(const QString &folder, const std::function<bool(const QString &staging)> &fill,
                   QString *why = nullptr);
// Copies the files into the correction folder of the sensor of serial, replacing those of the
// same names, all or none (installStaged): only when every one was copied whole and every template
// among them fits the sensor (correctionTemplatesFault with judgeOfCorrectionFolder). why tells
// which file and the reason.
bool installCorrectionFiles(const QString &folder, const QStringList &files, const QString &serial,
                            QString *why = nullptr);
// Copies the correction set files into backup, each file whole, only when the set can correct the
// images judge names (correctionTemplatesFault); false, with a log line naming of, when it cannot
// or a copy fails.
bool backupCorrectionSet(const QStringList &files, const QString &backup, const QString &of,
                         const TemplateJudge &judge);
// The gain, defect and factory gain file names of the first model ("PF", "PE", "PP") that the
// serial names; empty when it names none.
QStringList correctionFileNames(const QString &serial);
// Why the templates in the correction folder that the sensor of serial reads cannot correct its
// images, or do not fit it (correctionTemplateFault with judgeOfCorrectionFolder): the gain,
// defect and factory gain its model names (correctionFileNames of the serial), or every template
// there when it names none. Empty when they all can; a file that is not there is no fault here.
QString correctionFolderFault(const QString &folder, const QString &serial);
// Copies the model's gain, defect and (when present) factory gain file from folder into
// sensorFolder/serial/Correct/Default/, replacing files of the same name, all or none. False
// when the gain or the defect file is missing in folder, a copy fails or a template does not fit
// the sensor (correctionTemplateFault); why then tells which file and the reason.
bool copyImportedCorrectionFiles(const QString &folder, const QString &sensorFolder, const QString &serial,
                                 QString *why = nullptr);
// Unpacks a correction package into target, the correction folder of the sensor of serial,
// confined to it and all or nothing; a package with an absolute path, a ".." component or a link
// is refused before anything is written, one whose templates do not fit the sensor before
// anything is replaced. why tells a failure's reason.
bool unzipPackage(const QString &zipFile, const QString &target, const QString &serial, QString *why = nullptr);
