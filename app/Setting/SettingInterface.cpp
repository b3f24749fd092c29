#include "Setting/SettingInterface.h"

SettingInterface::SettingInterface(Service *service, QWidget *parent) : ShellPage(parent), service_(service)
{
    setObjectName("SettingInterface");
}

void SettingInterface::ReceiveSettingInterfaceHide() { note("ReceiveSettingInterfaceHide"); }
void SettingInterface::ReceiveShowSettingInterface() { note("ReceiveShowSettingInterface"); }
void SettingInterface::ReceiveHideSetting(bool &allow) { note("ReceiveHideSetting", {allow}); }
void SettingInterface::ReceiveSetX_Pay(int kind, QStringList values, QString text)
{
    note("ReceiveSetX_Pay", {kind, values.join("|"), text});
}
void SettingInterface::ReceiveUser(Doctor doctor) { note("ReceiveUser", {doctor.name, doctor.userType}); }
void SettingInterface::ReceiveSendServiceIP_Port(QString ip, QString port) { note("ReceiveSendServiceIP_Port", {ip, port}); }
void SettingInterface::ReceiveMakeCar() { note("ReceiveMakeCar"); }
