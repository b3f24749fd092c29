// Trigger values from the X-ray settings, written to and read back from the simulated core.
#include <QSignalSpy>
#include <QTest>

#include "Kovo.h"
#include "TwainFixture.h"
#include "TwainSettings.h"
#include "tobrinsim/Panel.h"

namespace {

TEST(TriggerMapping, CurrentsAndTypesComparedAsTexts)
{
    const struct {
        const char *current;
        std::optional<int> level;
    } currents[] = {{"0.1", 1}, {"", 1}, {"0.2", 1}, {"0.5", 2}, {"1.0", 3}, {"2.0", 4},
                    {"2.5", std::nullopt}, {"3.0", 6}, {"4", 6}, {"1", std::nullopt}};
    for (const auto &row : currents)
        EXPECT_EQ(thresholdLevelForCurrent(row.current), row.level) << row.current;
    EXPECT_EQ(triggerModeForType("AC"), 7);
    EXPECT_EQ(triggerModeForType("DC"), 6);
    EXPECT_EQ(triggerModeForType("dc"), std::nullopt);
}

class TriggerTest : public TwainFixture
{
protected:
    void connectSession(Kovo &kovo)
    {
        kovo.sensorInit().setAsker([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        });
        tobrinsim_plug("PF0000123");
        kovo.startConnecting();
        QTRY_VERIFY_WITH_TIMEOUT(kovo.connected(), 8000);
    }
    static std::pair<int, int> panelTrigger()
    {
        int mode = 0, threshold = 0;
        tobrinsim_trigger(&mode, &threshold);
        return {mode, threshold};
    }
};

TEST_F(TriggerTest, WrittenAfterConnectingAndOnEachChange)
{
    Kovo kovo;
    connectSession(kovo);
    EXPECT_EQ(panelTrigger(), std::make_pair(6, 3));  // "DC", "1.0"

    twain::writeSetting("X-Ray/xRayMode", "AC");
    twain::writeSetting("X-Ray/xRayMA", "4");
    EXPECT_TRUE(kovo.writeTrigger());
    EXPECT_EQ(panelTrigger(), std::make_pair(7, 6));
    EXPECT_EQ(kovo.getData().triggerMode, "7");
    EXPECT_EQ(kovo.getData().triggerThreshold, "6");

    twain::writeSetting("X-Ray/xRayMA", "2.5");  // unrecognised: the level stays
    twain::writeSetting("X-Ray/xRayMode", "DC");
    EXPECT_TRUE(kovo.writeTrigger());
    EXPECT_EQ(panelTrigger(), std::make_pair(6, 6));
}

TEST_F(TriggerTest, ThreeFailedAttemptsReport1)
{
    Kovo kovo;
    connectSession(kovo);
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    tobrinsim_fault_command(2002, TOBRINSIM_REFUSE, 5);  // the user ROM keeps its old values
    twain::writeSetting("X-Ray/xRayMA", "0.5");
    EXPECT_FALSE(kovo.writeTrigger());
    QTRY_COMPARE(states.size(), 1);
    EXPECT_EQ(states.at(0).at(0).toInt(), 1);
    EXPECT_EQ(commandLog().count("2002"), 2 + 6);  // two at connection, two per attempt
}

TEST_F(TriggerTest, NothingWrittenWithoutRecognisedSettings)
{
    twain::writeSetting("X-Ray/xRayMode", "");
    twain::writeSetting("X-Ray/xRayMA", "2.5");
    Kovo kovo;
    connectSession(kovo);
    EXPECT_FALSE(kovo.writeTrigger());
    EXPECT_FALSE(commandLog().contains("2002"));
    EXPECT_EQ(panelTrigger(), std::make_pair(1, 100));  // the panel's own values
}

TEST_F(TriggerTest, SoftModeAndSoftImage)
{
    Kovo kovo;
    connectSession(kovo);
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    EXPECT_TRUE(kovo.sensorSetSoftMode());
    EXPECT_EQ(panelTrigger(), std::make_pair(2, 2));
    kovo.readTrigger();
    EXPECT_EQ(kovo.getData().triggerMode, "2");
    kovo.acquireSoftImage();
    QTRY_VERIFY(states.contains(QList<QVariant>{2}));
    EXPECT_FALSE(kovo.getImage().empty());
}

}  // namespace
