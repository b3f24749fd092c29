// The sensor link against the simulated core.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "Tarn.h"
#include "TarnFixture.h"
#include "TarnSession.h"
#include "brixImage.h"
#include "quillon/testing/TestSupport.h"
#include "tobrinsim/Panel.h"

namespace {

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

// The sends of the command in a part of the core's command log ("id" or "id:p1,p2" entries).
int sendsOf(const std::string &log, int command)
{
    const std::string id = std::to_string(command);
    int n = 0;
    size_t at = 0;
    while (at < log.size()) {
        const size_t space = log.find(' ', at);
        const std::string entry = log.substr(at, space == std::string::npos ? std::string::npos : space - at);
        n += entry == id || entry.rfind(id + ":", 0) == 0;
        at = space == std::string::npos ? log.size() : space + 1;
    }
    return n;
}

class TarnTest : public TarnLinkFixture
{
protected:
    bool sawCode(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

    void connectPanel(const char *serial = "PE0001")
    {
        tobrinsim_plug(serial);
        ASSERT_EQ(tarn->InitializteSensor(modelFolder("Vexor0001X"), true), 0);
    }
};

TEST_F(TarnTest, ModelKeys)
{
    const std::pair<QString, QString> table[] = {
        {"1", "Vexor0001X"}, {"2", "Vexor0002X"}, {"15", "Vexor0015X"}, {"", ""}, {"3", ""}, {"01", ""}};
    for (const auto &row : table)
        EXPECT_EQ(Tarn::modelFolderName(row.first), row.second) << row.first.toStdString();
}

TEST_F(TarnTest, LoopDetectionTriesTheKeysFolderOrAllThreeInOrder)
{
    tobrinsim_plug("PE0001");  // connects with Vexor0001X only
    EXPECT_FALSE(tarn->LoopDetection(false, "2"));
    EXPECT_EQ(commandLog(), "2");
    EXPECT_TRUE(sawCode(16));

    tobrinsim_reset();
    codes.clear();
    tobrinsim_plug("PP0001");  // Vexor0015X
    EXPECT_TRUE(tarn->LoopDetection(false, ""));
    EXPECT_EQ(commandLog(), "2 2 2");
    EXPECT_FALSE(sawCode(16));
}

TEST_F(TarnTest, SecondCreateAfterOneFailure)
{
    tobrinsim_fail_create(1, 5);
    connectPanel();
    EXPECT_EQ(codes, std::vector<int>{2});
}

TEST_F(TarnTest, TwoCreateFailuresSend0)
{
    tobrinsim_plug("PE0001");
    tobrinsim_fail_create(2, 5);
    EXPECT_EQ(tarn->InitializteSensor(modelFolder("Vexor0001X"), true), 5);
    EXPECT_EQ(codes, std::vector<int>{0});
}

TEST_F(TarnTest, ReportFalseNeverSends2NorReconnects)
{
    EXPECT_NE(tarn->InitializteSensor(modelFolder("Vexor0001X"), false), 0);  // nothing plugged
    EXPECT_EQ(commandLog(), "2");
    tobrinsim_plug("PE0001");
    EXPECT_EQ(tarn->InitializteSensor(modelFolder("Vexor0001X"), false), 0);
    EXPECT_TRUE(codes.empty());
}

TEST_F(TarnTest, FailedConnectWithReportTriesOnceMore)
{
    EXPECT_NE(tarn->InitializteSensor(modelFolder("Vexor0001X"), true), 0);
    EXPECT_EQ(commandLog(), "2 3 2");
    EXPECT_TRUE(codes.empty());
}

TEST_F(TarnTest, OnlyEvent7WithStartAcqSends4)
{
    connectPanel();
    codes.clear();
    tobrinsim_push_event(7, 1002, 0);
    tobrinsim_push_event(7, 1004, 0);
    ASSERT_TRUE(waitUntil([this] { return !codes.empty(); }, 3s));
    EXPECT_EQ(codes, std::vector<int>{4});
}

// An exposure the sensor started whose image the driver gives up on sends 15 once: on the
// acquisition's own report (the milliseconds it waited), not on the image channel's (0), and
// not for an exposure whose image came.
TEST_F(TarnTest, LostExposureSends15Once)
{
    connectPanel();
    codes.clear();
    tobrinsim_push_event(1003, 30000, 0);  // no exposure begun
    tobrinsim_push_event(7, 1004, 0);
    tobrinsim_push_event(1003, 30012, 0);
    tobrinsim_push_event(1003, 30015, 0);
    tobrinsim_push_event(7, 1004, 0);       // the next exposure begins before
    tobrinsim_push_event(1003, 0, 0);       // the image channel's report of the last loss
    ASSERT_TRUE(waitUntil([this] { return codes.size() >= 3; }, 3s));
    waitUntil([] { return false; }, 100ms);  // nothing more is queued
    EXPECT_EQ(codes, (std::vector<int>{4, 15, 4}));
}

TEST_F(TarnTest, ImagesEqualTheBrixFunctionsOfTheGeneratorsImage)
{
    connectPanel();
    tobrinsim_expose(7, 9000);
    ASSERT_TRUE(waitUntil([this] { return sawCode(3); }, 5s));
    const TarnData data = tarn->getSensorData();

    cv::Mat raw(1500, 1000, CV_16UC1);
    tobrinsim_generate(7, 1000, 1500, reinterpret_cast<uint16_t *>(raw.data));
    const cv::Mat norm = brix_NormSensorImg(raw);
    int level = 0;
    const cv::Mat init = brix_InitSensorImg(norm, level);
    ASSERT_EQ(data.normImage.size(), norm.size());
    EXPECT_EQ(cv::norm(data.normImage, norm, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(data.initImage, init, cv::NORM_INF), 0);
    EXPECT_EQ(data.centerValue, 9000);
    EXPECT_EQ(data.serial, "PE0001");
}

TEST_F(TarnTest, CentreValueIsKeptWhenTheTagIsMissing)
{
    connectPanel();
    tobrinsim_expose(1, 9000);
    ASSERT_TRUE(waitUntil([this] { return std::count(codes.begin(), codes.end(), 3) == 1; }, 5s));
    tobrinsim_set_image_fault(TOBRINSIM_IMAGE_NO_CENTRE_TAG);
    tobrinsim_expose(2, 11000);
    ASSERT_TRUE(waitUntil([this] { return std::count(codes.begin(), codes.end(), 3) == 2; }, 5s));
    EXPECT_EQ(tarn->getSensorData().centerValue, 9000);
}

TEST_F(TarnTest, UncheckedImagesAreDropped)
{
    connectPanel();
    for (int fault : {TOBRINSIM_IMAGE_NO_PIXELS, TOBRINSIM_IMAGE_BYTES_PER_PIXEL, TOBRINSIM_IMAGE_ABSURD_SIZE}) {
        codes.clear();
        tobrinsim_set_image_fault(fault);
        tobrinsim_expose(3, 10000);
        ASSERT_TRUE(waitUntil([this] { return sawCode(4); }, 5s)) << fault;
        waitUntil([] { return false; }, 200ms);
        EXPECT_FALSE(sawCode(3)) << fault;
    }
    EXPECT_TRUE(tarn->getSensorData().normImage.empty());
}

TEST_F(TarnTest, GainIndexIsCappedAtTheTotal)
{
    connectPanel();
    tobrinsim_set_trigger(6, 100);
    tobrinsim_set_gain_total(2);
    tarn->gainInit();
    for (int i = 0; i < 3; ++i)
        tarn->gainSelectCurrent();
    tobrinsim_expose(1, 10000);
    ASSERT_TRUE(waitUntil([this] { return sawCode(3); }, 5s));
    const TarnData data = tarn->getSensorData();
    EXPECT_EQ(data.gainIndex, 2);
    EXPECT_EQ(data.gainTotal, 2);
    EXPECT_TRUE(data.gainActive);
    EXPECT_NE(commandLog().find("3004:0,0 3004:0,1 3004:0,2"), std::string::npos) << commandLog();
}

// An Accept takes the exposure shown. Only a sensor that does not find its exposures itself
// (inner trigger) has an acquisition cleared and started for it first; in free sync and with
// automatic exposure detection nothing comes between the exposure and its selection.
TEST_F(TarnTest, GainSelectionClearsAnAcquisitionOnlyWhereTheSensorFindsNoExposureItself)
{
    const std::pair<int, std::string> rows[] = {{1, "1002 3004:0,0"}, {5, "3004:0,0"}, {6, "3004:0,0"}, {7, "3004:0,0"}};
    connectPanel();
    for (const auto &[trigger, sent] : rows) {
        SCOPED_TRACE(trigger);
        tobrinsim_set_trigger(trigger, 100);
        tarn->gainInit();
        const std::string before = commandLog();
        tarn->gainSelectCurrent();
        EXPECT_EQ(commandLog(), before + " " + sent);
        tarn->gainFinish();
    }
}

// A sensor reading out a frame of an exposure it found itself refuses the gain procedure's steps
// for a while (its state error, or the last image still on its way): each step is asked again
// until the sensor takes it, so the procedure starts with its corrections set and ends with the
// patient's corrections back.
TEST_F(TarnTest, GainStepsWaitOutABusySensor)
{
    struct Case {
        const char *name;
        int command, code;
        bool atTheEnd;        // refused while the procedure ends, not while it starts
        std::string entry;    // the command's entry in the core's log
    };
    const Case cases[] = {
        {"post-offset correction refused", 6, 5, false, "6:131072"},
        {"init while the last image is on its way", 3002, 1040, false, "3002"},
        {"init in a busy state", 3002, 5, false, "3002"},
        {"the patient's corrections refused", 6, 5, true, "6:1441792"},
    };
    connectPanel();
    tobrinsim_set_trigger(6, 100);
    auto count = [](const std::string &entry) {
        const std::string log = " " + commandLog() + " ";
        int n = 0;
        for (size_t at = log.find(" " + entry + " "); at != std::string::npos; at = log.find(" " + entry + " ", at + 1))
            ++n;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.atTheEnd)
            tarn->gainInit();
        const int before = count(c.entry);
        const auto started = std::count(codes.begin(), codes.end(), 4);
        tobrinsim_push_event(7, 1004, 0);  // the exposure's acquisition, as the driver tells it
        ASSERT_TRUE(waitUntil([&] { return std::count(codes.begin(), codes.end(), 4) > started; }, 5s));
        tobrinsim_fault_command(c.command, TOBRINSIM_REFUSE, c.code);
        std::thread step([&] { c.atTheEnd ? tarn->gainFinish() : tarn->gainInit(); });
        const bool askedAgain = waitUntil([&] { return count(c.entry) >= before + 2; }, 5s);
        tobrinsim_fault_command(c.command, TOBRINSIM_NORMAL, 0);
        step.join();
        tobrinsim_push_event(4, 1004, 0);  // its end
        EXPECT_TRUE(askedAgain) << commandLog();
        if (!c.atTheEnd)
            tarn->gainFinish();
    }
}

// Every command the link sends while the sensor may expose by itself, met by an exposure the
// sensor found itself: while it lasts the driver refuses the command (its state error, or the
// last image still on its way), and when one comes while the command's task runs it ends the task
// canceled, before the task's work was done. Each command is sent again once the exposure is
// done, and its own result is told. A user-ROM write whose task was canceled after its work was
// done (the mode reads back as written) is not sent again.
TEST_F(TarnTest, CommandsAnExposureHoldsOrCancelsAreSentAgainOnceItIsDone)
{
    struct Fault {
        int fault, code;
    };
    const std::vector<Fault> exposure = {
        {TOBRINSIM_REFUSE, 5}, {TOBRINSIM_CANCEL, 0}, {TOBRINSIM_REFUSE, 1040}, {TOBRINSIM_CANCEL, 0}};
    struct Row {
        const char *name;
        int command;
        std::vector<Fault> faults;  // met by the command's first sends in order
        std::function<int()> call;  // the link's own result (0 where it tells none)
        int sends;                  // of the command in all
    };
    Tarn *link = tarn;
    const Row rows[] = {
        {"correction at the connection", 6, exposure, [link] { return link->applyCorrection(); }, 5},
        {"release of the templates before a reload", 6, exposure, [link] { return link->reloadCorrection(); }, 6},
        {"trigger mode write", 2002, exposure, [link] { return link->setTrigger(7, 3); }, 6},
        {"trigger mode write done before its cancel", 2002, {{TOBRINSIM_CANCEL_DONE, 0}},
         [link] { return link->setTrigger(7, 3); }, 2},
        {"gain procedure start", 3002, exposure, [link] { return link->gainInit(), 0; }, 5},
        {"gain exposure accepted", 3004, exposure, [link] { return link->gainSelectCurrent(); }, 5},
        {"gain template made", 3006, exposure, [link] { return link->gainGenerate(); }, 5},
        {"gain procedure end", 3015, exposure, [link] { return link->gainFinish(), 0; }, 5},
    };
    writeCorrectionFiles(modelFolder("Vexor0001X") + "/Correct/Default", "1000x1500");
    connectPanel();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tobrinsim_set_trigger(6, 4);
        if (row.command == 3004 || row.command == 3006 || row.command == 3015)
            tarn->gainInit();
        // The exposure's acquisition starts: the driver tells it.
        const auto started = std::count(codes.begin(), codes.end(), 4);
        tobrinsim_push_event(7, 1004, 0);
        ASSERT_TRUE(waitUntil([&] { return std::count(codes.begin(), codes.end(), 4) > started; }, 5s));
        const std::string before = commandLog();
        for (const Fault &f : row.faults)
            tobrinsim_fault_next(row.command, f.fault, f.code);
        EXPECT_EQ(row.call(), 0);
        tobrinsim_push_event(4, 1004, 0);  // its end
        const std::string sent = commandLog().substr(before.size()) + " ";
        EXPECT_EQ(sendsOf(sent, row.command), row.sends) << sent;
        if (row.command == 2002) {
            int mode = 0, threshold = 0;
            tobrinsim_trigger(&mode, &threshold);
            EXPECT_EQ(std::make_pair(mode, threshold), std::make_pair(7, 3));
        }
        if (row.command == 6) {  // the patient's corrections are the last option sent
            EXPECT_EQ(sent.substr(sent.rfind(" 6:")), " 6:1441792 ");
        }
        tarn->gainFinish();
    }
}

// A state the driver refuses a command in while no exposure holds it is the driver's answer: the
// command is not sent again.
TEST_F(TarnTest, AStateErrorWithoutAnExposureIsTheAnswer)
{
    const std::pair<int, std::function<int(Tarn &)>> rows[] = {
        {6, [](Tarn &link) { return link.applyCorrection(); }},
        {3004, [](Tarn &link) { return link.gainSelectCurrent(); }},
        {2002, [](Tarn &link) { return link.setTrigger(7, 3); }},
    };
    connectPanel();
    tobrinsim_set_trigger(6, 4);
    for (const auto &[command, call] : rows) {
        SCOPED_TRACE(command);
        tobrinsim_fault_command(command, TOBRINSIM_REFUSE, 5);
        const std::string before = commandLog();
        EXPECT_EQ(call(*tarn), 5);
        // Once each; the trigger's two writes once each (the first one's result is not looked at).
        const std::string sent = commandLog().substr(before.size());
        EXPECT_EQ(sendsOf(sent, command), command == 2002 ? 2 : 1) << sent;
        tobrinsim_fault_command(command, TOBRINSIM_NORMAL, 0);
    }
}

// The driver still in an exposure's acquisition (acquiring its image, or with the acquisition its
// current task while its end waits) refuses every setting with its state error, or lets its task
// time out, also once the exposure's signs are older than their settling time: each road sends its
// command again until the acquisition ends and the driver takes it. In a state no exposure leaves
// by itself, the error is the answer.
TEST_F(TarnTest, AnErrorWhileTheDriverAcquiresIsNoAnswer)
{
    struct Road {
        const char *name;
        int command;
        std::function<int(Tarn &)> call;  // the road's own result (0 where it tells none)
    };
    const Road roads[] = {
        {"correction", 6, [](Tarn &link) { return link.applyCorrection(); }},
        {"trigger write", 2002, [](Tarn &link) { return link.setTrigger(7, 3); }},
        {"gain procedure start", 3002, [](Tarn &link) { return link.gainInit(), 0; }},
    };
    const struct {
        const char *name;
        int state, task;
        bool held;
    } states[] = {
        {"acquiring its image", 23, 1004, true},
        {"armed with the acquisition its task", 21, 1004, true},
        {"busy with the acquisition its task", 37, 1004, true},
        {"back in Ready with the acquisition its task", 2, 1004, true},
        {"busy while idle", 38, 0, false},
    };
    const struct {
        const char *name;
        int fault, code;
    } errors[] = {
        {"state error", TOBRINSIM_REFUSE, 5},
        {"task timeout", TOBRINSIM_FAIL_EVENT, 22},
        {"no answer", TOBRINSIM_FAIL_EVENT, 24},
    };
    writeCorrectionFiles(modelFolder("Vexor0001X") + "/Correct/Default", "1000x1500");
    connectPanel();
    tobrinsim_set_trigger(6, 4);
    for (const auto &error : errors)
        for (const auto &state : states)
            for (const Road &road : roads) {
                SCOPED_TRACE(std::string(error.name) + ", " + state.name + ", " + road.name);
                tobrinsim_set_driver_state(state.state, state.task);
                tobrinsim_fault_command(road.command, error.fault, error.code);
                const std::string before = commandLog();
                const auto sends = [&] { return sendsOf(commandLog().substr(before.size()) + " ", road.command); };
                std::atomic<int> result{-1};
                std::thread send([&] { result = road.call(*tarn); });
                if (state.held)
                    EXPECT_TRUE(waitUntil([&] { return sends() >= 2; }, 5s)) << commandLog().substr(before.size());
                else
                    send.join();
                // The driver takes the command again, then the acquisition ends (in the other
                // order a send in between would meet the error without the acquisition).
                tobrinsim_fault_command(road.command, TOBRINSIM_NORMAL, 0);
                tobrinsim_set_driver_state(-1, 0);
                if (send.joinable())
                    send.join();
                if (state.held) {
                    EXPECT_EQ(result, 0);
                } else {
                    EXPECT_EQ(result, road.command == 3002 ? 0 : error.code);
                    // Once each; the trigger's two writes once each.
                    EXPECT_EQ(sends(), road.command == 2002 ? 2 : 1);
                }
                if (road.command == 3002)
                    tarn->gainFinish();
            }
}

// An exposure that took a command's place leaves the driver busy with its aftermath for as long
// as that takes, also once the exposure's own signs are older than their settling time: the
// driver's state errors meanwhile are no answer, the command is sent again until it is taken.
TEST_F(TarnTest, ACanceledCommandIsSentAgainUntilTheDriverTakesIt)
{
    connectPanel();
    TobrinAccess &core = *tarn->access();
    tobrinsim_fault_command(6, TOBRINSIM_REFUSE, 5);
    tobrinsim_fault_next(6, TOBRINSIM_CANCEL, 0);
    std::atomic<int> result{-1};
    std::thread send([&] { result = tarn->setCorrectOption(0x20000); });
    const bool canceled = waitUntil([&] { return core.exposureHolds(); }, 5s);
    const bool settled = canceled && waitUntil([&] { return !core.exposureHolds(); }, 10s);
    // A send after the signs settled, still refused.
    const size_t before = commandLog().size();
    const bool askedAgain = settled && waitUntil([&] { return commandLog().size() > before; }, 5s);
    tobrinsim_fault_command(6, TOBRINSIM_NORMAL, 0);
    send.join();
    EXPECT_TRUE(canceled);
    EXPECT_TRUE(askedAgain);
    EXPECT_EQ(result, 0) << commandLog();
}

// A trigger mode write whose task an exposure canceled after the driver began it: the driver goes
// on through the sensor's self-initialisation to its read-back, here past the setting's bound and
// after the driver had glimpsed no Ready, refusing the write meanwhile. The read-back tells that
// it was written, whether the cancel came before the bound or after it.
TEST_F(TarnTest, AWriteTheDriverBeganIsJudgedByItsReadBackPastTheBound)
{
    const struct {
        const char *name;
        int boundMs, eventDelayMs;
    } rows[] = {
        {"canceled before the bound", 300, 0},
        {"canceled after the bound", 50, 300},
    };
    connectPanel();
    TobrinAccess &core = *tarn->access();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tobrinsim_set_trigger(6, 4);
        tobrinsim_set_driver_state(tarn::FsmSelfInit, 0);
        tobrinsim_set_event_delay(row.eventDelayMs);
        tobrinsim_fault_command(2002, TOBRINSIM_REFUSE, tarn::ErrState);
        tobrinsim_fault_next(2002, TOBRINSIM_CANCEL, 0);
        std::atomic<int> result{1};
        std::thread set([&] {
            const tarn::HoldOffBound bound(core, row.boundMs);
            result = tarn->setTrigger(7, 3);
        });
        // The read-back, well after the bound: the mode as written, the driver in Ready.
        std::this_thread::sleep_for(quillon::testing::scaled(1500ms));
        EXPECT_EQ(result, 1) << "ended before the driver left the write";
        tobrinsim_set_trigger(7, 4);
        tobrinsim_fault_command(2002, TOBRINSIM_NORMAL, 0);
        tobrinsim_set_event_delay(0);
        tobrinsim_set_driver_state(-1, 0);
        set.join();
        EXPECT_EQ(result, 0) << commandLog();
        int mode = 0, threshold = 0;
        tobrinsim_trigger(&mode, &threshold);
        EXPECT_EQ(std::make_pair(mode, threshold), std::make_pair(7, 3));
    }
}

// The bound of a command the sensor's exposures hold off follows the driver's image wait
// (Cfg_TotalAcqTimeout, 30 s unless set) and the exposure's window; 35 s when the driver tells none.
TEST_F(TarnTest, TheHoldOffBoundFollowsTheDriversImageWait)
{
    const struct {
        const char *name;
        const char *imageWait;  // in the work folder's config.ini; null: not set
        int getFailure;         // of the driver's attribute reads
        int bound;
        bool heldOff;  // a command held off to that bound, its time measured
    } rows[] = {
        {"not set", nullptr, 0, 35000, false},
        {"1.5 s", "1500", 0, 6500, true},
        {"60 s", "60000", 0, 65000, false},
        {"no wait", "0", 0, 35000, false},
        {"negative", "-1500", 0, 35000, false},
        {"the attribute's largest", "65535", 0, 70535, false},
        {"beyond the attribute's range", "2147483647", 0, 70535, false},
        {"the driver tells none", "1500", 1, tarn::ExposureWaitMs, false},
    };
    const QString config = modelFolder("Vexor0001X") + "/config.ini";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        delete tarn;
        tarn = new Tarn();
        tarn->setRootDir(root());
        setIni(config, "SDK/Cfg_TotalAcqTimeout", row.imageWait ? row.imageWait : "");
        connectPanel();
        ASSERT_FALSE(HasFatalFailure());
        TobrinAccess &core = *tarn->access();
        tobrinsim_fail_get_attr(row.getFailure);
        EXPECT_EQ(tarn::exposureWaitMs(core), row.bound);
        tobrinsim_fail_get_attr(0);
        if (!row.heldOff)
            continue;
        tobrinsim_fault_command(6, TOBRINSIM_CANCEL, 0);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(tarn->setCorrectOption(0x20000), tarn::ErrHeldOff);
        EXPECT_GE(timer.elapsed(), row.bound);
        EXPECT_LT(timer.elapsed(), row.bound + quillon::testing::scaled(5s).count());
        tobrinsim_fault_command(6, TOBRINSIM_NORMAL, 0);
    }
}

// While the correction option changes, an image is delivered as corrected when it has every stage
// of the option the sensor had when it was exposed or of the new one (with the option kept after
// a release); the stages of a release between two options are not enough. Once the change is
// done, the new option alone counts.
TEST_F(TarnTest, AnImageDuringAnOptionChangeIsJudgedByTheOptionBeforeOrTheNewOne)
{
    constexpr int none = tarn::CorrectNone, post = tarn::CorrectPostOffset, normal = tarn::CorrectNormal;
    const struct {
        const char *name;
        int before, option, keep;
        int image;  // the image's correction tag
        bool during, after;
    } rows[] = {
        {"post-offset to full: post-offset image", post, normal, 0, post, true, false},
        {"post-offset to full: offset and gain", post, normal, 0, post | 0x40000, true, false},
        {"none to full: uncorrected image", none, normal, 0, 0, true, false},
        {"full released: post-offset image", normal, post, normal, post, false, false},
        {"full released: full image", normal, post, normal, normal, true, true},
        {"full to none: post-offset image", normal, none, 0, post, true, true},
    };
    writeCorrectionFiles(modelFolder("Vexor0001X") + "/Correct/Default", "1000x1500");
    connectPanel();
    TobrinAccess &core = *tarn->access();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(tarn::setCorrectOption(core, row.before), 0);
        tarn::ImageTags tags;
        tags.hasCorrection = true;
        tags.correction = row.image;
        // The change held by the sensor's exposures until the fault is lifted.
        tobrinsim_fault_command(6, TOBRINSIM_CANCEL, 0);
        const size_t sent = commandLog().size();
        std::atomic<int> result{-1};
        std::thread change([&] { result = tarn::setCorrectOption(core, row.option, row.keep); });
        EXPECT_TRUE(waitUntil([&] { return commandLog().size() > sent; }, 5s));
        QString why;
        EXPECT_EQ(tarn::correctedAsPromised(core, tags, &why), row.during) << why.toStdString();
        tobrinsim_fault_command(6, TOBRINSIM_NORMAL, 0);
        change.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(tarn::correctedAsPromised(core, tags, &why), row.after) << why.toStdString();
    }
}

TEST_F(TarnTest, DisconnectWhileNotConnectedSendsNoCommand)
{
    tarn->disconnectSensor();
    EXPECT_EQ(commandLog(), "");
    connectPanel();
    tarn->disconnectSensor();
    EXPECT_EQ(commandLog(), "2 3");
}

}  // namespace
