// Writes a screenshot of the gain calibration dialog showing a simulated frame:
//   tarn_screenshot <output.png> [language]
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <opencv2/core.hpp>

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
    dialog.showFrame(3, 5, 10240, MatQImage::Mat2QImage(init));
    app.processEvents();
    return dialog.grab().save(argv[1]) ? 0 : 1;
}
