// Pictures of the Kovo road's windows for the docs (run under Xvfb); not a test.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Mask/AcqImageState.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/kovoSynchronization.h"
#include "ScreenshotApp.h"
#include "quillon/testing/TestSupport.h"

using quillon::testing::settle;

namespace {

cv::Mat picture(int shift)
{
    cv::Mat image(300, 400, CV_8UC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<uchar>(y, x) = uchar(40 + ((x + shift) * 3 + y) % 180);
    return image;
}

// A device picture: 16 bits with a bright rim and a darker tooth-like middle.
cv::Mat devicePicture(int shift)
{
    // The size of one of the device's sensors, lying.
    cv::Mat image(1000, 1500, CV_16UC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const int dx = x - 750 - shift, dy = y - 500;
            const int r2 = dx * dx + dy * dy;
            image.at<quint16>(y, x) =
                quint16(r2 < 90000 ? 9000 + (r2 / 14 % 3000) : 30000 + ((x / 4 + shift) * 37) % 9000);
        }
    return image;
}

void shoot(QWidget *w, const QString &path)
{
    w->show();
    settle(500);
    w->grab().save(path);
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
    // No data server here: the dialogs' patient query fails quietly.
    ShellMessage::setWatcher([](QMessageBox::Icon, const QString &, const QString &) { return QMessageBox::Yes; });

    auto *page = new PatientInterfaceAcquisition(nullptr, nullptr);
    page->resize(1100, 640);
    page->setDeviceList(0);
    page->show();
    settle(300);
    WIFIDataInfo wifi;
    wifi.state = 16;
    wifi.text = "Quillon-5870";
    page->ReceiveGetStatus({"127.40.1.5", "127.40.1.6"}, {}, wifi);
    settle(300);
    page->grab().save(out + "/acquisition-kovo-devices.png");

    page->ReceiveImageStartEnd("update");
    page->progressWindow("update")->ReceiveSetprogressBarValue(50);
    shoot(page->progressWindow("update"), out + "/acquisition-kovo-update.png");
    page->ReceiveImageStartEnd("endUpdate");

    {
        kovoSynchronization sync(QCoreApplication::translate("PatientInterfaceAcquisition", "Sync image"), nullptr,
                                 {devicePicture(0), devicePicture(90), devicePicture(180)}, {0.05f, 0.05f, 0.05f},
                                 {"2026-12-17 09:30:00", "2026-12-17 09:30:01", "2026-12-17 09:30:02"},
                                 {"Kovo", "Kovo", "Kovo"}, {{}, {}, {}}, QString());
        shoot(&sync, out + "/acquisition-kovo-sync.png");
    }
    {
        // Stored images of which one does not decode: the page opens its sync dialog with the
        // others and tells how many failed.
        std::vector<uchar> png;
        cv::imencode(".png", devicePicture(0), png);
        KovoInfo stored;
        stored.ip = "127.40.1.5";
        stored.msgType = DEVICE_RECV_STORED_DATA_SUCCESSED;
        stored.images = {{QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size())), 0.05f,
                          "2026-12-17 09:30:00", {}},
                         {QByteArray("broken"), 0.05f, "2026-12-17 09:30:01", {}}};
        page->reveiveClientCom(stored);
        settle(500);
        for (CustomizeQMessageBox *box : page->findChildren<CustomizeQMessageBox *>())
            if (box->isVisible())
                box->grab().save(out + "/acquisition-kovo-sync-failed.png");
    }
    // The visible Kovo box over the page.
    const auto shootBox = [&](const QString &name) {
        settle(500);
        for (CustomizeQMessageBox *box : page->findChildren<CustomizeQMessageBox *>())
            if (box->isVisible())
                box->grab().save(out + "/" + name);
    };
    {
        // A picture of a size no sensor of the device takes: refused before it is decoded, and told.
        cv::Mat strip(5000, 3, CV_16UC1, cv::Scalar(20000));
        std::vector<uchar> png;
        cv::imencode(".png", strip, png);
        KovoInfo image;
        image.ip = "127.40.1.5";
        image.msgType = DEVICE_RECV_HEADED_DATA_SUCCESSED;
        image.images = {{QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size())), 0.05f, {}, {}}};
        page->reveiveClientCom(image);
        shootBox("acquisition-kovo-not-kept.png");
    }
    {
        // A picture of a format whose size is not read from its header: refused, not decoded.
        std::vector<uchar> webp;
        cv::imencode(".webp", cv::Mat(300, 200, CV_8UC1, cv::Scalar(90)), webp);
        KovoInfo image;
        image.ip = "127.40.1.5";
        image.msgType = DEVICE_RECV_HEADED_DATA_SUCCESSED;
        image.images = {{QByteArray(reinterpret_cast<const char *>(webp.data()), int(webp.size())), 0.05f, {}, {}}};
        for (CustomizeQMessageBox *box : page->findChildren<CustomizeQMessageBox *>())
            box->close();
        page->reveiveClientCom(image);
        shootBox("acquisition-kovo-not-kept-format.png");
    }
    {
        // Stored images of an answer with a record that could not be read: the page offers the
        // ones that came and asks whether to synchronize again.
        std::vector<uchar> png;
        cv::imencode(".png", devicePicture(0), png);
        KovoInfo stored;
        stored.ip = "127.40.1.5";
        stored.msgType = DEVICE_RECV_STORED_DATA_SUCCESSED;
        stored.incomplete = true;
        stored.images = {{QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size())), 0.05f,
                          "2026-12-17 09:30:00", {}}};
        page->reveiveClientCom(stored);
        shootBox("acquisition-kovo-sync-incomplete.png");
    }
    {
        // An image the link asked for again without getting it.
        KovoInfo lost;
        lost.ip = "127.40.1.5";
        lost.msgType = DEVICE_IMAGE_LOST;
        page->reveiveClientCom(lost);
        shootBox("acquisition-kovo-image-lost.png");
    }
    {
        ImagePatientData owner{"P-77", "Ann Lind", "1980-01-02", 1};
        kovoSynchronization import(QCoreApplication::translate("PatientInterfaceAcquisition", "Import image"), nullptr,
                                   {picture(40), picture(120)}, {0.02f, 0.02f},
                                   {"2025-03-04 10:11:12", ""}, {"File Import", "File Import"}, {owner, {}}, QString());
        shoot(&import, out + "/acquisition-import.png");
    }
    delete page;
    ShellMessage::setWatcher(nullptr);
    return 0;
}
