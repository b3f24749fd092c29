#pragma once
// One connection check per run: find the sensor with the model work folders, give it a work
// folder of its own and connect again with that folder.
#include <QString>
#include <QThread>

class TarnCheckThread : public QThread
{
    Q_OBJECT
public:
    TarnCheckThread(const QString &logo, const QString &rootDir);

protected:
    void run() override;

private:
    QString rootDir_;
    QString logo_;
    QString sensorFolder_;
    QString templateFolder_;
    QString textIniPath_;
};
