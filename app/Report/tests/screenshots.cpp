// Pictures of an empty and a filled report page, the two property dialogs, the print preview
// and page 1 of an exported PDF (for the docs; run under Xvfb with the output folder as argument).
#include <dataserver/StandinProcess.h>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "Global/Global.h"
#include "Records/Patients.h"
#include "Report/Attribute.h"
#include "Report/AttributeImage.h"
#include "Report/HVKQLabel.h"
#include "Report/Printing.h"
#include "Report/ReportPage.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/DarkStyle.h"
#include "ScreenshotScene.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DarkStyle::apply(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start())
        return 1;
    pointReportSettingsAt(server);
    Patients patients;
    Service service(&patients);
    Patient patient = addReportScenePatient(service);
    Image image;
    image.source = "Sensor";
    image.voltage = "70";
    image.current = "2";
    image.dose = "0.00";
    image.imageTime = "2024-05-06 10:00:00";
    cv::Mat picture(300, 400, CV_8UC1);
    for (int r = 0; r < picture.rows; ++r)
        for (int c = 0; c < picture.cols; ++c)
            picture.at<uchar>(r, c) = uchar(40 + (r + c) % 180);
    std::vector<SImageStatus> states;
    service.addImage(patient.guid, &image, picture, picture, &states);
    patient.AppendImage(image);
    patients.AddPatient(patient);
    Doctor doctor;
    doctor.name = "Dr Brown";

    ReportPage empty(doctor);
    empty.setObjectName("reportPage1");
    empty.resize(428, 603);
    empty.show();

    ReportPage filled(doctor);
    filled.setObjectName("reportPage2");
    filled.resize(428, 603);
    filled.ReceiveInitReportPage(&service, &patients, patient.guid, "reportPage2");
    filled.ReceiveImageId(image.id);
    filled.findChild<QPlainTextEdit *>("plainTextEdit_comment")->setPlainText("Caries on tooth 16.\nRecall in 6 months.");
    filled.show();

    filled.AttributeClicked();
    filled.imageCell()->propertyClicked();

    QTimer::singleShot(500, [&] {
        empty.grab().save(out + "/page-empty.png");
        filled.grab().save(out + "/page-filled.png");
        filled.attributeDialog()->grab().save(out + "/text-box-property.png");
        filled.imageCell()->propertyDialog()->grab().save(out + "/image-box-property.png");
        filled.attributeDialog()->close();
        filled.imageCell()->propertyDialog()->close();

        Printing printing(&service);
        const QString pdf = root.path() + "/report.pdf";
        printing.Export2Pdf({&filled}, pdf);
        QProcess::execute("pdftoppm", {"-r", "60", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, out + "/export-page1"});

        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
            if (!preview || !preview->findChild<QPrintPreviewWidget *>() ||
                preview->findChild<QPrintPreviewWidget *>()->pageCount() == 0)
                return;
            watch.stop();
            preview->resize(900, 700);
            QTimer::singleShot(500, preview, [preview, out] {
                preview->grab().save(out + "/print-preview.png");
                preview->reject();
            });
        });
        watch.start(50);
        printing.PrintPreview({&filled, &empty});
        app.quit();
    });
    return app.exec();
}
