// Writes a screenshot of the gain calibration dialog showing a simulated frame:
//   tarn_screenshot <output.png> [language] [result code]
// With a result code, the dialog's result box over it as a failed generation shows it: the
// core's text of the code (the SDK core is loaded by name, QUILLON_MODULE_PATH first).
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <opencv2/core.hpp>

#include "Tarn.h"
#include "TobrinAccess.h"
#include "Tools/DarkStyle.h"
#include "brixImage.h"
#include "gainCalibration.h"
#include "processing/matqimage.h"
#include "tobrinsim/Panel.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    DarkStyle::apply(app);
    if (argc < 2)
        return 2;
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/Config");
    QDir().mkpath(root.path() + "/sensorConfig/Sensor");
    QFile::copy(QString(QUILLON_TEST_SOURCE_DIR) + "/devices/tarn/defaults/sensorConfig/Sensor/text.ini",
                root.path() + "/sensorConfig/Sensor/text.ini");
    QSettings(root.path() + "/Config/HVKSetting.ini", QSettings::IniFormat)
        .setValue("BaseSetting/Language", argc > 2 ? argv[2] : "EN");

    cv::Mat raw(1500, 1000, CV_16UC1);
    tobrinsim_generate(11, 1000, 1500, reinterpret_cast<uint16_t *>(raw.data));
    int level = 0;
    cv::Mat init = brix_InitSensorImg(brix_NormSensorImg(raw), level);

    gainCalibration dialog;
    dialog.init(root.path());
    dialog.show();
    dialog.findChild<QWidget *>("pushButton_Start")->hide();
    dialog.findChild<QWidget *>("pushButton_cancel")->show();
    if (argc < 4) {
        dialog.showFrame(3, 5, 10240, MatQImage::Mat2QImage(init));
        app.processEvents();
        return dialog.grab().save(argv[1]) ? 0 : 1;
    }

    // After the last accepted exposure: Generate, then its result.
    dialog.showFrame(5, 5, 10240, MatQImage::Mat2QImage(init));
    dialog.findChild<QWidget *>("pushButton_generate")->show();
    dialog.findChild<QWidget *>("pushButton_Accept")->hide();
    Tarn *tarn = Tarn::instance();
    if (tarn->access()->load() != 0)
        return 3;
    const QString reason = tarn->resultText(QString(argv[3]).toInt());
    bool saved = false;
    QTimer::singleShot(300, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "gainCalibrationResult" || !w->isVisible())
                continue;
            QPixmap shot = dialog.grab();
            QPainter painter(&shot);
            // A frameless window's own background, as the screen shows it behind its parts.
            const QRect box(w->geometry().topLeft() - dialog.geometry().topLeft(), w->size());
            painter.fillRect(box, w->palette().color(QPalette::Window));
            painter.drawPixmap(box.topLeft(), w->grab());
            painter.end();
            saved = shot.save(argv[1]);
            w->close();
        }
    });
    dialog.showResult(false, reason);
    return saved ? 0 : 1;
}
