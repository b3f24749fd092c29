// Pictures of an empty and a filled report page, the two property dialogs, the print preview,
// the editor's page beside its PDF page at the default report font size (the filled page on A4
// and A5, and a page whose every field is long) and a page printed through the private CUPS
// queue (for the docs; run under Xvfb with the output folder as argument).
#include <dataserver/StandinProcess.h>

#include <QApplication>
#include <QTranslator>
#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPlainTextEdit>
#include "Report/ReportPrintDialog.h"
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>

#include "languages/ShotLanguage.h"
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
#include "CupsFixture.h"
#include "ScreenshotScene.h"

#include <quillon/platform/qt/FontSubstitutes.h>

namespace {
// A stored sensor image with a striped picture, added to the patient.
Image storeSceneImage(Service &service, Patient &patient)
{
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
    return image;
}

// The editor's page beside its page of the PDF, side by side at the same height.
void besidePdf(ReportPage &page, Printing &printing, const QString &folder, const QString &file)
{
    const QString pdf = folder + "/beside.pdf";
    printing.Export2Pdf({&page}, pdf);
    const QImage editor = page.grab().toImage();
    // The paper's page at a resolution that gives it the editor page's height.
    const double inches = QPageSize(QPageSize::PageSizeId(printing.pageSize)).size(QPageSize::Inch).height();
    const int dpi = int(editor.height() / inches);
    const QString stem = folder + "/beside";
    QProcess::execute("pdftoppm", {"-r", QString::number(dpi), "-f", "1", "-l", "1", "-png", "-singlefile", pdf, stem});
    const QImage paper(stem + ".png");
    QImage both(editor.width() + paper.width() + 24, std::max(editor.height(), paper.height()) + 16,
                QImage::Format_RGB32);
    both.fill(QColor(38, 41, 48));
    QPainter painter(&both);
    painter.drawImage(8, 8, editor);
    painter.drawImage(editor.width() + 16, 8, paper);
    painter.end();
    both.save(file);
}

// A clinic, doctor and patient whose every field is long, on a page with a picture and findings
// in English and Chinese at the default report font size: the editor's page beside the PDF's.
void exportLongReport(Service &service, Patients &patients, const QString &out)
{
    Clinic clinic;
    clinic.clinicName = "Smile Dental and Orthodontic Practice of the Northern Quarter";
    clinic.address = "1234 Long Harbour Road, Unit 56, Riverside Business Park, Northtown";
    clinic.phone = "+44 20 7946 0958 extension 1234 (reception desk)";
    clinic.logoText = "SMILE DENTAL GROUP";
    service.updateClinic(clinic);
    service.clinic = Clinic();
    Patient patient;
    patient.surname = "Featherstonehaugh Worthington";
    patient.name = "Maximilian Alexander";
    patient.sex = "0";
    patient.idCard = "CHART-2024-000123456789";
    patient.age = "42";
    service.addPatient(patient);
    const Image image = storeSceneImage(service, patient);
    patients.AddPatient(patient);
    Doctor doctor;
    doctor.name = "Dr Alexandra Catherine Montgomery Smythe";
    QTemporaryDir folder;
    SettingStore().UpdateReportSettingValue("FontSize", "60");
    ReportPage page(doctor);
    page.setObjectName("reportPageLong");
    page.resize(500, 700);
    page.show();
    page.ReceiveInitReportPage(&service, &patients, patient.guid, "reportPageLong");
    page.ReceiveImageId(image.id);
    page.findChild<QPlainTextEdit *>("plainTextEdit_comment")
        ->setPlainText("Caries on tooth 16, distal surface; a composite filling at the next visit and a bitewing "
                       "radiograph to check the contact.\nRecall in six months for a check of the fillings.\n"
                       "诊断 龋齿 16 远中面 复诊 六个月\nWatch the periapical lesion on tooth 36.");
    Printing printing(&service);
    besidePdf(page, printing, folder.path(), out + "/editor-beside-pdf-long-fields.png");
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The program's font, as at start-up.
    quillon::platform::installFontSubstitutes();
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    QApplication::setFont(font);
    DarkStyle::apply(app);
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    // Qt's own texts (the print dialog, the preview) from the catalogue the program ships.
    QTranslator qtCatalogue;
    if (shotlanguage::code() == QLatin1String("CH") &&
        qtCatalogue.load(QStringLiteral(QUILLON_QM_DIR "/systems/qt_zh_CN.qm")))
        QCoreApplication::installTranslator(&qtCatalogue);
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    shotlanguage::store();
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start())
        return 1;
    pointReportSettingsAt(server);
    Patients patients;
    Service service(&patients);
    Patient patient = addReportScenePatient(service);
    const Image image = storeSceneImage(service, patient);
    patients.AddPatient(patient);
    Doctor doctor;
    doctor.name = "Dr Brown";

    ReportPage empty(doctor);
    empty.setObjectName("reportPage1");
    empty.resize(428, 603);
    empty.show();

    ReportPage filled(doctor);
    filled.setObjectName("reportPage2");
    filled.resize(500, 700);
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
        // The progress of a 20-page export, held at page 5 while it is pictured.
        {
            QSemaphore pictured;
            QObject::connect(&printing, &Printing::SendProgress, &printing, [&](int done, int) {
                if (done != 5)
                    return;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *dialog = qobject_cast<QProgressDialog *>(w); dialog && dialog->isVisible())
                        dialog->grab().save(out + "/export-progress.png");
                pictured.release();
            });
            QObject::connect(&printing, &Printing::SendProgress, &printing, [&](int done, int) {
                if (done == 5)
                    pictured.acquire();
            }, Qt::DirectConnection);
            printing.Export2Pdf(QList<ReportPage *>() << QVector<ReportPage *>(20, &filled).toList(),
                                root.path() + "/twenty.pdf");
            QObject::disconnect(&printing, &Printing::SendProgress, nullptr, nullptr);
        }
        // The filled page at the default report font size, on A4 and on A5.
        besidePdf(filled, printing, root.path(), out + "/editor-beside-pdf-a4.png");
        SettingStore().UpdateReportSettingValue("PageSize", "9");
        filled.refreshPage(patient);
        besidePdf(filled, printing, root.path(), out + "/editor-beside-pdf-a5.png");
        SettingStore().UpdateReportSettingValue("PageSize", "0");
        filled.refreshPage(patient);
        exportLongReport(service, patients, out);

        // A two-page report printed through the private queue; page 2 of the job as printed.
        {
            PrivateCups cups;
            if (cups.start()) {
                QTimer answer;
                QObject::connect(&answer, &QTimer::timeout, [out] {
                    if (auto *dialog = qobject_cast<ReportPrintDialog *>(QApplication::activeModalWidget())) {
                        dialog->grab().save(out + "/print-dialog-private-queue.png");
                        dialog->accept();
                    }
                });
                answer.start(20);
                const PrintSystem asked = askedPrintSystem();
                printing.Print({&empty, &filled}, asked.printers, asked.preferred);
                answer.stop();
                if (cups.waitForJobs(1))
                    QProcess::execute("pdftoppm", {"-r", "60", "-f", "2", "-l", "2", "-png", "-singlefile",
                                                   cups.jobsDir() + "/" + cups.jobs().first(),
                                                   out + "/printed-job-page2"});
            }
        }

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
