// What the updater reads from its server: the update list, and the update archive unpacked into
// a client folder that holds a link to a folder beside it. Byte 0 picks the reader (even: the
// list, odd: the archive); the rest is the server's answer. The archive may write below the
// client folder only: the folder behind the link and everything else stay as they were, and it
// holds no more than the archive's bounds allow for its size.
#include "ConfinedZip.h"
#include "UpdateArchive.h"
#include "UpdateList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "update check failed: %s\n", what);
        std::abort();
    }
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void readList(const QByteArray &answer)
{
    const UpdateListReading reading = readUpdateList(answer);
    const bool ended = reading.problems.contains(-1) || reading.problems.contains(-2) || reading.problems.contains(-3)
                       || reading.problems.contains(-6);
    check(reading.found != ended, "found and not found");
    check(!reading.found || reading.entry.contains("ver"), "an entry without a version");
    for (int problem : reading.problems)
        check(problem >= -6 && problem <= -1, "an unknown problem");
}

void unpack(const QByteArray &answer)
{
    static QTemporaryDir sandbox;
    const QString box = sandbox.path() + "/run";
    QDir(box).removeRecursively();
    QDir().mkpath(box + "/client");
    QDir().mkpath(box + "/beside");
    QFile kept(box + "/beside/kept");
    check(kept.open(QIODevice::WriteOnly) && kept.write("kept") == 4, "fixture");
    kept.close();
    check(QFile::link("../beside", box + "/client/linked"), "fixture link");
    QFile archive(box + "/update.zip");
    check(archive.open(QIODevice::WriteOnly), "archive");
    archive.write(answer);
    archive.close();

    QString error;
    extractUpdateArchive(archive.fileName(), box + "/client", error);

    const ZipLimits limits = zipLimits(ArchiveKind::UpdateArchive);
    quint64 written = 0;
    QDirIterator client(box + "/client", QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (client.hasNext()) {
        client.next();
        written += quint64(client.fileInfo().size());
    }
    check(written <= std::max<quint64>(limits.ratioFreeBytes, quint64(answer.size()) * limits.maxRatio),
          "more unpacked than the bounds allow");
    QDirIterator beside(box + "/beside", QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    check(beside.hasNext() && beside.next() == kept.fileName() && !beside.hasNext(), "written behind the link");
    check(kept.open(QIODevice::ReadOnly) && kept.readAll() == "kept", "the file behind the link changed");
    kept.close();
    check(QDir(box).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
              == QStringList({"beside", "client", "update.zip"}),
          "written beside the client folder");
    check(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == QStringList{"run"},
          "written outside the sandbox");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray answer(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (data[0] & 1)
        unpack(answer);
    else
        readList(answer);
    return 0;
}
