// Hotspot network files of the hotspot programs, and the image processing and measurement files.
#include "Setting/SettingStore.h"

#include "Global/Global.h"
#include "Setting/SettingStoreIni.h"

#include <QSettings>

using namespace SettingIni;

// ---- "Wifi/wifi/win10/setting.ini" and "IPsetting.ini" (no default writer) ---------------------

namespace {
QString hotspotSettingPath()
{
    return Global::dataPath(QStringLiteral("/Wifi/wifi/win10/setting.ini"));
}

QString hotspotIPsPath()
{
    return Global::dataPath(QStringLiteral("/Wifi/wifi/win10/IPsetting.ini"));
}

const QString kHotspotLogFile = QStringLiteral("setting");
}  // namespace

QList<int> SettingStore::GetHVKWifiSetting(bool &writeBack)
{
    const QString path = hotspotSettingPath();
    logInfo(kHotspotLogFile, QStringLiteral("QFile::exists(fullFileName) start"));
    int enable = 1;
    int wiredNetwork = 0;
    QStringList values;
    if (!readGroup(path, "WIFI", {"enable", "wirednetwork"}, values)) {
        writeBack = true;
    } else if (values.at(0).isEmpty() || values.at(1).isEmpty()) {
        enable = values.at(0).isEmpty() ? 1 : toInt(values.at(0));
        wiredNetwork = values.at(1).isEmpty() ? 0 : toInt(values.at(1));
        writeBack = true;
    } else {
        enable = toInt(values.at(0));
        wiredNetwork = toInt(values.at(1));
        logInfo(kHotspotLogFile, QStringLiteral("slist << wifiSetting << wirednetwork"));
    }
    logInfo(kHotspotLogFile, QStringLiteral("QFile::exists(fullFileName) end"));
    return {enable, wiredNetwork};
}

bool SettingStore::UpdateHVKWifiSetting(const QList<int> &values)
{
    if (values.size() < 2)
        return false;
    return writeGroup(hotspotSettingPath(), "WIFI", {"enable", "wirednetwork"},
                      {values.at(0), values.at(1)});
}

QStringList SettingStore::GetHVKWifiNetworkIPsSetting()
{
    QString address;
    readValue(hotspotIPsPath(), "NetworkIPs", "IP0", address);
    return {address.trimmed()};
}

bool SettingStore::UpdateHVKWifiNetworkIPsSetting(const QStringList &values)
{
    return writeGroup(hotspotIPsPath(), "NetworkIPs", {"IP0"}, texts(values));
}

// ---- "HVKImageProcessing.ini" ------------------------------------------------------------------

namespace {
const char kImageProcessingFile[] = "HVKImageProcessing.ini";
const QStringList kCorrectionKeys = {"luminance", "contrast", "gamma"};
}  // namespace

void SettingStore::WriteDefaultImageProcessing()
{
    writeDefaults(configPath(kImageProcessingFile),
                  {{"ImageCorrection", {{"luminance", QStringLiteral("50")},
                                        {"contrast", QStringLiteral("50")},
                                        {"gamma", QStringLiteral("1")}}}});
}

QStringList SettingStore::GetImageCorrectionSetting()
{
    QStringList values;
    if (!readGroup(configPath(kImageProcessingFile), "ImageCorrection", kCorrectionKeys, values, true)) {
        WriteDefaultImageProcessing();
        return {"50", "50", "1"};
    }
    return values;
}

bool SettingStore::UpdateImageCorrectionSetting(const QStringList &values)
{
    return writeGroup(configPath(kImageProcessingFile), "ImageCorrection", kCorrectionKeys,
                      texts(values));
}

// ---- "HVKImageSize.ini" ------------------------------------------------------------------------

namespace {
const char kImageSizeFile[] = "HVKImageSize.ini";
}

void SettingStore::WriteDefaultImageSize()
{
    writeDefaults(configPath(kImageSizeFile), {{"ImageSize", {{"imageSize", QStringLiteral("10")}}}});
}

QString SettingStore::GetImageSizeSetting()
{
    QString value;
    if (!readValue(configPath(kImageSizeFile), "ImageSize", "imageSize", value)) {
        WriteDefaultImageSize();
        return QStringLiteral("10");
    }
    return value;
}

bool SettingStore::UpdateImageSizeSetting(const QString &value)
{
    return writeGroup(configPath(kImageSizeFile), "ImageSize", {"imageSize"}, {value});
}

// ---- "HVKMeasureColor.ini" ---------------------------------------------------------------------

namespace {
const char kMeasureColorFile[] = "HVKMeasureColor.ini";
}

void SettingStore::WriteDefaultMeasureColor()
{
    writeDefaults(configPath(kMeasureColorFile),
                  {{"MeasureColor", {{"color", QStringLiteral("255_255_0")}}}});
}

QString SettingStore::GetMeasureColorSetting()
{
    QString value;
    if (!readValue(configPath(kMeasureColorFile), "MeasureColor", "color", value)) {
        WriteDefaultMeasureColor();
        return QStringLiteral("255_255_0");
    }
    return value;
}

bool SettingStore::UpdateMeasureColorSetting(const QString &value)
{
    return writeGroup(configPath(kMeasureColorFile), "MeasureColor", {"color"}, {value});
}

// ---- "HVKMeasurementFactor.ini" ----------------------------------------------------------------

namespace {
const char kMeasurementFactorFile[] = "HVKMeasurementFactor.ini";
}

void SettingStore::WriteDefaultMeasurementFactor()
{
    writeDefaults(configPath(kMeasurementFactorFile),
                  {{"MeasurementFactor", {{"measurementFactor", QStringLiteral("0.02")}}}});
}

float SettingStore::GetMeasurementFactorSetting()
{
    const QString path = configPath(kMeasurementFactorFile);
    if (!fileExists(path)) {
        WriteDefaultMeasurementFactor();
        return 0.02f;
    }
    // Either decimal text or the settings class's stored form of a float.
    return readVariant(path, QStringLiteral("MeasurementFactor/measurementFactor")).toFloat();
}

bool SettingStore::UpdateMeasurementFactorSetting(float factor)
{
    return writeGroup(configPath(kMeasurementFactorFile), "MeasurementFactor", {"measurementFactor"},
                      {QVariant(factor)});
}
