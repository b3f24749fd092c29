// Device files: X-ray source, wireless devices, hotspot unlock code, Ostra scanner, Tarn sensor,
// RQ detector, sensor trigger configuration and the scanner serial-number list.
#include "Setting/SettingStore.h"

#include "Global/Global.h"
#include "Setting/SettingStoreIni.h"
#include "Tools/BackgroundWrite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace SettingIni;

namespace {
// Reads one group of a file with a default writer; a missing file gives the fallback and is
// created by the writer.
QStringList readDevice(SettingStore &store, void (SettingStore::*writeDefault)(), const char *file,
                       const char *group, const QStringList &keys, bool trim,
                       const QStringList &fallback)
{
    QStringList values;
    if (!readGroup(configPath(file), group, keys, values, trim)) {
        (store.*writeDefault)();
        return fallback;
    }
    return values;
}

bool writeDevice(const char *file, const char *group, const QStringList &keys,
                 const QStringList &values)
{
    return writeGroup(configPath(file), group, keys, texts(values));
}
}  // namespace

// ---- "HVKXRaySetting.ini" ----------------------------------------------------------------------

namespace {
const char kXRayFile[] = "HVKXRaySetting.ini";
}

void SettingStore::WriteDefaultXRaySetting()
{
    writeDefaults(configPath(kXRayFile), {{"FirstUse", {{"firstUse", QStringLiteral("0")}}},
                                          {"DCAC", {{"dcac", QStringLiteral("DC")}}}});
}

QString SettingStore::GetFirstUseSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultXRaySetting, kXRayFile, "FirstUse",
                      {"firstUse"}, false, {"0"})
        .value(0);
}

QString SettingStore::GetDCACSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultXRaySetting, kXRayFile, "DCAC", {"dcac"},
                      false, {"DC"})
        .value(0);
}

bool SettingStore::UpdateFirstUseSetting(const QString &value)
{
    return writeDevice(kXRayFile, "FirstUse", {"firstUse"}, {value});
}

bool SettingStore::UpdateDCACSetting(const QString &value)
{
    return writeDevice(kXRayFile, "DCAC", {"dcac"}, {value});
}

// ---- "HVKWifiDevice.ini" -----------------------------------------------------------------------

namespace {
const char kWifiDeviceFile[] = "HVKWifiDevice.ini";
}

void SettingStore::WriteDefaultWifiDevice()
{
    writeDefaults(configPath(kWifiDeviceFile),
                  {{"WifiModel", {{"wifiModel", QStringLiteral("1")}}},
                   {"DefaultDevice", {{"defaultDevice", QStringLiteral("0")}}},
                   {"SavePng", {{"savePng", QStringLiteral("0")}}}});
}

QString SettingStore::GetWifiModelSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultWifiDevice, kWifiDeviceFile, "WifiModel",
                      {"wifiModel"}, true, {"1"})
        .value(0);
}

QString SettingStore::GetDefaultDeviceSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultWifiDevice, kWifiDeviceFile, "DefaultDevice",
                      {"defaultDevice"}, true, {"0"})
        .value(0);
}

QString SettingStore::GetSavePngSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultWifiDevice, kWifiDeviceFile, "SavePng",
                      {"savePng"}, true, {"0"})
        .value(0);
}

bool SettingStore::UpdateWifiModelSetting(const QString &value)
{
    return writeDevice(kWifiDeviceFile, "WifiModel", {"wifiModel"}, {value});
}

bool SettingStore::UpdateDefaultDeviceSetting(const QString &value)
{
    return writeDevice(kWifiDeviceFile, "DefaultDevice", {"defaultDevice"}, {value});
}

bool SettingStore::UpdateSavePngSetting(const QString &value)
{
    return writeDevice(kWifiDeviceFile, "SavePng", {"savePng"}, {value});
}

// ---- "HVKWifiPassword.ini" ---------------------------------------------------------------------

namespace {
const char kWifiPasswordFile[] = "HVKWifiPassword.ini";
// Built-in unlock code of the hotspot network choices; a stored code replaces it.
const char kDefaultUnlockCode[] = "6374";
}  // namespace

void SettingStore::WriteDefaultWifiPassword()
{
    writeDefaults(configPath(kWifiPasswordFile),
                  {{"WifiPassword", {{"wifiPassword", QString::fromLatin1(kDefaultUnlockCode)}}}});
}

QString SettingStore::GetWifiPasswordSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultWifiPassword, kWifiPasswordFile,
                      "WifiPassword", {"wifiPassword"}, true, {QString::fromLatin1(kDefaultUnlockCode)})
        .value(0);
}

bool SettingStore::UpdateWifiPasswordSetting(const QString &value)
{
    return writeDevice(kWifiPasswordFile, "WifiPassword", {"wifiPassword"}, {value});
}

// ---- "HVKOstraSetting.ini" ---------------------------------------------------------------------

namespace {
const char kOstraFile[] = "HVKOstraSetting.ini";
}

void SettingStore::WriteDefaultOstraSetting()
{
    writeDefaults(configPath(kOstraFile),
                  {{"OstraTime", {{"scanTime", QStringLiteral("500")}, {"scanTimes", QStringLiteral("10")}}},
                   {"OpenTime", {{"open", QStringLiteral("1")}, {"time", QStringLiteral("2")}}},
                   {"ImageProcessing", {{"thresholdGray", QStringLiteral("200")}}}});
}

QStringList SettingStore::GetOstraTimeSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultOstraSetting, kOstraFile, "OstraTime",
                      {"scanTime", "scanTimes"}, true, {"500", "10"});
}

QStringList SettingStore::GetOstraOpenTimeSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultOstraSetting, kOstraFile, "OpenTime",
                      {"open", "time"}, false, {"1", "2"});
}

QStringList SettingStore::GetOstraImageProcessingSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultOstraSetting, kOstraFile, "ImageProcessing",
                      {"thresholdGray"}, false, {"50"});
}

bool SettingStore::UpdateOstraTimeSetting(const QStringList &values)
{
    return writeDevice(kOstraFile, "OstraTime", {"scanTime", "scanTimes"}, values);
}

bool SettingStore::UpdateOstraOpenTimeSetting(const QStringList &values)
{
    return writeDevice(kOstraFile, "OpenTime", {"open", "time"}, values);
}

bool SettingStore::UpdateOstraImageProcessingSetting(const QStringList &values)
{
    return writeDevice(kOstraFile, "ImageProcessing", {"thresholdGray"}, values);
}

// ---- "HVKSensorSetting.ini" --------------------------------------------------------------------

namespace {
const char kSensorFile[] = "HVKSensorSetting.ini";
}

void SettingStore::WriteDefaultSensorSetting()
{
    writeDefaults(configPath(kSensorFile),
                  {{"SensorTime", {{"sensorTime", QStringLiteral("1000")},
                                   {"sensorTimes", QStringLiteral("180")}}},
                   {"OpenTime", {{"open", QStringLiteral("1")}, {"time", QStringLiteral("3")}}}});
}

QStringList SettingStore::GetSensorTimeSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultSensorSetting, kSensorFile, "SensorTime",
                      {"sensorTime", "sensorTimes"}, true, {"1000", "180"});
}

QStringList SettingStore::GetSensorOpenTimeSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultSensorSetting, kSensorFile, "OpenTime",
                      {"open", "time"}, false, {"1", "3"});
}

bool SettingStore::UpdateSensorTimeSetting(const QStringList &values)
{
    return writeDevice(kSensorFile, "SensorTime", {"sensorTime", "sensorTimes"}, values);
}

bool SettingStore::UpdateSensorOpenTimeSetting(const QStringList &values)
{
    return writeDevice(kSensorFile, "OpenTime", {"open", "time"}, values);
}

// ---- "HVKKPSensorSetting.ini" ------------------------------------------------------------------

namespace {
const char kKPSensorFile[] = "HVKKPSensorSetting.ini";
}

void SettingStore::WriteDefaultKPSensorSetting()
{
    writeDefaults(configPath(kKPSensorFile),
                  {{"ExposureTime", {{"exposureTime", QStringLiteral("2")}}},
                   {"OpenTime", {{"open", QStringLiteral("1")}, {"time", QStringLiteral("1")}}},
                   {"Processing", {{"autoContrast", QStringLiteral("2")},
                                   {"autoSharpen", QStringLiteral("1")}}}});
}

QString SettingStore::GetKPExposureTimeSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultKPSensorSetting, kKPSensorFile,
                      "ExposureTime", {"exposureTime"}, true, {"2"})
        .value(0);
}

QStringList SettingStore::GetKPOpenTimeSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultKPSensorSetting, kKPSensorFile, "OpenTime",
                      {"open", "time"}, false, {"1", "1"});
}

QStringList SettingStore::GetKPProcessingSetting()
{
    return readDevice(*this, &SettingStore::WriteDefaultKPSensorSetting, kKPSensorFile, "Processing",
                      {"autoContrast", "autoSharpen"}, false, {"2", "1"});
}

bool SettingStore::UpdateKPExposureTimeSetting(const QString &value)
{
    return writeDevice(kKPSensorFile, "ExposureTime", {"exposureTime"}, {value});
}

bool SettingStore::UpdateKPOpenTimeSetting(const QStringList &values)
{
    return writeDevice(kKPSensorFile, "OpenTime", {"open", "time"}, values);
}

bool SettingStore::UpdateKPProcessingSetting(const QStringList &values)
{
    return writeDevice(kKPSensorFile, "Processing", {"autoContrast", "autoSharpen"}, values);
}

// ---- "sensorConfig/work_dir/sensorConfig.ini" --------------------------------------------------

namespace {
const QStringList kTriggerKeys = {"Enm_TriggerThreshold", "Enm_TriggerMode"};

QString sensorConfigPath()
{
    return Global::dataPath(QStringLiteral("/sensorConfig/work_dir/sensorConfig.ini"));
}
}  // namespace

QStringList SettingStore::GetSensorConfigTriggerSetting()
{
    QStringList values;
    if (!readGroup(sensorConfigPath(), "X-Ray", kTriggerKeys, values))
        return {"5", "6"};
    return values;
}

bool SettingStore::UpdateSensorConfigTriggerSetting(const QStringList &values)
{
    return writeGroup(sensorConfigPath(), "X-Ray", kTriggerKeys, texts(values));
}

// ---- "SerialNumber.json" -----------------------------------------------------------------------

namespace {
QString serialNumberPath()
{
    return Global::dataPath(QStringLiteral("/Config/SerialNumber.json"));
}
}  // namespace

bool SettingStore::GetSerialNumberList(QList<SerialNumberEntry> &list)
{
    list.clear();
    QByteArray bytes;
    if (!BackgroundWrite::pendingBytes(serialNumberPath(), &bytes)) {
        QFile file(serialNumberPath());
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return false;
        bytes = file.readAll();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return false;
    const QJsonArray array = document.array();
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        SerialNumberEntry entry;
        entry.serialNumber = object.value(QStringLiteral("serialNumber")).toString();
        entry.times = object.value(QStringLiteral("times")).toInt();
        list.append(entry);
    }
    return true;
}

void SettingStore::UpdateSerialNumberList(const QList<SerialNumberEntry> &list)
{
    if (list.isEmpty())
        return;
    QJsonArray array;
    for (const SerialNumberEntry &entry : list) {
        QJsonObject object;
        object.insert(QStringLiteral("serialNumber"), entry.serialNumber);
        object.insert(QStringLiteral("times"), entry.times);
        array.append(object);
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    setLastError(QString());
    BackgroundWrite::bytes(serialNumberPath(), bytes);
}
