// "RERAZORU.ini": DICOM identity, PACS peers, upload choices and text encoding. Every reader trims.
#include "Setting/SettingStore.h"

#include "Setting/SettingStoreIni.h"

using namespace SettingIni;

namespace {
const char kDicomFile[] = "RERAZORU.ini";
const QStringList kHostKeys = {"ip", "port", "AETitle"};
const QStringList kPacsTimeKeys = {"cmd1", "cmd2", "timeout"};

QString editionAETitle(const QString &edition)
{
    if (edition == QLatin1String("2"))
        return QStringLiteral("SorelPACS");
    if (edition == QLatin1String("3"))
        return QStringLiteral("LumoraPACS");
    return QStringLiteral("TESSALYPACS");
}

QStringList readDicomGroup(SettingStore &store, const char *group, const QStringList &keys,
                           const QStringList &fallback)
{
    QStringList values;
    if (!readGroup(configPath(kDicomFile), group, keys, values, true)) {
        store.WriteDefaultDICOM();
        return fallback;
    }
    return values;
}

bool updateGuarded(SettingStore &store, const char *group, const QStringList &keys,
                   const QStringList &values)
{
    const QString path = configPath(kDicomFile);
    if (!fileExists(path)) {
        store.WriteDefaultDICOM();
        return false;
    }
    return writeGroup(path, group, keys, texts(values));
}
}  // namespace

void SettingStore::WriteDefaultDICOM()
{
    // The local AE title follows the edition (reading it may create "HVKOEM.ini").
    const QString title = editionAETitle(GetOEMSetting());
    writeDefaults(configPath(kDicomFile),
                  {{"StorageHost", {{"ip", QString()}, {"port", QString()}, {"AETitle", QString()}}},
                   {"WORKLIST", {{"ip", QString()}, {"port", QString()}, {"AETitle", QString()}}},
                   {"LocalHost", {{"ip", QString()}, {"port", QString()}, {"AETitle", title}}},
                   {"Storage", {{"Location", QStringLiteral("0")}}},
                   {"PACSTime", {{"cmd1", QStringLiteral("3")},
                                 {"cmd2", QStringLiteral("3")},
                                 {"timeout", QStringLiteral("3")}}},
                   {"UploadMethod", {{"uploadMethod", QStringLiteral("1")}}},
                   {"FontForm", {{"format", QStringLiteral("0")}}}});
}

QStringList SettingStore::GetDICOMLocalHostSetting()
{
    const QString path = configPath(kDicomFile);
    if (fileExists(path))
        return readDicomGroup(*this, "LocalHost", kHostKeys, {});
    const QStringList fallback = {"", "", editionAETitle(GetOEMSetting())};
    WriteDefaultDICOM();
    return fallback;
}

QStringList SettingStore::GetDICOMStorageHostSetting()
{
    return readDicomGroup(*this, "StorageHost", kHostKeys, {"", "", ""});
}

QStringList SettingStore::GetDICOMWorklistSetting()
{
    return readDicomGroup(*this, "WORKLIST", kHostKeys, {"", "", ""});
}

QStringList SettingStore::GetDICOMStorageSetting()
{
    return readDicomGroup(*this, "Storage", {"Location"}, {"0"});
}

QStringList SettingStore::GetPACSTimeSetting()
{
    return readDicomGroup(*this, "PACSTime", kPacsTimeKeys, {"3", "3", "3"});
}

QString SettingStore::GetDICOMUploadMethodSetting()
{
    return readDicomGroup(*this, "UploadMethod", {"uploadMethod"}, {"1"}).value(0);
}

QString SettingStore::GetFontFormSetting()
{
    return readDicomGroup(*this, "FontForm", {"format"}, {"0"}).value(0);
}

bool SettingStore::UpdateDICOMLocalHostSetting(const QStringList &values)
{
    return updateGuarded(*this, "LocalHost", kHostKeys, values);
}

bool SettingStore::UpdateDICOMStorageHostSetting(const QStringList &values)
{
    return updateGuarded(*this, "StorageHost", kHostKeys, values);
}

bool SettingStore::UpdateDICOMWorklistSetting(const QStringList &values)
{
    return updateGuarded(*this, "WORKLIST", kHostKeys, values);
}

bool SettingStore::UpdateDICOMStorageSetting(const QStringList &values)
{
    return updateGuarded(*this, "Storage", {"Location"}, values);
}

bool SettingStore::UpdatePACSTimeSetting(const QStringList &values)
{
    return updateGuarded(*this, "PACSTime", kPacsTimeKeys, values);
}

bool SettingStore::UpdateDICOMUploadMethodSetting(const QString &method)
{
    return writeGroup(configPath(kDicomFile), "UploadMethod", {"uploadMethod"}, {method});
}
