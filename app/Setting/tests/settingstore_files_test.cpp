// Files as the default writers create them, first and later reads, trim rules and setters.
#include "SettingTestSupport.h"

#include <QDateTime>
#include <QSet>

#include <unistd.h>

namespace {

// ---- default writers: exact file text (the settings class keeps groups and keys sorted) ----------

struct DefaultCase
{
    // Passed to SCOPED_TRACE, so that a failed check in the shared loop says which row it belongs
    // to.
    const char *name;
    // The store comes in as an argument and is not captured: the table is static and outlives the
    // fixture object of the test that first builds it.
    std::function<void(SettingStore &)> write;
    QString file;
    // The whole file, with one blank line between groups, none after the last, and a key without a
    // value as "ip=". A new default key has to be added here at its sorted place, not at the end
    // of its group.
    QString expected;
};

// No two rows name the same file. The test runs them one after another without clearing the
// folder, and default writers keep keys they do not own, so a second row for a file would be
// compared with the leftovers of the first as well.
const QList<DefaultCase> &defaultCases()
{
    // Built on the first call, inside a running test, and then kept. The Brix row joins
    // SettingStore::buildTime() into its text at that moment, while the OEM row checks the
    // writer's return value 0 when its lambda runs, not when the table is built.
    static const QList<DefaultCase> cases = {
        {"Setting", [](SettingStore &s) { s.WriteDefaultSetting(); }, "Config/HVKSetting.ini",
         "[Aperture]\nflash=1\nmagnifier=1\n\n"
         "[BaseSetting]\nDataPath=\nImagePath=\nLanguage=EN\nToothCode=Palmer\n\n"
         "[DiagnosticTools]\ntools=6_13_14_15_16_17\n\n"
         "[Enhance]\nenhance=1\n\n"
         "[Font]\nfont=\n\n"
         "[IPConnection]\nip=\nport=\n\n"
         "[Logo]\nlogo=0\n\n"
         "[Parameter]\ndose=0.00\nelectric=2.0\nexpose=0.00\nvoltage=70\n\n"
         "[ReportSetting]\nFooter=0_1_2_3\nHeader=0_1_2\nImageInformation=1\n\n"
         "[Version]\nversion=V1.0.17\n"},
        {"Brix", [](SettingStore &s) { s.WriteDefaultBrixSetting(); }, "Config/HVKBrixSetting.ini",
         "[Log]\nlog=true\n\n"
         "[ServerIPConnection]\nserverIp=192.168.1.100\nserverPort=8009\n\n"
         "[Version]\ntime=" + SettingStore::buildTime() + "\nversion=V1.0.17\n"},
        {"OEM", [](SettingStore &s) { EXPECT_EQ(s.WriteDefaultOEM(), 0); }, "Config/HVKOEM.ini",
         "[Logo]\nlogo=0\n"},
        {"Communication", [](SettingStore &s) { s.WriteDefaultCommunication(); },
         "Config/HVKCommunication.ini", "[HttpCommunication]\nhttpCommunication=2\n"},
        {"Upgrade", [](SettingStore &s) { s.WriteDefaultUpgrade(); }, "Config/HVKUpgrade.ini",
         "[Upgrade]\nBucketName=\nEndpoint=\nObjectName=\n"},
        {"MacAddress", [](SettingStore &s) { s.WriteDefaultMacAddress(); }, "Config/HVKMacAddress.ini",
         "[MacAddress]\nmacAddress=\n"},
        {"Configuration", [](SettingStore &s) { s.WriteDefaultConfiguration(); },
         "Config/HVKConfiguration.ini",
         "[CSTime]\ncSTime=12\n\n[ConnectTime]\nconnectTime=3\n\n[ConnectTimes]\nconnectTimes=3\n\n"
         "[LoadImageTime]\nloadImageTime=120\n\n[OpenWifi]\nopenWifi=1\n\n"
         "[ThreadNum]\nthreadNum=120\n\n[WifiTime]\nwifiTime=3\n"},
        {"Country", [](SettingStore &s) { s.WriteDefaultCountrySetting(); },
         "Config/HVKCountrySetting.ini", "[Country]\ncity=\ncountry=\nprovice=\nregions=\n"},
        {"CurrentUser", [](SettingStore &s) { s.WriteDefaultCurrentUser(); },
         "Config/HVKCurrentUser.ini", "[CurrentUser]\nDoctorName=\nGuid=\nPosition=\n"},
        {"FirstOpenSoftware", [](SettingStore &s) { s.WriteDefaultFirstOpenSoftware(); },
         "Config/HVKFirstOpenSoftware.ini", "[FirstOpenSoftware]\nfirstOpenSoftware=0\n"},
        {"ShowViewTime", [](SettingStore &s) { s.WriteDefaultShowViewTimeSetting(); },
         "Config/HVKShowViewTimeSetting.ini", "[ViewTime]\ndefaultSetting=1\nviewTime=1\n"},
        {"ImageFormat", [](SettingStore &s) { s.WriteDefaultImageFormat(); },
         "Config/HVKImageFormat.ini", "[Format]\nformat=PNG\n\n[ToothShowOnImage]\ntoothShowOnImage=1\n"},
        {"DICOM", [](SettingStore &s) { s.WriteDefaultDICOM(); }, "Config/RERAZORU.ini",
         "[FontForm]\nformat=0\n\n[LocalHost]\nAETitle=TESSALYPACS\nip=\nport=\n\n"
         "[PACSTime]\ncmd1=3\ncmd2=3\ntimeout=3\n\n[Storage]\nLocation=0\n\n"
         "[StorageHost]\nAETitle=\nip=\nport=\n\n[UploadMethod]\nuploadMethod=1\n\n"
         "[WORKLIST]\nAETitle=\nip=\nport=\n"},
        {"XRay", [](SettingStore &s) { s.WriteDefaultXRaySetting(); }, "Config/HVKXRaySetting.ini",
         "[DCAC]\ndcac=DC\n\n[FirstUse]\nfirstUse=0\n"},
        {"WifiDevice", [](SettingStore &s) { s.WriteDefaultWifiDevice(); }, "Config/HVKWifiDevice.ini",
         "[DefaultDevice]\ndefaultDevice=0\n\n[SavePng]\nsavePng=0\n\n[WifiModel]\nwifiModel=1\n"},
        {"WifiPassword", [](SettingStore &s) { s.WriteDefaultWifiPassword(); },
         "Config/HVKWifiPassword.ini", "[WifiPassword]\nwifiPassword=6374\n"},
        {"Ostra", [](SettingStore &s) { s.WriteDefaultOstraSetting(); }, "Config/HVKOstraSetting.ini",
         "[ImageProcessing]\nthresholdGray=200\n\n[OpenTime]\nopen=1\ntime=2\n\n"
         "[OstraTime]\nscanTime=500\nscanTimes=10\n"},
        {"Sensor", [](SettingStore &s) { s.WriteDefaultSensorSetting(); }, "Config/HVKSensorSetting.ini",
         "[OpenTime]\nopen=1\ntime=3\n\n[SensorTime]\nsensorTime=1000\nsensorTimes=180\n"},
        {"KPSensor", [](SettingStore &s) { s.WriteDefaultKPSensorSetting(); },
         "Config/HVKKPSensorSetting.ini",
         "[ExposureTime]\nexposureTime=2\n\n[OpenTime]\nopen=1\ntime=1\n\n"
         "[Processing]\nautoContrast=2\nautoSharpen=1\n"},
        {"ImageProcessing", [](SettingStore &s) { s.WriteDefaultImageProcessing(); },
         "Config/HVKImageProcessing.ini", "[ImageCorrection]\ncontrast=50\ngamma=1\nluminance=50\n"},
        {"ImageSize", [](SettingStore &s) { s.WriteDefaultImageSize(); }, "Config/HVKImageSize.ini",
         "[ImageSize]\nimageSize=10\n"},
        {"MeasureColor", [](SettingStore &s) { s.WriteDefaultMeasureColor(); },
         "Config/HVKMeasureColor.ini", "[MeasureColor]\ncolor=255_255_0\n"},
        {"MeasurementFactor", [](SettingStore &s) { s.WriteDefaultMeasurementFactor(); },
         "Config/HVKMeasurementFactor.ini", "[MeasurementFactor]\nmeasurementFactor=0.02\n"},
    };
    return cases;
}

}  // namespace

// Each writer starts from a missing file here, so the comparison shows the full set of keys it
// creates, with nothing merged in from before.
TEST_F(SettingStoreTest, DefaultWritersCreateTheirFilesExactly)
{
    for (const DefaultCase &c : defaultCases()) {
        SCOPED_TRACE(c.name);
        c.write(st);
        EXPECT_EQ(text(c.file), c.expected);
    }
}

// A default writer merges into an existing file instead of replacing it: the keys it owns go back
// to their defaults, the others stay. Language goes from FR to EN because WriteDefaultSetting
// writes it, while PageSize keeps 3 because it is not among that writer's keys.
TEST_F(SettingStoreTest, DefaultWriterResetsItsKeysAndKeepsOthers)
{
    store("Config/HVKSetting.ini", "BaseSetting/Language", "FR");
    store("Config/HVKSetting.ini", "ReportSetting/PageSize", "3");
    st.WriteDefaultSetting();
    // Writes are handed over and may finish later. Without waiting here, the QSettings opened
    // next, which does not go through the store, could still read FR.
    settle();
    QSettings s(path("Config/HVKSetting.ini"), QSettings::IniFormat);
    EXPECT_EQ(s.value("BaseSetting/Language").toString(), "EN");
    EXPECT_EQ(s.value("ReportSetting/PageSize").toString(), "3");
}

// ---- readers: value on a missing file (which creates the file), then the file's value ------------

namespace {

// One reader, run twice on the same file. The two expected lists differ where the fallback inside
// the reader and the text of the default writer disagree, so changing a default in one place does
// not change the other.
struct ReadCase
{
    const char *name;
    // Gives a list for each getter, so that one loop can compare them all. one() and num() wrap a
    // single string or number: GetEnhanceSetting() becomes {"1"}.
    Reader read;
    QString file;
    // The answer while the file is missing. It is the reader's own fallback, not the content of
    // the file that the same call creates: GetParameterSetting gives "0.00" four times although
    // the file then holds voltage 70 and electric 2.0. An empty list, as for IpAddress_Port and
    // ServerIP, means no entries at all, which is not the same as a list of empty strings.
    QStringList first;
    // The answer once the file exists. A key that the default writer leaves out reads empty, or 0
    // for a number: Report goes from "0" and "60" to two empty strings because the default
    // [ReportSetting] has no such keys, and Production goes from 1 to 0 because the default
    // HVKConfiguration.ini does not hold it.
    QStringList later;
};

// Rows that share a file can stand in any order, since the test removes the Config folder before
// each. The lists follow the getter's order, not the sorted order in the file: GetParameterSetting
// gives voltage, electric, expose, dose, while the file has dose first.
const QList<ReadCase> &readCases()
{
    static const QList<ReadCase> cases = {
        {"IpAddress_Port", [](SettingStore &s) { return s.GetIpAddress_Port(); }, "Config/HVKSetting.ini",
         {}, {"", ""}},
        {"Report", [](SettingStore &s) { return s.GetReportSetting(); }, "Config/HVKSetting.ini",
         {"1", "0_1_2", "0_1_2_3", "0", "60"}, {"1", "0_1_2", "0_1_2_3", "", ""}},
        {"Language", [](SettingStore &s) { return one(s.GetLanguageSetting()); }, "Config/HVKSetting.ini",
         {"EN"}, {"EN"}},
        {"Base", [](SettingStore &s) { return s.GetBaseSetting(); }, "Config/HVKSetting.ini",
         {"", "", "Palmer"}, {"", "", "Palmer"}},
        {"DiagnosticTools", [](SettingStore &s) { return one(s.GetDiagnosticToolsSetting()); },
         "Config/HVKSetting.ini", {"6_13_14_15_16_17"}, {"6_13_14_15_16_17"}},
        {"Enhance", [](SettingStore &s) { return num(s.GetEnhanceSetting()); }, "Config/HVKSetting.ini",
         {"1"}, {"1"}},
        {"Parameter", [](SettingStore &s) { return s.GetParameterSetting(); }, "Config/HVKSetting.ini",
         {"0.00", "0.00", "0.00", "0.00"}, {"70", "2.0", "0.00", "0.00"}},
        {"Aperture", [](SettingStore &s) { return s.GetApertureSetting(); }, "Config/HVKSetting.ini",
         {"1", "1"}, {"1", "1"}},
        {"Font", [](SettingStore &s) { return one(s.GetFontSetting()); }, "Config/HVKSetting.ini",
         {""}, {""}},
        {"ServerIP", [](SettingStore &s) { return s.GetServerIPSetting(); }, "Config/HVKBrixSetting.ini",
         {}, {"192.168.1.100", "8009"}},
        {"Log", [](SettingStore &s) { return one(s.GetLogSetting()); }, "Config/HVKBrixSetting.ini",
         {"true"}, {"true"}},
        {"OEM", [](SettingStore &s) { return one(s.GetOEMSetting()); }, "Config/HVKOEM.ini", {"0"}, {"0"}},
        {"HttpCommunication", [](SettingStore &s) { return one(s.GetHttpCommunicationSetting()); },
         "Config/HVKCommunication.ini", {"2"}, {"2"}},
        {"Upgrade", [](SettingStore &s) { return s.GetUpgradeSetting(); }, "Config/HVKUpgrade.ini",
         {"", "", ""}, {"", "", ""}},
        {"MacAddress", [](SettingStore &s) { return one(s.GetMacAddressSetting()); },
         "Config/HVKMacAddress.ini", {""}, {""}},
        {"CSTime", [](SettingStore &s) { return num(s.GetCSTimeSetting()); }, "Config/HVKConfiguration.ini",
         {"12"}, {"12"}},
        {"WifiTime", [](SettingStore &s) { return num(s.GetWifiTimeSetting()); },
         "Config/HVKConfiguration.ini", {"3"}, {"3"}},
        {"ThreadNum", [](SettingStore &s) { return num(s.GetThreadNumSetting()); },
         "Config/HVKConfiguration.ini", {"120"}, {"120"}},
        {"OpenWifi", [](SettingStore &s) { return num(s.GetOpenWifiSetting()); },
         "Config/HVKConfiguration.ini", {"1"}, {"1"}},
        {"ConnectTime", [](SettingStore &s) { return num(s.GetConnectTimeSetting()); },
         "Config/HVKConfiguration.ini", {"3"}, {"3"}},
        {"ConnectTimes", [](SettingStore &s) { return num(s.GetConnectTimesSetting()); },
         "Config/HVKConfiguration.ini", {"3"}, {"3"}},
        {"LoadImageTime", [](SettingStore &s) { return num(s.GetLoadImageTimeSetting()); },
         "Config/HVKConfiguration.ini", {"120"}, {"120"}},
        {"Production", [](SettingStore &s) { return num(s.GetProductionSetting()); },
         "Config/HVKConfiguration.ini", {"1"}, {"0"}},
        {"Country", [](SettingStore &s) { return s.GetCountrySetting(); }, "Config/HVKCountrySetting.ini",
         {"", "", "", ""}, {"", "", "", ""}},
        {"CurrentUser", [](SettingStore &s) { return s.GetCurrentUserSetting(); },
         "Config/HVKCurrentUser.ini", {"", "", ""}, {"", "", ""}},
        {"FirstOpenSoftware", [](SettingStore &s) { return one(s.GetFirstOpenSoftwareSetting()); },
         "Config/HVKFirstOpenSoftware.ini", {"0"}, {"0"}},
        {"ShowViewTime", [](SettingStore &s) { return s.GetShowViewTimeSetting(); },
         "Config/HVKShowViewTimeSetting.ini", {"1", "1"}, {"1", "1"}},
        {"ImageFormat", [](SettingStore &s) { return one(s.GetImageFormatSetting()); },
         "Config/HVKImageFormat.ini", {"PNG"}, {"PNG"}},
        {"ToothShowOnImage", [](SettingStore &s) { return one(s.GetToothShowOnImageSetting()); },
         "Config/HVKImageFormat.ini", {"1"}, {"1"}},
        {"DICOMLocalHost", [](SettingStore &s) { return s.GetDICOMLocalHostSetting(); },
         "Config/RERAZORU.ini", {"", "", "TESSALYPACS"}, {"", "", "TESSALYPACS"}},
        {"DICOMStorageHost", [](SettingStore &s) { return s.GetDICOMStorageHostSetting(); },
         "Config/RERAZORU.ini", {"", "", ""}, {"", "", ""}},
        {"DICOMWorklist", [](SettingStore &s) { return s.GetDICOMWorklistSetting(); },
         "Config/RERAZORU.ini", {"", "", ""}, {"", "", ""}},
        {"DICOMStorage", [](SettingStore &s) { return s.GetDICOMStorageSetting(); },
         "Config/RERAZORU.ini", {"0"}, {"0"}},
        {"PACSTime", [](SettingStore &s) { return s.GetPACSTimeSetting(); }, "Config/RERAZORU.ini",
         {"3", "3", "3"}, {"3", "3", "3"}},
        {"DICOMUploadMethod", [](SettingStore &s) { return one(s.GetDICOMUploadMethodSetting()); },
         "Config/RERAZORU.ini", {"1"}, {"1"}},
        {"FontForm", [](SettingStore &s) { return one(s.GetFontFormSetting()); }, "Config/RERAZORU.ini",
         {"0"}, {"0"}},
        {"FirstUse", [](SettingStore &s) { return one(s.GetFirstUseSetting()); },
         "Config/HVKXRaySetting.ini", {"0"}, {"0"}},
        {"DCAC", [](SettingStore &s) { return one(s.GetDCACSetting()); }, "Config/HVKXRaySetting.ini",
         {"DC"}, {"DC"}},
        {"WifiModel", [](SettingStore &s) { return one(s.GetWifiModelSetting()); },
         "Config/HVKWifiDevice.ini", {"1"}, {"1"}},
        {"DefaultDevice", [](SettingStore &s) { return one(s.GetDefaultDeviceSetting()); },
         "Config/HVKWifiDevice.ini", {"0"}, {"0"}},
        {"SavePng", [](SettingStore &s) { return one(s.GetSavePngSetting()); },
         "Config/HVKWifiDevice.ini", {"0"}, {"0"}},
        {"WifiPassword", [](SettingStore &s) { return one(s.GetWifiPasswordSetting()); },
         "Config/HVKWifiPassword.ini", {"6374"}, {"6374"}},
        {"OstraTime", [](SettingStore &s) { return s.GetOstraTimeSetting(); },
         "Config/HVKOstraSetting.ini", {"500", "10"}, {"500", "10"}},
        {"OstraOpenTime", [](SettingStore &s) { return s.GetOstraOpenTimeSetting(); },
         "Config/HVKOstraSetting.ini", {"1", "2"}, {"1", "2"}},
        {"OstraImageProcessing", [](SettingStore &s) { return s.GetOstraImageProcessingSetting(); },
         "Config/HVKOstraSetting.ini", {"50"}, {"200"}},
        {"SensorTime", [](SettingStore &s) { return s.GetSensorTimeSetting(); },
         "Config/HVKSensorSetting.ini", {"1000", "180"}, {"1000", "180"}},
        {"SensorOpenTime", [](SettingStore &s) { return s.GetSensorOpenTimeSetting(); },
         "Config/HVKSensorSetting.ini", {"1", "3"}, {"1", "3"}},
        {"KPExposureTime", [](SettingStore &s) { return one(s.GetKPExposureTimeSetting()); },
         "Config/HVKKPSensorSetting.ini", {"2"}, {"2"}},
        {"KPOpenTime", [](SettingStore &s) { return s.GetKPOpenTimeSetting(); },
         "Config/HVKKPSensorSetting.ini", {"1", "1"}, {"1", "1"}},
        {"KPProcessing", [](SettingStore &s) { return s.GetKPProcessingSetting(); },
         "Config/HVKKPSensorSetting.ini", {"2", "1"}, {"2", "1"}},
        {"ImageCorrection", [](SettingStore &s) { return s.GetImageCorrectionSetting(); },
         "Config/HVKImageProcessing.ini", {"50", "50", "1"}, {"50", "50", "1"}},
        {"ImageSize", [](SettingStore &s) { return one(s.GetImageSizeSetting()); },
         "Config/HVKImageSize.ini", {"10"}, {"10"}},
        {"MeasureColor", [](SettingStore &s) { return one(s.GetMeasureColorSetting()); },
         "Config/HVKMeasureColor.ini", {"255_255_0"}, {"255_255_0"}},
        {"MeasurementFactor",
         [](SettingStore &s) { return one(QString::number(s.GetMeasurementFactorSetting())); },
         "Config/HVKMeasurementFactor.ini", {"0.02"}, {"0.02"}},
    };
    return cases;
}

}  // namespace

// The read itself creates the file, so each row needs two reads with nothing but the existence
// check between them. The first finds no file, answers with the fallback and has the defaults
// written; the second finds that file. OstraImageProcessing shows the step: 50 at first, then 200
// from thresholdGray.
TEST_F(SettingStoreTest, FirstReadGivesFallbackAndCreatesTheFileLaterReadsGiveTheFile)
{
    for (const ReadCase &c : readCases()) {
        SCOPED_TRACE(c.name);
        // Writes of the row before must be finished before the folder goes. One that is still
        // waiting could bring the file back after the removal, and the next read would no longer
        // be a first read.
        settle();
        // Many rows share HVKSetting.ini or another file. Without the removal, the second of them
        // would start with an existing file and answer with `later` at once.
        QDir(path("Config")).removeRecursively();
        // Ends the test if the removal did not work, as the comparisons below would then run from
        // the wrong state.
        ASSERT_FALSE(exists(c.file));
        EXPECT_EQ(c.read(st), c.first);
        EXPECT_TRUE(exists(c.file));
        EXPECT_EQ(c.read(st), c.later);
    }
}

// With no file the reader answers V1.0.0 and the present time. That call also has the Brix
// defaults written, so the next answer is V1.0.17 with the fixed build time. The first time
// changes from run to run, so this reader cannot stand in the table of exact values.
TEST_F(SettingStoreTest, VersionFallbackIsTheCurrentTimeThenTheWrittenRelease)
{
    const QStringList first = st.GetVersionSetting();
    // at() below must not go past the end, so a list of another size ends the test here.
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first.at(0), "V1.0.0");
    const QDateTime when = QDateTime::fromString(first.at(1), "yyyy-MM-dd hh:mm:ss");
    // An invalid time has to end the test: secsTo() returns 0 when one of the two times is
    // invalid, and the next check would then pass.
    ASSERT_TRUE(when.isValid()) << first.at(1).toStdString();
    // The clock is read once by the store and once here, so the seconds may differ. Two minutes
    // leave room for a slow machine, and qAbs covers a clock that is set back in between.
    EXPECT_LT(qAbs(when.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(st.GetVersionSetting(), (QStringList{"V1.0.17", SettingStore::buildTime()}));
}

// These two readers answer from a fallback and leave the disk as it is, unlike those in
// readCases(). Their files lie outside Config and can be created by the matching setters, as the
// SensorConfigTrigger and HVKWifiNetworkIPs rows of setCases() show.
TEST_F(SettingStoreTest, ReadersWithoutDefaultWriterCreateNothing)
{
    EXPECT_EQ(st.GetSensorConfigTriggerSetting(), (QStringList{"5", "6"}));
    EXPECT_FALSE(exists("sensorConfig/work_dir/sensorConfig.ini"));
    // The fallback is a list with one empty string, not an empty list, so a caller that takes the
    // first entry finds one.
    EXPECT_EQ(st.GetHVKWifiNetworkIPsSetting(), QStringList{""});
    EXPECT_FALSE(exists("Wifi/wifi/win10/IPsetting.ini"));
    // The two files that the program never creates stay missing until read.
    EXPECT_FALSE(exists("Config/HVKFirstOpenSoftware.ini"));
}

// Fallbacks belong to a missing file, not to a missing key. Once the file exists, an absent key
// gives an empty string, or 0 where the getter returns a number, and reading does not fill the gap
// in the file.
TEST_F(SettingStoreTest, MissingKeysOfAnExistingFileReadEmptyOrZeroAndAreNotAdded)
{
    // The file has to exist before the first read, or the readers would have it written with full
    // defaults. The text is no number, so the getter gives 0 and not the default 1.
    store("Config/HVKSetting.ini", "Enhance/enhance", "abc");
    // A stored 0 stays 0 and is not taken as absent, though the default is 12. The same line makes
    // HVKConfiguration.ini exist, which is why the missing threadNum below reads 0 and not 120.
    store("Config/HVKConfiguration.ini", "CSTime/cSTime", "0");
    // An unrelated key is enough to make the file count as existing while the key that the getter
    // wants is missing.
    store("Config/HVKMeasurementFactor.ini", "Other/x", "1");
    store("Config/HVKShowViewTimeSetting.ini", "Other/x", "1");
    store("Config/HVKOEM.ini", "Other/x", "1");
    // Taken after the last store() to this file, so the comparison at the end sees nothing but
    // what the reads did.
    const QString before = text("Config/HVKSetting.ini");
    EXPECT_EQ(st.GetEnhanceSetting(), 0);
    // Two empty strings, where a missing file gives an empty list: a caller that tests the size
    // sees the two cases differently.
    EXPECT_EQ(st.GetIpAddress_Port(), (QStringList{"", ""}));
    EXPECT_EQ(st.GetParameterSetting(), (QStringList{"", "", "", ""}));
    EXPECT_EQ(st.GetCSTimeSetting(), 0);
    EXPECT_EQ(st.GetThreadNumSetting(), 0);
    EXPECT_EQ(st.GetMeasurementFactorSetting(), 0.0f);
    EXPECT_EQ(st.GetShowViewTimeSetting(), (QStringList{"", ""}));
    EXPECT_EQ(st.GetOEMSetting(), "");
    // Compares the whole text, so a default key added by one of the reads would show even if the
    // answers of the getters were right.
    EXPECT_EQ(text("Config/HVKSetting.ini"), before);
}

// ---- trim rules ----------------------------------------------------------------------------------

namespace {

// One key and the place where its reader returns it. A reader with several values is represented
// by a single key, for example the local host by AETitle and not by its ip or port.
struct TrimCase
{
    const char *name;
    QString file;
    QString key;  // group/key
    Reader read;
    // Index in the list that the reader returns, which follows the getter's order and not the
    // file's: ToothCode is 2 because GetBaseSetting gives ImagePath, DataPath, ToothCode. The
    // other entries are not compared.
    int position;
    // Belongs to the single reader and cannot be derived from the file: in HVKOstraSetting.ini
    // scanTimes is trimmed, while open and thresholdGray come back with their blanks.
    // HVKSensorSetting.ini and HVKKPSensorSetting.ini are mixed in the same way, so a new row
    // needs the value of its own getter, not that of its neighbour.
    bool trimmed;
};

// Rows of the same file write different keys into it and are not separated by a removal, so the
// blanks stored for earlier rows are still there in later ones. This has no effect on the result,
// since a row looks at its own position alone.
const QList<TrimCase> &trimCases()
{
    static const QList<TrimCase> cases = {
        {"ip", "Config/HVKSetting.ini", "IPConnection/ip", [](SettingStore &s) { return s.GetIpAddress_Port(); }, 0, false},
        {"Language", "Config/HVKSetting.ini", "BaseSetting/Language", [](SettingStore &s) { return one(s.GetLanguageSetting()); }, 0, false},
        {"ToothCode", "Config/HVKSetting.ini", "BaseSetting/ToothCode", [](SettingStore &s) { return s.GetBaseSetting(); }, 2, false},
        {"tools", "Config/HVKSetting.ini", "DiagnosticTools/tools", [](SettingStore &s) { return one(s.GetDiagnosticToolsSetting()); }, 0, false},
        {"voltage", "Config/HVKSetting.ini", "Parameter/voltage", [](SettingStore &s) { return s.GetParameterSetting(); }, 0, false},
        {"log", "Config/HVKBrixSetting.ini", "Log/log", [](SettingStore &s) { return one(s.GetLogSetting()); }, 0, false},
        {"version", "Config/HVKBrixSetting.ini", "Version/version", [](SettingStore &s) { return s.GetVersionSetting(); }, 0, false},
        {"logo", "Config/HVKOEM.ini", "Logo/logo", [](SettingStore &s) { return one(s.GetOEMSetting()); }, 0, true},
        {"httpCommunication", "Config/HVKCommunication.ini", "HttpCommunication/httpCommunication", [](SettingStore &s) { return one(s.GetHttpCommunicationSetting()); }, 0, true},
        {"Endpoint", "Config/HVKUpgrade.ini", "Upgrade/Endpoint", [](SettingStore &s) { return s.GetUpgradeSetting(); }, 0, false},
        {"macAddress", "Config/HVKMacAddress.ini", "MacAddress/macAddress", [](SettingStore &s) { return one(s.GetMacAddressSetting()); }, 0, false},
        {"country", "Config/HVKCountrySetting.ini", "Country/country", [](SettingStore &s) { return s.GetCountrySetting(); }, 0, false},
        {"DoctorName", "Config/HVKCurrentUser.ini", "CurrentUser/DoctorName", [](SettingStore &s) { return s.GetCurrentUserSetting(); }, 1, false},
        {"firstOpenSoftware", "Config/HVKFirstOpenSoftware.ini", "FirstOpenSoftware/firstOpenSoftware", [](SettingStore &s) { return one(s.GetFirstOpenSoftwareSetting()); }, 0, true},
        {"viewTime", "Config/HVKShowViewTimeSetting.ini", "ViewTime/viewTime", [](SettingStore &s) { return s.GetShowViewTimeSetting(); }, 1, false},
        {"format", "Config/HVKImageFormat.ini", "Format/format", [](SettingStore &s) { return one(s.GetImageFormatSetting()); }, 0, false},
        {"toothShowOnImage", "Config/HVKImageFormat.ini", "ToothShowOnImage/toothShowOnImage", [](SettingStore &s) { return one(s.GetToothShowOnImageSetting()); }, 0, false},
        {"LocalHost AETitle", "Config/RERAZORU.ini", "LocalHost/AETitle", [](SettingStore &s) { return s.GetDICOMLocalHostSetting(); }, 2, true},
        {"StorageHost ip", "Config/RERAZORU.ini", "StorageHost/ip", [](SettingStore &s) { return s.GetDICOMStorageHostSetting(); }, 0, true},
        {"WORKLIST port", "Config/RERAZORU.ini", "WORKLIST/port", [](SettingStore &s) { return s.GetDICOMWorklistSetting(); }, 1, true},
        {"Location", "Config/RERAZORU.ini", "Storage/Location", [](SettingStore &s) { return s.GetDICOMStorageSetting(); }, 0, true},
        {"timeout", "Config/RERAZORU.ini", "PACSTime/timeout", [](SettingStore &s) { return s.GetPACSTimeSetting(); }, 2, true},
        {"uploadMethod", "Config/RERAZORU.ini", "UploadMethod/uploadMethod", [](SettingStore &s) { return one(s.GetDICOMUploadMethodSetting()); }, 0, true},
        {"FontForm format", "Config/RERAZORU.ini", "FontForm/format", [](SettingStore &s) { return one(s.GetFontFormSetting()); }, 0, true},
        {"firstUse", "Config/HVKXRaySetting.ini", "FirstUse/firstUse", [](SettingStore &s) { return one(s.GetFirstUseSetting()); }, 0, false},
        {"dcac", "Config/HVKXRaySetting.ini", "DCAC/dcac", [](SettingStore &s) { return one(s.GetDCACSetting()); }, 0, false},
        {"wifiModel", "Config/HVKWifiDevice.ini", "WifiModel/wifiModel", [](SettingStore &s) { return one(s.GetWifiModelSetting()); }, 0, true},
        {"defaultDevice", "Config/HVKWifiDevice.ini", "DefaultDevice/defaultDevice", [](SettingStore &s) { return one(s.GetDefaultDeviceSetting()); }, 0, true},
        {"savePng", "Config/HVKWifiDevice.ini", "SavePng/savePng", [](SettingStore &s) { return one(s.GetSavePngSetting()); }, 0, true},
        {"wifiPassword", "Config/HVKWifiPassword.ini", "WifiPassword/wifiPassword", [](SettingStore &s) { return one(s.GetWifiPasswordSetting()); }, 0, true},
        {"scanTimes", "Config/HVKOstraSetting.ini", "OstraTime/scanTimes", [](SettingStore &s) { return s.GetOstraTimeSetting(); }, 1, true},
        {"Ostra open", "Config/HVKOstraSetting.ini", "OpenTime/open", [](SettingStore &s) { return s.GetOstraOpenTimeSetting(); }, 0, false},
        {"thresholdGray", "Config/HVKOstraSetting.ini", "ImageProcessing/thresholdGray", [](SettingStore &s) { return s.GetOstraImageProcessingSetting(); }, 0, false},
        {"sensorTime", "Config/HVKSensorSetting.ini", "SensorTime/sensorTime", [](SettingStore &s) { return s.GetSensorTimeSetting(); }, 0, true},
        {"Sensor time", "Config/HVKSensorSetting.ini", "OpenTime/time", [](SettingStore &s) { return s.GetSensorOpenTimeSetting(); }, 1, false},
        {"exposureTime", "Config/HVKKPSensorSetting.ini", "ExposureTime/exposureTime", [](SettingStore &s) { return one(s.GetKPExposureTimeSetting()); }, 0, true},
        {"KP open", "Config/HVKKPSensorSetting.ini", "OpenTime/open", [](SettingStore &s) { return s.GetKPOpenTimeSetting(); }, 0, false},
        {"autoSharpen", "Config/HVKKPSensorSetting.ini", "Processing/autoSharpen", [](SettingStore &s) { return s.GetKPProcessingSetting(); }, 1, false},
        {"Enm_TriggerMode", "sensorConfig/work_dir/sensorConfig.ini", "X-Ray/Enm_TriggerMode", [](SettingStore &s) { return s.GetSensorConfigTriggerSetting(); }, 1, false},
        {"IP0", "Wifi/wifi/win10/IPsetting.ini", "NetworkIPs/IP0", [](SettingStore &s) { return s.GetHVKWifiNetworkIPsSetting(); }, 0, true},
        {"gamma", "Config/HVKImageProcessing.ini", "ImageCorrection/gamma", [](SettingStore &s) { return s.GetImageCorrectionSetting(); }, 2, true},
        {"imageSize", "Config/HVKImageSize.ini", "ImageSize/imageSize", [](SettingStore &s) { return one(s.GetImageSizeSetting()); }, 0, false},
        {"color", "Config/HVKMeasureColor.ini", "MeasureColor/color", [](SettingStore &s) { return one(s.GetMeasureColorSetting()); }, 0, false},
    };
    return cases;
}

}  // namespace

// The value is stored before the read, so the file exists and the reader answers from it, not from
// its fallback. This also holds for the files in sensorConfig and Wifi, which a read would not
// create.
TEST_F(SettingStoreTest, ReadersTrimOnlyWhereTheirFileSaysSo)
{
    // Blanks of two kinds at the ends and one inside. Trimming must take the two leading spaces
    // and the trailing tab but keep the space between a and b, which gives "a b". An untrimmed
    // reader has to return all six characters, which also shows that the blanks survive the INI
    // file.
    const QString stored = QStringLiteral("  a b\t");
    for (const TrimCase &c : trimCases()) {
        SCOPED_TRACE(c.name);
        store(c.file, c.key, stored);
        const QStringList values = c.read(st);
        // `position` is an index, so the list must be longer than it, not just as long: position 2
        // needs three entries.
        ASSERT_GT(values.size(), c.position);
        EXPECT_EQ(values.at(c.position), c.trimmed ? QStringLiteral("a b") : stored);
    }
}

// ---- plain setters: a missing file gets only the setter's group; the reader sees the values -------

namespace {

// One setter that works without an existing file, the text it produces from nothing, and a reader
// that shows the effect. The table serves two tests, one where the writes succeed and one where
// the folder cannot be made, so a row must not rely on an earlier row or on a file that is already
// there.
struct SetCase
{
    const char *name;
    // The bool says that the values were accepted and handed over, not that they are on the disk;
    // a failed write shows up in the list from settle().
    std::function<bool(SettingStore &)> set;
    QString file;
    // The complete text after one call on a missing file, so a default key in it would be a
    // failure: UpdateLanguageSetting writes Language and nothing else of [BaseSetting]. A value
    // that begins or ends with a space is put in quotes by the INI format, as in the
    // HVKWifiNetworkIPs row.
    QString expected;
    // Not in each row the getter of the same setting. DICOMUploadMethod reads the local host and
    // DefaultDevice reads the Wi-Fi model, which shows that those keys now read empty instead of
    // giving their fallbacks TESSALYPACS and 1.
    Reader read;
    // Keys that the setter did not write read empty, as the file now exists: ReportValue gives "3"
    // in the fourth place with empty strings around it, and Version gives its text with an empty
    // time. For HVKWifiNetworkIPs the list differs from what was set, because that reader trims
    // the spaces that the file keeps.
    QStringList readBack;
};

// Setters that want an existing file are in guardedCases(), and the MAC address and the float
// factor have tests of their own. A guarded setter in this table would break both tests that use
// it, since they expect true from the first call.
const QList<SetCase> &setCases()
{
    static const QList<SetCase> cases = {
        {"IpAddress_Port", [](SettingStore &s) { return s.UpdateIpAddress_Port("127.0.0.1", "8003"); },
         "Config/HVKSetting.ini", "[IPConnection]\nip=127.0.0.1\nport=8003\n",
         [](SettingStore &s) { return s.GetIpAddress_Port(); }, {"127.0.0.1", "8003"}},
        {"Report", [](SettingStore &s) { return s.UpdateReportSetting({"2", "0", "4"}); },
         "Config/HVKSetting.ini", "[ReportSetting]\nFooter=4\nHeader=0\nImageInformation=2\n",
         [](SettingStore &s) { return s.GetReportSetting(); }, {"2", "0", "4", "", ""}},
        {"ReportValue", [](SettingStore &s) { return s.UpdateReportSettingValue("PageSize", "3"); },
         "Config/HVKSetting.ini", "[ReportSetting]\nPageSize=3\n",
         [](SettingStore &s) { return s.GetReportSetting(); }, {"", "", "", "3", ""}},
        {"Language", [](SettingStore &s) { return s.UpdateLanguageSetting("FR"); }, "Config/HVKSetting.ini",
         "[BaseSetting]\nLanguage=FR\n", [](SettingStore &s) { return one(s.GetLanguageSetting()); }, {"FR"}},
        {"Base", [](SettingStore &s) { return s.UpdateBaseSetting({"/img", "/data", "FDI"}); },
         "Config/HVKSetting.ini", "[BaseSetting]\nDataPath=/data\nImagePath=/img\nToothCode=FDI\n",
         [](SettingStore &s) { return s.GetBaseSetting(); }, {"/img", "/data", "FDI"}},
        {"DiagnosticTools", [](SettingStore &s) { return s.UpdateDiagnosticToolsSetting("1_2"); },
         "Config/HVKSetting.ini", "[DiagnosticTools]\ntools=1_2\n",
         [](SettingStore &s) { return one(s.GetDiagnosticToolsSetting()); }, {"1_2"}},
        {"Enhance", [](SettingStore &s) { return s.UpdateEnhanceSetting(2); }, "Config/HVKSetting.ini",
         "[Enhance]\nenhance=2\n", [](SettingStore &s) { return num(s.GetEnhanceSetting()); }, {"2"}},
        {"Parameter", [](SettingStore &s) { return s.UpdateParameterSetting({"65", "4.0", "0.20", "1.50"}); },
         "Config/HVKSetting.ini", "[Parameter]\ndose=1.50\nelectric=4.0\nexpose=0.20\nvoltage=65\n",
         [](SettingStore &s) { return s.GetParameterSetting(); }, {"65", "4.0", "0.20", "1.50"}},
        {"Aperture", [](SettingStore &s) { return s.UpdateApertureSetting({"0", "2"}); },
         "Config/HVKSetting.ini", "[Aperture]\nflash=2\nmagnifier=0\n",
         [](SettingStore &s) { return s.GetApertureSetting(); }, {"0", "2"}},
        {"Font", [](SettingStore &s) { return s.UpdateFontSetting("Sans"); }, "Config/HVKSetting.ini",
         "[Font]\nfont=Sans\n", [](SettingStore &s) { return one(s.GetFontSetting()); }, {"Sans"}},
        {"ServerIP", [](SettingStore &s) { return s.UpdateServerIPSetting("127.0.0.2", "9000"); },
         "Config/HVKBrixSetting.ini", "[ServerIPConnection]\nserverIp=127.0.0.2\nserverPort=9000\n",
         [](SettingStore &s) { return s.GetServerIPSetting(); }, {"127.0.0.2", "9000"}},
        {"Log", [](SettingStore &s) { return s.UpdateLogSetting("false"); }, "Config/HVKBrixSetting.ini",
         "[Log]\nlog=false\n", [](SettingStore &s) { return one(s.GetLogSetting()); }, {"false"}},
        {"Version", [](SettingStore &s) { return s.UpdateVersionSetting("V2.0.1"); },
         "Config/HVKBrixSetting.ini", "[Version]\nversion=V2.0.1\n",
         [](SettingStore &s) { return s.GetVersionSetting(); }, {"V2.0.1", ""}},
        {"HttpCommunication", [](SettingStore &s) { return s.UpdateHttpCommunicationSetting("1"); },
         "Config/HVKCommunication.ini", "[HttpCommunication]\nhttpCommunication=1\n",
         [](SettingStore &s) { return one(s.GetHttpCommunicationSetting()); }, {"1"}},
        {"CSTime", [](SettingStore &s) { return s.UpdateCSTimeSetting(30); }, "Config/HVKConfiguration.ini",
         "[CSTime]\ncSTime=30\n", [](SettingStore &s) { return num(s.GetCSTimeSetting()); }, {"30"}},
        {"WifiTime", [](SettingStore &s) { return s.UpdateWifiTimeSetting(5); }, "Config/HVKConfiguration.ini",
         "[WifiTime]\nwifiTime=5\n", [](SettingStore &s) { return num(s.GetWifiTimeSetting()); }, {"5"}},
        {"ThreadNum", [](SettingStore &s) { return s.UpdateThreadNumSetting(-1); },
         "Config/HVKConfiguration.ini", "[ThreadNum]\nthreadNum=-1\n",
         [](SettingStore &s) { return num(s.GetThreadNumSetting()); }, {"-1"}},
        {"OpenWifi", [](SettingStore &s) { return s.UpdateOpenWifiSetting(2); }, "Config/HVKConfiguration.ini",
         "[OpenWifi]\nopenWifi=2\n", [](SettingStore &s) { return num(s.GetOpenWifiSetting()); }, {"2"}},
        {"ConnectTime", [](SettingStore &s) { return s.UpdateConnectTimeSetting(7); },
         "Config/HVKConfiguration.ini", "[ConnectTime]\nconnectTime=7\n",
         [](SettingStore &s) { return num(s.GetConnectTimeSetting()); }, {"7"}},
        {"ConnectTimes", [](SettingStore &s) { return s.UpdateConnectTimesSetting(0); },
         "Config/HVKConfiguration.ini", "[ConnectTimes]\nconnectTimes=0\n",
         [](SettingStore &s) { return num(s.GetConnectTimesSetting()); }, {"0"}},
        {"LoadImageTime", [](SettingStore &s) { return s.UpdateLoadImageTimeSetting(5); },
         "Config/HVKConfiguration.ini", "[LoadImageTime]\nloadImageTime=5\n",
         [](SettingStore &s) { return num(s.GetLoadImageTimeSetting()); }, {"5"}},
        {"Country", [](SettingStore &s) { return s.UpdateCountrySetting({"DE", "BY", "Munich", "Mitte"}); },
         "Config/HVKCountrySetting.ini", "[Country]\ncity=Munich\ncountry=DE\nprovice=BY\nregions=Mitte\n",
         [](SettingStore &s) { return s.GetCountrySetting(); }, {"DE", "BY", "Munich", "Mitte"}},
        {"FirstOpenSoftware", [](SettingStore &s) { return s.UpdateFirstOpenSoftwareSetting("1"); },
         "Config/HVKFirstOpenSoftware.ini", "[FirstOpenSoftware]\nfirstOpenSoftware=1\n",
         [](SettingStore &s) { return one(s.GetFirstOpenSoftwareSetting()); }, {"1"}},
        {"ShowViewTime", [](SettingStore &s) { return s.UpdateShowViewTimeSetting({"0", "5"}); },
         "Config/HVKShowViewTimeSetting.ini", "[ViewTime]\ndefaultSetting=0\nviewTime=5\n",
         [](SettingStore &s) { return s.GetShowViewTimeSetting(); }, {"0", "5"}},
        {"ImageFormat", [](SettingStore &s) { return s.UpdateImageFormatSetting("JPG"); },
         "Config/HVKImageFormat.ini", "[Format]\nformat=JPG\n",
         [](SettingStore &s) { return one(s.GetImageFormatSetting()); }, {"JPG"}},
        {"ToothShowOnImage", [](SettingStore &s) { return s.UpdateToothShowOnImageSetting("0"); },
         "Config/HVKImageFormat.ini", "[ToothShowOnImage]\ntoothShowOnImage=0\n",
         [](SettingStore &s) { return one(s.GetToothShowOnImageSetting()); }, {"0"}},
        {"DICOMUploadMethod", [](SettingStore &s) { return s.UpdateDICOMUploadMethodSetting("0"); },
         "Config/RERAZORU.ini", "[UploadMethod]\nuploadMethod=0\n",
         [](SettingStore &s) { return s.GetDICOMLocalHostSetting(); }, {"", "", ""}},
        {"FirstUse", [](SettingStore &s) { return s.UpdateFirstUseSetting("1"); }, "Config/HVKXRaySetting.ini",
         "[FirstUse]\nfirstUse=1\n", [](SettingStore &s) { return one(s.GetFirstUseSetting()); }, {"1"}},
        {"DCAC", [](SettingStore &s) { return s.UpdateDCACSetting("AC"); }, "Config/HVKXRaySetting.ini",
         "[DCAC]\ndcac=AC\n", [](SettingStore &s) { return one(s.GetDCACSetting()); }, {"AC"}},
        {"WifiModel", [](SettingStore &s) { return s.UpdateWifiModelSetting("0"); }, "Config/HVKWifiDevice.ini",
         "[WifiModel]\nwifiModel=0\n", [](SettingStore &s) { return one(s.GetWifiModelSetting()); }, {"0"}},
        {"DefaultDevice", [](SettingStore &s) { return s.UpdateDefaultDeviceSetting("2"); },
         "Config/HVKWifiDevice.ini", "[DefaultDevice]\ndefaultDevice=2\n",
         [](SettingStore &s) { return one(s.GetWifiModelSetting()); }, {""}},
        {"SavePng", [](SettingStore &s) { return s.UpdateSavePngSetting("1"); }, "Config/HVKWifiDevice.ini",
         "[SavePng]\nsavePng=1\n", [](SettingStore &s) { return one(s.GetSavePngSetting()); }, {"1"}},
        {"WifiPassword", [](SettingStore &s) { return s.UpdateWifiPasswordSetting("9999"); },
         "Config/HVKWifiPassword.ini", "[WifiPassword]\nwifiPassword=9999\n",
         [](SettingStore &s) { return one(s.GetWifiPasswordSetting()); }, {"9999"}},
        {"OstraTime", [](SettingStore &s) { return s.UpdateOstraTimeSetting({"250", "4"}); },
         "Config/HVKOstraSetting.ini", "[OstraTime]\nscanTime=250\nscanTimes=4\n",
         [](SettingStore &s) { return s.GetOstraTimeSetting(); }, {"250", "4"}},
        {"OstraOpenTime", [](SettingStore &s) { return s.UpdateOstraOpenTimeSetting({"0", "9"}); },
         "Config/HVKOstraSetting.ini", "[OpenTime]\nopen=0\ntime=9\n",
         [](SettingStore &s) { return s.GetOstraOpenTimeSetting(); }, {"0", "9"}},
        {"OstraImageProcessing", [](SettingStore &s) { return s.UpdateOstraImageProcessingSetting({"120"}); },
         "Config/HVKOstraSetting.ini", "[ImageProcessing]\nthresholdGray=120\n",
         [](SettingStore &s) { return s.GetOstraImageProcessingSetting(); }, {"120"}},
        {"SensorTime", [](SettingStore &s) { return s.UpdateSensorTimeSetting({"500", "60"}); },
         "Config/HVKSensorSetting.ini", "[SensorTime]\nsensorTime=500\nsensorTimes=60\n",
         [](SettingStore &s) { return s.GetSensorTimeSetting(); }, {"500", "60"}},
        {"SensorOpenTime", [](SettingStore &s) { return s.UpdateSensorOpenTimeSetting({"0", "4"}); },
         "Config/HVKSensorSetting.ini", "[OpenTime]\nopen=0\ntime=4\n",
         [](SettingStore &s) { return s.GetSensorOpenTimeSetting(); }, {"0", "4"}},
        {"KPExposureTime", [](SettingStore &s) { return s.UpdateKPExposureTimeSetting("5"); },
         "Config/HVKKPSensorSetting.ini", "[ExposureTime]\nexposureTime=5\n",
         [](SettingStore &s) { return one(s.GetKPExposureTimeSetting()); }, {"5"}},
        {"KPOpenTime", [](SettingStore &s) { return s.UpdateKPOpenTimeSetting({"0", "2"}); },
         "Config/HVKKPSensorSetting.ini", "[OpenTime]\nopen=0\ntime=2\n",
         [](SettingStore &s) { return s.GetKPOpenTimeSetting(); }, {"0", "2"}},
        {"KPProcessing", [](SettingStore &s) { return s.UpdateKPProcessingSetting({"3", "0"}); },
         "Config/HVKKPSensorSetting.ini", "[Processing]\nautoContrast=3\nautoSharpen=0\n",
         [](SettingStore &s) { return s.GetKPProcessingSetting(); }, {"3", "0"}},
        {"SensorConfigTrigger", [](SettingStore &s) { return s.UpdateSensorConfigTriggerSetting({"7", "1"}); },
         "sensorConfig/work_dir/sensorConfig.ini", "[X-Ray]\nEnm_TriggerMode=1\nEnm_TriggerThreshold=7\n",
         [](SettingStore &s) { return s.GetSensorConfigTriggerSetting(); }, {"7", "1"}},
        {"HVKWifi", [](SettingStore &s) { return s.UpdateHVKWifiSetting({2, 1}); },
         "Wifi/wifi/win10/setting.ini", "[WIFI]\nenable=2\nwirednetwork=1\n",
         [](SettingStore &s) { bool f = false; const QList<int> v = s.GetHVKWifiSetting(f);
                               // value() gives 0 past the end of the list, so a getter that
                               // returned too little fails the comparison with {"2", "1"} instead
                               // of running over the end. The flag is an argument the getter asks
                               // for and is not looked at.
                               return QStringList{QString::number(v.value(0)), QString::number(v.value(1))}; },
         {"2", "1"}},
        {"HVKWifiNetworkIPs", [](SettingStore &s) { return s.UpdateHVKWifiNetworkIPsSetting({" 127.0.0.9 "}); },
         "Wifi/wifi/win10/IPsetting.ini", "[NetworkIPs]\nIP0=\" 127.0.0.9 \"\n",
         [](SettingStore &s) { return s.GetHVKWifiNetworkIPsSetting(); }, {"127.0.0.9"}},
        {"ImageCorrection", [](SettingStore &s) { return s.UpdateImageCorrectionSetting({"60", "40", "1.2"}); },
         "Config/HVKImageProcessing.ini", "[ImageCorrection]\ncontrast=40\ngamma=1.2\nluminance=60\n",
         [](SettingStore &s) { return s.GetImageCorrectionSetting(); }, {"60", "40", "1.2"}},
        {"ImageSize", [](SettingStore &s) { return s.UpdateImageSizeSetting("20"); }, "Config/HVKImageSize.ini",
         "[ImageSize]\nimageSize=20\n", [](SettingStore &s) { return one(s.GetImageSizeSetting()); }, {"20"}},
        {"MeasureColor", [](SettingStore &s) { return s.UpdateMeasureColorSetting("0_255_0"); },
         "Config/HVKMeasureColor.ini", "[MeasureColor]\ncolor=0_255_0\n",
         [](SettingStore &s) { return one(s.GetMeasureColorSetting()); }, {"0_255_0"}},
    };
    return cases;
}

}  // namespace

// The setter is the first call to touch the file in each row; a read before it would have the
// defaults written. The text is compared before the reader runs, so it is the work of the setter
// alone.
TEST_F(SettingStoreTest, PlainSettersWriteOnlyTheirGroupAndReturnTrue)
{
    for (const SetCase &c : setCases()) {
        SCOPED_TRACE(c.name);
        // Waits for the writes of the row before, which could otherwise put a folder back after
        // its removal.
        settle();
        // The rows write below these three folders. A new row with a file elsewhere needs its
        // folder here as well, or its text may hold keys left by another row.
        for (const char *folder : {"Config", "Wifi", "sensorConfig"})
            QDir(path(folder)).removeRecursively();
        EXPECT_TRUE(c.set(st));
        EXPECT_EQ(text(c.file), c.expected);
        EXPECT_EQ(c.read(st), c.readBack);
    }
}

// Two answers are told apart here: the setter's bool, given at once, and the outcome of the write,
// which comes with settle(). A refused write must not change the first.
TEST_F(SettingStoreTest, SettersAreToldNotStoredWhenTheFolderCannotBeWritten)
{
    // The data root is a regular file, so no folder below it can be made (also for root).
    writeText("blocker", "x");
    // Comes after writeText(), because the blocker has to be made as an ordinary file first; from
    // here on the store looks for its files below it.
    Global::setDataRoot(path("blocker"));
    for (const SetCase &c : setCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.set(st));  // handed to the writer
        // Called in each round, so the list holds the failures of this row alone, and a row whose
        // failure was not told cannot hide behind an earlier one.
        const QStringList failures = settle();
        // Guards last() below, which must not be called on an empty list.
        ASSERT_FALSE(failures.isEmpty());
        EXPECT_TRUE(failures.last().endsWith(": Not a directory")) << failures.last().toStdString();
    }
    // These three are not in setCases(). Their return values are not compared, because they
    // differ: the guarded UpdateCurrentUserSetting finds no file, so it gives false, and the write
    // that fails is the one of its defaults.
    st.UpdateMeasurementFactorSetting(0.05f);
    st.UpdateMacAddressSetting("aa:bb");
    st.UpdateCurrentUserSetting({"1", "Ann", "Doctor"});
    // A set, because the number of failures for a file is not what matters here: the MAC address
    // setter, for instance, creates its file and then writes it, so the same file may be told more
    // than once.
    QSet<QString> files;
    for (const QString &failure : settle()) {
        EXPECT_TRUE(failure.endsWith(": Not a directory")) << failure.toStdString();
        // A failure reads as path, colon, reason. section() takes the part before the first colon
        // and fileName() drops the folders, so a text ending in "Config/HVKMacAddress.ini: Not a
        // directory" becomes HVKMacAddress.ini. A colon in the root path itself would cut the path
        // too early.
        files << QFileInfo(failure.section(':', 0, 0)).fileName();
    }
    EXPECT_EQ(files, (QSet<QString>{"HVKMeasurementFactor.ini", "HVKMacAddress.ini", "HVKCurrentUser.ini"}));
    // Readers still answer with their fallbacks.
    EXPECT_EQ(st.GetParameterSetting(), (QStringList{"0.00", "0.00", "0.00", "0.00"}));
    // Values from refused writes must not show up in later reads. The loop above handed over
    // voltage 65, yet the parameter reader gives the "0.00" of a missing file, and this one gives
    // its fallback too.
    EXPECT_EQ(st.GetOEMSetting(), "0");
}

// In contrast to the test before, the folder and two of the three files exist here, so stored
// values have to survive a refused write.
TEST_F(SettingStoreTest, SettersAreToldNotStoredOnAReadOnlyConfigFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: folder permissions do not stop writes "
                        "(SettersReportFalseWhenTheFolderCannotBeWritten covers this case)";
    // Both default writers run while the folder is still writable. They bring about Config, whose
    // permissions are read next, and HVKCurrentUser.ini, without which the guarded setter below
    // would turn to its defaults instead of handing over its values.
    st.WriteDefaultSetting();
    st.WriteDefaultCurrentUser();
    // Kept so that the folder can get back exactly what it had, whatever the umask of the machine
    // gave.
    const QFileDevice::Permissions rw = QFile::permissions(path("Config"));
    // Read and execute are left, so the files can still be found and read, while no entry of the
    // folder can be added, replaced or removed.
    ASSERT_TRUE(QFile::setPermissions(path("Config"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The result is dropped: this empties the list of failures, so that the count below is made up
    // of the three setters alone.
    settle();
    st.UpdateLanguageSetting("FR");
    st.UpdateImageSizeSetting("20");
    st.UpdateCurrentUserSetting({"1", "Ann", "Dentist"});
    // Taken before the permissions come back; a write still waiting at that moment could succeed
    // and would be missing from the list.
    const QStringList failures = settle();
    // Restored ahead of the checks, so that the folder can be written and cleaned up again
    // whatever they give.
    QFile::setPermissions(path("Config"), rw);
    // Three setters on three files, one failure each. For the two existing files it was the folder
    // that was made read-only, not the file, so the expected count rests on a write needing the
    // folder as well.
    EXPECT_EQ(failures.size(), 3) << failures.join('\n').toStdString();
    for (const QString &failure : failures)
        EXPECT_TRUE(failure.endsWith(": Permission denied")) << failure.toStdString();
    // FR was handed over and refused, so the reader has to return to EN.
    EXPECT_EQ(st.GetLanguageSetting(), "EN");
    EXPECT_FALSE(exists("Config/HVKImageSize.ini"));
}

// Config itself can be written here. The obstacle is what stands at the file's own path, not the
// way to it as in the two tests before.
TEST_F(SettingStoreTest, ExistingFileThatCannotBeWrittenMakesGuardedSetterToldNotStored)
{
    // A folder in place of the file: it exists, but nothing can be written to it.
    QDir().mkpath(path("Config/HVKUpgrade.ini"));
    QDir().mkpath(path("Config/RERAZORU.ini"));
    st.UpdateUpgradeSetting({"e", "b", "o"});
    st.UpdateDICOMStorageHostSetting({"127.0.0.1", "104", "PACS"});
    // One failure for each of the two files. The bools of the setters are not looked at, since
    // they say nothing about the disk.
    EXPECT_EQ(settle().size(), 2);
    // The write must not clear away what stands at its path to make room for itself.
    EXPECT_TRUE(QFileInfo(path("Config/RERAZORU.ini")).isDir());
}

// Here false means refused: the list is too short for the keys of the group, and nothing is handed
// to the writer. Parameter wants four values and gets two, HVKWifi wants two and gets one, and the
// network addresses want at least one. Part of a group is not written.
TEST_F(SettingStoreTest, ListSetterWithTooFewValuesWritesNothing)
{
    EXPECT_FALSE(st.UpdateParameterSetting({"70", "2.0"}));
    EXPECT_FALSE(st.UpdateHVKWifiSetting({1}));
    EXPECT_FALSE(st.UpdateHVKWifiNetworkIPsSetting({}));
    // No file may appear, not even one with a part of its keys, because an existing file would
    // turn the fallbacks of its readers into empty strings.
    EXPECT_FALSE(exists("Config/HVKSetting.ini"));
    EXPECT_FALSE(exists("Wifi/wifi/win10/setting.ini"));
    // The file has to be there first. On a missing file this guarded setter gives false as well,
    // and the next check could not tell a short list from a missing file.
    st.WriteDefaultCurrentUser();
    EXPECT_FALSE(st.UpdateCurrentUserSetting({"1"}));
    // Still the defaults: the one value that was given is not stored either.
    EXPECT_EQ(st.GetCurrentUserSetting(), (QStringList{"", "", ""}));
}

// The Version group holds two keys, and the setter touches one of them. The defaults have to be
// written first: on a missing file the setter creates `version` alone and the time reads empty, as
// the Version row of setCases() shows.
TEST_F(SettingStoreTest, VersionSetterLeavesTheReleaseTimeAlone)
{
    st.WriteDefaultBrixSetting();
    EXPECT_TRUE(st.UpdateVersionSetting("V1.2.0"));
    EXPECT_EQ(st.GetVersionSetting(), (QStringList{"V1.2.0", SettingStore::buildTime()}));
}

// ---- guarded and create-then-write setters -------------------------------------------------------

namespace {

// One setter that stores its values when its file exists. On a missing file it has the defaults
// written, drops the values it was given and returns false, so its caller has to call again.
struct GuardedCase
{
    const char *name;
    std::function<bool(SettingStore &)> set;
    QString file;
    Reader read;
    // Read after the refused call, from the file which that call created. For the local host the
    // third value is TESSALYPACS and not ME, which shows that the given values did not get in.
    QStringList defaults;
    // Read after the second call. The setter takes its list in the order in which the reader
    // returns it, for the DICOM hosts ip, port, AETitle, so the two can be compared directly.
    QStringList stored;
};

// Five of the rows share RERAZORU.ini. What counts for the guard is the file and not the group:
// once one of these setters has had it written, the next one stores at once. The rows therefore
// need the folder removed between them.
const QList<GuardedCase> &guardedCases()
{
    static const QList<GuardedCase> cases = {
        {"Upgrade", [](SettingStore &s) { return s.UpdateUpgradeSetting({"oss.example", "bucket", "fw.bin"}); },
         "Config/HVKUpgrade.ini", [](SettingStore &s) { return s.GetUpgradeSetting(); }, {"", "", ""},
         {"oss.example", "bucket", "fw.bin"}},
        {"CurrentUser", [](SettingStore &s) { return s.UpdateCurrentUserSetting({"17", "Ann Lee", "Dentist"}); },
         "Config/HVKCurrentUser.ini", [](SettingStore &s) { return s.GetCurrentUserSetting(); },
         {"", "", ""}, {"17", "Ann Lee", "Dentist"}},
        {"DICOMLocalHost", [](SettingStore &s) { return s.UpdateDICOMLocalHostSetting({"127.0.0.1", "11112", "ME"}); },
         "Config/RERAZORU.ini", [](SettingStore &s) { return s.GetDICOMLocalHostSetting(); },
         {"", "", "TESSALYPACS"}, {"127.0.0.1", "11112", "ME"}},
        {"DICOMStorageHost", [](SettingStore &s) { return s.UpdateDICOMStorageHostSetting({"127.0.0.2", "104", "PACS"}); },
         "Config/RERAZORU.ini", [](SettingStore &s) { return s.GetDICOMStorageHostSetting(); },
         {"", "", ""}, {"127.0.0.2", "104", "PACS"}},
        {"DICOMWorklist", [](SettingStore &s) { return s.UpdateDICOMWorklistSetting({"127.0.0.3", "105", "WL"}); },
         "Config/RERAZORU.ini", [](SettingStore &s) { return s.GetDICOMWorklistSetting(); },
         {"", "", ""}, {"127.0.0.3", "105", "WL"}},
        {"DICOMStorage", [](SettingStore &s) { return s.UpdateDICOMStorageSetting({"2"}); },
         "Config/RERAZORU.ini", [](SettingStore &s) { return s.GetDICOMStorageSetting(); }, {"0"}, {"2"}},
        {"PACSTime", [](SettingStore &s) { return s.UpdatePACSTimeSetting({"10", "4", "5"}); },
         "Config/RERAZORU.ini", [](SettingStore &s) { return s.GetPACSTimeSetting(); }, {"3", "3", "3"},
         {"10", "4", "5"}},
    };
    return cases;
}

}  // namespace

TEST_F(SettingStoreTest, GuardedSetterOnMissingFileWritesDefaultsAndReturnsFalseThenStores)
{
    for (const GuardedCase &c : guardedCases()) {
        SCOPED_TRACE(c.name);
        // A waiting write that brought the file back after the removal would open the guard, and
        // the first call would return true.
        settle();
        QDir(path("Config")).removeRecursively();
        EXPECT_FALSE(c.set(st));
        // The rest of the row makes sense with a file alone, since the second call depends on it.
        ASSERT_TRUE(exists(c.file));
        EXPECT_EQ(c.read(st), c.defaults);
        // The same call with the same values; the difference is the file that now exists.
        EXPECT_TRUE(c.set(st));
        EXPECT_EQ(c.read(st), c.stored);
    }
}

// Five setters save to one file. The first finds it missing, has the defaults written and returns
// false; that file then lets the others through. So a save on a missing file loses the storage
// host's values, and saving once more stores them.
TEST_F(SettingStoreTest, DicomPageSaveOnMissingFileFailsOnceThenStoresEverything)
{
    auto save = [this] {
        bool ok = st.UpdateDICOMStorageHostSetting({"127.0.0.2", "104", "PACS"});
        // The setter stands to the left of `&& ok` so that it is called whatever came before. With
        // ok on the left, the false of the first setter would skip the rest, and their values
        // would not be stored.
        ok = st.UpdateDICOMWorklistSetting({"127.0.0.3", "105", "WL"}) && ok;
        ok = st.UpdateDICOMLocalHostSetting({"127.0.0.1", "11112", "ME"}) && ok;
        ok = st.UpdateDICOMStorageSetting({"1"}) && ok;
        // This setter has no guard and gives true with or without a file. Called first, it would
        // create the file with its own group alone; the guarded setters would then store at once,
        // and the first save would succeed.
        return st.UpdateDICOMUploadMethodSetting("0") && ok;
    };
    EXPECT_FALSE(save());
    EXPECT_EQ(st.GetDICOMStorageHostSetting(), (QStringList{"", "", ""}));
    // The second setter got through although nothing waits between it and the first, so the guard
    // has to see the file as soon as its defaults are handed over.
    EXPECT_EQ(st.GetDICOMWorklistSetting(), (QStringList{"127.0.0.3", "105", "WL"}));
    EXPECT_TRUE(save());
    EXPECT_EQ(st.GetDICOMStorageHostSetting(), (QStringList{"127.0.0.2", "104", "PACS"}));
    EXPECT_EQ(st.GetDICOMUploadMethodSetting(), "0");
}

// No second call is needed, in contrast to the guarded setters: the file is created and the value
// written in the same call, which returns true. An empty text is accepted as a value and clears
// the address.
TEST_F(SettingStoreTest, MacAddressSetterCreatesTheFileThenWrites)
{
    EXPECT_TRUE(st.UpdateMacAddressSetting("00:11:22:33:44:55"));
    EXPECT_EQ(text("Config/HVKMacAddress.ini"), "[MacAddress]\nmacAddress=00:11:22:33:44:55\n");
    EXPECT_TRUE(st.UpdateMacAddressSetting(""));
    EXPECT_EQ(st.GetMacAddressSetting(), "");
}

// After a plain setter on a missing file, the readers of the other groups meet missing keys and no
// longer a missing file. Parameter gives empty strings in place of "0.00", and Enhance gives 0 in
// place of 1. Code that saves one setting before the defaults are written has to reckon with this.
TEST_F(SettingStoreTest, PlainSetterOnMissingFileHidesTheOtherFallbacks)
{
    EXPECT_TRUE(st.UpdateLanguageSetting("FR"));
    EXPECT_EQ(st.GetParameterSetting(), (QStringList{"", "", "", ""}));
    EXPECT_EQ(st.GetEnhanceSetting(), 0);
    // The two reads added no groups of their own, since defaults are written for a missing file
    // and not for a missing key.
    EXPECT_EQ(text("Config/HVKSetting.ini"), "[BaseSetting]\nLanguage=FR\n");
}

// ---- the float setting ---------------------------------------------------------------------------

TEST_F(SettingStoreTest, MeasurementFactorReadsTextAndTheStoredFloatForm)
{
    // The first call answers with the fallback and has the file created; the second parses the
    // text 0.02 that the default writer put there. Both have to give the same number.
    EXPECT_FLOAT_EQ(st.GetMeasurementFactorSetting(), 0.02f);
    EXPECT_FLOAT_EQ(st.GetMeasurementFactorSetting(), 0.02f);
    // The value is stored as a float and not as text. QSettings has a plain INI form for a double
    // but not for a float, which it writes serialized as @Variant(...). The reader therefore has
    // to take both forms, the text of the defaults and this one.
    EXPECT_TRUE(st.UpdateMeasurementFactorSetting(0.05f));
    const QString file = text("Config/HVKMeasurementFactor.ini");
    // The opening quote depends on the value: QSettings quotes a text that contains an equals
    // sign, and the first byte of 0.05f, 3D in hex, is that character. 0.125f begins with 3E and
    // is written without quotes, so this check would not fit the value below.
    EXPECT_TRUE(file.contains("measurementFactor=\"@Variant(")) << file.toStdString();
    EXPECT_FLOAT_EQ(st.GetMeasurementFactorSetting(), 0.05f);
    // Replaces one serialized value with another. 0.125 has an exact float form while 0.05 is
    // rounded, and the reader has to return both.
    EXPECT_TRUE(st.UpdateMeasurementFactorSetting(0.125f));
    EXPECT_FLOAT_EQ(st.GetMeasurementFactorSetting(), 0.125f);
}
