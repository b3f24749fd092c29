// One PACS send through the program's upload in a process of its own, as the viewer makes it (it asks
// before sending again): the data folder, the target and the copy come as arguments, every box is
// written to standard output as "box <text>" and answered as told, and the outcome ends the output as
// "outcome <Started|Busy|Failed|Declined>" and, for a started store, "code <n>".
//   pacs_send_once <data folder> <host> <port> <answer yes|no> <mark> <patient id> <surname> <name> [<study UID>]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "Global/Global.h"
#include "HVKWidget/PacsUpload.h"
#include "Landing/ShellMessage.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 9)
        return 2;
    Global::setDataRoot(args.at(1));
    const bool yes = args.at(4) == QLatin1String("yes");
    ShellMessage::setWatcher([yes](QMessageBox::Icon, const QString &, const QString &text) {
        std::printf("box %s\n", text.toUtf8().constData());
        return yes ? QMessageBox::Yes : QMessageBox::No;
    });
    PacsCopy copy;
    copy.patient.guid = args.at(6);
    copy.patient.surname = args.at(7);
    copy.patient.name = args.at(8);
    copy.patient.sex = QStringLiteral("1");
    copy.studyInstanceUID = args.value(9);
    cv::Mat picture(30, 40, CV_16UC1);
    for (int r = 0; r < picture.rows; ++r)
        for (int c = 0; c < picture.cols; ++c)
            picture.at<quint16>(r, c) = quint16(1000 + 40 * (r * picture.cols + c));
    copy.image.SetOriginalMat(picture);
    copy.image.modifyTime = args.at(5);
    copy.image.source = QStringLiteral("File Import");
    copy.image.imageTime = QStringLiteral("2026-12-17 09:00:00");

    PacsUpload upload(nullptr);
    PacsTarget target;
    target.storageHost = args.at(2);
    target.storagePort = args.at(3);
    target.storageAETitle = QStringLiteral("STORE");
    target.localAETitle = QStringLiteral("QUILLON");
    target.seconds = 5;
    upload.setTarget(target);
    upload.setAskBeforeSendingAgain(true);
    int code = 0;
    QEventLoop loop;
    QObject::connect(&upload, &PacsUpload::uploadOver, &loop, [&](int c) {
        code = c;
        loop.quit();
    });
    const PacsUpload::Outcome outcome = upload.upload([&copy](PacsCopy *made, QString *) {
        *made = copy;
        return true;
    });
    const char *names[] = {"Started", "Busy", "Failed", "Declined"};
    std::printf("outcome %s\n", names[outcome]);
    if (outcome == PacsUpload::Started) {
        loop.exec();
        std::printf("code %d\n", code);
    }
    std::fflush(stdout);
    return 0;
}
