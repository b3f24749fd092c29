/*
 * Drives the library through its exported functions while simulator processes act as the detector
 * on device paths in a temporary folder. Library callbacks store events and images in the global
 * g_rec under its mutex, and tests wait on its condition variable. RqLink prepares folders,
 * settings and callbacks, and RqExpose adds a linked simulator that is ready for exposures. A test
 * must clear g_rec before it waits for a new event, and must see the low-power frame before it
 * exposes again, because the library stays busy until then. Results are checked in three places:
 * the callbacks, the simulator's frame log and the library's own log.
 */
#include "RqSimProcess.h"
#include <quillon/testing/ProgramWait.h>
#include "TestDir.h"
#include "Util.h"
#include "rq/RQDetector.h"

#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Shared by the test thread and the library's callback threads; m guards the fields. The tests see
// code 1 when the link comes up, 2 when it goes down, 4, 5 and 6 through a good exposure, and 7 or
// more for a failed one.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> events;
    int width = 0, height = 0, bits = 0, bytes = 0;
    std::vector<std::int32_t> pixels;
    int images = 0;
    bool exposeInCallback = true;

    // Frame size, byte count and exposeInCallback stay as the last image left them, so only
    // events, images and pixels tell whether something new has come.
    void clear()
    {
        std::lock_guard<std::mutex> l(m);
        events.clear();
        images = 0;
        pixels.clear();
    }
    // The predicate runs with m held, so it may read the fields directly but must not lock m or
    // call another member that does.
    template <class Pred> bool waitFor(Pred p, std::chrono::milliseconds t)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, quillon::testing::scaled(t), p);
    }
    // Also succeeds for an event recorded before the call, so a quick callback is not missed. To
    // wait for a repeat of the same code, call clear first.
    bool waitEvent(int code, std::chrono::milliseconds t = 10s)
    {
        return waitFor([&] { return std::count(events.begin(), events.end(), code) > 0; }, t);
    }
    // Waits for the end of an exposure: the image or an error event.
    bool waitEnd(std::chrono::milliseconds t = 10s)
    {
        return waitFor([&] {
            return images > 0 || std::any_of(events.begin(), events.end(), [](int e) { return e >= 7; });
        }, t);
    }
};
Recorder g_rec;

int onEvent(int code)
{
    std::lock_guard<std::mutex> l(g_rec.m);
    g_rec.events.push_back(code);
    g_rec.cv.notify_all();
    return 0;
}

int onImage(int w, int h, int bits, int bytes, const char *data)
{
    // Called before g_rec.m is taken: onEvent needs the same mutex, and an event raised while this
    // thread held it would block.
    const bool again = RQD_Expose();  // busy until the callback returns
    std::lock_guard<std::mutex> l(g_rec.m);
    g_rec.exposeInCallback = again;
    g_rec.width = w, g_rec.height = h, g_rec.bits = bits, g_rec.bytes = bytes;
    // The byte count covers 32-bit pixels, hence the division by four. The pixels are copied here,
    // so tests need nothing from the data pointer once the callback has returned.
    g_rec.pixels.resize(std::size_t(bytes / 4));
    std::memcpy(g_rec.pixels.data(), data, std::size_t(bytes));
    ++g_rec.images;
    g_rec.cv.notify_all();
    return 1;
}

// The log lies beside the test program, not in the test's own folder, so tests running in parallel
// share it. newLog sorts out the lines that belong here.
std::string logPath() { return rq::GetModuleFolder() + "log/SystemLog.log"; }

// Local time with milliseconds, as log records begin.
std::string stamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // Every field has a fixed width and runs from year to millisecond, so comparing two stamps as
    // text orders them by time.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    return buf;
}

struct RqLink : ::testing::Test {
    TestDir dir;
    std::string started;  // local time of the test's start, as the log writes it
    std::string cfgExtra;
    // The defaults ask for no AI and use method 0. A test that needs something else changes this
    // text before init writes it to disk.
    std::string xml = "<NimbreFeature><DataCorrect><BPDetect Para=\"a=1\"/><BPCorrect Para=\"b=2\"/></DataCorrect>"
                      "<ProcPara><TOOTH Method=\"0\" Para=\"p=1\" PostProc=\"(1,0)\"/></ProcPara>"
                      "<Control><PreLoad AID=\"0\"/></Control>"
                      "<PostProcAlgorithm><A Method=\"1\" Para=\"(1)\"/><B Method=\"2\" Para=\"(1)\"/></PostProcAlgorithm>"
                      "</NimbreFeature>";

    // The port folder must be in the environment before init, because that call starts the search
    // for ports.
    void SetUp() override
    {
        fs::create_directories(dir.path / "ports");
        fs::create_directories(dir.path / "cfg");
        setenv("QUILLON_SERIAL_DIR", (dir / "ports").c_str(), 1);
        started = stamp();
        g_rec.clear();
        RegisterEventCallBack(onEvent);
        RegisterImageValidCallBack(onImage);
    }
    // Runs before the TestDir member is destroyed, so the library has let go of the ports and
    // image folder when they are deleted.
    void TearDown() override
    {
        RQD_ReleaseDetector();
        unsetenv("QUILLON_SERIAL_DIR");
    }
    std::string port(int n) const { return dir / ("ports/COM" + std::to_string(n)); }
    bool init()
    {
        // cfgExtra lands directly behind the [GLOBAL_CFG] keys: text without a section header of
        // its own, such as "SaveRaw=1", still belongs to that section.
        dir.write("cfg/DetectorCfg.ini", "[GLOBAL_CFG]\ncmd=01 A2\nImagepath=" + (dir / "images") + "\n" + cfgExtra);
        dir.write("cfg/NimbreFeature.xml", xml);
        return RQD_InitDetector((dir / "cfg").c_str());
    }
    // This process's records since the test began. Other test processes share the log and
    // may rotate it meanwhile, so every log file is read and only this process's lines kept.
    std::string newLog() const
    {
        std::string all;
        for (const auto &e : fs::directory_iterator(fs::path(logPath()).parent_path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("SystemLog.", 0) == 0 && e.path().extension() == ".log")
                all += readFile(e.path().string());
        }
        // The brackets keep the number whole: process 12 must not match the lines of process 312.
        const std::string mine = "][" + std::to_string(getpid()) + "][";
        std::string out;
        for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
            end = all.find('\n', at);
            if (end == std::string::npos)
                end = all.size();
            std::string line = all.substr(at, end - at);
            // A record starts with '[', so its 23-character time begins at index 1. The process
            // check comes first and skips empty lines, on which substr(1, 23) would throw.
            if (line.find(mine) != std::string::npos && line.substr(1, 23) >= started)
                out += line + "\n";
        }
        return out;
    }
    // A small 16-bit frame file: pixel k = 0x1000 + 7k (pixel 1 = 0xABCD to see the byte order).
    std::string frameFile(int w, int h) const
    {
        // Pixel 2, for example, becomes 0x1000 + 14 = 0x100E. The two fixed pixels below need a
        // frame of at least two pixels.
        std::vector<std::uint16_t> px(std::size_t(w * h));
        for (std::size_t k = 0; k < px.size(); ++k)
            px[k] = std::uint16_t(0x1000 + 7 * k);
        px[0] = 0x1234;
        px[1] = 0xABCD;
        const std::string path = dir / "frame.raw";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(px.data()), long(px.size() * 2));
        return path;
    }
    // Reads the file afresh on each call, so a caller gets a snapshot and must call again to see
    // later frames.
    static std::string lines(const RqSimProcess &sim) { return readFile(sim.logPath()); }
};

const char kWakeHex[] = "F3 F3 01 00 00 00 00 00 00 00 E7 01 0D 0A";
const char kPowerHex[] = "F4 F4 06 00 00 00 00 00 00 00 EE 01 0D 0A";
const char kVersionHex[] = "FA FA 02 00 00 00 00 00 00 00 F6 01 0D 0A";
// The payload 01 A2 is the cmd value that init writes into the settings file.
const char kCfgHex[] = "F5 F5 01 05 00 00 00 00 00 02 01 A2 95 02 0D 0A";
const char kLowHex[] = "F8 F8 02 00 00 00 00 00 00 00 F2 01 0D 0A";
// The four bytes before the sum, 00 4D 5F 85, are the ticks of a 2000 ms window.
const char kExpose2000Hex[] = "F6 F6 01 00 00 00 00 00 00 06 00 03 00 4D 5F 85 27 03 0D 0A";

// Pass the log's earlier size as from when the same frame has been logged before; otherwise the
// old entry would satisfy the wait at once.
bool waitForText(const std::string &path, const std::string &text, std::size_t from = 0)
{
    return quillon::testing::waitUntil([&] {
        const std::string s = readFile(path);
        return s.size() > from && s.find(text, from) != std::string::npos;
    }, 10s);
}

}  // namespace

TEST_F(RqLink, ProbeLinksAndReportsVersions)
{
    RqSimProcess sim(RQSIM_PROGRAM, port(7), {"--version", "1.2.3.4", "--id", "0102030405060708090A0B0C0D0E0F1011121314151617"});
    // Before a detector is linked the query fails and leaves the caller's buffer as it was.
    char buf[1024] = "untouched";
    EXPECT_FALSE(RQD_GetDllVersion(buf));
    EXPECT_STREQ(buf, "untouched");
    ASSERT_TRUE(init());
    EXPECT_TRUE(RQD_InitDetector((dir / "cfg").c_str()));  // a second call does nothing
    ASSERT_TRUE(g_rec.waitEvent(1));
    // Low power is the last frame of the link-up sequence, so once it is logged the file is
    // complete enough for the order check below.
    ASSERT_TRUE(waitForText(sim.logPath(), kLowHex));
    const std::string log = lines(sim);
    const std::string order[] = {kWakeHex, kPowerHex, kVersionHex, kCfgHex, kLowHex};
    std::size_t at = 0;
    // Each search starts behind the previous hit, so the frames must come in this order, though
    // others may lie between them.
    for (const auto &f : order) {
        std::size_t p = log.find(f, at);
        ASSERT_NE(p, std::string::npos) << f << "\n" << log;
        at = p + 1;
    }
    EXPECT_TRUE(RQD_GetDllVersion(buf));
    EXPECT_STREQ(buf, "V5.0.0.1");
    EXPECT_TRUE(RQD_GetHWVersion(buf));
    // The 23 id bytes given to the simulator are split into 12 for ID1 and 11 for ID2, and the
    // four version numbers into two pairs.
    EXPECT_STREQ(buf, "V1_1.2_ID1_0102030405060708090A0B0C_V2_3.4_ID2_0D0E0F1011121314151617");
    EXPECT_NE(newLog().find("设备初始化成功,设备端口为COM7"), std::string::npos);
    EXPECT_TRUE(RQD_SetVoltage(5));
}

TEST_F(RqLink, UnplugAndReplug)
{
    RqSimProcess sim(RQSIM_PROGRAM, port(7));
    ASSERT_TRUE(init());
    ASSERT_TRUE(g_rec.waitEvent(1));
    ASSERT_TRUE(waitForText(sim.logPath(), kLowHex));
    // Drops the event of the first link, so that the wait for event 1 after the replug can be met
    // only by a new one.
    g_rec.clear();
    const auto t0 = std::chrono::steady_clock::now();
    sim.send("unplug");
    // The link is looked at every 300 ms.
    ASSERT_TRUE(g_rec.waitEvent(2, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms + quillon::testing::scaled(1500ms));
    // Marks the end of the log before the replug, so that the wake frame found later comes from
    // the new link.
    const std::size_t before = readFile(sim.logPath()).size();
    sim.send("replug");
    ASSERT_TRUE(g_rec.waitEvent(1));
    EXPECT_TRUE(waitForText(sim.logPath(), kWakeHex, before));
}

TEST_F(RqLink, FirstAnsweringPortInOrderIsUsed)
{
    // The ports are tried by number, not by name or start order: as text "COM12" would sort before
    // "COM3", and its simulator is started first.
    RqSimProcess com12(RQSIM_PROGRAM, port(12));
    RqSimProcess com3(RQSIM_PROGRAM, port(3));
    ASSERT_TRUE(init());
    ASSERT_TRUE(g_rec.waitEvent(1));
    ASSERT_TRUE(waitForText(com3.logPath(), kLowHex));
    // Leaves more than one 300 ms link check for a stray request to reach COM12 before its log is
    // expected to be empty.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(readFile(com12.logPath()), "");
    EXPECT_NE(newLog().find("COM3"), std::string::npos);
}

TEST_F(RqLink, SilentPortIsSkippedAndReleaseIsPrompt)
{
    // This simulator logs the requests it gets but does not answer, so the wake frame in its log
    // shows that the port was tried.
    RqSimProcess sim(RQSIM_PROGRAM, port(4), {"--fault", "absent on"});
    ASSERT_TRUE(init());
    ASSERT_TRUE(waitForText(sim.logPath(), kWakeHex));
    const auto t0 = std::chrono::steady_clock::now();
    RQD_ReleaseDetector();
    // At most the wake request's 200 ms answer wait in flight.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms + quillon::testing::scaled(1500ms));
    EXPECT_TRUE(g_rec.events.empty());
    EXPECT_NE(newLog().find("读串口超时"), std::string::npos);
}

TEST_F(RqLink, NoPortsReleaseIsPrompt)
{
    ASSERT_TRUE(init());
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    RQD_ReleaseDetector();
    // The bound is tighter than with a silent port, as no answer wait can be in progress here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, quillon::testing::scaled(700ms));
}

TEST_F(RqLink, OutOfBoundsFrameIsRefused)
{
    // A width of 100000 is beyond the limit of 4096, so init itself fails and no port is searched
    // for.
    cfgExtra = "[Detector_setting]\nimagewidth=100000\n";
    EXPECT_FALSE(init());
    EXPECT_NE(newLog().find("out of bounds"), std::string::npos);
    EXPECT_NE(newLog().find("设备初始化失败！"), std::string::npos);
}

// Exposures against the simulator.
struct RqExpose : RqLink {
    std::unique_ptr<RqSimProcess> sim;
    void link(std::vector<std::string> args = {})
    {
        // A test may link more than once. Without this the low-power frame in the log of an
        // earlier simulator would end the wait below too soon.
        fs::remove(port(7) + ".frames.log");
        sim = std::make_unique<RqSimProcess>(RQSIM_PROGRAM, port(7), args);
        // A failed ASSERT leaves only this function, not the calling test, which then runs on
        // without a link.
        ASSERT_TRUE(init());
        ASSERT_TRUE(g_rec.waitEvent(1));
        ASSERT_TRUE(waitForText(sim->logPath(), kLowHex));
        // Removes the link-up event, so tests can compare the whole event list of an exposure.
        g_rec.clear();
    }
    // The library is released while the simulator still runs, so it can finish what it has begun
    // with a device that answers.
    void TearDown() override
    {
        RqLink::TearDown();
        sim.reset();
    }
    // Low power follows the last exposure frame in the simulator's log.
    bool lowPowerAfterExposure()
    {
        // Polls for about two seconds, 100 times 20 ms. The search starts at the last exposure
        // frame, because low-power frames from the link-up or earlier exposures are in the log
        // too.
        for (int i = 0; i < 100; ++i) {
            const std::string log = lines(*sim);
            std::size_t e = log.rfind("F6 F6 01");
            if (e != std::string::npos && log.find(kLowHex, e) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::vector<std::int32_t> exposeSmall(int w, int h)
    {
        EXPECT_TRUE(RQD_Expose());
        EXPECT_TRUE(g_rec.waitEnd());
        // Busy holds until the callback has returned and the detector sleeps again.
        EXPECT_TRUE(lowPowerAfterExposure());
        std::lock_guard<std::mutex> l(g_rec.m);
        // Compares only the number of pixels; a test that cares about the shape checks width and
        // height itself.
        EXPECT_EQ(g_rec.width * g_rec.height, w * h);
        return g_rec.pixels;
    }
    // Calibration frames written as the adapter does, then a template generated and loaded.
    void makeTemplate(int w, int h)
    {
        fs::create_directories(dir.path / "raw");
        for (int n = 1; n <= 2; ++n) {
            // The two frames are flat, with 1000 in every pixel of the first and 2000 in the
            // second, stored as 32-bit values like the pixels the image callback gets. The library
            // must be initialised by now, since both template calls fail without it.
            std::vector<std::int32_t> px(std::size_t(w * h), 1000 * n);
            std::ofstream(dir / ("raw/raw" + std::to_string(n) + ".raw"), std::ios::binary)
                .write(reinterpret_cast<const char *>(px.data()), long(px.size() * 4));
        }
        ASSERT_TRUE(RQD_GenerateCalibrationTemplateFile((dir / "raw").c_str(), (dir / "cor.dat").c_str()));
        ASSERT_TRUE(RQD_LoadCalibrationTemplateFile((dir / "cor.dat").c_str()));
    }
};

TEST_F(RqExpose, FullFrameArrivesWithEvents)
{
    link();
    ASSERT_TRUE(RQD_SetExposeTime(2000));
    RQD_SetCalibrationEnable(0);
    ASSERT_TRUE(RQD_Expose());
    // Longer than the usual limit, because a full frame takes 674 requests and answers one after
    // another.
    ASSERT_TRUE(g_rec.waitFor([] { return g_rec.images > 0; }, 20s));
    std::lock_guard<std::mutex> l(g_rec.m);
    EXPECT_EQ(g_rec.events, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(g_rec.width, 352);
    EXPECT_EQ(g_rec.height, 425);
    EXPECT_EQ(g_rec.bits, 32);
    // 352 x 425 pixels of four bytes each.
    EXPECT_EQ(g_rec.bytes, 598400);
    // The exposure tried inside the image callback must have been refused, since the first one is
    // still running.
    EXPECT_FALSE(g_rec.exposeInCallback);
    EXPECT_NE(lines(*sim).find(kExpose2000Hex), std::string::npos);
    // 674 packet requests with the 18-bit flag.
    const std::string log = lines(*sim);
    std::size_t count = 0;
    // Moving on by one character after each hit is enough, as a frame's text cannot match again
    // inside itself.
    for (std::size_t p = 0; (p = log.find("F8 F8 01 00 01 00 00 00 00 00 F2 01 0D 0A", p)) != std::string::npos; ++p)
        ++count;
    EXPECT_EQ(count, 674u);
}

TEST_F(RqExpose, CropPixelTwoNarrowsTheFrame)
{
    // Two pixels go off each side: 352 - 4 = 348 and 425 - 4 = 421.
    cfgExtra = "[Detector_setting]\nCropPixel=2\nimagebit=16\n";
    link({"--bits", "16"});
    RQD_SetCalibrationEnable(0);
    auto px = exposeSmall(348, 421);
    EXPECT_EQ(g_rec.width, 348);
    EXPECT_EQ(g_rec.height, 421);
}

TEST_F(RqExpose, UncorrectedFrameIsEncodedAndNotSaved)
{
    cfgExtra = "SaveRaw=1\n[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
    link({"--width", "20", "--height", "10", "--bits", "16", "--frame", frameFile(20, 10)});
    RQD_SetCalibrationEnable(0);
    // With the same setting a corrected frame is saved as raw and bitmap, so the missing image
    // folder below is due to the missing correction.
    RQD_SetSaveDateType(0x21);
    const auto before = std::chrono::system_clock::now();
    auto px = exposeSmall(20, 10);
    ASSERT_EQ(px.size(), 200u);
    // The stream's first bytes arrive swapped in pairs and are put back.
    EXPECT_EQ(px[0], 0x5A001234);
    EXPECT_EQ(px[1], std::int32_t(0x5A00ABCD));
    EXPECT_EQ(px[2], 0x5A000000 | (0x1000 + 14));
    // Gives a saving thread, if one had been started, time to create the folder before its absence
    // is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(dir.path / "images"));
    // The temp raw file holds the 16-bit pixels.
    const fs::path temp = rq::GetModuleFolder() + "temp";
    bool found = false;
    // The temp folder is shared with other test processes and earlier runs, so a file counts only
    // with 200 x 2 = 400 bytes, a fresh time and the known first pixels. The test's start is
    // carried over to the file clock as elapsed time, because the two clocks may count from
    // different points; two seconds of slack are allowed.
    for (const auto &e : fs::directory_iterator(temp))
        if (e.path().extension() == ".raw" && fs::file_size(e.path()) == 400 &&
            fs::last_write_time(e.path()) >= fs::file_time_type::clock::now() - (std::chrono::system_clock::now() - before) - 2s) {
            const std::string raw = readFile(e.path().string());
            found = found || (std::uint8_t(raw[0]) == 0x34 && std::uint8_t(raw[1]) == 0x12 && std::uint8_t(raw[2]) == 0xCD);
        }
    EXPECT_TRUE(found);
}

TEST_F(RqExpose, CorrectedFrameIsSavedAsRawAndBitmap)
{
    cfgExtra = "[Detector_setting]\nimagewidth=6\nimageHeigth=3\nimagebit=16\n";
    link({"--width", "6", "--height", "3", "--bits", "16", "--frame", frameFile(6, 3), "--version", "1.2.3.4"});
    RQD_SetCalibrationEnable(0);
    // Correction is still off, because no template exists yet and an exposure that needs one would
    // fail.
    exposeSmall(6, 3);  // sets the frame size for the template
    makeTemplate(6, 3);
    g_rec.clear();
    RQD_SetCalibrationEnable(1);
    RQD_SetSaveDateType(0x21);
    auto px = exposeSmall(6, 3);
    ASSERT_EQ(g_rec.events, (std::vector<int>{4, 5, 6}));
    RQD_ReleaseDetector();  // waits for the file-saving thread
    const fs::path day = dir.path / "images" / rq::LocalTimeText("%Y%m%d");
    std::string rawName, bmpName;
    for (const auto &e : fs::directory_iterator(day)) {
        if (e.path().extension() == ".raw")
            rawName = e.path().string();
        if (e.path().extension() == ".bmp")
            bmpName = e.path().string();
    }
    ASSERT_FALSE(rawName.empty());
    ASSERT_FALSE(bmpName.empty());
    // Name parts are the first version pair, the first id as 24 hex digits, all zero because the
    // simulator got no --id, and then width and height.
    EXPECT_EQ(fs::path(rawName).filename().string().rfind("V1.2_000000000000000000000000_6_3_", 0), 0u) << rawName;
    const std::string raw = readFile(rawName);
    ASSERT_EQ(raw.size(), 6u * 3 * 4);
    // The saved raw file holds exactly the 32-bit pixels that the image callback received.
    EXPECT_EQ(0, std::memcmp(raw.data(), px.data(), raw.size()));

    const std::string bmp = readFile(bmpName);
    // Bitmap rows are padded to a multiple of four bytes, so six pixels take eight.
    const std::size_t stride = 8;
    // The pixels start after 14 + 40 bytes of headers and a palette of 256 x 4 bytes, which is
    // 1078; three rows of 8 make 1102 in all.
    ASSERT_EQ(bmp.size(), 1078 + stride * 3);
    // Puts four bytes together low byte first, as bitmap headers store them. The inner cast stops
    // a byte above 127 from being sign-extended.
    auto u32 = [&](std::size_t o) { return std::uint32_t(std::uint8_t(bmp[o]) | std::uint8_t(bmp[o + 1]) << 8 | std::uint8_t(bmp[o + 2]) << 16 | std::uint8_t(bmp[o + 3]) << 24); };
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 1078 + stride * 3);
    EXPECT_EQ(u32(10), 1078u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 6u);
    EXPECT_EQ(u32(22), 3u);
    EXPECT_EQ(u32(34), 18u);
    EXPECT_EQ(u32(46), 256u);
    // The palette is a grey ramp: entry 200 has 0xC8 in all three colours.
    EXPECT_EQ(u32(54 + 4 * 200), 0x00C8C8C8u);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c) {
            // The bitmap stores its bottom row first, so file row 0 is image row 2. The grey value
            // is bits 10 to 17 of the pixel, which leaves out the top byte, and the two padding
            // columns are zero.
            const std::uint8_t want = c < 6 ? std::uint8_t((std::uint32_t(px[std::size_t((2 - r) * 6 + c)]) >> 10) & 0xFF) : 0;
            EXPECT_EQ(std::uint8_t(bmp[1078 + std::size_t(r) * stride + std::size_t(c)]), want) << r << "," << c;
        }
}

TEST_F(RqExpose, FaultsEndWithTheirEvent)
{
    // A status of 6 or 7 gives event 7, while another kind of answer gives event 8 and is the one
    // case here that also logs a request error. Packets that stay lost give event 11.
    const struct { const char *fault; int event; bool requestErrorLog; } cases[] = {
        {"expose 6", 7, false}, {"expose 7", 7, false}, {"expose other", 8, true}, {"drop 3 5", 11, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        // Only the simulator gets the small size. cfgExtra is empty, so the library works with its
        // default frame of 352 x 425 at 18 bits.
        link({"--width", "20", "--height", "10", "--bits", "16", "--fault", c.fault});
        // Taken anew after linking, so newLog covers this case alone and not an earlier one that
        // logged the same error.
        started = stamp();
        RQD_SetCalibrationEnable(0);
        ASSERT_TRUE(RQD_Expose());
        ASSERT_TRUE(g_rec.waitEnd());
        EXPECT_EQ(g_rec.events.back(), c.event);
        EXPECT_EQ(g_rec.images, 0);
        EXPECT_EQ(newLog().find("请求曝光发生错误") != std::string::npos, c.requestErrorLog);
        EXPECT_TRUE(lowPowerAfterExposure());
        // A full release ends each round, which shows that the library can be initialised again
        // afterwards.
        RQD_ReleaseDetector();
        sim.reset();
    }
}

// The tick bytes of the exposure frame rqsim logs, for accepted and refused windows: a refused
// window leaves the last accepted one in the frame.
TEST_F(RqExpose, ExposureWindowReachesTheFrameOrIsRefused)
{
    // Each exposure is turned down by the simulator with event 7, so the frame reaches the log
    // without an image transfer.
    link({"--width", "20", "--height", "10", "--bits", "16", "--fault", "expose 6"});
    RQD_SetCalibrationEnable(0);
    // The limits are tested from both sides: 1694024 is taken and 1694025 refused. After a refusal
    // the ticks of the previous accepted window must appear again.
    const struct { int ms; bool accepted; const char *ticks; } cases[] = {
        {1, true, "00 00 09 E7"},          {2000, true, "00 4D 5F 85"},  {0, false, "00 4D 5F 85"},
        {-1, false, "00 4D 5F 85"},        {1694024, true, "FF FF FA 0A"}, {1694025, false, "FF FF FA 0A"},
        {2147483647, false, "FF FF FA 0A"}, {-2147483647 - 1, false, "FF FF FA 0A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        g_rec.clear();
        EXPECT_EQ(RQD_SetExposeTime(c.ms), c.accepted);
        ASSERT_TRUE(RQD_Expose());
        ASSERT_TRUE(g_rec.waitEnd());
        ASSERT_TRUE(lowPowerAfterExposure());
        const std::string log = lines(*sim);
        // The log grows from case to case, so the last exposure frame is the one just sent.
        const std::size_t frame = log.rfind("F6 F6 01");
        ASSERT_NE(frame, std::string::npos);
        // Each logged byte takes three characters. The ticks are bytes 12 to 15, after ten header
        // bytes and two payload bytes, so they start at character 36 and span 11 without the final
        // blank.
        EXPECT_EQ(log.substr(frame + 3 * 12, 11), c.ticks);
    }
    EXPECT_NE(newLog().find("time 1694025 refused"), std::string::npos);
}

TEST_F(RqExpose, ProcessingFaultsEndWithTheirEvent)
{
    cfgExtra = "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
    // Has to happen before link, whose init writes the XML. The first match is the processing
    // method, and its ten characters are replaced.
    xml.replace(xml.find("Method=\"0\""), 10, "Method=\"99\"");
    link({"--width", "20", "--height", "10", "--bits", "16"});
    RQD_SetCalibrationEnable(1);
    // No template yet: correction cannot run.
    ASSERT_TRUE(RQD_Expose());
    ASSERT_TRUE(g_rec.waitEnd());
    EXPECT_EQ(g_rec.events.back(), 9);
    EXPECT_TRUE(lowPowerAfterExposure());
    // With a template loaded the correction succeeds, so the next exposure gets one step further
    // and fails at the unknown method 99 with event 10 instead of 9.
    makeTemplate(20, 10);
    g_rec.clear();
    ASSERT_TRUE(RQD_Expose());
    ASSERT_TRUE(g_rec.waitEnd());
    EXPECT_EQ(g_rec.events.back(), 10);
    EXPECT_TRUE(lowPowerAfterExposure());
}

TEST_F(RqExpose, MissingPacketIsRequestedAgain)
{
    cfgExtra = "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
    // The frame is 20 x 10 x 2 = 400 bytes, a single packet. It is lost twice, and the third
    // request brings it, so retries 0 and 1 are logged but not 2.
    link({"--width", "20", "--height", "10", "--bits", "16", "--fault", "drop 0 2"});
    RQD_SetCalibrationEnable(0);
    exposeSmall(20, 10);
    EXPECT_EQ(g_rec.images, 1);
    const std::string log = newLog();
    EXPECT_NE(log.find("收图失败，将重发：0"), std::string::npos);
    EXPECT_NE(log.find("收图失败，将重发：1"), std::string::npos);
    EXPECT_EQ(log.find("收图失败，将重发：2"), std::string::npos);
}

TEST_F(RqExpose, SecondExposureWhileBusyIsRefused)
{
    cfgExtra = "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
    // The delayed answer keeps the first exposure waiting for 500 ms, long enough to try a second
    // one meanwhile.
    link({"--width", "20", "--height", "10", "--bits", "16", "--expose-delay", "500"});
    RQD_SetCalibrationEnable(0);
    const std::size_t before = lines(*sim).size();
    ASSERT_TRUE(RQD_Expose());
    ASSERT_TRUE(waitForText(sim->logPath(), "F6 F6 01", before)) << "the simulator has logged the request";
    // Measured only after the exposure frame is logged; taken earlier, that frame would look like
    // something the refused calls had sent.
    const std::size_t frames = lines(*sim).size();
    EXPECT_FALSE(RQD_Expose());
    EXPECT_FALSE(RQD_SetVoltage(1));
    EXPECT_EQ(lines(*sim).size(), frames);  // nothing sent
    ASSERT_TRUE(g_rec.waitEnd());
    EXPECT_EQ(g_rec.images, 1);
    EXPECT_NE(newLog().find("传感器正在收取图像数据，不响应该操作"), std::string::npos);
}

TEST_F(RqExpose, SilenceAfterTheRequestIsEvent8)
{
    // The answer wait ends after 1 s instead of the shipped 25 s.
    const quillon::testing::ShortenedWait answerWait("QUILLON_RQ_ANSWER_WAIT_MS", 1000);
    cfgExtra = "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
    link({"--width", "20", "--height", "10", "--bits", "16", "--fault", "expose none"});
    ASSERT_TRUE(RQD_Expose());
    ASSERT_TRUE(g_rec.waitEnd(30s));
    // Silence ends in the same event as an answer of the wrong kind, and the detector is still put
    // to sleep afterwards.
    EXPECT_EQ(g_rec.events.back(), 8);
    EXPECT_NE(newLog().find("请求曝光发生错误"), std::string::npos);
    EXPECT_TRUE(lowPowerAfterExposure());
}

// One simulator through a run of spoiled replies: the exposure a fault hits fails with its
// outcome or comes whole, the three after it come pixel-exact, and no exposure status is ever
// read from anything but an exposure answer.
TEST_F(RqExpose, SpoiledReplyNeverWedgesTheLink)
{
    // The exposure answer wait shortened, so a late answer is quick.
    const quillon::testing::ShortenedWait answerWait("QUILLON_RQ_ANSWER_WAIT_MS", 300);
    // 40 x 40 x 2 = 3200 bytes, so the faults have several packets to hit, unlike the
    // single-packet frames of other tests.
    cfgExtra = "[Detector_setting]\nimagewidth=40\nimageHeigth=40\nimagebit=16\n";  // 7 packets
    link({"--width", "40", "--height", "40", "--bits", "16", "--frame", frameFile(40, 40)});
    RQD_SetCalibrationEnable(0);
    std::vector<std::int32_t> want(1600);
    // Builds the expected picture from the rule of frameFile, with 0x5A in the top byte as the
    // library delivers it without correction.
    for (std::size_t k = 0; k < want.size(); ++k)
        want[k] = 0x5A000000 | std::int32_t(k == 0 ? 0x1234 : k == 1 ? 0xABCD : 0x1000 + 7 * k);
    std::vector<int> allEvents;
    // Returns false only when the exposure is refused at the start. Otherwise it waits for the end
    // and for low power, so the next call does not meet a busy library, and it keeps the events
    // for the totals at the end.
    auto expose = [&] {
        g_rec.clear();
        if (!RQD_Expose())
            return false;
        EXPECT_TRUE(g_rec.waitEnd());
        EXPECT_TRUE(lowPowerAfterExposure());
        std::lock_guard<std::mutex> l(g_rec.m);
        allEvents.insert(allEvents.end(), g_rec.events.begin(), g_rec.events.end());
        return true;
    };
    // The "short" fault makes RQD_Expose itself return false, since the power-on reply is already
    // awaited inside that call; event and image are then not looked at.
    const struct {
        const char *fault;
        bool accepted;  // RQD_Expose takes the exposure
        int event;      // its last event: 6 the image, else the error
        const char *then;
    } cases[] = {
        {"short", false, 0, nullptr},             // the power-on reply
        {"short 3", true, 11, nullptr},           // a packet reply: that packet is lost
        {"long 100", true, 6, nullptr},           // the power-on reply and the start of another
        {"stall 4 700", true, 6, nullptr},        // a repeated request's answers come late, in order
        {"expose late", true, 8, "expose ok"},    // the answer comes after the wait, before the next reply
        {"stale F6F606", true, 6, nullptr},       // an exposure status nobody asked for
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        sim->send(c.fault);
        ASSERT_EQ(expose(), c.accepted);
        if (c.accepted) {
            std::lock_guard<std::mutex> l(g_rec.m);
            ASSERT_FALSE(g_rec.events.empty());
            EXPECT_EQ(g_rec.events.back(), c.event);
            EXPECT_EQ(g_rec.images, c.event == 6 ? 1 : 0);
            if (c.event == 6) {
                EXPECT_EQ(g_rec.pixels, want);
            }
        }
        // The late answer is a lasting setting of the simulator, so it is switched back before the
        // three good exposures.
        if (c.then)
            sim->send(c.then);
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(expose());
            std::lock_guard<std::mutex> l(g_rec.m);
            EXPECT_EQ(g_rec.events, (std::vector<int>{4, 5, 6}));
            EXPECT_EQ(g_rec.pixels, want);
        }
    }
    // Event 7 would mean that a stale block was read as an exposure status, and event 2 that a
    // spoiled reply was counted as a lost link.
    EXPECT_EQ(std::count(allEvents.begin(), allEvents.end(), 7), 0);
    EXPECT_EQ(std::count(allEvents.begin(), allEvents.end(), 2), 0);
}

// A detector that stops answering on a port that stays open: the link is reported down after a
// few unanswered requests, and the detector is linked again, woken first, once it answers.
TEST_F(RqExpose, DetectorThatStopsAnsweringIsReportedDownAndLinkedAgain)
{
    cfgExtra = "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
    link({"--width", "20", "--height", "10", "--bits", "16"});
    RQD_SetCalibrationEnable(0);
    sim->send("absent on");
    // Each call fails because the power-on request gets no answer. Three of them in a row are
    // enough for the link to be declared down.
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(RQD_Expose()) << n;
    ASSERT_TRUE(g_rec.waitEvent(2, 2s));
    EXPECT_NE(newLog().find("requests in a row unanswered: the link is down"), std::string::npos);
    // Taken before the simulator answers again, so that the wake frame must belong to the new
    // link.
    const std::size_t before = lines(*sim).size();
    sim->send("absent off");
    ASSERT_TRUE(g_rec.waitEvent(1));
    EXPECT_TRUE(waitForText(sim->logPath(), kWakeHex, before));
    g_rec.clear();
    exposeSmall(20, 10);
    EXPECT_EQ(g_rec.images, 1);
}

// Relies on the library not being initialised: the fixtures release it after each test. Releasing
// it here must simply return.
TEST(RqNoInit, TemplatesAndPostProcessingNeedTheLibrary)
{
    EXPECT_FALSE(RQD_LoadCalibrationTemplateFile("/tmp/none"));
    EXPECT_FALSE(RQD_GenerateCalibrationTemplateFile("/tmp", "/tmp/x.dat"));
    std::int32_t px[4] = {};
    EXPECT_FALSE(PostProcAlgorithm(px, 2, 2, 1));
    RQD_ReleaseDetector();
}

TEST_F(RqExpose, EightBitFrameNeedsNoMoreThanItsPackets)
{
    // 100 x 100 x 8 bits: 20 packets (10000 bytes) but a 20000-byte 16-bit reading.
    cfgExtra = "[Detector_setting]\nimagewidth=100\nimageHeigth=100\nimagebit=8\n";
    link({"--width", "100", "--height", "100", "--bits", "8"});
    RQD_SetCalibrationEnable(0);
    auto px = exposeSmall(100, 100);
    EXPECT_EQ(px.size(), 10000u);
    const std::string log = lines(*sim);
    std::size_t count = 0;
    // Byte 4 is 00 for an 8-bit frame, and byte 2 keeps the low-power frame, F8 F8 02, out of the
    // count.
    for (std::size_t p = 0; (p = log.find("F8 F8 01 00 00", p)) != std::string::npos; ++p)
        ++count;
    EXPECT_EQ(count, 20u);
}

TEST_F(RqLink, HostEndingWithoutReleaseExitsCleanly)
{
    dir.write("cfg/DetectorCfg.ini", "");
    // The library is started only in the child, so its device thread and static objects live and
    // die there.
    pid_t child = fork();
    if (child == 0) {
        RQD_InitDetector((dir / "cfg").c_str());
        std::this_thread::sleep_for(50ms);
        // Unlike _exit, this runs the static destructors, which is the point of the test. A device
        // thread that was not stopped would show as a bad status or a hang in waitpid.
        std::exit(0);  // static destruction stops the device thread
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

namespace {
std::atomic<bool> g_releaseReturned{false};
int releaseFromCallback(int code)
{
    if (code == 1) {
        RQD_ReleaseDetector();  // refused: it would wait for this very thread
        // Set before onEvent records the code, so a test that has seen event 1 can rely on the
        // flag.
        g_releaseReturned = true;
    }
    return onEvent(code);
}
}  // namespace

TEST_F(RqLink, ReleaseFromInsideACallbackIsRefused)
{
    RqSimProcess sim(RQSIM_PROGRAM, port(7));
    // Takes the place of the callback registered in SetUp, and does so before init, so that the
    // link-up event already goes to it.
    RegisterEventCallBack(releaseFromCallback);
    ASSERT_TRUE(init());
    ASSERT_TRUE(g_rec.waitEvent(1));
    EXPECT_TRUE(g_releaseReturned);
    EXPECT_NE(newLog().find("called from a callback: refused"), std::string::npos);
    // The detector is still linked and working.
    char buf[128];
    EXPECT_TRUE(RQD_GetDllVersion(buf));
}

namespace {
std::atomic<bool> g_exposedOnLink{false};
std::atomic<bool> g_linkCallbackReturned{false};
int exposeOnLink(int code)
{
    // Records the link-up before it starts the exposure, so 1 stands ahead of 4 in the event list.
    onEvent(code);
    if (code == 1) {
        g_exposedOnLink = RQD_Expose();
        g_linkCallbackReturned = true;
    }
    return 0;
}
}  // namespace

TEST_F(RqExpose, ExposureStartedOnLinkUpMeetsOnlyItsOwnAnswer)
{
    cfgExtra = "[Detector_setting]\nimagewidth=20\nimageHeigth=10\nimagebit=16\n";
    RegisterEventCallBack(exposeOnLink);
    // The link helper is not used, because it clears the events after linking, and here event 1
    // and the exposure started by it must both be kept.
    sim = std::make_unique<RqSimProcess>(RQSIM_PROGRAM, port(7), std::vector<std::string>{"--width", "20", "--height", "10", "--bits", "16"});
    RQD_SetCalibrationEnable(0);
    ASSERT_TRUE(init());
    ASSERT_TRUE(g_rec.waitEnd());
    // The exposure's image can end before the call that started it has returned in the callback.
    ASSERT_TRUE(quillon::testing::waitUntil([] { return g_linkCallbackReturned.load(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(g_exposedOnLink);
    EXPECT_EQ(g_rec.images, 1);
    // The full list shows that the exposure went through on its first try, with no error event
    // from a link-up reply taken for its answer.
    EXPECT_EQ(g_rec.events, (std::vector<int>{1, 4, 5, 6}));
}
