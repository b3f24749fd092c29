#include "Setting/SettingInterface.h"

SettingInterface::SettingInterface(Service *service, QWidget *parent) : QWidget(parent), service_(service)
{
    setObjectName("SettingInterface");
}

void SettingInterface::ReceiveSettingInterfaceHide() {}
void SettingInterface::ReceiveShowSettingInterface() {}
void SettingInterface::ReceiveHideSetting(bool &) {}
void SettingInterface::ReceiveSetX_Pay(int, QStringList, QString) {}
void SettingInterface::ReceiveUser(Doctor) {}
void SettingInterface::ReceiveSendServiceIP_Port(QString, QString) {}
void SettingInterface::ReceiveMakeCar() {}
