#include "TarnFolders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "ConfinedZip.h"

bool isPlainSerial(const QString &serial)
{
    static const QRegularExpression plain("^[A-Za-z0-9_-]+$");
    return plain.match(serial).hasMatch();
}

QString modelFolderOfSerial(const QString &serial)
{
    const QString prefix = serial.left(2);
    if (prefix == "PE")
        return "Vexor0001X";
    if (prefix == "PF")
        return "Vexor0002X";
    return "Vexor0015X";
}

bool prepareSerialFolder(const QString &sensorFolder, const QString &serial, const QString &templateFolder)
{
    const QString serialFolder = sensorFolder + "/" + serial;
    if (!QFileInfo(serialFolder).isDir()) {
        const QStringList entries = QDir(sensorFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        if (entries.contains(serial))
            return false;
        QDir().mkpath(serialFolder);
        copyDirectoryFiles(templateFolder + "/" + modelFolderOfSerial(serial), serialFolder, true);
    }
    return hasCorrectionFiles(serialFolder + "/Correct/Default/");
}

bool copyDirectoryFiles(const QString &source, const QString &target, bool replace)
{
    QDir targetDir(target);
    if (!targetDir.exists() && !targetDir.mkdir(target))
        return false;
    const QFileInfoList entries = QDir(source).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString to = target + "/" + entry.fileName();
        if (entry.isDir()) {
            if (!copyDirectoryFiles(entry.filePath(), to, replace))
                return false;
        } else {
            if (replace && QFileInfo::exists(to))
                QFile::remove(to);
            if (!QFile::copy(entry.filePath(), to))
                return false;
        }
    }
    return true;
}

bool removeDirectory(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    QDir dir(folder);
    if (!dir.exists())
        return true;
    const QFileInfoList entries = dir.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            removeDirectory(entry.filePath());
        else
            QFile::remove(entry.filePath());
    }
    return QDir().rmdir(folder);
}

bool hasCorrectionFiles(const QString &folder)
{
    bool gain = false, defect = false;
    const QFileInfoList entries = QDir(folder).entryInfoList({"*.gn", "*.dft"}, QDir::Files);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        if (path.contains(".gn"))
            gain = true;
        else if (path.contains(".dft"))
            defect = true;
    }
    return gain && defect;
}

bool hasFactoryGain(const QString &folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({"*.fac.gn"}, QDir::Files);
    for (const QFileInfo &entry : entries) {
        if (entry.filePath().contains(".fac.gn"))
            return true;
    }
    return false;
}

namespace {

// Every entry, hidden ones included; links are copied as the files they name.
bool copyTree(const QString &source, const QString &target)
{
    if (!QFileInfo(target).isDir() && !QDir().mkpath(target))
        return false;
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString to = target + "/" + entry.fileName();
        if (entry.isDir() && !entry.isSymLink() ? !copyTree(entry.filePath(), to)
                                                 : !QFile::copy(entry.filePath(), to))
            return false;
    }
    return true;
}

}  // namespace

bool installStaged(const QString &folderText, const std::function<bool(const QString &staging)> &fill)
{
    const QString folder = QDir::cleanPath(folderText);
    const QString staging = folder + ".staging", old = folder + ".old";
    // A run cut off between the two renames below left the old folder aside.
    if (!QFileInfo::exists(folder) && QFileInfo(old).isDir())
        QDir().rename(old, folder);
    QDir(staging).removeRecursively();
    QDir(old).removeRecursively();
    const bool existed = QFileInfo(folder).isDir();
    const auto giveUp = [&staging] {
        QDir(staging).removeRecursively();
        return false;
    };
    if (!QDir().mkpath(staging) || (existed && !copyTree(folder, staging)) || !fill(staging))
        return giveUp();
    if (existed && !QDir().rename(folder, old))
        return giveUp();
    if (!QDir().rename(staging, folder)) {
        if (existed)
            QDir().rename(old, folder);
        return giveUp();
    }
    QDir(old).removeRecursively();
    return true;
}

bool copyImportedCorrectionFiles(const QString &folder, const QString &sensorFolder, const QString &serial)
{
    const QString destination = sensorFolder + "/" + serial + "/Correct/Default/";
    qDebug() << "importFilePath : " << folder;
    qDebug() << "absCorrectionFilePaht : " << destination;
    struct Names {
        const char *model, *gain, *defect, *factory;
    };
    static const Names table[] = {
        {"PF", "gain_1300x1800.gn", "defect_1300x1800.dft", "gain_1300x1800.fac.gn"},
        {"PE", "gain_1000x1500.gn", "defect_1000x1500.dft", "gain_1000x1500.fac.gn"},
        {"PP", "gain_1200x1650.gn", "defect_1200x1650.dft", "gain_1200x1650.fac.gn"},
    };
    const Names *row = nullptr;
    for (const Names &names : table) {
        if (destination.contains(names.model)) {
            row = &names;
            break;
        }
    }
    QString gain, defect, factory;
    if (row) {
        const QFileInfoList entries = QDir(folder).entryInfoList({"*.gn", "*.dft"}, QDir::Files);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.filePath();
            if (path.contains(row->gain) && entry.fileName() == row->gain)
                gain = row->gain;
            else if (path.contains(row->defect))
                defect = row->defect;
            else if (path.contains(row->factory))
                factory = row->factory;
        }
    }
    qDebug() << "import of" << gain << defect << factory << "after 1000 ms";
    QThread::msleep(1000);
    if (gain.isEmpty() || defect.isEmpty())
        return false;
    // A drive pulled now fails a copy, and the old files stay as they were.
    return installStaged(destination, [&](const QString &staging) {
        for (const QString &name : {gain, defect, factory}) {
            if (name.isEmpty())
                continue;
            QFile::remove(staging + "/" + name);
            if (!QFile::copy(folder + "/" + name, staging + "/" + name))
                return false;
        }
        return true;
    });
}

bool unzipPackage(const QString &zipFile, const QString &target)
{
    QString error;
    const bool ok = installStaged(target, [&](const QString &staging) {
        return extractZipConfined(zipFile, staging, ArchiveKind::CorrectionPackage, error, true);
    });
    if (!ok)
        qInfo() << "TarnControlMode  unzip refused or failed:" << error;
    return ok;
}
