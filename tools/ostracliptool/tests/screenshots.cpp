// Writes the clip tool's pictures for tools/ostracliptool/docs: the window, the box that refuses
// a threshold the clipping cannot use, and every stage window of a scan of the simulated
// scanner's plate (turned 2 degrees, 20 bright rows), each as the window shows it.
//   ostracliptool_screenshots <output folder>
#include "Widget.h"
#include "ostra/RawScanFile.h"
#include "ostra/ScanGenerator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("Config");
    QFile settings(folder.filePath("Config/HVKOstraSetting.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[ImageProcessing]\nthresholdGray=200\n");
    settings.close();

    ostra::PlateScene scene = ostra::scannerScene(1200);
    scene.brightRowsTop = 20;
    scene.angleDegrees = 2;
    const QString scan = folder.filePath("OstraSrcImage/20261217-080000");
    QDir(folder.path()).mkpath("OstraSrcImage");
    QFile raw(scan);
    raw.open(QIODevice::WriteOnly);
    raw.write(ostra::encodeRawScan(ostra::encodeScanStream(ostra::drawScan(scene))));
    raw.close();

    {
        Widget shown(QStringLiteral("/opt/quillon/bin"));
        shown.show();
        QTest::qWait(300);
        shown.grab().save(QDir(out).filePath("window.png"));
    }

    Widget window(folder.path());
    // A stage as its window shows it: shrunk by the factor, 16 bits shown by their high byte.
    window.setDisplay([&out](const std::string &name, const cv::Mat &image, int factor) {
        cv::Mat shown;
        cv::resize(image, shown, cv::Size(std::max(1, image.cols / factor), std::max(1, image.rows / factor)), 0, 0,
                   cv::INTER_LINEAR);
        if (shown.depth() == CV_16U)
            shown.convertTo(shown, CV_8U, 1.0 / 256.0);
        cv::imwrite(QDir(out).filePath(QString::fromStdString(name) + ".png").toStdString(), shown);
    });
    window.show();
    QTest::qWait(300);
    auto *threshold = window.findChild<QLineEdit *>("lineEdit_th");
    auto *path = window.findChild<QLineEdit *>("lineEdit");
    path->setText(scan);

    threshold->setText("65535");
    QTimer::singleShot(300, [&out] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box->grab().save(QDir(out).filePath("threshold-refused.png"));
            box->accept();
        }
    });
    window.findChild<QPushButton *>("pushButton_changePara")->click();

    window.findChild<QPushButton *>("pushButton_readBinFile")->click();
    return 0;
}
