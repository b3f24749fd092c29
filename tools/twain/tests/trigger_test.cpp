// Trigger values from the X-ray settings, written to and read back from the simulated core.
#include <QSignalSpy>
#include <QTest>

#include "Kovo.h"
#include "TwainFixture.h"
#include "quillon/testing/TestSupport.h"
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
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(kovo.connected() && kovo.idle()); },
                                                std::chrono::milliseconds(10000)));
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
    // The driver refuses the record (its settings conflict): the user ROM keeps its old values. A
    // busy refusal would be asked again instead.
    tobrinsim_fault_command(2002, TOBRINSIM_REFUSE, 20);
    twain::writeSetting("X-Ray/xRayMA", "0.5");
    EXPECT_FALSE(kovo.writeTrigger());
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return states.size() == 1; },
                                            std::chrono::milliseconds(15000))) << states.size();
    EXPECT_EQ(states.at(0).at(0).toInt(), 1);
    EXPECT_EQ(commandLog().count("2002"), 2 + 6);  // two at connection, two per attempt
}

// The trigger writes meet an exposure the sensor found itself: the driver refuses a write while
// the exposure lasts (its state error, or the last image still on its way) and ends it canceled
// when one comes while it runs. Each write is sent again once the exposure is done: the panel
// keeps the values, and the write is told done.
TEST_F(TriggerTest, WritesAnExposureHoldsOrCancelsAreSentAgainOnceItIsDone)
{
    const struct {
        const char *name;
        bool (Kovo::*write)();
        std::pair<int, int> kept;
    } rows[] = {
        {"the X-ray settings", &Kovo::writeTrigger, {7, 6}},
        {"the soft mode", &Kovo::sensorSetSoftMode, {2, 2}},
    };
    // The exposure's acquisition takes the place of the write, then holds the driver.
    const std::pair<int, int> exposure[] = {{TOBRINSIM_CANCEL, 0},     {TOBRINSIM_REFUSE, 5}, {TOBRINSIM_REFUSE, 1040},
                                            {TOBRINSIM_CANCEL, 0},     {TOBRINSIM_REFUSE, 5}, {TOBRINSIM_REFUSE, 5},
                                            {TOBRINSIM_REFUSE, 1040}, {TOBRINSIM_CANCEL, 0}};
    Kovo kovo;
    connectSession(kovo);
    twain::writeSetting("X-Ray/xRayMode", "AC");
    twain::writeSetting("X-Ray/xRayMA", "4");
    QSignalSpy states(&kovo, &Kovo::sig_KovoState);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto &[fault, code] : exposure)
            tobrinsim_fault_next(2002, fault, code);
        EXPECT_TRUE((kovo.*row.write)());
        EXPECT_EQ(panelTrigger(), row.kept);
        tobrinsim_fault_command(2002, TOBRINSIM_NORMAL, 0);
    }
    EXPECT_FALSE(states.contains(QList<QVariant>{1}));  // no failed write told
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
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return bool(states.contains(QList<QVariant>{2})); },
                                            std::chrono::milliseconds(15000)));
    EXPECT_FALSE(kovo.getImage().empty());
}

}  // namespace
