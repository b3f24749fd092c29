// Writes pictures of the thumbnails page with tooth crosses, its multiple selection, a thumbnail's
// context menu, the export dialog and the PACS progress, in the English interface, against its
// own data-server stand-in: imagebrowser_screenshots <output folder>.
#include <QApplication>
#include <QTranslator>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <dataserver/StandinProcess.h>
#include <opencv2/imgproc.hpp>

#include "languages/ShotLanguage.h"
#include "Diagnose/Export.h"
#include "Global/Global.h"
#include "HVKWidget/patientpreview.h"
#include "Main/StartUp.h"
#include "Mask/AcqImageState.h"
#include "Patient/PatientInterfacePreview.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "quillon/testing/TestSupport.h"
#include "SyntheticTeeth.h"

namespace {

using quillon::testing::settle;

// The page's picture with a popup window painted where it stands on the screen.
QImage withPopup(QWidget *page, QWidget *popup)
{
    // A popup is a window of its own, so grabbing the page leaves it out. Its top left corner is
    // taken to screen coordinates and back into the page's, and it is painted there; whatever
    // reaches beyond the page's edge is cut off.
    QImage shot = page->grab().toImage();
    QPainter painter(&shot);
    painter.drawPixmap(page->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    return shot;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    shotlanguage::programFont();
    QTranslator catalogue;
    // Installing a translator does not hand over its ownership, so the catalogue lives in main
    // until the last picture.
    shotlanguage::install(catalogue, QStringLiteral(QUILLON_QM_DIR));
    const QString out = shotlanguage::folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    // Declared before the server, so both folders are removed only after its object is destroyed.
    QTemporaryDir root, data;
    Global::setDataRoot(root.path());
    // QFile::copy creates no folders, so the path has to exist first.
    QDir().mkpath(root.path() + "/images/Logo");
    QFile::copy(QStringLiteral(QUILLON_PLACEHOLDER), root.path() + "/images/Logo/toothDemo.png");
    app.setStyleSheet(StartUp::applicationStyleSheet());
    dataserver::StandinProcess server(data.path(), {"--test-mode"});
    if (!server.start()) {
        std::fprintf(stderr, "the data-server stand-in did not start\n");
        return 1;
    }
    SettingStore store;
    // The port is read after the start, and the address is stored before the service is created.
    store.UpdateIpAddress_Port("127.0.0.1", server.portText());
    store.UpdateLanguageSetting(shotlanguage::code());
    store.UpdateImageSizeSetting("10");
    store.WriteDefaultDICOM();
    store.UpdateDICOMStorageSetting({"1"});

    Patients patients;
    Service service(&patients);
    service.doctor.name = "dr.demo";
    Patient p;
    p.surname = "Li";
    p.name = "Hua";
    p.sex = "1";
    if (service.addPatient(p) != 1000)
        return 1;
    const char *locations[] = {"u7_u8", "u10", "d3_d4", "d8_d9", "u4_u5_d13", "u9", "d6"};
    for (int i = 0; i < 7; ++i) {
        Image image;
        image.source = "Sensor";
        image.patientType = "Adult";
        image.toothLocation = locations[i];
        image.imageAnalysis = "Excellent";
        // Starting at 10 keeps day and minute at two digits: i = 0 gives 2026-12-10 09:10:00, i =
        // 6 gives 2026-12-16 09:16:00.
        image.imageTime = QString("2026-12-%1 09:%2:00").arg(10 + i).arg(10 + i);
        std::vector<SImageStatus> states;
        const cv::Mat picture = periapicalPicture(i);
        if (service.addImage(p.guid, &image, picture, periapicalThumbnail(picture), &states) != 1000)
            return 1;
    }
    patients.AddPatient(p);
    patients.SetCurrentPatientGuid(p.guid);

    PatientInterfacePreview page(&service, &patients);
    page.resize(1040, 640);
    Doctor admin;
    admin.userType = 1;
    page.ReceiveUser(admin);
    page.show();
    // The images went in through the service under the patient's guid; none was appended to this
    // object.
    Patient copy = p;
    page.ReceiveLoadImages(copy, 1, 0, true);
    // A fixed wait, not a check for the end of loading: the indexes up to 3 used below need at
    // least four thumbnails shown by then.
    settle(1500);
    page.grab().save(out + "/image-browser.png");

    page.findChild<QPushButton *>("pushButton_select")->click();
    const QStringList ids = page.shownImageIds();
    for (int i : {0, 2, 3})
        page.preview(ids.at(i))->findChild<QCheckBox *>("checkBox_select")->click();
    settle(200);
    page.grab().save(out + "/image-browser-selection.png");
    page.findChild<QPushButton *>("pushButton_select")->click();

    PatientPreview *thumb = page.preview(ids.at(1));
    // Set before the menu is requested, because a menu run with exec returns only once it is
    // closed: the timer then fires inside the menu's own loop, takes the picture and closes it.
    QTimer::singleShot(300, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            withPopup(&page, menu).save(out + "/image-browser-menu.png");
            menu->close();
        }
    });
    // The cursor goes to the same point that the handler is given.
    QCursor::setPos(thumb->mapToGlobal(QPoint(120, 90)));
    thumb->on_PatientPreview_customContextMenuRequested(QPoint(120, 90));

    Export dialog("/home/dr/Exports", "Hua Li_20261217091500", &page);
    dialog.show();
    settle(200);
    dialog.grab().save(out + "/export-dialog.png");
    dialog.close();

    // No upload runs here; text and value are set directly.
    AcqImageState progress(&page);
    progress.ReceiveSetText(QCoreApplication::translate("PacsUpload", "Upload to PACS"));
    progress.ReceiveSetprogressBarValue(66);
    progress.show();
    // Centred on the page: a window 400 wide on the page's 1040 would start at x = 320, then
    // mapped to the screen.
    progress.move(page.mapToGlobal(QPoint((page.width() - progress.width()) / 2, (page.height() - progress.height()) / 2)));
    settle(200);
    withPopup(&page, &progress).save(out + "/pacs-progress.png");
    return 0;
}
