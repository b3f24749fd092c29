// Run-time tuning ("HVKConfiguration.ini") and the user, region and display files.
#include "Setting/SettingStore.h"

#include "Setting/SettingStoreIni.h"

using namespace SettingIni;

// ---- "HVKConfiguration.ini" --------------------------------------------------------------------

namespace {
const char kConfigurationFile[] = "HVKConfiguration.ini";

int readConfiguration(SettingStore &store, const char *group, const char *key, int fallback)
{
    QString value;
    if (!readValue(configPath(kConfigurationFile), group, key, value)) {
        store.WriteDefaultConfiguration();
        return fallback;
    }
    return toInt(value);
}

bool writeConfiguration(const char *group, const char *key, int value)
{
    return writeGroup(configPath(kConfigurationFile), group, {key}, {value});
}
}  // namespace

void SettingStore::WriteDefaultConfiguration()
{
    writeDefaults(configPath(kConfigurationFile),
                  {{"CSTime", {{"cSTime", QStringLiteral("12")}}},
                   {"WifiTime", {{"wifiTime", 3}}},
                   {"ThreadNum", {{"threadNum", 120}}},
                   {"OpenWifi", {{"openWifi", 1}}},
                   {"ConnectTime", {{"connectTime", 3}}},
                   {"ConnectTimes", {{"connectTimes", 3}}},
                   {"LoadImageTime", {{"loadImageTime", 120}}}});
}

int SettingStore::GetCSTimeSetting() { return readConfiguration(*this, "CSTime", "cSTime", 12); }
int SettingStore::GetWifiTimeSetting() { return readConfiguration(*this, "WifiTime", "wifiTime", 3); }
int SettingStore::GetThreadNumSetting() { return readConfiguration(*this, "ThreadNum", "threadNum", 120); }
int SettingStore::GetOpenWifiSetting() { return readConfiguration(*this, "OpenWifi", "openWifi", 1); }
int SettingStore::GetConnectTimeSetting()
{
    return readConfiguration(*this, "ConnectTime", "connectTime", 3);
}
int SettingStore::GetConnectTimesSetting()
{
    return readConfiguration(*this, "ConnectTimes", "connectTimes", 3);
}
int SettingStore::GetLoadImageTimeSetting()
{
    return readConfiguration(*this, "LoadImageTime", "loadImageTime", 120);
}
int SettingStore::GetProductionSetting()
{
    return readConfiguration(*this, "Production", "Production", 1);
}

bool SettingStore::UpdateCSTimeSetting(int value) { return writeConfiguration("CSTime", "cSTime", value); }
bool SettingStore::UpdateWifiTimeSetting(int value)
{
    return writeConfiguration("WifiTime", "wifiTime", value);
}
bool SettingStore::UpdateThreadNumSetting(int value)
{
    return writeConfiguration("ThreadNum", "threadNum", value);
}
bool SettingStore::UpdateOpenWifiSetting(int value)
{
    return writeConfiguration("OpenWifi", "openWifi", value);
}
bool SettingStore::UpdateConnectTimeSetting(int value)
{
    return writeConfiguration("ConnectTime", "connectTime", value);
}
bool SettingStore::UpdateConnectTimesSetting(int value)
{
    return writeConfiguration("ConnectTimes", "connectTimes", value);
}
bool SettingStore::UpdateLoadImageTimeSetting(int value)
{
    return writeConfiguration("LoadImageTime", "loadImageTime", value);
}

// ---- "HVKCountrySetting.ini" -------------------------------------------------------------------

namespace {
const char kCountryFile[] = "HVKCountrySetting.ini";
const QStringList kCountryKeys = {"country", "provice", "city", "regions"};
}  // namespace

void SettingStore::WriteDefaultCountrySetting()
{
    writeDefaults(configPath(kCountryFile),
                  {{"Country", {{"country", QString()}, {"provice", QString()}, {"city", QString()},
                                {"regions", QString()}}}});
}

QStringList SettingStore::GetCountrySetting()
{
    QStringList values;
    if (!readGroup(configPath(kCountryFile), "Country", kCountryKeys, values)) {
        WriteDefaultCountrySetting();
        return {"", "", "", ""};
    }
    return values;
}

bool SettingStore::UpdateCountrySetting(const QStringList &values)
{
    return writeGroup(configPath(kCountryFile), "Country", kCountryKeys, texts(values));
}

// ---- "HVKCurrentUser.ini" ----------------------------------------------------------------------

namespace {
const char kCurrentUserFile[] = "HVKCurrentUser.ini";
const QStringList kCurrentUserKeys = {"Guid", "DoctorName", "Position"};
}  // namespace

void SettingStore::WriteDefaultCurrentUser()
{
    writeDefaults(configPath(kCurrentUserFile),
                  {{"CurrentUser", {{"Guid", QString()}, {"DoctorName", QString()},
                                    {"Position", QString()}}}});
}

QStringList SettingStore::GetCurrentUserSetting()
{
    QStringList values;
    if (!readGroup(configPath(kCurrentUserFile), "CurrentUser", kCurrentUserKeys, values)) {
        WriteDefaultCurrentUser();
        return {"", "", ""};
    }
    return values;
}

bool SettingStore::UpdateCurrentUserSetting(const QStringList &values)
{
    const QString path = configPath(kCurrentUserFile);
    if (!fileExists(path)) {
        WriteDefaultCurrentUser();
        return false;
    }
    return writeGroup(path, "CurrentUser", kCurrentUserKeys, texts(values));
}

// ---- "HVKFirstOpenSoftware.ini" ----------------------------------------------------------------

namespace {
const char kFirstOpenFile[] = "HVKFirstOpenSoftware.ini";
}

void SettingStore::WriteDefaultFirstOpenSoftware()
{
    writeDefaults(configPath(kFirstOpenFile),
                  {{"FirstOpenSoftware", {{"firstOpenSoftware", QStringLiteral("0")}}}});
}

QString SettingStore::GetFirstOpenSoftwareSetting()
{
    QString value;
    if (!readValue(configPath(kFirstOpenFile), "FirstOpenSoftware", "firstOpenSoftware", value)) {
        WriteDefaultFirstOpenSoftware();
        value = QStringLiteral("0");
    }
    return value.trimmed();
}

bool SettingStore::UpdateFirstOpenSoftwareSetting(const QString &value)
{
    return writeGroup(configPath(kFirstOpenFile), "FirstOpenSoftware", {"firstOpenSoftware"}, {value});
}

// ---- "HVKShowViewTimeSetting.ini" --------------------------------------------------------------

namespace {
const char kViewTimeFile[] = "HVKShowViewTimeSetting.ini";
}

void SettingStore::WriteDefaultShowViewTimeSetting()
{
    writeDefaults(configPath(kViewTimeFile),
                  {{"ViewTime", {{"defaultSetting", QStringLiteral("1")},
                                 {"viewTime", QStringLiteral("1")}}}});
}

QStringList SettingStore::GetShowViewTimeSetting()
{
    QStringList values;
    if (!readGroup(configPath(kViewTimeFile), "ViewTime", {"defaultSetting", "viewTime"}, values)) {
        WriteDefaultShowViewTimeSetting();
        return {"1", "1"};
    }
    return values;
}

bool SettingStore::UpdateShowViewTimeSetting(const QStringList &values)
{
    return writeGroup(configPath(kViewTimeFile), "ViewTime", {"defaultSetting", "viewTime"},
                      texts(values));
}

// ---- "HVKImageFormat.ini" ----------------------------------------------------------------------

namespace {
const char kImageFormatFile[] = "HVKImageFormat.ini";
}

void SettingStore::WriteDefaultImageFormat()
{
    writeDefaults(configPath(kImageFormatFile),
                  {{"Format", {{"format", QStringLiteral("PNG")}}},
                   {"ToothShowOnImage", {{"toothShowOnImage", QStringLiteral("1")}}}});
}

QString SettingStore::GetImageFormatSetting()
{
    QString value;
    if (!readValue(configPath(kImageFormatFile), "Format", "format", value)) {
        WriteDefaultImageFormat();
        return QStringLiteral("PNG");
    }
    return value;
}

QString SettingStore::GetToothShowOnImageSetting()
{
    QString value;
    if (!readValue(configPath(kImageFormatFile), "ToothShowOnImage", "toothShowOnImage", value)) {
        WriteDefaultImageFormat();
        return QStringLiteral("1");
    }
    return value;
}

bool SettingStore::UpdateImageFormatSetting(const QString &format)
{
    return writeGroup(configPath(kImageFormatFile), "Format", {"format"}, {format});
}

bool SettingStore::UpdateToothShowOnImageSetting(const QString &value)
{
    return writeGroup(configPath(kImageFormatFile), "ToothShowOnImage", {"toothShowOnImage"}, {value});
}
