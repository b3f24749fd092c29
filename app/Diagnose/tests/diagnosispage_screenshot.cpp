// Writes the picture of the whole diagnosis page with four images in the grid, the thumbnail
// column, the tool bar and the processing panel, in the English interface, against its own
// data-server stand-in and DCMTK's storescp as the PACS: diagnosispage_screenshot <output folder>
// [--stay]; with --stay the page stays open for trying it by hand.
#include <QApplication>
#include <QTranslator>
#include <QDir>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <DicomTestSupport.h>
#include <dataserver/StandinProcess.h>
#include <opencv2/imgproc.hpp>

#include "languages/ShotLanguage.h"
#include "Diagnose/DiagnoseInterface.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnoseInterfaceProcessing.h"
#include "Diagnose/ImageData.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "Diagnose/DiagnoseInterfaceView.h"
#include "Diagnose/DiagnoseTool.h"
#include "HVKWidget/DiagnoseView.h"
#include "SQLService/WebsocketClient.h"
#include "FullMouth/FullMouthType.h"
#include "HVKWidget/imageinformation.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Global/Global.h"
#include "Diagnose/DiagnoseInfo.h"
#include "Main/StartUp.h"
#include "Records/Image.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "quillon/testing/TestSupport.h"
#include "../../HVKWidget/tests/SyntheticTeeth.h"

// The program's next message box: its picture to the file (none when the name is empty), then the
// named button clicked.
static void shootAndAnswerNextBox(QTimer &answer, const QString &file, const char *button)
{
    answer.setInterval(100);
    QObject::connect(&answer, &QTimer::timeout, [&answer, file, button] {
        if (auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget())) {
            answer.stop();
            quillon::testing::settle(400);
            if (!file.isEmpty())
                box->grab().save(file);
            box->findChild<QPushButton *>(button)->click();
        }
    });
    answer.start();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    shotlanguage::programFont();
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    app.setStyleSheet(StartUp::applicationStyleSheet());
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return 1;
    }
    // The PACS: storescp on a loopback port of its own.
    QTemporaryDir pacsFolder;
    const quint16 pacsPort = quillon::testing::freeLoopbackPort();
    dicomtest::Peer pacs;
    if (!pacs.start("storescp", {"-od", pacsFolder.path(), QString::number(pacsPort)}, pacsPort)) {
        std::fprintf(stderr, "storescp did not start\n");
        return 1;
    }
    SettingStore store;
    store.WriteDefaultDICOM();
    store.UpdateDICOMStorageHostSetting({"127.0.0.1", QString::number(pacsPort), "STORE"});
    store.UpdateDICOMLocalHostSetting({"127.0.0.1", "104", "QUILLON"});
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    store.UpdateLanguageSetting(shotlanguage::code());
    store.UpdateToothShowOnImageSetting("1");

    Patients patients;
    Service service(&patients);
    service.doctor.name = "dr.demo";
    Patient p;
    p.surname = "Li";
    p.name = "Hua";
    p.sex = "1";
    if (service.addPatient(p) != 1000)
        return 1;
    const char *locations[] = {"u7_u8", "u10", "d3_d4", "d8_d9", "u4_u5"};
    for (int i = 0; i < 5; ++i) {
        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        image.toothLocation = locations[i];
        image.imageAnalysis = "Excellent";
        image.imageTime = QString("2026-12-%1 09:%2:00").arg(10 + i).arg(10 + i);
        std::vector<SImageStatus> states(2);
        const cv::Mat picture = periapicalPicture(i);
        if (service.addImage(p.guid, &image, picture, periapicalThumbnail(picture), &states) != 1000)
            return 1;
        for (const SImageStatus &s : states)
            image.AddStatus(s);
        p.AppendImage(image);
    }
    patients.AddPatient(p);
    patients.SetCurrentPatientGuid(p.guid);

    DiagnoseInterface page(&service, &patients);
    page.resize(1400, 860);
    Doctor admin;
    admin.name = "dr.demo";
    admin.userType = 1;
    page.ReceiveUser(admin);
    page.show();
    page.setCurrentPatient(p.guid);
    int n = 0;
    for (const Image &image : p.images) {
        if (n++ == 4)
            break;
        page.thumbnails()->fromPreviewCommand(PREVIEW_OPEN, image.id);
    }
    quillon::testing::settle(1500);
    page.grab().save(out + "/diagnosis-page.png");

    // The current image sent to the PACS, then once more: the question before it goes again
    // (answered "No").
    {
        QTimer answerStored, answerAgain;
        bool stored = false;
        QObject::connect(page.transfers()->pacs(), &PacsUpload::uploadOver, [&stored](int) { stored = true; });
        shootAndAnswerNextBox(answerStored, QString(), "pushButton_yes");
        page.transfers()->uploadToPacs();
        quillon::testing::waitUntil([&stored] { return stored; }, std::chrono::milliseconds(20000));
        answerStored.stop();
        shootAndAnswerNextBox(answerAgain, out + "/diagnosis-pacs-again-question.png", "pushButton_no");
        page.transfers()->uploadToPacs();
        answerAgain.stop();
    }

    // The current image turned on another workstation while a change here waits to be stored (the
    // server refused it): the next change here asks before it goes over the other one ("No").
    {
        WebsocketClient socket(12, &service);
        quillon::testing::waitUntil([&] { return socket.connected; }, std::chrono::milliseconds(10000));
        const QString current = page.getCurrentPatientId();
        DiagnoseInfo *model = page.diagnoseModel();
        auto *panel = page.processingPanel();
        server.hook("/test/fault", QJsonObject{{"kind", "code"}, {"path", "/processing/update"}, {"code", 700}});
        QTimer refused;
        shootAndAnswerNextBox(refused, QString(), "pushButton_yes");
        panel->findChild<QPushButton *>("pushButton_reversal")->click();
        quillon::testing::waitUntil([&] { return !refused.isActive() && !page.busy(); }, std::chrono::milliseconds(10000));
        refused.stop();
        server.hook("/test/clear");
        Patients elsewhere;
        Service workstation(&elsewhere);
        workstation.doctor.name = "dr.other";
        ImageData shown;
        model->getImageData(current, shown);
        SImageStatus turned;
        turned.id = shown.workingState.id;
        workstation.queryProcessing(&turned);
        turned.rotate = 90;
        workstation.updataProInformation(&turned, p.guid, current);
        quillon::testing::waitUntil([&] { return model->changedElsewhere(current); }, std::chrono::milliseconds(10000));
        socket.closeClient();
        QTimer answer;
        shootAndAnswerNextBox(answer, out + "/diagnosis-changed-elsewhere-question.png", "pushButton_no");
        panel->findChild<QPushButton *>("pushButton_applyColormap")->click();
        answer.stop();
        quillon::testing::waitUntil([&] { return !page.busy(); }, std::chrono::milliseconds(10000));
    }

    // The current image deleted on another workstation while it is open here: its bar says so once
    // the notice socket hears it, and a new state asked for is refused with the reason.
    {
        WebsocketClient socket(12, &service);
        quillon::testing::waitUntil([&] { return socket.connected; }, std::chrono::milliseconds(10000));
        const QString current = page.getCurrentPatientId();
        Patients elsewhere;
        Service workstation(&elsewhere);
        workstation.doctor.name = "dr.other";
        workstation.deleteImage(current);
        DiagnoseView *view = page.imageArea()->view(current);
        quillon::testing::waitUntil([&] { return view && view->deletedElsewhereShown(); },
                                    std::chrono::milliseconds(10000));
        socket.closeClient();
        quillon::testing::settle(800);
        page.grab().save(out + "/diagnosis-image-deleted-elsewhere.png");
        QTimer answer;
        shootAndAnswerNextBox(answer, out + "/diagnosis-deleted-save-refused.png", "pushButton_yes");
        page.toolBar()->findChild<QPushButton *>("pushButton_add_state")->click();
        answer.stop();
    }

    // The image details of the first image, once its picture has arrived.
    {
        ImageInformation details(&service, &patients, p.guid, p.images.front().id);
        details.show();
        quillon::testing::settle(2000);
        details.grab().save(out + "/image-details.png");
    }

    // The image details of an image the patient does not have: the error box, answered with OK.
    {
        QTimer answer;
        shootAndAnswerNextBox(answer, out + "/image-details-error.png", "pushButton_yes");
        ImageInformation missing(&service, &patients, p.guid, QStringLiteral("no-such-image"));
        answer.stop();
    }

    // The full-mouth series: the layout chooser, a layout with two images in its slots, and the
    // question when the layout window is closed (answered "No").
    {
        FullMouthType fullMouth(&service, &patients, p.guid, QStringLiteral("insert"));
        fullMouth.setAskBeforeClose(true);
        fullMouth.setLayoutArea(QRect(0, 0, 1100, 640));
        fullMouth.show();
        quillon::testing::settle(800);
        fullMouth.grab().save(out + "/full-mouth-chooser.png");
        fullMouth.ReceiveClicked(QStringLiteral("FMS1"));
        fullMouth.on_pushButton_ok_clicked();
        quillon::testing::settle(800);
        fullMouth.addImage(p.images.front().id);
        fullMouth.addImage(std::next(p.images.begin())->id);
        quillon::testing::settle(1500);
        QWidget *layoutWindow = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && QString(w->metaObject()->className()).contains(QRegularExpression("^FM\\d+$")))
                layoutWindow = w;
        if (layoutWindow)
            layoutWindow->grab().save(out + "/full-mouth-series.png");
        QTimer answer;
        shootAndAnswerNextBox(answer, out + "/full-mouth-close-question.png", "pushButton_no");
        fullMouth.slot_save(QImage());
        answer.stop();
    }

    // A stored series open here while another workstation deletes it: the window says so once the
    // notice socket hears it.
    {
        FullMouthData series;
        series.patientId = p.guid;
        series.type = "1";
        series.pos1 = p.images.front().id;
        series.pos4 = std::next(p.images.begin())->id;
        QImage preview(60, 40, QImage::Format_RGB32);
        preview.fill(Qt::gray);
        if (service.addFullMouth(preview, &series) == 1000) {
            Patient listed;
            listed.guid = p.guid;
            int total = 0;
            service.queryImageByPage(&listed, 1, 100, &total, "", "", "", "", "", "", "");
            Patient cached = p;
            cached.images = listed.images;
            patients.UpdatePatient(cached);
            WebsocketClient socket(12, &service);
            quillon::testing::waitUntil([&] { return socket.connected; }, std::chrono::milliseconds(10000));
            FullMouthType stored(&service, &patients, p.guid, QStringLiteral("update"));
            stored.setLayoutArea(QRect(0, 0, 1100, 640));
            stored.show();
            stored.ReceiveInit(series.imageId);
            quillon::testing::waitUntil([&] { return !stored.loading(); }, std::chrono::milliseconds(20000));
            quillon::testing::settle(800);
            Patients elsewhere;
            Service workstation(&elsewhere);
            QTimer answer;
            shootAndAnswerNextBox(answer, out + "/full-mouth-series-deleted-elsewhere.png", "pushButton_yes");
            workstation.deleteFullMouth(series.imageId);
            quillon::testing::waitUntil([&] { return !answer.isActive(); }, std::chrono::milliseconds(10000));
            socket.closeClient();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("FM1"))
                    w->hide();
        }
    }

    // The patient deleted on another workstation while the page shows them: every view's bar says
    // so once the notice socket hears it, and a new state asked for is refused with the reason.
    {
        WebsocketClient socket(12, &service);
        quillon::testing::waitUntil([&] { return socket.connected; }, std::chrono::milliseconds(10000));
        Patients elsewhere;
        Service workstation(&elsewhere);
        workstation.doctor.name = "dr.other";
        workstation.deletePatient(p.guid);
        quillon::testing::waitUntil([&] { return page.diagnoseModel()->patientDeleted(); },
                                    std::chrono::milliseconds(10000));
        socket.closeClient();
        quillon::testing::settle(800);
        page.grab().save(out + "/diagnosis-patient-deleted-elsewhere.png");
        QTimer answer;
        shootAndAnswerNextBox(answer, out + "/diagnosis-patient-deleted-save-refused.png", "pushButton_yes");
        page.toolBar()->findChild<QPushButton *>("pushButton_add_state")->click();
        answer.stop();
    }
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("--stay")) {
        std::printf("stand-in pid %lld\n", static_cast<long long>(server.pid()));
        std::fflush(stdout);
        return app.exec();
    }
    return 0;
}
