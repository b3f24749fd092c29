// Notes copies as stored by a PACS, as the program does when a store job reports, in a process of
// its own: after a line on standard input, <count> copies whose identity is the SHA-256 of
// "<prefix><n>" and whose image's save mark is "<prefix><n>", at 127.0.0.1:104 STORE.
//   pacs_book_note <data folder> <prefix> <count>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <cstdio>

#include "Global/Global.h"
#include "HVKWidget/PacsUpload.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    Global::setDataRoot(args.at(1));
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
