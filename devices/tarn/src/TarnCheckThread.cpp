#include "TarnCheckThread.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

#include "Tarn.h"
#include "TarnControlModeDLL.h"
#include "TarnFolders.h"

TarnCheckThread::TarnCheckThread(const QString &logo, const QString &rootDir, Tarn *tarn)
    : rootDir_(rootDir),
      logo_(logo),
      sensorFolder_(rootDir + "/sensorConfig/Sensor"),
      templateFolder_(rootDir + "/sensorConfig/work_dirCopy"),
      textIniPath_(rootDir + "/sensorConfig/Sensor/text.ini"),
      tarn_(tarn)
{
}

void TarnCheckThread::run()
{
    qDebug() << "run() start";
    QString modelKey;
    TarnControlModeDLL::loadINI(textIniPath_, "Setting/plut", modelKey);
    Tarn *tarn = tarn_;
    if (!tarn->LoopDetection(false, modelKey)) {
        qDebug() << "run() end";
        return;
    }
    const QString serial = tarn->getSensorData().serial;
    if (!isPlainSerial(serial)) {
        // A serial that is not a plain name never reaches a path: the sensor cannot be used, and
        // the check ends as one that found none.
        qInfo() << "TarnCheckThread refused the sensor serial" << serial;
        tarn->disconnectSensor();
        emit tarn->sig_state(16);
        qDebug() << "run() end";
        return;
    }
    const QString serialFolder = sensorFolder_ + "/" + serial;
    QString allow;
    TarnControlModeDLL::loadINI(serialFolder + "/config.ini", "SDK/Cfg_AllowMismatchSN", allow);
    if (allow == "0") {
        TarnControlModeDLL::uptatetINI(serialFolder + "/config.ini", "SDK/Cfg_AllowMismatchSN", "1");
    } else if (allow.isEmpty()) {
        // The model work folders come back from the template; a serial folder keeps its
        // correction files and gets only its config.ini back.
        copyDirectoryFiles(templateFolder_, sensorFolder_, true);
        const QString modelConfig = templateFolder_ + "/" + modelFolderOfSerial(serial) + "/config.ini";
        if (QFile::exists(serialFolder + "/config.ini") || QFile::exists(serialFolder))
            restoreConfigFromTemplate(modelConfig, serialFolder + "/config.ini");
    }
    const bool ready = prepareSerialFolder(sensorFolder_, serial, templateFolder_);
    tarn->disconnectSensor();
    const int result = tarn->InitializteSensor(serialFolder, true);
    if (result != 0) {
        if (ready)
            qInfo() << " TarnCheckThread InitializteSensor " << "true";
        else
            qInfo() << " firstConnSensor InitializteSensor " << "Fail";
    }
    qDebug() << "run() end";
}
