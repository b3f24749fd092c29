// Edition check, language rule, DICOM title by edition, serial-number list, hotspot reader.
#include "SettingTestSupport.h"

#include <QCryptographicHash>
#include <QImage>
#include <QMutex>

namespace {

const QStringList kLanguages = {"CH", "EN", "ALB", "XBY", "FR", "WKL", "TEQ", "BS",
                                "PTY", "YN", "SLFK", "GER", "EY", "HSK", "BLY"};

QString shippedLogo(const char *name)
{
    return QString::fromUtf8(QUILLON_SETTING_LOGO_DIR) + '/' + name;
}

}  // namespace

// ---- edition check -------------------------------------------------------------------------------

namespace {

struct EditionCase
{
    const char *name;
    std::function<void(const QString &logoPath)> makeLogo;  // nothing made: no picture
    QString expected;
};

void plainPicture(const QString &path, int width)
{
    QImage image(width, 30, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    ASSERT_TRUE(image.save(path, "PNG"));
}

}  // namespace

TEST_F(SettingStoreTest, EditionCheckDerivesTheEditionFromTheLogoPicture)
{
    const QList<EditionCase> cases = {
        {"no picture", nullptr, "0"},
        {"shipped logo of edition 0", [](const QString &p) { QFile::copy(shippedLogo("edition0.png"), p); }, "0"},
        {"shipped logo of edition 1", [](const QString &p) { QFile::copy(shippedLogo("edition1.png"), p); }, "1"},
        {"unknown, 120 wide", [](const QString &p) { plainPicture(p, 120); }, "1"},
        {"unknown, 128 wide", [](const QString &p) { plainPicture(p, 128); }, "0"},
        {"unknown, 100 wide", [](const QString &p) { plainPicture(p, 100); }, "0"},
        {"unknown, 121 wide", [](const QString &p) { plainPicture(p, 121); }, "0"},
        {"picture content under another suffix",
         [](const QString &p) {
             QImage image(120, 10, QImage::Format_RGB32);
             image.fill(Qt::white);
             ASSERT_TRUE(image.save(p, "BMP"));
         },
         "1"},
        {"folder in place of the picture", [](const QString &p) { QDir().mkpath(p); }, "0"},
    };
    for (const EditionCase &c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        QDir(path("Config")).removeRecursively();
        settle();
        QDir(path("images")).removeRecursively();
        QDir().mkpath(path("images/Logo"));
        if (c.makeLogo)
            c.makeLogo(path("images/Logo/LOGO.png"));
        EXPECT_EQ(st.GetOEMSetting(), c.expected);
        EXPECT_EQ(text("Config/HVKOEM.ini"), "[Logo]\nlogo=" + c.expected + "\n");
        // Later reads take the file, whatever the picture is now.
        settle();
        QDir(path("images")).removeRecursively();
        EXPECT_EQ(st.GetOEMSetting(), c.expected);
    }
}

TEST_F(SettingStoreTest, ShippedLogosMatchTheStoredDigests)
{
    // The digest is that of the base64 text of the picture's PNG form at quality 100.
    const struct
    {
        const char *file;
        const char *digest;
    } logos[] = {{"edition0.png", "c9d9899be365954dd22e0bb480ec1b29"},
                 {"edition1.png", "e818cd31f72b814f54643f9f436b7405"}};
    for (const auto &logo : logos) {
        SCOPED_TRACE(logo.file);
        const QImage image(shippedLogo(logo.file));
        ASSERT_FALSE(image.isNull());
        const QString base64 = st.ImageToBase64(image);
        EXPECT_EQ(QByteArray::fromBase64(base64.toLatin1()).left(8), QByteArray("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(QCryptographicHash::hash(base64.toLatin1(), QCryptographicHash::Md5).toHex(),
                  QByteArray(logo.digest));
    }
}

TEST_F(SettingStoreTest, EditionIndexInAnInstalledFileIsTrimmed)
{
    store("Config/HVKOEM.ini", "Logo/logo", " 3 ");
    EXPECT_EQ(st.GetOEMSetting(), "3");
}

TEST_F(SettingStoreTest, EmptyDataRootWorksRelativeToTheCurrentDirectory)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    Global::setDataRoot(QString());
    QDir().mkpath("images/Logo");
    QImage image(120, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.save("images/Logo/LOGO.png", "PNG");
    const QString edition = st.GetOEMSetting();
    const QStringList parameters = st.GetParameterSetting();
    const bool stored = st.UpdateHVKWifiNetworkIPsSetting({"127.0.0.5"});
    QDir::setCurrent(before);
    EXPECT_EQ(edition, "1");
    EXPECT_EQ(text("Config/HVKOEM.ini"), "[Logo]\nlogo=1\n");
    EXPECT_EQ(parameters, (QStringList{"0.00", "0.00", "0.00", "0.00"}));
    EXPECT_TRUE(exists("Config/HVKSetting.ini"));
    EXPECT_TRUE(stored);
    EXPECT_EQ(text("Wifi/wifi/win10/IPsetting.ini"), "[NetworkIPs]\nIP0=127.0.0.5\n");
}

// ---- language rule -------------------------------------------------------------------------------

namespace {

struct LanguageCase
{
    const char *name;
    QStringList list;
    QString edition;    // "" leaves "HVKOEM.ini" to the edition check (no picture: "0")
    QString stored;     // "<none>": no "HVKSetting.ini"
    int indexBefore;
    QString expected;
    int indexAfter;
};

}  // namespace

TEST_F(SettingStoreTest, LanguageRuleSetsTheIndexAndMapsChineseInEditionTwo)
{
    const QList<LanguageCase> cases = {
        {"code in the list", kLanguages, "0", "FR", 0, "FR", 4},
        {"last code", kLanguages, "1", "BLY", 3, "BLY", 14},
        {"missing file", kLanguages, "", "<none>", 7, "EN", 1},
        {"unknown code keeps the index", kLanguages, "0", "XX", 5, "XX", 5},
        {"case matters", kLanguages, "0", "fr", 5, "fr", 5},
        {"empty list keeps the index", {}, "0", "GER", 6, "GER", 6},
        {"edition 2 turns CH into EN", kLanguages, "2", "CH", 9, "EN", 0},
        {"edition 2 with blanks", kLanguages, " 2 ", "CH", 9, "EN", 0},
        {"edition 2 keeps other codes", kLanguages, "2", "FR", 0, "FR", 4},
        {"edition 3 keeps CH", kLanguages, "3", "CH", 9, "CH", 0},
        {"edition 2, short list without CH", {"EN", "XBY"}, "2", "CH", 1, "EN", 0},
    };
    for (const LanguageCase &c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        QDir(path("Config")).removeRecursively();
        Global::setLanguageList(c.list);
        Global::setLanguageIndex(c.indexBefore);
        if (!c.edition.isEmpty())
            store("Config/HVKOEM.ini", "Logo/logo", c.edition);
        if (c.stored != "<none>")
            store("Config/HVKSetting.ini", "BaseSetting/Language", c.stored);
        EXPECT_EQ(st.GetLanguageSetting(), c.expected);
        EXPECT_EQ(Global::languageIndex(), c.indexAfter);
        if (c.stored != "<none>") {
            QSettings s(path("Config/HVKSetting.ini"), QSettings::IniFormat);
            EXPECT_EQ(s.value("BaseSetting/Language").toString(), c.stored);
        }
    }
}

// ---- DICOM local title by edition ----------------------------------------------------------------

TEST_F(SettingStoreTest, LocalAETitleDefaultFollowsTheEdition)
{
    const QList<QPair<QString, QString>> cases = {
        {"2", "SorelPACS"}, {"3", "LumoraPACS"}, {"0", "TESSALYPACS"},
        {"1", "TESSALYPACS"}, {"4", "TESSALYPACS"}, {"", "TESSALYPACS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        settle();
        QDir(path("Config")).removeRecursively();
        store("Config/HVKOEM.ini", "Logo/logo", c.first);
        EXPECT_EQ(st.GetDICOMLocalHostSetting(), (QStringList{"", "", c.second}));
        settle();
        QSettings s(path("Config/RERAZORU.ini"), QSettings::IniFormat);
        EXPECT_EQ(s.value("LocalHost/AETitle").toString(), c.second);
        EXPECT_EQ(s.value("PACSTime/cmd1").toString(), "3");
    }
}

// ---- serial-number list --------------------------------------------------------------------------

namespace {

struct SerialCase
{
    const char *name;
    const char *content;  // nullptr: no file
    bool ok;
    QList<QPair<QString, int>> entries;
};

}  // namespace

TEST_F(SettingStoreTest, SerialNumberListReadsTheArray)
{
    const QList<SerialCase> cases = {
        {"no file", nullptr, false, {}},
        {"two entries", R"([{"serialNumber":"A1","times":3},{"serialNumber":"B2","times":12}])", true,
         {{"A1", 3}, {"B2", 12}}},
        {"times missing", R"([{"serialNumber":"A1"}])", true, {{"A1", 0}}},
        {"serial not a string", R"([{"serialNumber":7,"times":2}])", true, {{"", 2}}},
        {"element not an object", R"([5,{"serialNumber":"C3","times":1}])", true, {{"", 0}, {"C3", 1}}},
        {"unterminated array", R"([{"serialNumber":"A1","times":3})", false, {}},
        {"empty file", "", false, {}},
        {"object instead of array", R"({"serialNumber":"A1","times":3})", true, {}},
        {"empty array", "[]", true, {}},
    };
    for (const SerialCase &c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        QFile::remove(path("Config/SerialNumber.json"));
        if (c.content)
            writeText("Config/SerialNumber.json", c.content);
        QList<SerialNumberEntry> list = {{"stale", 9}};
        EXPECT_EQ(st.GetSerialNumberList(list), c.ok);
        QList<QPair<QString, int>> got;
        for (const SerialNumberEntry &e : list)
            got.append({e.serialNumber, e.times});
        EXPECT_EQ(got, c.entries);
    }
}

TEST_F(SettingStoreTest, SerialNumberListWritesIndentedArrayAndIgnoresEmptyList)
{
    QDir().mkpath(path("Config"));
    st.UpdateSerialNumberList({{"A1", 3}, {"B2", 0}});
    const QString written = text("Config/SerialNumber.json");
    EXPECT_TRUE(written.contains("\n    {")) << written.toStdString();
    QList<SerialNumberEntry> list;
    ASSERT_TRUE(st.GetSerialNumberList(list));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).serialNumber, "A1");
    EXPECT_EQ(list.at(0).times, 3);
    EXPECT_EQ(list.at(1).serialNumber, "B2");

    st.UpdateSerialNumberList({});
    EXPECT_EQ(text("Config/SerialNumber.json"), written);

    st.UpdateSerialNumberList({{"C3", 1}});
    ASSERT_TRUE(st.GetSerialNumberList(list));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).serialNumber, "C3");
}

// ---- hotspot switch pair and its log lines -------------------------------------------------------

namespace {

QMutex g_logMutex;
QList<QPair<QtMsgType, QString>> g_log;

void captureMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_logMutex);
    g_log.append({type, message});
}

const QString kStartLine = R"("setting" "QFile::exists(fullFileName) start" QVariant(QString, ""))";
const QString kValuesLine = R"("setting" "slist << wifiSetting << wirednetwork" QVariant(QString, ""))";
const QString kEndLine = R"("setting" "QFile::exists(fullFileName) end" QVariant(QString, ""))";

struct HotspotCase
{
    const char *name;
    const char *content;  // nullptr: no "setting.ini"
    bool flagBefore;
    QList<int> expected;
    bool flagAfter;
    QStringList lines;
};

}  // namespace

TEST_F(SettingStoreTest, HotspotSwitchPairFlagsMissingValuesAndLogs)
{
    const QList<HotspotCase> cases = {
        {"no file", nullptr, false, {1, 0}, true, {kStartLine, kEndLine}},
        {"enable only", "[WIFI]\nenable=2\n", false, {2, 0}, true, {kStartLine, kEndLine}},
        {"wirednetwork only", "[WIFI]\nwirednetwork=1\n", false, {1, 1}, true, {kStartLine, kEndLine}},
        {"both present", "[WIFI]\nenable=1\nwirednetwork=2\n", false, {1, 2}, false,
         {kStartLine, kValuesLine, kEndLine}},
        {"both present keeps a set flag", "[WIFI]\nenable=2\nwirednetwork=0\n", true, {2, 0}, true,
         {kStartLine, kValuesLine, kEndLine}},
        {"non-number is 0 without flag", "[WIFI]\nenable=1\nwirednetwork=abc\n", false, {1, 0}, false,
         {kStartLine, kValuesLine, kEndLine}},
        {"other keys only", "[WIFI]\nssid=Kovo\n", false, {1, 0}, true, {kStartLine, kEndLine}},
    };
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    for (const HotspotCase &c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        QFile::remove(path("Wifi/wifi/win10/setting.ini"));
        if (c.content)
            writeText("Wifi/wifi/win10/setting.ini", c.content);
        {
            QMutexLocker lock(&g_logMutex);
            g_log.clear();
        }
        bool flag = c.flagBefore;
        EXPECT_EQ(st.GetHVKWifiSetting(flag), c.expected);
        EXPECT_EQ(flag, c.flagAfter);
        QMutexLocker lock(&g_logMutex);
        QStringList lines;
        for (const auto &m : g_log) {
            EXPECT_EQ(m.first, QtInfoMsg);
            lines << m.second;
        }
        EXPECT_EQ(lines, c.lines);
    }
    qInstallMessageHandler(previous);
}

TEST_F(SettingStoreTest, HotspotWriteBackCompletesTheFileAndKeepsOtherKeys)
{
    bool flag = false;
    const QList<int> pair = st.GetHVKWifiSetting(flag);
    ASSERT_TRUE(flag);
    EXPECT_FALSE(exists("Wifi/wifi/win10/setting.ini"));
    EXPECT_TRUE(st.UpdateHVKWifiSetting(pair));
    EXPECT_EQ(text("Wifi/wifi/win10/setting.ini"), "[WIFI]\nenable=1\nwirednetwork=0\n");

    writeText("Wifi/wifi/win10/IPsetting.ini",
              "[NetworkIPs]\nIP0=10.0.0.1\nIP1=10.0.0.2\n\n[WireIPs]\nIP0=10.1.0.1\n\n"
              "[WirelessIPs]\nIP0=10.2.0.1\n");
    EXPECT_TRUE(st.UpdateHVKWifiNetworkIPsSetting({"127.0.0.7"}));
    settle();
    QSettings s(path("Wifi/wifi/win10/IPsetting.ini"), QSettings::IniFormat);
    EXPECT_EQ(s.value("NetworkIPs/IP0").toString(), "127.0.0.7");
    EXPECT_EQ(s.value("NetworkIPs/IP1").toString(), "10.0.0.2");
    EXPECT_EQ(s.value("WireIPs/IP0").toString(), "10.1.0.1");
    EXPECT_EQ(s.value("WirelessIPs/IP0").toString(), "10.2.0.1");
}
