/*
 * Checks the about box against settings files written into a temporary data folder. Tests write
 * the settings they need first and then construct the box, since the expected title and text
 * depend on what the files hold at that moment. The scanner cases pass device and version straight
 * to the constructor instead.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "Global/Global.h"
#include "MainInterface/AboutSoftware.h"
#include "Setting/SettingStore.h"

namespace {
class AboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Global::setDataRoot(dir.path());
        QDir().mkpath(dir.path() + "/Config");
    }
    // The data root is global state, so it is reset before the next test and before dir deletes
    // the folder.
    void TearDown() override { Global::setDataRoot(QString()); }
    void setEdition(const QString &index)
    {
        // Destroying the local QSettings at the end of the scope writes the file, so a box built
        // afterwards finds the value on disk.
        QSettings ini(dir.path() + "/Config/HVKOEM.ini", QSettings::IniFormat);
        ini.setValue("Logo/logo", index);
    }
    void setVersion(const QString &version, const QString &time)
    {
        QSettings ini(dir.path() + "/Config/HVKBrixSetting.ini", QSettings::IniFormat);
        ini.setValue("Version/version", version);
        ini.setValue("Version/time", time);
    }
    QTemporaryDir dir;
};
}  // namespace

TEST_F(AboutTest, ProgramByEdition)
{
    setVersion("V1.0.19", "2024-05-06 07:08");
    // Editions 0, 1 and 3 print the stored version, edition 2 a different one, and edition 3
    // leaves the third line empty.
    const struct { const char *edition, *title, *firstLine; bool copyright; } cases[] = {
        {"0", "About Quillon", "Quillon V1.0.19", true},
        {"1", "About Quillon", "Quillon V1.0.19", true},
        {"2", "About Moxen", "Moxen V1.0.1.0", true},
        {"3", "About Kelvar Medic", "Kelvar Medic V1.0.19", false},
    };
    for (const auto &c : cases) {
        setEdition(c.edition);
        AboutSoftware about(0);
        EXPECT_EQ(about.windowTitle(), QString(c.title)) << c.edition;
        const QStringList lines = about.text().split('\n');
        // Stops here on a wrong count, as the indexing below needs three lines.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], QString(c.firstLine));
        EXPECT_EQ(lines[1], "Built on 2024-05-06 07:08");
        EXPECT_EQ(lines[2].isEmpty(), !c.copyright);
    }
}

TEST_F(AboutTest, ShippedSettingsGiveTheBuildDate)
{
    setEdition("0");
    SettingStore().WriteDefaultBrixSetting();
    const QString built = SettingStore::buildTime();
    ASSERT_TRUE(QDateTime::fromString(built, "yyyy-MM-dd hh:mm").isValid()) << built.toStdString();
    // Accepts a build date less than 366 days from today, in either direction.
    EXPECT_LT(qAbs(QDateTime::fromString(built, "yyyy-MM-dd hh:mm").daysTo(QDateTime::currentDateTime())), 366);
    AboutSoftware about(0);
    EXPECT_EQ(about.text().split('\n').value(1), "Built on " + built);
}

TEST_F(AboutTest, ExistingFileWithoutTimeKeepsTheStoredVersion)
{
    setEdition("0");
    QSettings(dir.path() + "/Config/HVKBrixSetting.ini", QSettings::IniFormat).setValue("Version/version", "V9.9.9");
    // The file exists without a time key: the reader gives two values, the second empty.
    AboutSoftware about(0);
    EXPECT_TRUE(about.text().startsWith("Quillon V9.9.9\n"));
}

TEST_F(AboutTest, MissingVersionFileUsesDefaults)
{
    setEdition("0");
    AboutSoftware about(0);
    EXPECT_TRUE(about.text().startsWith("Quillon V1.0.0\nBuilt on ")) << about.text().toStdString();
}

TEST_F(AboutTest, Scanner)
{
    setEdition("0");
    // The third argument picks the device: 2 and 1 give a name followed by the version, while 0
    // means none was found and the version is dropped.
    EXPECT_EQ(AboutSoftware(1, nullptr, 2, "V2.1").text(), "Ostra V2.1");
    EXPECT_EQ(AboutSoftware(1, nullptr, 0, "V2.1").text(), "Device not detected");
    setEdition("3");
    AboutSoftware tevo(1, nullptr, 1, "V3");
    EXPECT_EQ(tevo.text(), "tevo PS V3");
    EXPECT_EQ(tevo.windowTitle(), "About tevo PS");
    EXPECT_EQ(tevo.logoPicture(), ":/images/Logo/logo_3_1.png");
    EXPECT_EQ(AboutSoftware(5).text(), "");
}
