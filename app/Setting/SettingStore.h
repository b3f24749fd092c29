#pragma once
// The settings store of the main program: every INI file under "Config" (and the two hotspot
// files and the sensor configuration file) plus "SerialNumber.json". The store holds no data:
// each member opens its file, does one job and closes it again; nothing is cached.
//
// Readers return the file's values, or fixed fallback values when the file is missing (and then
// create the file with its defaults). Setters return false when the values could not be stored:
// the file then holds what it held and lastError() says why. A guarded setter that finds its file
// missing creates it with defaults and returns false with no error, and the caller repeats the call.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// One entry of "SerialNumber.json".
struct SerialNumberEntry
{
    QString serialNumber;
    int times = 0;
};

class SettingStore
{
public:
    SettingStore();

    // The system's reason ("No space left on device") why the last setter or default writer that
    // this thread called could not store its values; empty when it stored them.
    static QString lastError();

    // ---- "HVKSetting.ini" ----------------------------------------------------------------
    QStringList GetIpAddress_Port();
    QStringList GetReportSetting();
    QString GetLanguageSetting();
    // The language code the settings hold ("EN" when they hold none); writes no file, sets nothing.
    QString storedLanguage();
    QStringList GetBaseSetting();
    QString GetDiagnosticToolsSetting();
    int GetEnhanceSetting();
    QStringList GetParameterSetting();
    QStringList GetApertureSetting();
    QString GetFontSetting();
    void WriteDefaultSetting();
    bool UpdateIpAddress_Port(const QString &ip, const QString &port);
    bool UpdateReportSetting(const QStringList &values);
    bool UpdateReportSettingValue(const QString &key, const QString &value);
    bool UpdateLanguageSetting(const QString &code);
    bool UpdateBaseSetting(const QStringList &values);
    bool UpdateDiagnosticToolsSetting(const QString &tools);
    bool UpdateEnhanceSetting(int enhance);
    bool UpdateParameterSetting(const QStringList &values);
    bool UpdateApertureSetting(const QStringList &values);
    bool UpdateFontSetting(const QString &font);

    // ---- "HVKBrixSetting.ini" -------------------------------------------------------------
    QStringList GetServerIPSetting();
    QString GetLogSetting();
    // When this program was built, "yyyy-MM-dd hh:mm": the default build time of the version group.
    static QString buildTime();
    QStringList GetVersionSetting();
    void WriteDefaultBrixSetting();
    bool UpdateServerIPSetting(const QString &serverIp, const QString &serverPort);
    bool UpdateLogSetting(const QString &log);
    bool UpdateVersionSetting(const QString &version);

    // ---- "HVKOEM.ini": the edition index ----------------------------------------------------
    QString GetOEMSetting();
    int WriteDefaultOEM();
    QString ImageToBase64(const QImage &image);

    // ---- "HVKCommunication.ini" -------------------------------------------------------------
    QString GetHttpCommunicationSetting();
    void WriteDefaultCommunication();
    bool UpdateHttpCommunicationSetting(const QString &value);

    // ---- "HVKUpgrade.ini" -------------------------------------------------------------------
    QStringList GetUpgradeSetting();
    void WriteDefaultUpgrade();
    bool UpdateUpgradeSetting(const QStringList &values);  // guarded

    // ---- "HVKMacAddress.ini" ----------------------------------------------------------------
    QString GetMacAddressSetting();
    void WriteDefaultMacAddress();
    bool UpdateMacAddressSetting(const QString &mac);  // create-then-write

    // ---- "HVKConfiguration.ini" -------------------------------------------------------------
    int GetCSTimeSetting();
    int GetWifiTimeSetting();
    int GetThreadNumSetting();
    int GetOpenWifiSetting();
    int GetConnectTimeSetting();
    int GetConnectTimesSetting();
    int GetLoadImageTimeSetting();
    int GetProductionSetting();
    void WriteDefaultConfiguration();
    bool UpdateCSTimeSetting(int value);
    bool UpdateWifiTimeSetting(int value);
    bool UpdateThreadNumSetting(int value);
    bool UpdateOpenWifiSetting(int value);
    bool UpdateConnectTimeSetting(int value);
    bool UpdateConnectTimesSetting(int value);
    bool UpdateLoadImageTimeSetting(int value);

    // ---- "HVKCountrySetting.ini" ------------------------------------------------------------
    QStringList GetCountrySetting();
    void WriteDefaultCountrySetting();
    bool UpdateCountrySetting(const QStringList &values);

    // ---- "HVKCurrentUser.ini" ---------------------------------------------------------------
    QStringList GetCurrentUserSetting();
    void WriteDefaultCurrentUser();
    bool UpdateCurrentUserSetting(const QStringList &values);  // guarded

    // ---- "HVKFirstOpenSoftware.ini" ---------------------------------------------------------
    QString GetFirstOpenSoftwareSetting();
    void WriteDefaultFirstOpenSoftware();
    bool UpdateFirstOpenSoftwareSetting(const QString &value);

    // ---- "HVKShowViewTimeSetting.ini" -------------------------------------------------------
    QStringList GetShowViewTimeSetting();
    void WriteDefaultShowViewTimeSetting();
    bool UpdateShowViewTimeSetting(const QStringList &values);

    // ---- "HVKImageFormat.ini" ---------------------------------------------------------------
    QString GetImageFormatSetting();
    QString GetToothShowOnImageSetting();
    void WriteDefaultImageFormat();
    bool UpdateImageFormatSetting(const QString &format);
    bool UpdateToothShowOnImageSetting(const QString &value);

    // ---- "RERAZORU.ini": DICOM ---------------------------------------------------------------
    QStringList GetDICOMLocalHostSetting();
    QStringList GetDICOMStorageHostSetting();
    QStringList GetDICOMWorklistSetting();
    QStringList GetDICOMStorageSetting();
    QStringList GetPACSTimeSetting();
    QString GetDICOMUploadMethodSetting();
    QString GetFontFormSetting();
    void WriteDefaultDICOM();
    bool UpdateDICOMLocalHostSetting(const QStringList &values);    // guarded
    bool UpdateDICOMStorageHostSetting(const QStringList &values);  // guarded
    bool UpdateDICOMWorklistSetting(const QStringList &values);     // guarded
    bool UpdateDICOMStorageSetting(const QStringList &values);      // guarded
    bool UpdatePACSTimeSetting(const QStringList &values);          // guarded
    bool UpdateDICOMUploadMethodSetting(const QString &method);

    // ---- "HVKXRaySetting.ini" ---------------------------------------------------------------
    QString GetFirstUseSetting();
    QString GetDCACSetting();
    void WriteDefaultXRaySetting();
    bool UpdateFirstUseSetting(const QString &value);
    bool UpdateDCACSetting(const QString &value);

    // ---- "HVKWifiDevice.ini" ----------------------------------------------------------------
    QString GetWifiModelSetting();
    QString GetDefaultDeviceSetting();
    QString GetSavePngSetting();
    void WriteDefaultWifiDevice();
    bool UpdateWifiModelSetting(const QString &value);
    bool UpdateDefaultDeviceSetting(const QString &value);
    bool UpdateSavePngSetting(const QString &value);

    // ---- "HVKWifiPassword.ini" --------------------------------------------------------------
    QString GetWifiPasswordSetting();
    void WriteDefaultWifiPassword();
    bool UpdateWifiPasswordSetting(const QString &value);

    // ---- "HVKOstraSetting.ini" --------------------------------------------------------------
    QStringList GetOstraTimeSetting();
    QStringList GetOstraOpenTimeSetting();
    QStringList GetOstraImageProcessingSetting();
    void WriteDefaultOstraSetting();
    bool UpdateOstraTimeSetting(const QStringList &values);
    bool UpdateOstraOpenTimeSetting(const QStringList &values);
    bool UpdateOstraImageProcessingSetting(const QStringList &values);

    // ---- "HVKSensorSetting.ini" -------------------------------------------------------------
    QStringList GetSensorTimeSetting();
    QStringList GetSensorOpenTimeSetting();
    void WriteDefaultSensorSetting();
    bool UpdateSensorTimeSetting(const QStringList &values);
    bool UpdateSensorOpenTimeSetting(const QStringList &values);

    // ---- "HVKKPSensorSetting.ini" -----------------------------------------------------------
    QString GetKPExposureTimeSetting();
    QStringList GetKPOpenTimeSetting();
    QStringList GetKPProcessingSetting();
    void WriteDefaultKPSensorSetting();
    bool UpdateKPExposureTimeSetting(const QString &value);
    bool UpdateKPOpenTimeSetting(const QStringList &values);
    bool UpdateKPProcessingSetting(const QStringList &values);

    // ---- "sensorConfig/work_dir/sensorConfig.ini" (never created by reading) ---------------
    QStringList GetSensorConfigTriggerSetting();
    bool UpdateSensorConfigTriggerSetting(const QStringList &values);

    // ---- "SerialNumber.json" ----------------------------------------------------------------
    bool GetSerialNumberList(QList<SerialNumberEntry> &list);
    void UpdateSerialNumberList(const QList<SerialNumberEntry> &list);  // whole or as it was, in the background

    // ---- "Wifi/wifi/win10/setting.ini" and "IPsetting.ini" (never created by reading) -------
    QList<int> GetHVKWifiSetting(bool &writeBack);
    bool UpdateHVKWifiSetting(const QList<int> &values);
    QStringList GetHVKWifiNetworkIPsSetting();
    bool UpdateHVKWifiNetworkIPsSetting(const QStringList &values);

    // ---- "HVKImageProcessing.ini", "HVKImageSize.ini", "HVKMeasureColor.ini",
    //      "HVKMeasurementFactor.ini" ----------------------------------------------------------
    QStringList GetImageCorrectionSetting();
    void WriteDefaultImageProcessing();
    bool UpdateImageCorrectionSetting(const QStringList &values);
    QString GetImageSizeSetting();
    void WriteDefaultImageSize();
    bool UpdateImageSizeSetting(const QString &value);
    QString GetMeasureColorSetting();
    void WriteDefaultMeasureColor();
    bool UpdateMeasureColorSetting(const QString &value);
    float GetMeasurementFactorSetting();
    void WriteDefaultMeasurementFactor();
    bool UpdateMeasurementFactorSetting(float factor);
};
