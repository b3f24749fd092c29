/*
 * Runs three PACS operations as thread jobs: an association test, a worklist search and a file
 * upload. Constructors store what a job needs on the starter's thread; run() does the blocking
 * work and emits threadOver as its last step. The first two pass straight through to QDICOM. The
 * upload starts the storage tool on its own copy of the file, turns the outcome into a result code
 * and deletes the copy. The tool's path is looked up once and shared by the uploads under a mutex.
 */
#include "DICOM/PacsJobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryFile>
#include <QVariant>

#include <quillon/platform/NetScope.h>

#include "DICOM/QDICOM.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/SafeWrite.h"

namespace {

// A queued connection finds the argument type by the name written in the signal's signature, so
// the type is registered under exactly that spelling. The static makes it happen once, however
// many searches are created.
void registerAnswerList()
{
    static const int id = qRegisterMetaType<std::vector<DICOMData>>("vector<DICOMData>");
    Q_UNUSED(id);
}

QMutex &toolMutex()
{
    static QMutex m;
    return m;
}

// Tells a lookup that found nothing from one not done yet, since both leave toolPath() empty. Hold
// toolMutex() while using either.
bool &toolResolved()
{
    static bool resolved = false;
    return resolved;
}

QString &toolPath()
{
    static QString path;
    return path;
}

}  // namespace

// ---- association test -------------------------------------------------------------------------

EstablishConnectionToPACS::EstablishConnectionToPACS(PacsParameter p) : parameter_(std::move(p)) {}

void EstablishConnectionToPACS::run()
{
    QDICOM dicom;
    const int code = dicom.establishConnection(parameter_);
    emit threadOver(code);
}

// ---- worklist search --------------------------------------------------------------------------

SearchPACSPatient::SearchPACSPatient(PacsParameter p, DICOMData query)
    : parameter_(std::move(p)), query_(std::move(query))
{
    registerAnswerList();
}

void SearchPACSPatient::run()
{
    QDICOM dicom;
    std::vector<DICOMData> results;
    const int code = dicom.getPacsWorklist(parameter_, query_, results);
    emit threadOver(code, results);
}

// ---- upload -----------------------------------------------------------------------------------

SaveImageToPACS::SaveImageToPACS(PacsParameter p, QString command, int seconds)
    : parameter_(std::move(p)), command_(std::move(command)), seconds_(seconds < 1 ? 3 : seconds)
{
    // The file is the fourth part, so a shorter command leaves staged_ empty and upload() answers
    // FileNotPrepared. The copy is made here, on the starter's thread, before the job runs.
    arguments_ = splitCommand(command_.trimmed());
    if (arguments_.size() < 4)
        return;
    QFile source(arguments_.at(3));
    if (!source.open(QIODevice::ReadOnly)) {
        stagingError_ = SafeWrite::systemReason(source.errorString());
        return;
    }
    staged_ = stage(source.readAll(), &stagingError_);
    if (!staged_.isEmpty())
        arguments_[3] = staged_;
}

SaveImageToPACS::SaveImageToPACS(PacsParameter p, QString command, int seconds, QString staged)
    : parameter_(std::move(p)), command_(std::move(command)), seconds_(seconds < 1 ? 3 : seconds)
{
    arguments_ = splitCommand(command_.trimmed());
    if (arguments_.size() < 4) {
        // The job owns the handed-over file from here on. staged_ stays empty in this case, so the
        // destructor would not delete it.
        QFile::remove(staged);
        return;
    }
    staged_ = std::move(staged);
    arguments_[3] = staged_;
}

QString SaveImageToPACS::stage(const QByteArray &bytes, QString *reason)
{
    QString why;
    // The name is taken here; the copy is put down whole under it, or the reason is kept.
    QTemporaryFile copy(QDir::tempPath() + "/quillon-upload-XXXXXX.dcm");
    // The file must outlive this object, since only its name is returned; whoever holds the name
    // removes it later.
    copy.setAutoRemove(false);
    if (!copy.open()) {
        if (reason)
            *reason = SafeWrite::systemReason(copy.errorString());
        return QString();
    }
    copy.close();
    if (!SafeWrite::bytes(copy.fileName(), bytes, &why)) {
        if (reason)
            *reason = why;
        QFile::remove(copy.fileName());
        return QString();
    }
    return copy.fileName();
}

// Covers a job that was never started; after run() the file is normally gone already and the
// removal does nothing.
SaveImageToPACS::~SaveImageToPACS()
{
    if (!staged_.isEmpty())
        QFile::remove(staged_);
}

QStringList SaveImageToPACS::splitCommand(const QString &command)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    // Set by a quote as well as by text, so "" gives an empty part while a run of blanks gives
    // none: a "b c" "" splits into a, b c and an empty part.
    bool inPart = false;
    for (const QChar c : command) {
        if (c == '"') {
            quoted = !quoted;
            inPart = true;
        } else if (c == ' ' && !quoted) {
            if (inPart)
                parts << current;
            current.clear();
            inPart = false;
        } else {
            current += c;
            inPart = true;
        }
    }
    if (inPart)
        parts << current;
    return parts;
}

QString SaveImageToPACS::storageCommand(const QString &file)
{
    SettingStore store;
    const QStringList storage = store.GetDICOMStorageHostSetting();
    const QStringList local = store.GetDICOMLocalHostSetting();
    const QString ip = storage.value(0), port = storage.value(1), called = storage.value(2);
    const QString calling = local.value(2);
    if (ip.isEmpty() || port.isEmpty() || called.isEmpty() || calling.isEmpty())
        return QString();
    // The five texts go in through one arg() call, so a %1 inside a file name is not taken for a
    // placeholder.
    return QString("storescu.exe %1 %2 \"%3\" -aec \"%4\" -aet \"%5\"").arg(ip, port, file, called, calling);
}

int SaveImageToPACS::waitSeconds()
{
    const int seconds = SettingStore().GetPACSTimeSetting().value(0).trimmed().toInt();
    return seconds < 1 ? 3 : seconds;
}

QString SaveImageToPACS::storeTool()
{
    QMutexLocker lock(&toolMutex());
    if (!toolResolved()) {
        // Set before the search, so a failed lookup is remembered too: a tool installed later is
        // not found while the program runs, unless setStoreTool() names it.
        toolResolved() = true;
        for (const char *dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
            const QFileInfo info(QString::fromLatin1(dir) + "/storescu");
            if (info.isFile() && info.isExecutable()) {
                toolPath() = info.absoluteFilePath();
                break;
            }
        }
    }
    return toolPath();
}

void SaveImageToPACS::setStoreTool(const QString &path)
{
    QMutexLocker lock(&toolMutex());
    toolResolved() = true;
    toolPath() = path;
}

QString SaveImageToPACS::uploadErrorText(int code)
{
    QString text;
    switch (code) {
    case Saved: text = tr("Saved successfully"); break;
    case FileNotPrepared: text = tr("The DICOM file could not be prepared"); break;
    case ToolMissing: text = tr("The DICOM storage tool is not installed"); break;
    case ToolNotStarted: text = tr("The DICOM storage tool did not start"); break;
    case TimedOut: text = tr("The PACS did not answer in time"); break;
    case AssociationRefused: text = tr("The PACS refused the connection"); break;
    case ToolFailed: text = tr("The PACS did not store the file"); break;
    case PeerNotAllowed: text = tr("The PACS address is outside the allowed network"); break;
    default: break;
    }
    return QString::number(code) + ":" + text;
}

int SaveImageToPACS::upload()
{
    // A staged file implies at least four arguments, so this test also makes at(1) below valid.
    if (staged_.isEmpty())
        return FileNotPrepared;
    if (!quillon::platform::targetAllowed(arguments_.at(1).toStdString()))
        return PeerNotAllowed;
    const QString tool = storeTool();
    if (tool.isEmpty())
        return ToolMissing;

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(tool);
    // Drops the command's tool name, as the looked-up path replaces it. The parts are passed as a
    // list without a shell, so blanks in the file name need no quoting.
    process.setArguments(arguments_.mid(1));
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(30000))
        return ToolNotStarted;
    const bool ended = process.waitForFinished(seconds_ * 1000);
    if (!ended) {
        process.kill();
        process.waitForFinished(3000);
    }
    output_ = QString::fromLocal8Bit(process.readAll());
    if (!ended)
        return TimedOut;
    // exitCode() has a meaning only after a normal exit, hence the crash test before it.
    if (process.exitStatus() != QProcess::NormalExit)
        return ToolFailed;
    if (process.exitCode() == 0)
        return Saved;
    if (output_.contains("Association Rejected") || output_.contains("Association Request Failed") ||
        output_.contains("No Acceptable Presentation Contexts"))
        return AssociationRefused;
    return ToolFailed;
}

void SaveImageToPACS::run()
{
    const int code = upload();
    // Deleted before threadOver, so the copy is gone when the receiver hears of the result.
    if (!staged_.isEmpty())
        QFile::remove(staged_);
    MyLogger::log_qInfo("SaveImageToPACS", uploadErrorText(code), output_.trimmed());
    emit threadOver(code);
}
