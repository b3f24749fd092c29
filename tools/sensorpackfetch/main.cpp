// SensorPackFetch: downloads and unpacks the correction package of one sensor.
#include "FetchWindow.h"
#include "ObjectStorageSettings.h"
#include "Widget.h"
#include "ossDownload.h"

#include <quillon/platform/qt/DialogAnswers.h>

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Qt would otherwise end the event loop as soon as the last window closes, even with the
    // download still under way.
    app.setQuitOnLastWindowClosed(false);
    quillon::platform::DialogAnswers::setSwitch("QUILLON_SENSORPACKFETCH_ANSWER");
    loadFetchTranslations();
    ObjectStorageSettings::load().apply();
    Widget window;
    window.download()->start();
    window.show();
    app.exec();
    // A failed download or unpack also exits with 0, as the tests expect; the message box alone
    // tells the result.
    return 0;
}
