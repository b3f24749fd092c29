// Pictures of the Ostra road's boxes for the docs (run under Xvfb); not a test.
#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <QTranslator>

#include <ostralink/OstraUsbTypes.h>

#include "Global/Global.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "ScreenshotApp.h"
#include "quillon/testing/TestSupport.h"

using quillon::testing::settle;

namespace {

// Builds one made-up scanner result. The program feeds such results to a real acquisition page,
// with no scanner attached, and saves pictures of the message boxes and of the page behind them.
// The data root and language are set before the page is created.
USBDeviceData scanner(int status, int scanLoss = USBSCAN_None)
{
    USBDeviceData d;
    d.attributes.SerialNumber = QStringLiteral("Ostra0001");
    d.attributes.Version = QStringLiteral("V1.2.3");
    d.state.status = status;
    d.state.scanLoss = scanLoss;
    return d;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTranslator english;
    const QString out = prepareScreenshotApp(app, english, argc, argv);
    QTemporaryDir root;
    Global::setDataRoot(root.path());
    QDir().mkpath(root.path() + "/Config");
    shotlanguage::store();

    auto *page = new PatientInterfaceAcquisition(nullptr, nullptr);
    page->setStorage("1");
    page->resize(1100, 640);
    page->show();
    page->ReceivePatientChanged("p1");
    page->findChild<QTableView *>("tableView")->selectRow(3);
    page->setDeviceList(3);
    settle(400);

    // A plate scanned, then the scan's outcome; the box the page shows for it (and the page
    // behind it, whose collecting thumbnail has gone).
    const auto shoot = [&](const USBDeviceData &outcome, const QString &name, const QString &pageName = QString()) {
        // Takes the page from ready (16) through opened (18) and plate in (19) to collecting (17),
        // so that a thumbnail is waiting when the outcome arrives and has to be removed.
        for (int status : {16, 18, 19, 17})
            page->ReceiveGetUSBStatus({"Ostra0001"}, {scanner(status)});
        page->ReceiveGetUSBStatus({"Ostra0001"}, {outcome});
        settle(500);
        // The search also returns boxes hidden by an earlier call, so only the visible one is
        // saved.
        for (CustomizeQMessageBox *box : page->findChildren<CustomizeQMessageBox *>())
            if (box->isVisible()) {
                box->grab().save(out + "/" + name);
                if (!pageName.isEmpty()) {
                    // Hidden before the page is grabbed, which also keeps this box out of the next
                    // call's picture.
                    box->hide();
                    page->ReceiveGetUSBStatus({"Ostra0001"}, {scanner(16)});
                    settle(100);
                    page->grab().save(out + "/" + pageName);
                }
            }
    };
    shoot(scanner(USBDEVICE_NoPlate), "acquisition-ostra-no-plate.png", "acquisition-ostra-no-plate-page.png");
    shoot(scanner(USBDEVICE_DataError, USBSCAN_BrokenOff), "acquisition-ostra-scan-lost.png");
    // The page has no parent to delete it, and widgets must be gone before the QApplication is.
    delete page;
    return 0;
}
