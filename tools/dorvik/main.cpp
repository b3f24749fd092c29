// Dorvik: downloads the calibration archive of one Tarn sensor by its serial number.
#include "ObjectStorageSettings.h"
#include "Widget.h"

#include <quillon/platform/qt/DialogAnswers.h>

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quillon::platform::DialogAnswers::setSwitch("QUILLON_DORVIK_ANSWER");
    const ObjectStorageSettings settings = ObjectStorageSettings::load();
    Widget window(settings.calibrationBase1, settings.calibrationBase2);
    window.setLimits(settings.downloadLimitMs, settings.idleLimitMs);
    window.show();
    return app.exec();
}
