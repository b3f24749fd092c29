// Unpacks arbitrary bytes as a correction package. Whatever the package holds, nothing may be
// written outside the target folder, no link may appear inside it, and it holds no more than the
// package's bounds allow for its size.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ConfinedZip.h"
#include "TarnFolders.h"

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "unpacking escaped its target: %s\n", what);
        std::abort();
    }
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir sandbox;
    const QString box = sandbox.path() + "/run";
    QDir(box).removeRecursively();
    QDir().mkpath(box + "/pkg");
    QFile zip(box + "/pkg/package.zip");
    if (!zip.open(QIODevice::WriteOnly))
        return 0;
    zip.write(reinterpret_cast<const char *>(data), qint64(size));
    zip.close();

    const QString target = box + "/target/Correct/Default";
    unzipPackage(zip.fileName(), target, "PF0000146");

    const ZipLimits limits = zipLimits(ArchiveKind::CorrectionPackage);
    const quint64 allowed = std::max<quint64>(limits.ratioFreeBytes, quint64(size) * limits.maxRatio);
    quint64 written = 0;
    // Only the package, and what lies below the target.
    QDirIterator all(box, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        const QFileInfo info(path);
        check(!info.isSymLink(), "a link was written");
        check(path == box + "/pkg" || path == zip.fileName() || path == box + "/target"
                  || path == box + "/target/Correct" || path.startsWith(target),
              path.toLocal8Bit().constData());
        if (info.isFile() && path != zip.fileName())
            written += quint64(info.size());
    }
    check(written <= allowed, "more unpacked than the bounds allow");
    check(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == QStringList{"run"},
          "something beside the sandbox's run folder");
    return 0;
}
