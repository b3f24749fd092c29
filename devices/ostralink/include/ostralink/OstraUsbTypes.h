// Records and command codes shared by the Ostra USB link, its manager and the pages that talk
// to it through queued signals.
#pragma once

#include <opencv2/core.hpp>

#include <QMetaType>
#include <QString>
#include <QVector>

enum USBCliSendCommand {
    USBCLI_QUERY = 1,     // status and version query; carries the software version number
    USBCLI_OPEN = 2,      // start scanning
    USBCLI_CLOSE = 3,     // stop scanning
    USBCLI_RECEIVED = 4,  // the scan arrived
};

// Result codes a link reports beside the scanner's own states 16 to 19.
enum USBDeviceStatus {
    USBDEVICE_Idle = 1001,
    USBDEVICE_CONNECT_ERROR = 1002,
    USBDEVICE_ImageReceived = 1003,
    USBDEVICE_UnknownMessage = 1004,
    USBDEVICE_NoResponse = 1007,
    USBDEVICE_DataError = 1008,   // a scan stream that was not taken; state.scanLoss says why
    USBDEVICE_NoPlate = 1009,     // a whole scan in which the clipping found no plate: no image
};

// Why a scan stream was not taken (a 1008 result).
enum USBScanLoss {
    USBSCAN_None = 0,
    USBSCAN_BadTrailer = 1,  // the scanner marked the scan bad with its trailer
    USBSCAN_BrokenOff = 2,   // the stream stopped before its trailer came: the scan is lost
    USBSCAN_TooLong = 3,     // the stream ran past the longest a scan can be
};

struct USBImageData {
    cv::Mat image;                   // the decoded plate
    float measurementFactor = 0.035f;  // millimetres per pixel
    QString imageTime;               // "yyyy-MM-dd hh:mm:ss", local time of reception
    QString imageType = QStringLiteral("2");
    int index = -1;
    bool secondPlate = false;  // the scan held a second plate, which is not kept
};

struct USBDeviceAttributes {
    QString SerialNumber;  // bridge serial number, or "Ostra_CY" for the controller scanner
    QString Description;   // bridge description (empty for the controller)
    QString Version;       // firmware version text from the first status
};

struct USBDeviceState {
    int status = USBDEVICE_Idle;
    int scanLoss = USBSCAN_None;  // with 1008
};

struct USBDeviceData {
    USBDeviceAttributes attributes;
    int opened = 0;
    USBDeviceState state;
    QVector<USBImageData> images;  // at most one: the scan of a 1003 result
};

Q_DECLARE_METATYPE(USBDeviceData)
Q_DECLARE_METATYPE(QVector<USBDeviceData>)
Q_DECLARE_METATYPE(USBCliSendCommand)
