/*
 * Prepares, copies, checks and replaces the folders that hold a sensor's settings and correction
 * files. Imported files and zip packages both go through installStaged: it builds a full copy
 * beside the live folder, lets a callback change and judge that copy, and swaps it in only when
 * the callback accepts. Templates are judged by correctionTemplatesFault, where an empty text
 * means no fault. Installs into one folder must not overlap, because each begins by removing the
 * staging folders it finds beside it.
 */
#include "TarnFolders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QObject>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

#include "CorrectionTemplates.h"
#include "quillon/platform/ShorterWait.h"
#include "quillon/platform/WholeFile.h"
#include "quillon/platform/qt/WholeFiles.h"

// The serial becomes a folder name in the paths built below. A slash or a dot fails the match, so
// "../x" is refused, and so is an empty text, as the pattern needs at least one character.
bool isPlainSerial(const QString &serial)
{
    static const QRegularExpression plain("^[A-Za-z0-9_-]+$");
    return plain.match(serial).hasMatch();
}

// Only the first two characters count, and case matters. Any other prefix, an empty serial
// included, gets the last folder, so the result is never empty.
QString modelFolderOfSerial(const QString &serial)
{
    const QString prefix = serial.left(2);
    if (prefix == "PE")
        return "Vexor0001X";
    if (prefix == "PF")
        return "Vexor0002X";
    return "Vexor0015X";
}

// Fills the folder only when it is new: an existing one is not topped up from the template, even
// if files are missing. The copy's own result is not looked at; the answer is whether a gain and a
// defect file are there at the end.
bool prepareSerialFolder(const QString &sensorFolder, const QString &serial, const QString &templateFolder)
{
    const QString serialFolder = sensorFolder + "/" + serial;
    if (!QFileInfo(serialFolder).isDir()) {
        // Reached when no folder has this name. An entry that does is then something else, such as
        // a file or a broken link, which the System filter lists too; it is left alone and the
        // call fails.
        const QStringList entries = QDir(sensorFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        if (entries.contains(serial))
            return false;
        QDir().mkpath(serialFolder);
        copyDirectoryFiles(templateFolder + "/" + modelFolderOfSerial(serial), serialFolder, true);
    }
    return hasCorrectionFiles(serialFolder + "/Correct/Default/");
}

// Copies depth first and stops at the first failure, leaving what was copied before it. Hidden
// entries are not listed and so not copied. A missing source lists nothing and counts as success
// once the target folder exists. With replace false, a file already in the target ends the copy,
// as QFile::copy does not overwrite.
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
        } else if (replace) {
            // The older file goes only for a whole copy; a failed one leaves it as it was.
            QString why;
            if (!quillon::platform::copyWholeFile(entry.filePath(), to, &why)) {
                qWarning().noquote() << "copy of" << entry.filePath() << "to" << to << "failed:" << why;
                return false;
            }
        } else if (!QFile::copy(entry.filePath(), to)) {
            return false;
        }
    }
    return true;
}

// A false result means the present config stays in use, so the caller can go on with it; the
// reason goes to the log only.
bool restoreConfigFromTemplate(const QString &modelConfig, const QString &config)
{
    QString why;
    if (quillon::platform::copyWholeFile(modelConfig, config, &why))
        return true;
    qWarning().noquote() << "config.ini" << config << "kept, not restored from" << modelConfig << "-" << why;
    return false;
}

// True means the folder is gone, also when it was not there before. Results of the single removals
// are not collected: anything left over, such as a hidden file, which the listing skips, makes the
// final rmdir fail.
bool removeDirectory(const QString &folder)
{
    // QDir takes an empty path as the working directory, whose contents would be removed without
    // this check.
    if (folder.isEmpty())
        return false;
    QDir dir(folder);
    if (!dir.exists())
        return true;
    const QFileInfoList entries = dir.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const QFileInfo &entry : entries) {
        // A link to a folder is removed as a link; descending into it would empty the folder it
        // names.
        if (entry.isDir() && !entry.isSymLink())
            removeDirectory(entry.filePath());
        else
            QFile::remove(entry.filePath());
    }
    return QDir().rmdir(folder);
}

// Both kinds must be present. A factory gain counts as a gain here, since "gain_1300x1800.fac.gn"
// also contains ".gn".
bool hasCorrectionFiles(const QString &folder)
{
    bool gain = false, defect = false;
    const QFileInfoList entries = QDir(folder).entryInfoList({"*.gn", "*.dft"}, QDir::Files);
    for (const QFileInfo &entry : entries) {
        // The file's own name: a folder above it may hold the letters too.
        const QString name = entry.fileName();
        // The listing's name filters ignore case but this test does not: "A.GN" is listed and then
        // not counted.
        if (name.contains(".gn"))
            gain = true;
        else if (name.contains(".dft"))
            defect = true;
    }
    return gain && defect;
}

// As above, the filter ignores case and the test on the name does not, so a file ending in
// ".FAC.GN" gives false.
bool hasFactoryGain(const QString &folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({"*.fac.gn"}, QDir::Files);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().contains(".fac.gn"))
            return true;
    }
    return false;
}

namespace {

// Must be called right after the failed system call, before anything else can change errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

// Copies to a target that must not exist yet. Until the target is opened, a failure returns
// without touching it; from then on fail removes the partial file, so no half copy stays under the
// name. On success why is left as it was.
bool copyFileTelling(const QString &from, const QString &to, QString *why)
{
    // The text is a finished string by the time the file is removed, so the removal cannot change
    // the errno it reports.
    const auto fail = [why, &to](const QString &text) {
        if (why)
            *why = text;
        QFile::remove(to);
        return false;
    };
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QObject::tr("cannot read %1: %2").arg(from, source.errorString());
        return false;
    }
    QFile target(to);
    // exists() follows links and is false for a broken one. Without the second test, opening would
    // create the file that the link names.
    if (target.exists() || QFileInfo(to).isSymLink()) {
        if (why)
            *why = QObject::tr("cannot copy %1 to %2: the target exists").arg(from, to);
        return false;
    }
    if (!target.open(QIODevice::WriteOnly))
        return fail(QObject::tr("cannot write %1: %2").arg(to, target.errorString()));
    char buffer[65536];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof buffer);
        if (n < 0)
            return fail(QObject::tr("cannot read %1: %2").arg(from, source.errorString()));
        if (n == 0)
            break;
        // Straight to the file: a disk that takes only a part of the bytes tells its reason.
        for (qint64 done = 0; done < n;) {
            // A write may take less than asked: of 65536 bytes it may take 40000, and the next
            // round then sends the remaining 25536 from that offset.
            const ssize_t put = ::write(target.handle(), buffer + done, size_t(n - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // A write of zero bytes sets no errno, so one is given here for the message to
                // have a reason.
                if (put == 0)
                    errno = ENOSPC;
                return fail(QObject::tr("cannot write %1: %2").arg(to, systemError()));
            }
            done += put;
        }
    }
    target.close();
    // Comes after the data, so a read-only source yields a read-only copy without hindering the
    // writing.
    target.setPermissions(source.permissions());
    return true;
}

namespace {

// Every entry, hidden ones included; links are copied as the files they name. A failure tells
// which entry and the system's reason in why.
bool copyTree(const QString &source, const QString &target, QString &why)
{
    // The target may exist already, as the staging folder does when installStaged calls this.
    if (!QFileInfo(target).isDir() && !QDir().mkpath(target)) {
        why = QObject::tr("cannot make %1: %2").arg(target, systemError());
        return false;
    }
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString to = target + "/" + entry.fileName();
        // A link to a folder is not descended into, so one that points to a folder above cannot
        // make the recursion endless.
        if (entry.isDir() && !entry.isSymLink()) {
            if (!copyTree(entry.filePath(), to, why))
                return false;
            continue;
        }
        if (!copyFileTelling(entry.filePath(), to, &why))
            return false;
    }
    return true;
}

// Removes a tree without following links: a link, also at the top, is removed itself.
void removeTree(const QString &path)
{
    const QFileInfo top(path);
    // The link test comes first because isDir() follows links: a link to a folder would otherwise
    // have that folder's contents removed. It also catches a broken link, for which exists() is
    // false.
    if (top.isSymLink() || (top.exists() && !top.isDir()))
        QFile::remove(path);
    else if (top.isDir())
        QDir(path).removeRecursively();
}

// With flags 0 this is a plain rename; RENAME_EXCHANGE swaps two existing paths in one step.
// Callers read errno after a false result, both for the message and to choose the fallback.
bool renamePath(const QString &from, const QString &to, unsigned flags = 0)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                       flags) == 0;
}

// The folders beside folder that earlier runs left: "<name>.staging…" and "<name>.old…".
QStringList leftoversOf(const QString &folder, const QString &kind)
{
    const QFileInfo info(folder);
    QStringList found;
    // For "/s/Default" and ".staging" this finds "/s/Default.staging" and "/s/Default.staging1"
    // alike, matching the names freeName gives.
    for (const QString &name : QDir(info.path()).entryList({info.fileName() + kind + "*"},
                                                           QDir::AllEntries | QDir::Hidden | QDir::System))
        found << info.path() + "/" + name;
    return found;
}

// A name beside folder that is free: "<folder><kind>", else with a number after it.
QString freeName(const QString &folder, const QString &kind)
{
    QString name = folder + kind;
    // If "Default.staging" is taken the next tries are "Default.staging1", "Default.staging2" and
    // so on. The link test is needed because exists() is false for a broken link that still holds
    // the name.
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = folder + kind + QString::number(i);
    return name;
}

}  // namespace

// The callback gets a staging folder that already holds the current files, changes it and returns
// whether it may go live. Staging lies beside the folder, so the final step is a rename and not a
// copy. Missing parent folders are created.
bool installStaged(const QString &folderText, const std::function<bool(const QString &staging)> &fill, QString *why)
{
    QString reason;
    const auto giveUp = [&reason, why](const QString &staging) {
        if (!staging.isEmpty())
            removeTree(staging);
        // A reason that fill has already written is more exact than the general one and is kept.
        if (why && why->isEmpty())
            *why = reason;
        return false;
    };
    // Takes off a trailing slash. With "/s/Default/" the staging name would otherwise become
    // "/s/Default/.staging", inside the folder that is to be replaced.
    const QString folder = QDir::cleanPath(folderText);
    // A run cut off between the two renames of the fallback below left the old folder aside.
    if (!QFileInfo::exists(folder)) {
        // Has to come before the clean-up below, which removes the ".old" folders too.
        const QStringList old = leftoversOf(folder, ".old");
        if (!old.isEmpty())
            renamePath(old.first(), folder);
    }
    // Leftovers of earlier runs; one that cannot be removed (a file in it that may not be
    // deleted) stays, and this run takes a fresh name beside it.
    for (const QString &leftover : leftoversOf(folder, ".staging") + leftoversOf(folder, ".old"))
        removeTree(leftover);
    const QString staging = freeName(folder, ".staging");
    const bool existed = QFileInfo(folder).isDir();
    if (!QDir().mkpath(staging)) {
        reason = QObject::tr("cannot make %1: %2").arg(staging, systemError());
        return giveUp(QString());
    }
    // Starting from the current files keeps those the callback does not supply, such as a factory
    // gain when only a gain and a defect file come in.
    if (existed && !copyTree(folder, staging, reason))
        return giveUp(staging);
    if (!fill(staging)) {
        reason = QObject::tr("the new files were not complete");
        return giveUp(staging);
    }
    // An exchange needs both paths to exist, so a first install is a plain rename.
    if (!existed) {
        if (!renamePath(staging, folder)) {
            reason = QObject::tr("cannot move %1 to %2: %3").arg(staging, folder, systemError());
            return giveUp(staging);
        }
        return true;
    }
    // One exchange: at every moment the folder holds either the old or the new files.
    if (renamePath(staging, folder, RENAME_EXCHANGE)) {
        removeTree(staging);  // now the old files
        return true;
    }
    // These two codes say that the exchange itself is not supported. Any other error would be a
    // fault of the paths or the disk, so the fallback is not tried.
    if (errno != EINVAL && errno != ENOSYS) {
        reason = QObject::tr("cannot replace %1: %2").arg(folder, systemError());
        return giveUp(staging);
    }
    // A file system without the exchange: two renames.
    const QString old = freeName(folder, ".old");
    if (!renamePath(folder, old)) {
        reason = QObject::tr("cannot replace %1: %2").arg(folder, systemError());
        return giveUp(staging);
    }
    if (!renamePath(staging, folder)) {
        // The text is built before the old folder is moved back, as that rename may change errno.
        reason = QObject::tr("cannot move %1 to %2: %3").arg(staging, folder, systemError());
        renamePath(old, folder);
        return giveUp(staging);
    }
    removeTree(old);
    return true;
}

// The order gain, defect, factory is relied on by callers that index the list. The model letters
// may stand anywhere in the serial, and the first matching row wins. An unknown model gives an
// empty list, which must be checked before indexing.
QStringList correctionFileNames(const QString &serial)
{
    struct Names {
        const char *model, *gain, *defect, *factory;
    };
    static const Names table[] = {
        {"PF", "gain_1300x1800.gn", "defect_1300x1800.dft", "gain_1300x1800.fac.gn"},
        {"PE", "gain_1000x1500.gn", "defect_1000x1500.dft", "gain_1000x1500.fac.gn"},
        {"PP", "gain_1200x1650.gn", "defect_1200x1650.dft", "gain_1200x1650.fac.gn"},
    };
    for (const Names &names : table) {
        if (serial.contains(names.model))
            return {names.gain, names.defect, names.factory};
    }
    return {};
}

// Returns an empty text if the templates fit. For a known model just its own file names are
// judged, so other templates in the folder do not matter; for an unknown one every gain and defect
// file listed is judged. Names without a file are left out of the list.
QString correctionFolderFault(const QString &folder, const QString &serial)
{
    QStringList names = correctionFileNames(serial);
    if (names.isEmpty())
        names = QDir(folder).entryList({"*.gn", "*.dft"}, QDir::Files, QDir::Name);
    QStringList files;
    for (const QString &name : names) {
        const QString file = QDir(folder).filePath(name);
        if (QFileInfo::exists(file))
            files << file;
    }
    return correctionTemplatesFault(files, judgeOfCorrectionFolder(folder, serial));
}

// Looks for the model's files, waits, then installs what it found. Gain and defect are required
// and the factory gain is optional. The wait blocks the calling thread and also passes before a
// refusal.
bool copyImportedCorrectionFiles(const QString &folder, const QString &sensorFolder, const QString &serial,
                                 QString *why)
{
    const QString destination = sensorFolder + "/" + serial + "/Correct/Default/";
    qDebug() << "importFilePath : " << folder;
    qDebug() << "absCorrectionFilePaht : " << destination;
    // The model is the serial's: the folders above it may hold any letters.
    const QStringList row = correctionFileNames(serial);
    QString gain, defect, factory;
    // An unknown model leaves all three names empty, which leads to the refusal after the wait.
    if (!row.isEmpty()) {
        const QFileInfoList entries = QDir(folder).entryInfoList({"*.gn", "*.dft"}, QDir::Files);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.filePath();
            if (path.contains(row[0]) && entry.fileName() == row[0])
                gain = row[0];
            else if (path.contains(row[1]))
                defect = row[1];
            else if (path.contains(row[2]))
                factory = row[2];
        }
    }
    const int waitMs = quillon::platform::shorterWaitMs("QUILLON_TARN_IMPORT_WAIT_MS", 1000);
    qDebug() << "import of" << gain << defect << factory << "after" << waitMs << "ms";
    QThread::msleep(unsigned(waitMs));
    if (gain.isEmpty() || defect.isEmpty()) {
        if (why)
            *why = row.isEmpty() ? QObject::tr("no sensor model known for %1").arg(destination)
                                 : QObject::tr("%1 holds no %2 and %3").arg(folder, row[0], row[1]);
        return false;
    }
    // A drive pulled now fails a copy, and the old files stay as they were; so do they when a
    // template copied does not fit the sensor.
    QStringList files;
    for (const QString &name : {gain, defect, factory})
        if (!name.isEmpty())
            files << folder + "/" + name;
    return installCorrectionFiles(destination, files, serial, why);
}

// The whole set is judged before the first copy, so a faulty set does not replace an earlier
// backup. A copy that fails midway leaves the files already copied in the backup.
bool backupCorrectionSet(const QStringList &files, const QString &backup, const QString &of, const TemplateJudge &judge)
{
    const QString fault = correctionTemplatesFault(files, judge);
    if (!fault.isEmpty()) {
        qWarning().noquote() << "correction files of" << of << "not backed up:" << fault;
        return false;
    }
    for (const QString &file : files) {
        const QString to = backup + "/" + QFileInfo(file).fileName();
        std::string reason;
        if (!quillon::platform::copyWholeFile(QFile::encodeName(file).toStdString(), QFile::encodeName(to).toStdString(),
                                              &reason)) {
            qWarning().noquote() << "correction backup of" << file << "to" << to << "failed:"
                                 << QString::fromLocal8Bit(reason.c_str());
            return false;
        }
    }
    return true;
}

// The judge is made for the live folder, while the files it judges are the copies in staging; what
// was really written is checked before it goes live.
bool installCorrectionFiles(const QString &folder, const QStringList &files, const QString &serial, QString *why)
{
    const TemplateJudge judge = judgeOfCorrectionFolder(folder, serial);
    return installStaged(
        folder,
        [&](const QString &staging) {
            QStringList copied;
            for (const QString &file : files) {
                const QString to = staging + "/" + QFileInfo(file).fileName();
                // Staging began as a copy of the live folder, and copyFileTelling refuses an
                // existing target. Only the staged file is removed here.
                QFile::remove(to);
                if (!copyFileTelling(file, to, why))
                    return false;
                copied << to;
            }
            const QString fault = correctionTemplatesFault(copied, judge);
            if (!fault.isEmpty() && why)
                *why = fault;
            return fault.isEmpty();
        },
        why);
}

// The judge is made for the final folder, not for staging. Unpacking and installStaged share one
// error text, so the unpacking's own reason is the one reported; on success why is emptied.
bool unzipPackage(const QString &zipFile, const QString &target, const QString &serial, QString *why)
{
    QString error;
    const TemplateJudge judge = judgeOfCorrectionFolder(target, serial);
    const bool ok = installStaged(
        target, [&](const QString &staging) { return unpackCorrectionPackage(zipFile, staging, judge, error); },
        &error);
    if (!ok)
        qInfo() << "TarnControlMode  unzip refused or failed:" << error;
    if (why)
        *why = ok ? QString() : error;
    return ok;
}
