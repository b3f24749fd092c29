// Notes copies as stored by a PACS, as the program does when a store job reports, in a process of
// its own: after a line on standard input, <count> copies whose identity is the SHA-256 of
// "<prefix><n>" and whose image's save mark is "<prefix><n>", at 127.0.0.1:104 STORE.
//   pacs_book_note <data folder> <prefix> <count>
// Or a holder of the book's lock caught at one step, printing "held" once there:
//   pacs_book_note <data folder> --hold locked        holds the lock until killed (or its
//                                                     standard input ends)
//   pacs_book_note <data folder> --hold half-written  holds it with half a new book written beside
//                                                     the book, until killed (or as above)
//   pacs_book_note <data folder> --hold slow <name> <ms>  holds it, reads the book, and after <ms>
//                                                     milliseconds notes <name> and lets it go
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <quillon/platform/FileLock.h>
#include <quillon/platform/WholeFile.h>

#include "Global/Global.h"
#include "HVKWidget/PacsUpload.h"
#include "Tools/SafeWrite.h"

namespace {

void said(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// Until killed, or until the test that started it is gone (its end of standard input closed):
// then it ends as a killed holder does, leaving everything as it is.
int waitForTheEnd()
{
    char line[16];
    while (std::fgets(line, sizeof line, stdin))
        ;
    std::_Exit(3);
}

int hold(const QString &book, const QString &step, const QString &name, int ms)
{
    quillon::platform::FileLock lock(QFile::encodeName(book + ".lock").toStdString());
    if (!lock.lock(-1))
        return 4;
    QFile file(book);
    const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    if (step == "locked") {
        said("held");
        return waitForTheEnd();
    }
    if (step == "half-written") {
        quillon::platform::WholeFile next(QFile::encodeName(book).toStdString());
        const QByteArray half = before.left(before.size() / 2);
        if (!next.open() || !next.write(half.constData(), std::size_t(half.size())))
            return 5;
        said("held");
        return waitForTheEnd();
    }
    if (step != "slow")
        return 2;
    said("held");
    QThread::msleep(static_cast<unsigned long>(ms));
    QJsonObject notes = QJsonDocument::fromJson(before).object();
    QJsonArray copies = notes.value("copies").toArray();
    copies.append(QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex()));
    notes.insert("copies", copies);
    return SafeWrite::bytes(book, QJsonDocument(notes).toJson(QJsonDocument::Compact)) ? 0 : 6;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    Global::setDataRoot(args.at(1));
    if (args.at(2) == "--hold")
        return hold(args.at(1) + "/DICOM/pacsSent.json", args.at(3), args.value(4), args.value(5).toInt());
    PacsTarget target;
    target.storageHost = QStringLiteral("127.0.0.1");
    target.storagePort = QStringLiteral("104");
    target.storageAETitle = QStringLiteral("STORE");
    target.localAETitle = QStringLiteral("QUILLON");
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    const int count = args.at(3).toInt();
    for (int n = 0; n < count; ++n) {
        const QString name = args.at(2) + QString::number(n);
        PacsCopy copy;
        copy.patient.guid = QStringLiteral("guid-") + name;
        copy.image.modifyTime = name;
        PacsUpload::noteStored(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256), copy, target);
    }
    return 0;
}
