// Pictures of the acquisition page for the docs (run under Xvfb); not a test.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <opencv2/core.hpp>

#include "Global/Global.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "ScreenshotApp.h"
#include "quillon/testing/TestSupport.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientInterfaceAcquisition.h"

using quillon::testing::settle;

namespace {


void writeIni(const QString &root, const QString &file, const QByteArray &text)
{
    QFile f(root + "/Config/" + file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

PatientInterfaceAcquisition *makePage(const QString &root, const QByteArray &edition)
{
    writeIni(root, "HVKOEM.ini", "[Logo]\nlogo=" + edition + "\n");
    auto *page = new PatientInterfaceAcquisition(nullptr, nullptr);
    page->resize(1100, 640);
    page->show();
    settle(400);
    return page;
}

cv::Mat testImage()
{
    cv::Mat image(300, 400, CV_16UC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<quint16>(y, x) = static_cast<quint16>((x * 120 + y * 60) % 60000 + 2000);
    return image;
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

    PatientInterfaceAcquisition *page = makePage(root.path(), "0");
    page->grab().save(out + "/acquisition-empty.png");

    // Three thumbnails through the page's own entry points: two arrived images (the newer one shown,
    // marked not saved) and a collecting one. Storage "1" keeps the save road off the data server.
    page->setStorage("1");
    page->ReceivePatientChanged("p1");
    const QString stamp = "2026-12-17 09:30:00";
    page->GetImage("p1", testImage(), "File Import", 0.02f, stamp, false);
    PatientCollectionPreview *saved = page->strip().last();
    saved->setSaved(true);
    page->GetImage("p1", testImage(), "File Import", 0.02f, stamp, false);
    PatientCollectionPreview *unsaved = page->strip().last();
    unsaved->setSaved(false);
    page->GetImagePre("p1", "Kovo");
    settle(800);
    page->grab().save(out + "/acquisition-thumbnails.png");

    // The switch question over the page.
    page->failedSaves << unsaved;
    QTimer::singleShot(700, [&] {
        QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1100, 640).save(out + "/acquisition-switch-question.png");
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w))
                box->on_pushButton_no_clicked();
    });
    page->ReceiveChangePatient(0, "p2", "Click");
    page->failedSaves.clear();

    page->ReceivePressed("Child", "u6");
    page->ReceivePatientTypeClicked("child");
    settle(400);
    page->grab().save(out + "/acquisition-child-chart.png");

    {
        DeviceState state("Tips", "Please check IO sensor connection", "sensor", QString(), page);
        state.setWindowFlags(Qt::Window);
        state.show();
        settle(500);
        state.grab().save(out + "/acquisition-device-state.png");
    }
    delete page;

    page = makePage(root.path(), "3");
    page->grab().save(out + "/acquisition-edition3.png");
    delete page;
    return 0;
}
