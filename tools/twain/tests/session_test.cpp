// The sensor session against the simulated core: search, serial connection, template copy,
// unplug and reconnect, refused serials, a core that cannot be loaded, images.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "Kovo.h"
#include "TwainFixture.h"
#include "quillon/testing/TestSupport.h"
#include "tobrinsim/Panel.h"

namespace {

class SessionTest : public TwainFixture
{
protected:
    static int count(const QSignalSpy &spy, int state)
    {
        int n = 0;
        for (const QList<QVariant> &args : spy)
            n += args.at(0).toInt() == state;
        return n;
    }
    // Answers every correction question with No.
    static void declineQuestions(Kovo &kovo)
    {
        kovo.sensorInit().setAsker([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        });
    }
};

TEST_F(SessionTest, PluggedPanelConnectsGetsTheTemplateOnceAndReconnectsAfterUnplug)
{
    writeFile(sensorFolder() + "/Vexor0002X/marker.txt");
    Kovo kovo;
    declineQuestions(kovo);
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    kovo.startConnecting();
    QTest::qWait(300);
    tobrinsim_plug("PF0000123");
    // the probe and the serial's own connection
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return count(states, 1) == 2; },
                                            std::chrono::milliseconds(10000))) << count(states, 1);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(kovo.connected() && kovo.idle()); },
                                            std::chrono::milliseconds(15000)));
    EXPECT_EQ(kovo.serial(), "PF0000123");
    const QString serialFolder = sensorFolder() + "/PF0000123";
    EXPECT_TRUE(QFileInfo::exists(serialFolder + "/config.ini"));
    EXPECT_TRUE(QFileInfo::exists(serialFolder + "/marker.txt"));
    EXPECT_TRUE(commandLog().contains("2002"));  // the trigger written after connecting

    QFile::remove(serialFolder + "/marker.txt");
    tobrinsim_unplug();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return count(states, 0) == 1; },
                                            std::chrono::milliseconds(10000))) << count(states, 0);
    EXPECT_FALSE(kovo.connected());
    tobrinsim_plug("PF0000123");
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return count(states, 1) == 4; },
                                            std::chrono::milliseconds(10000))) << count(states, 1);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(kovo.connected() && kovo.idle()); },
                                            std::chrono::milliseconds(15000)));
    EXPECT_FALSE(QFileInfo::exists(serialFolder + "/marker.txt"));  // no second template copy
}

TEST_F(SessionTest, SerialOfAnotherFamilyGetsNoTemplate)
{
    // A probe folder that answers for the other family.
    writeFile(root() + "sensorConfig/work_dir/Vexor0001X/config.ini",
              "[SDK]\nCfg_AllowMismatchSN=1\n[TobrinSim]\nModel=PP\nSerialNumber=\n");
    tobrinsim_plug("PP0000777");
    Kovo kovo;
    declineQuestions(kovo);
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    kovo.startConnecting();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return count(states, 1) == 1; },
                                            std::chrono::milliseconds(10000))) << count(states, 1);
    const QString serialFolder = sensorFolder() + "/PP0000777";
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(QFileInfo(serialFolder).isDir()); },
                                            std::chrono::milliseconds(15000)));
    EXPECT_TRUE(QDir(serialFolder).isEmpty());
}

TEST_F(SessionTest, SerialThatIsNotAPlainNameGives7AndNoFolder)
{
    tobrinsim_plug("PF/../../escape");
    Kovo kovo;
    declineQuestions(kovo);
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    kovo.startConnecting();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return count(states, 7) == 1; },
                                            std::chrono::milliseconds(10000))) << count(states, 7);
    EXPECT_FALSE(kovo.connected());
    const QStringList entries = QDir(sensorFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    EXPECT_EQ(entries, QStringList({"Vexor0001X", "Vexor0002X"}));
    EXPECT_FALSE(QFileInfo::exists(root() + "sensorConfig/escape"));
}

TEST_F(SessionTest, CoreWithoutAnEntryPointGives12Once)
{
    qputenv("QUILLON_MODULE_PATH", TOBRINSIM_VARIANT_DIR);
    tobrinsim_plug("PF0000123");
    Kovo kovo;
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    kovo.startConnecting();
    QTest::qWait(2200);
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states.at(0).at(0).toInt(), 12);
    EXPECT_FALSE(kovo.connected());
}

TEST_F(SessionTest, ImagesAreStoredAndNormalised)
{
    tobrinsim_plug("PF0000123");
    Kovo kovo;
    declineQuestions(kovo);
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    kovo.startConnecting();
    ASSERT_TRUE(quillon::testing::waitUntil(
        [&] { return bool(kovo.connected() && kovo.idle() && count(states, 1) == 2); },
        std::chrono::milliseconds(10000)));
    EXPECT_TRUE(kovo.getImage().empty());

    tobrinsim_expose(7, 3000);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return count(states, 2) == 1; },
                                            std::chrono::milliseconds(10000))) << count(states, 2);
    EXPECT_EQ(count(states, 3), 1);
    const cv::Mat image = kovo.getImage();
    EXPECT_EQ(image.type(), CV_16UC1);
    EXPECT_EQ(image.cols, 1300);
    EXPECT_EQ(image.rows, 1800);

    // A record with another pixel depth is not copied.
    tobrinsim_set_image_fault(TOBRINSIM_IMAGE_BYTES_PER_PIXEL);
    tobrinsim_expose(8, 3000);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return count(states, 3) == 2; },
                                            std::chrono::milliseconds(10000))) << count(states, 3);
    QTest::qWait(200);
    EXPECT_EQ(count(states, 2), 1);
}

}  // namespace
