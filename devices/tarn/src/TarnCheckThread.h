#pragma once
// One connection check per run: find the sensor with the model work folders, give it a work
// folder of its own and connect again with that folder.
#include <QString>
#include <QThread>

class Tarn;

class TarnCheckThread : public QThread
{
    Q_OBJECT
public:
    // Checks with the given link (the process-wide one of its owner).
    TarnCheckThread(const QString &logo, const QString &rootDir, Tarn *tarn);

protected:
    void run() override;

private:
    QString rootDir_;
    QString logo_;
    QString sensorFolder_;
    QString templateFolder_;
    QString textIniPath_;
    Tarn *tarn_;
};
