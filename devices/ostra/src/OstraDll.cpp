#include "OstraDll.h"

#include <ostralink/OstraUSB.h>

#include <QDebug>

OstraDll::OstraDll(int version, int checkIntervalMs, int checkCount)
    : version_(version), checkIntervalMs_(checkIntervalMs), checkCount_(checkCount)
{
    qDebug() << "OstraDll()";
}

// The manager has no parent; it is ours.
OstraDll::~OstraDll()
{
    delete manager_;
}

void OstraDll::run()
{
    if (manager_ != nullptr)
        return;
    qDebug() << "BrixKovoDll::run()";
    // The stand-alone link: fixed threshold 50, raw scans under the current folder, no log file.
    manager_ = new OstraUSB(version_, checkIntervalMs_, checkCount_, OstraLinkOptions{});
    connect(this, &OstraDll::SendDelete_USBDevice, manager_, &OstraUSB::ReceiveDelete_USBDevice);
    connect(this, &OstraDll::SendGetUSBStatus, manager_, &OstraUSB::ReceiveGetUSBStatus);
    connect(manager_, &OstraUSB::SendGetUSBStatusFromOstra, this, &OstraDll::SendGetUSBStatusFromOstra);
    connect(this, &OstraDll::SendControl, manager_, &OstraUSB::ReceiveControl);
    manager_->run();
}
