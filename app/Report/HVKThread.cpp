#include "Report/HVKThread.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "Tools/SafeWrite.h"

HVKThread::HVKThread(QObject *parent) : QObject(parent) {}

bool HVKThread::WordToPDF(const QString &source, const QString &target)
{
    return convert(source, target);
}

bool HVKThread::convert(const QString &source, const QString &target)
{
    const QFileInfo input(source);
    if (!input.isFile() || target.isEmpty())
        return false;
    const QString program =
        QFileInfo(converter_).isAbsolute() ? converter_ : QStandardPaths::findExecutable(converter_);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return false;
    QTemporaryDir work;
    if (!work.isValid())
        return false;
    // The converter reads the source, writes into a private folder and keeps its settings in a
    // private profile, so a running office session and the source document stay untouched.
    const QString outDir = work.path() + "/out";
    QDir().mkpath(outDir);
    QProcess process;
    process.setProgram(program);
    process.setArguments({"-env:UserInstallation=" + QUrl::fromLocalFile(work.path() + "/profile").toString(),
                          "--headless", "--norestore", "--nolockcheck", "--convert-to", "pdf", "--outdir", outDir,
                          input.absoluteFilePath()});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000))
        return false;
    if (!process.waitForFinished(timeoutMs_)) {
        process.kill();
        process.waitForFinished(5000);
        qWarning() << "HVKThread: the converter did not finish in time";
        return false;
    }
    const QString produced = outDir + "/" + input.completeBaseName() + ".pdf";
    if (process.exitStatus() != QProcess::NormalExit || !QFile::exists(produced))
        return false;
    // The converter wrote its file by path: it is trusted only when it reads back whole (a PDF
    // from its header to its end-of-file mark), and it takes the target's name whole.
    QFile made(produced);
    const QByteArray pdf = made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
    if (!pdf.startsWith("%PDF-") || !pdf.trimmed().endsWith("%%EOF") || !SafeWrite::bytes(target, pdf))
        return false;
    emit SendWordToPDF();
    return true;
}
