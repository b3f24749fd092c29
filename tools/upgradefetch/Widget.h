#pragma once
// The upgrade-package download: fetches the object "[Upgrade]" of "Config/HVKUpgrade.ini"
// names into "UpgradeFetch/package/" below the working directory. The window is never shown.
#include "FetchWindow.h"

class Widget : public FetchWindow
{
    Q_OBJECT
public:
    explicit Widget(QWidget *parent = nullptr);

public slots:
    void recOSSInformationInt(int type);
    void recOSSInformationQstring(QString type);
};
