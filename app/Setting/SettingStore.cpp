/*
 * Maps each setting to a group and keys in one of several ini files and reads or writes it through
 * the SettingIni functions. Most getters follow one path: read the file, and if that fails, write
 * the file's defaults and return a fallback given in the code. Setters pass their values to
 * writeGroup and return its result, with lastError() giving the reason for a failure. Lists are
 * matched to keys by position, so a getter, its setter and their callers have to agree on the
 * order. Nothing is cached here, so a getter called again goes back to SettingIni.
 */
#include "Setting/SettingStore.h"

#include <QLocale>

#include "Global/Global.h"
#include "Setting/SettingStoreIni.h"

#include <QDateTime>

using namespace SettingIni;

SettingStore::SettingStore() = default;

// The reason is shared by all stores rather than kept per object, so it is fetched right after the
// setter that failed, as SettingSave::take does.
QString SettingStore::lastError() { return SettingIni::lastError(); }

// ---- "HVKSetting.ini" --------------------------------------------------------------------------

namespace {
const char kSettingFile[] = "HVKSetting.ini";
}

void SettingStore::WriteDefaultSetting()
{
    // One call covers every group of this file, so a failed read of a single setting leads to the
    // defaults of all of them being handed over. A new setting needs its default here as well as a
    // fallback in its getter.
    writeDefaults(configPath(kSettingFile),
                  {{"IPConnection", {{"ip", QString()}, {"port", QString()}}},
                   {"ReportSetting",
                    {{"ImageInformation", QStringLiteral("1")},
                     {"Header", QStringLiteral("0_1_2")},
                     {"Footer", QStringLiteral("0_1_2_3")}}},
                   {"BaseSetting",
                    {{"Language", QStringLiteral("EN")},
                     {"ImagePath", QString()},
                     {"DataPath", QString()},
                     {"ToothCode", QStringLiteral("Palmer")}}},
                   {"DiagnosticTools", {{"tools", QStringLiteral("6_13_14_15_16_17")}}},
                   {"Enhance", {{"enhance", 1}}},
                   {"Parameter",
                    {{"voltage", QStringLiteral("70")},
                     {"electric", QStringLiteral("2.0")},
                     {"expose", QStringLiteral("0.00")},
                     {"dose", QStringLiteral("0.00")}}},
                   {"Aperture", {{"magnifier", QStringLiteral("1")}, {"flash", QStringLiteral("1")}}},
                   {"Font", {{"font", QString()}}},
                   {"Logo", {{"logo", QStringLiteral("0")}}},
                   {"Version", {{"version", QStringLiteral("V1.0.17")}}}});
}

// A failed read gives an empty list rather than two empty strings, so callers check the size
// before taking an entry, as storeServerAddress does before it puts an old address back.
QStringList SettingStore::GetIpAddress_Port()
{
    QStringList values;
    if (!readGroup(configPath(kSettingFile), "IPConnection", {"ip", "port"}, values)) {
        WriteDefaultSetting();
        return {};
    }
    return values;
}

QStringList SettingStore::GetReportSetting()
{
    QStringList values;
    // PageSize and FontSize are read here but belong neither to the defaults nor to
    // UpdateReportSetting. They are written one at a time through UpdateReportSettingValue, and
    // the fallback supplies "0" and "60" for them.
    if (!readGroup(configPath(kSettingFile), "ReportSetting",
                   {"ImageInformation", "Header", "Footer", "PageSize", "FontSize"}, values)) {
        WriteDefaultSetting();
        return {"1", "0_1_2", "0_1_2_3", "0", "60"};
    }
    return values;
}

// Reading the language also sets the program's language index in Global, so this is more than a
// plain getter. storedLanguage() is the variant without that effect.
QString SettingStore::GetLanguageSetting()
{
    QString language;
    if (!readValue(configPath(kSettingFile), "BaseSetting", "Language", language)) {
        WriteDefaultSetting();
        language = QStringLiteral("EN");
    }
    const QStringList codes = Global::languageList();
    const int position = codes.indexOf(language);
    // A code that is not in the list gives -1. The index then stays as it was, while the unknown
    // code is still returned.
    if (position >= 0)
        Global::setLanguageIndex(position);
    // Comes after the lookup because it has to override the index just set. With "CH" stored and
    // edition "2", the index first moves to the position of CH and then to 0, and "EN" is
    // returned, while the file keeps "CH".
    if (GetOEMSetting() == QLatin1String("2") && language == QLatin1String("CH")) {
        language = QStringLiteral("EN");
        Global::setLanguageIndex(0);
    }
    return language;
}

// Applies the same edition rule as GetLanguageSetting but writes no defaults and leaves the index
// in Global alone, so it can be called without switching the language.
QString SettingStore::storedLanguage()
{
    QString language;
    if (!readValue(configPath(kSettingFile), "BaseSetting", "Language", language))
        return QStringLiteral("EN");
    QString edition;
    // The edition is looked up only for "CH", the one language it affects. If it cannot be read,
    // the stored language stands.
    if (language == QLatin1String("CH") && readValue(configPath("HVKOEM.ini"), "Logo", "logo", edition) &&
        edition.trimmed() == QLatin1String("2"))
        return QStringLiteral("EN");
    return language;
}

QStringList SettingStore::GetBaseSetting()
{
    QStringList values;
    // Language lies in the same group but is left out of this list and of UpdateBaseSetting, since
    // it has a getter and a setter of its own.
    if (!readGroup(configPath(kSettingFile), "BaseSetting", {"ImagePath", "DataPath", "ToothCode"},
                   values)) {
        WriteDefaultSetting();
        return {"", "", "Palmer"};
    }
    return values;
}

QString SettingStore::GetDiagnosticToolsSetting()
{
    QString value;
    if (!readValue(configPath(kSettingFile), "DiagnosticTools", "tools", value)) {
        WriteDefaultSetting();
        return QStringLiteral("6_13_14_15_16_17");
    }
    return value;
}

// The number is returned without a range check. SettingInterfaceProcessing limits it itself,
// turning anything above 2 into 1.
int SettingStore::GetEnhanceSetting()
{
    QString value;
    if (!readValue(configPath(kSettingFile), "Enhance", "enhance", value)) {
        WriteDefaultSetting();
        return 1;
    }
    return toInt(value);
}

QStringList SettingStore::GetParameterSetting()
{
    QStringList values;
    if (!readGroup(configPath(kSettingFile), "Parameter", {"voltage", "electric", "expose", "dose"},
                   values)) {
        WriteDefaultSetting();
        // This call returns four times "0.00", not the "70" and "2.0" that the defaults hold for
        // voltage and electric.
        return {"0.00", "0.00", "0.00", "0.00"};
    }
    return values;
}

QStringList SettingStore::GetApertureSetting()
{
    QStringList values;
    // The magnifier comes first and the flash second. ReadSettings on the processing page relies
    // on these positions.
    if (!readGroup(configPath(kSettingFile), "Aperture", {"magnifier", "flash"}, values)) {
        WriteDefaultSetting();
        return {"1", "1"};
    }
    return values;
}

// An empty result can mean a failed read or that no font was chosen, as the default is empty too.
QString SettingStore::GetFontSetting()
{
    QString value;
    if (!readValue(configPath(kSettingFile), "Font", "font", value)) {
        WriteDefaultSetting();
        return QString();
    }
    return value;
}

bool SettingStore::UpdateIpAddress_Port(const QString &ip, const QString &port)
{
    // Address and port go down in one write, so they share one outcome. The MAC that belongs to
    // them is in another file, which is why storeServerAddress handles the pair.
    return writeGroup(configPath(kSettingFile), "IPConnection", {"ip", "port"}, {ip, port});
}

// Expects three values in the order of the keys, for example "1", "0_1_2", "0_1_2_3".
bool SettingStore::UpdateReportSetting(const QStringList &values)
{
    return writeGroup(configPath(kSettingFile), "ReportSetting",
                      {"ImageInformation", "Header", "Footer"}, texts(values));
}

// The key is used as given, so a misspelled one would be written under a name that
// GetReportSetting does not read.
bool SettingStore::UpdateReportSettingValue(const QString &key, const QString &value)
{
    return writeGroup(configPath(kSettingFile), "ReportSetting", {key}, {value});
}

bool SettingStore::UpdateLanguageSetting(const QString &code)
{
    return writeGroup(configPath(kSettingFile), "BaseSetting", {"Language"}, {code});
}

bool SettingStore::UpdateBaseSetting(const QStringList &values)
{
    return writeGroup(configPath(kSettingFile), "BaseSetting", {"ImagePath", "DataPath", "ToothCode"},
                      texts(values));
}

// Takes the finished text, box numbers joined by underscores such as "3_1". Neither the numbers
// nor their order are checked here.
bool SettingStore::UpdateDiagnosticToolsSetting(const QString &tools)
{
    return writeGroup(configPath(kSettingFile), "DiagnosticTools", {"tools"}, {tools});
}

bool SettingStore::UpdateEnhanceSetting(int enhance)
{
    return writeGroup(configPath(kSettingFile), "Enhance", {"enhance"}, {enhance});
}

bool SettingStore::UpdateParameterSetting(const QStringList &values)
{
    return writeGroup(configPath(kSettingFile), "Parameter", {"voltage", "electric", "expose", "dose"},
                      texts(values));
}

// Both sizes are written together even if only one changed, so the caller passes the current value
// of the other.
bool SettingStore::UpdateApertureSetting(const QStringList &values)
{
    return writeGroup(configPath(kSettingFile), "Aperture", {"magnifier", "flash"}, texts(values));
}

bool SettingStore::UpdateFontSetting(const QString &font)
{
    return writeGroup(configPath(kSettingFile), "Font", {"font"}, {font});
}

// ---- "HVKBrixSetting.ini" ----------------------------------------------------------------------

namespace {
const char kBrixFile[] = "HVKBrixSetting.ini";
// Address and port of the crash-report server on the practice network.
const char kCrashServerIp[] = "192.168.1.100";
}  // namespace

void SettingStore::WriteDefaultBrixSetting()
{
    writeDefaults(configPath(kBrixFile),
                  {{"ServerIPConnection",
                    {{"serverIp", QString::fromLatin1(kCrashServerIp)},
                     {"serverPort", QStringLiteral("8009")}}},
                   {"Log", {{"log", QStringLiteral("true")}}},
                   {"Version",
                    {{"version", QStringLiteral("V1.0.17")},
                     {"time", buildTime()}}}});
}

// Both macros are filled in when this source file is compiled, so the result changes only when
// this file is built again. __DATE__ has English month names, hence the C locale. A day such as 5
// is preceded by two spaces; simplified() leaves one, and the single "d" then matches. The seconds
// are read but dropped from the result.
QString SettingStore::buildTime()
{
    // __DATE__ reads "Mmm dd yyyy" with a space before a one-digit day.
    const QDate date = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    const QTime time = QTime::fromString(QString::fromLatin1(__TIME__), QStringLiteral("hh:mm:ss"));
    return QDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QStringList SettingStore::GetServerIPSetting()
{
    QStringList values;
    if (!readGroup(configPath(kBrixFile), "ServerIPConnection", {"serverIp", "serverPort"}, values)) {
        WriteDefaultBrixSetting();
        // The defaults just written contain an address, yet this call returns an empty list; only
        // a later read can deliver them.
        return {};
    }
    return values;
}

// The switch is kept as the text "true" rather than as a bool, so callers compare strings.
QString SettingStore::GetLogSetting()
{
    QString value;
    if (!readValue(configPath(kBrixFile), "Log", "log", value)) {
        WriteDefaultBrixSetting();
        return QStringLiteral("true");
    }
    return value;
}

QStringList SettingStore::GetVersionSetting()
{
    QStringList values;
    if (!readGroup(configPath(kBrixFile), "Version", {"version", "time"}, values)) {
        WriteDefaultBrixSetting();
        // The fallback gives the current time with seconds, while the written default holds the
        // build time to the minute. Code that parses the second entry has to cope with both forms.
        return {QStringLiteral("V1.0.0"),
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))};
    }
    return values;
}

bool SettingStore::UpdateServerIPSetting(const QString &serverIp, const QString &serverPort)
{
    return writeGroup(configPath(kBrixFile), "ServerIPConnection", {"serverIp", "serverPort"},
                      {serverIp, serverPort});
}

bool SettingStore::UpdateLogSetting(const QString &log)
{
    return writeGroup(configPath(kBrixFile), "Log", {"log"}, {log});
}

// Only the version is passed on; the time in the same group is not among the keys written.
bool SettingStore::UpdateVersionSetting(const QString &version)
{
    return writeGroup(configPath(kBrixFile), "Version", {"version"}, {version});
}

// ---- "HVKCommunication.ini" --------------------------------------------------------------------

namespace {
const char kCommunicationFile[] = "HVKCommunication.ini";
}

void SettingStore::WriteDefaultCommunication()
{
    writeDefaults(configPath(kCommunicationFile),
                  {{"HttpCommunication", {{"httpCommunication", QStringLiteral("2")}}}});
}

QString SettingStore::GetHttpCommunicationSetting()
{
    QString value;
    if (!readValue(configPath(kCommunicationFile), "HttpCommunication", "httpCommunication", value)) {
        WriteDefaultCommunication();
        value = QStringLiteral("2");
    }
    // Trimmed so that a value with stray spaces, such as " 2", still compares equal to "2".
    return value.trimmed();
}

bool SettingStore::UpdateHttpCommunicationSetting(const QString &value)
{
    return writeGroup(configPath(kCommunicationFile), "HttpCommunication", {"httpCommunication"},
                      {value});
}

// ---- "HVKUpgrade.ini" --------------------------------------------------------------------------

namespace {
const char kUpgradeFile[] = "HVKUpgrade.ini";
// Shared by the getter and the setter so that both use the same order: endpoint, bucket, object.
// The defaults spell out the same names and have to be changed along with it.
const QStringList kUpgradeKeys = {"Endpoint", "BucketName", "ObjectName"};
}  // namespace

void SettingStore::WriteDefaultUpgrade()
{
    writeDefaults(configPath(kUpgradeFile),
                  {{"Upgrade", {{"Endpoint", QString()}, {"BucketName", QString()},
                                {"ObjectName", QString()}}}});
}

QStringList SettingStore::GetUpgradeSetting()
{
    QStringList values;
    if (!readGroup(configPath(kUpgradeFile), "Upgrade", kUpgradeKeys, values)) {
        WriteDefaultUpgrade();
        return {"", "", ""};
    }
    return values;
}

bool SettingStore::UpdateUpgradeSetting(const QStringList &values)
{
    const QString path = configPath(kUpgradeFile);
    // With the file missing, this call only creates it with empty defaults and returns false; the
    // values passed in are not written. The caller has to call again to store them.
    if (!fileExists(path)) {
        WriteDefaultUpgrade();
        return false;
    }
    return writeGroup(path, "Upgrade", kUpgradeKeys, texts(values));
}

// ---- "HVKMacAddress.ini" -----------------------------------------------------------------------

namespace {
const char kMacAddressFile[] = "HVKMacAddress.ini";
}

void SettingStore::WriteDefaultMacAddress()
{
    writeDefaults(configPath(kMacAddressFile), {{"MacAddress", {{"macAddress", QString()}}}});
}

// An empty string stands both for an address that was never stored and for a failed read.
QString SettingStore::GetMacAddressSetting()
{
    QString value;
    if (!readValue(configPath(kMacAddressFile), "MacAddress", "macAddress", value)) {
        WriteDefaultMacAddress();
        return QString();
    }
    return value;
}

bool SettingStore::UpdateMacAddressSetting(const QString &mac)
{
    const QString path = configPath(kMacAddressFile);
    // Unlike UpdateUpgradeSetting, a missing file does not end the call: the defaults are made
    // first and the address is written right after, so the result returned is that of the address
    // itself.
    if (!fileExists(path))
        WriteDefaultMacAddress();
    return writeGroup(path, "MacAddress", {"macAddress"}, {mac});
}
