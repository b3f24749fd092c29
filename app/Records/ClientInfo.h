#pragma once
// What the workstation reports about itself to the data server ("/clientInfo/add").
#include <QMetaType>
#include <QString>
#include <QStringList>

class ClientInfo
{
public:
    // Filled from the settings at this moment: host name, language, the four X-ray parameters
    // followed by the generator type, the enhance mode and the edition index.
    ClientInfo();

    QString clientId;
    QString clientLang;
    QStringList ypjParams;
    QString imageHandleType;
    QString oem;
};

Q_DECLARE_METATYPE(ClientInfo)
