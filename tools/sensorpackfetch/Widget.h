#pragma once
// The sensor-package download: fetches "zip/<ID>" into the sensor's folder, unpacks it and
// tells the result.
#include "FetchWindow.h"

#include <QByteArray>

class Widget : public FetchWindow
{
    Q_OBJECT
public:
    explicit Widget(QWidget *parent = nullptr);

    // The settings file the TWAIN program writes (either spelling of its name).
    static QString settingsFile();

public slots:
    void recOSSInformationInt(int type);
    void recOSSInformationQstring(QString type);

private:
    void finish(const QString &text);
    // Unpacks the package into the target folder; why tells a refusal or failure.
    bool unpack(QString &why);

    QByteArray objectKey_;
    QByteArray packageFile_;
    QByteArray targetFolder_;
    QString serial_;  // the sensor the package is for: its ID without ".zip"
};
