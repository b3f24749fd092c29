/*
 * Copies host name and settings into the record once, at construction.
 */
#include "Records/ClientInfo.h"

#include <QHostInfo>

#include "Setting/SettingStore.h"

ClientInfo::ClientInfo()
{
    clientId = QHostInfo::localHostName();
    clientLang = SettingStore().GetLanguageSetting();
    ypjParams = SettingStore().GetParameterSetting();
    // Goes last, giving for example 65, 2.5, 0.10, 1.20, AC.
    ypjParams.append(SettingStore().GetDCACSetting());
    imageHandleType = QString::number(SettingStore().GetEnhanceSetting());
    oem = SettingStore().GetOEMSetting();
}
