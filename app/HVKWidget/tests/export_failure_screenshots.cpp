// Writes pictures of the boxes that tell an export the disk did not take: the viewer's "Save Fail"
// with the system's reason and the patient page's batch box naming the image not written. The
// exports really run onto the folder given, which must be a small disk of its own (a tmpfs in a
// private mount namespace), against the program's own data-server stand-in:
//   export_failure_screenshots <output folder> <folder on a small disk>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <dataserver/StandinProcess.h>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseTransfers.h"
#include "Global/Global.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/patientpreview.h"
#include "Landing/ShellMessage.h"
#include "Main/StartUp.h"
#include "Patient/PatientInterfacePreview.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "languages/ShotLanguage.h"
#include "quillon/testing/TestSupport.h"

namespace {

using namespace quillon::testing;

// Grabs the next modal box into file and closes it; true once grabbed.
void grabNextBox(const QString &file, bool *grabbed)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, file, grabbed] {
        // The program's message box, not the batch's progress window.
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || !box->inherits("CustomizeQMessageBox"))
            return;
        poll->stop();
        poll->deleteLater();
        settle(400);
        *grabbed = box->grab().save(file);
        if (auto *ok = box->findChild<QPushButton *>("pushButton_yes"))
            ok->click();
        else
            box->close();
    });
    poll->start(50);
}

cv::Mat picture(int shade)
{
    cv::Mat m(300, 400, CV_16UC1);
    cv::randu(m, 500 + 100 * shade, 40000);
    return m;
}

void emptyFolder(const QString &folder)
{
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

qint64 pagesOf(const QString &folder)
{
    qint64 pages = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
        pages += (f.size() + 4095) / 4096;
    return pages;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: export_failure_screenshots <output folder> <folder on a small disk>\n");
        return 1;
    }
    shotlanguage::programFont();
    QTranslator catalogue;
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(QString::fromLocal8Bit(argv[1]));
    const QString disk = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.path() + "/images/Logo");
    QFile::copy(QStringLiteral(QUILLON_PLACEHOLDER), root.path() + "/images/Logo/toothDemo.png");
    app.setStyleSheet(StartUp::applicationStyleSheet());
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return 1;
    }
    SettingStore store;
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    store.UpdateLanguageSetting(shotlanguage::code());
    store.UpdateImageSizeSetting("10");

    Patients patients;
    Service service(&patients);
    service.doctor.name = "dr.demo";
    Patient patient;
    patient.surname = "Li";
    patient.name = "Hua";
    patient.sex = "1";
    if (service.addPatient(patient) != 1000)
        return 1;
    for (int i = 0; i < 3; ++i) {
        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        image.toothLocation = "u1";
        image.imageTime = QString("2026-12-1%1 10:00:00").arg(i + 1);
        std::vector<SImageStatus> states;
        if (service.addImage(patient.guid, &image, picture(i), cv::Mat(30, 40, CV_8UC1, cv::Scalar(90)), &states) != 1000)
            return 1;
        patient.AppendImage(image);
    }
    patients.AddPatient(patient);
    patients.SetCurrentPatientGuid(patient.guid);
    int failures = 0;

    // The viewer's export of a DICOM file onto the full disk, over an older file of the name.
    {
        emptyFolder(disk);
        const QString target = disk + "/Hua Li_20261211100000.dcm";
        QFile older(target);
        older.open(QIODevice::WriteOnly);
        older.write("an older file");
        older.close();
        fillDisk(disk + "/filler");
        Patient viewed = patient;
        Image image;
        viewed.GetImage(viewed.images.front().id, image);
        image.SetOriginalMat(picture(1));
        if (image.StatusCount() == 0)
            image.AddStatus(SImageStatus());
        viewed.UpdateImage(&image);
        viewed.SetCurrentImageId(image.id);
        QWidget page;
        DiagnoseInfo model;
        model.setService(&service);
        model.setPatient(&viewed);
        DiagnoseTransfers transfers(&page, &model, &service, &patients);
        transfers.setPatient(&viewed);
        ImageExport::setSaveFileAsker(
            [target](QWidget *, const QString &, const QString &, const QString &, const QString &) { return target; });
        bool grabbed = false;
        grabNextBox(out + "/export-save-fail.png", &grabbed);
        transfers.exportCurrentImage();
        // Written on its worker, told when written.
        quillon::testing::waitUntil([&] { return grabbed && ImageExport::writesPending() == 0; },
                                    std::chrono::seconds(20));
        failures += grabbed ? 0 : 1;
        ImageExport::setSaveFileAsker(nullptr);
    }

    // The patient page's export of three DICOM files onto a disk one page short of them.
    {
        PatientInterfacePreview page(&service, &patients);
        page.resize(1000, 700);
        page.ReceiveLoadImages(patient, 1, 0, true);
        waitUntil([&] { return !page.isLoading(); }, std::chrono::seconds(15));
        Doctor administrator;
        administrator.userType = 1;
        page.ReceiveUser(administrator);
        page.findChild<QPushButton *>("pushButton_select")->click();
        for (const QString &id : page.shownImageIds())
            page.preview(id)->findChild<QCheckBox *>("checkBox_select")->click();
        const QString folder = disk + "/Hua Li_20261211100000";
        // Once with room, to learn what the three files take (its box answered unseen).
        emptyFolder(disk);
        ShellMessage::setWatcher([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::Ok; });
        page.ReceiveExportChoice(folder, "pe", "DCM");
        waitUntil([&] { return !page.runningBatch(); }, std::chrono::seconds(60));
        ShellMessage::setWatcher(nullptr);
        const qint64 needed = pagesOf(folder);
        emptyFolder(disk);
        leaveFreePages(disk + "/filler", needed - 1);
        page.show();
        settle(300);
        bool grabbed = false;
        grabNextBox(out + "/export-batch-failed.png", &grabbed);
        page.ReceiveExportChoice(folder, "pe", "DCM");
        waitUntil([&] { return !page.runningBatch() && grabbed; }, std::chrono::seconds(60));
        failures += grabbed ? 0 : 1;
    }
    emptyFolder(disk);
    return failures == 0 ? 0 : 2;
}
