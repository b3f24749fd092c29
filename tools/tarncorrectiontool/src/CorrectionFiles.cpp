#include "CorrectionFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>

#include "ObjectStorageSettings.h"
#include "TarnFolders.h"
#include "ossDownload.h"
#include "quillon/platform/Paths.h"

namespace {

QString slashes(QString path)
{
    return path.replace('\\', '/');
}

QString brandFolder(const QString &edition)
{
    return QString::fromStdString(quillon::platform::mapDrivePath(
        edition == "2" ? "C:\\ProgramData\\Sorel" : "C:\\ProgramData\\Tessaly"));
}

// The mapped drive has no "ProgramData" of its own: the whole path is made.
bool makeFolder(const QString &folder)
{
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

bool isCorrectionFileName(const QString &name)
{
    return name.startsWith("de") || name.startsWith("ga");
}

// The files of folder that count as correction files, by name.
QStringList correctionFilesIn(const QString &folder)
{
    QStringList files;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        if (isCorrectionFileName(entry.fileName()))
            files << entry.absoluteFilePath();
    }
    return files;
}

}  // namespace

QString toolRootFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QSettings settings(programFolder + "/Config/TarnCorrectionTool.ini", QSettings::IniFormat);
    const QString root = settings.value("Tool/Root").toString();
    return root.isEmpty() ? programFolder : slashes(root);
}

bool saveCorrectionBackup(const QString &edition, const QString &folder, const QString &serial)
{
    const QString backup = brandFolder(edition) + "/" + serial;
    // Judged as the sensor's own correction folder judges them.
    const TemplateJudge judge = judgeOfCorrectionFolder(slashes(folder), serial);
    // A backup is kept as it is once made, unless its templates cannot serve (made before they
    // were checked, or damaged since): such a one is replaced.
    if (hasCorrectionFiles(backup)) {
        const QString fault = correctionTemplatesFault(correctionFilesIn(backup), judge);
        if (fault.isEmpty())
            return true;
        qWarning().noquote() << "correction backup" << backup << "cannot be restored and is replaced:" << fault;
    }
    if (!makeFolder(brandFolder(edition)) || !makeFolder(backup))
        return false;
    // Only a set that can correct is kept, each file whole.
    return backupCorrectionSet(correctionFilesIn(slashes(folder)), backup, folder, judge);
}

bool loadCorrectionBackup(const QString &edition, const QString &folder, const QString &serial)
{
    const QString backup = brandFolder(edition) + "/" + serial;
    if (!makeFolder(brandFolder(edition)) || !makeFolder(backup))
        return false;
    if (!hasCorrectionFiles(backup))
        return false;
    // The backup's files come back all together or not at all, each template checked: a backup
    // that cannot correct an image is refused, and the caller goes on as without one.
    QString why;
    if (!installCorrectionFiles(slashes(folder), correctionFilesIn(backup), serial, &why)) {
        qWarning().noquote() << "correction backup" << backup << "not restored:" << why;
        return false;
    }
    return true;
}

bool prepareCorrectionFiles(const QString &edition, const QString &workRootText, const QString &serial)
{
    // A serial names folders only when it is a plain name.
    if (!isPlainSerial(serial))
        return false;
    const QString workRoot = slashes(workRootText);
    const QString templateFolder = workRoot + "/" + (serial.left(2) == "PE" ? "Vexor0001X" : "Vexor0002X");
    const QString serialFolder = workRoot + "/" + serial;
    if (!QFileInfo(serialFolder).isDir()) {
        if (QDir(workRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System).contains(serial))
            return false;
        QDir().mkdir(serialFolder);
        copyDirectoryFiles(templateFolder, serialFolder, true);
    }
    const QString correction = serialFolder + "/Correct/Default/";
    if (hasCorrectionFiles(correction)) {
        saveCorrectionBackup(edition, correction, serial);
        return true;
    }
    if (loadCorrectionBackup(edition, correction, serial))
        return true;

    const QString key = "zip/" + serial + ".zip";
    const QString package = correction + serial + ".zip";
    std::printf("%s\n%s\n%s\n", qPrintable(key), qPrintable(package), qPrintable(correction));
    std::fflush(stdout);
    // The package and its unpacked files need the folder; a template without it would fail here.
    QDir().mkpath(correction);
    const ObjectStorageSettings storage = ObjectStorageSettings::load();
    storage.apply();
    ossDownload download;
    download.setDownloadInfo(storage.sensorPackageEndpoint.toStdString(), storage.sensorPackageBucket.toStdString(),
                             key.toStdString(), package.toLocal8Bit().toStdString(),
                             correction.toLocal8Bit().toStdString());
    if (download.downloadOnce() != 0)
        return false;
    // A package that is refused or does not unpack is not kept, and the folder is not ready.
    QString why;
    if (!unzipPackage(package, correction, serial, &why)) {
        qWarning().noquote() << "correction package" << package << "not installed:" << why;
        QFile::remove(package);
        return false;
    }
    return true;
}

bool importCorrectionFolder(const QString &edition, const QString &importFolder, const QString &workRoot,
                            const QString &serial)
{
    if (!isPlainSerial(serial))
        return false;
    const QString target = slashes(workRoot) + "/" + serial + "/Correct/Default";
    QString gainName, defectName;
    if (serial.contains("PF")) {
        gainName = "gain_1300x1800.gn";
        defectName = "defect_1300x1800.dft";
    } else if (serial.contains("PE")) {
        gainName = "gain_1000x1500.gn";
        defectName = "defect_1000x1500.dft";
    }
    const QFileInfoList entries = QDir(slashes(importFolder)).entryInfoList({"*.dft", "*.gn"}, QDir::Files);
    bool gain = false, defect = false;
    for (const QFileInfo &entry : entries) {
        if (gainName.isEmpty())
            break;
        gain = gain || entry.absoluteFilePath().contains(gainName);
        defect = defect || entry.absoluteFilePath().contains(defectName);
    }
    if (!gain || !defect) {
        qWarning().noquote() << "import of correction files failed:" << importFolder << "holds no"
                             << (gainName.isEmpty() ? "correction files of this model" : gainName + " and " + defectName);
        return false;
    }
    // Staged and swapped in whole, as the Tarn library imports: the imported files replace those
    // of the same name, and only when every one was copied and every template fits the sensor;
    // otherwise the folder keeps its old files. Only what was installed is backed up.
    QString why;
    QStringList files;
    for (const QFileInfo &entry : entries)
        files << entry.absoluteFilePath();
    const bool installed = installCorrectionFiles(target, files, serial, &why);
    if (!installed) {
        qWarning().noquote() << "import of correction files into" << target << "failed:" << why;
        return false;
    }
    saveCorrectionBackup(edition, target + "/", serial);
    return true;
}
