/*
 * Checks the parts of the detector library that need no device: frame building and reply framing,
 * pixel assembly, settings, text helpers, the log, the feature XML and the exported names. Replies
 * are fed through a port held in memory, so the receive code runs without a serial line or real
 * waiting. Most tests walk a table of inputs and expected results, and tests that touch files work
 * inside a TestDir. The export test instead inspects the built shared library with nm.
 */
#include "Config.h"
#include "Frames.h"
#include "ImageProcess.h"
#include "Logger.h"
#include "TestDir.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/wait.h>

using namespace rq;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A port that takes writes and hands back prepared reply bytes.
struct MemoryPort : IPort {
    // Written collects what is sent, while replies is the receive queue: a test fills it before
    // the call and reads its remaining size afterwards to see how much was consumed.
    Bytes written, replies;
    long Write(const std::uint8_t *b, std::size_t n, int) override
    {
        written.insert(written.end(), b, b + n);
        return long(n);
    }
    // The timeout is ignored and the answer is immediate. Nothing can arrive later in this port,
    // so a wait that would time out on a real line fails here at once.
    bool WaitQueued(std::size_t n, int) override { return replies.size() >= n; }
    long Read(std::uint8_t *b, std::size_t n) override
    {
        // Caps the request at what is queued, so a short queue yields a short count, and an empty
        // one 0, instead of reading past the end.
        n = std::min(n, replies.size());
        std::copy(replies.begin(), replies.begin() + long(n), b);
        replies.erase(replies.begin(), replies.begin() + long(n));
        return long(n);
    }
};

std::string hex(const Bytes &b) { return HexDump(b.data(), b.size()); }

}  // namespace

TEST(RqFrames, CompleteFramesByteExact)
{
    // These two payloads show the frame layout: ten header bytes, the payload, a two-byte sum with
    // the low byte first, then 0D 0A. For cfg the sum is F5+F5+01+05+02+01+A2 = 0x295, sent as 95
    // 02.
    const std::uint8_t cfg[] = {0x01, 0xA2};
    const std::uint8_t expose[] = {0x00, 0x03, 0x00, 0x4D, 0x5F, 0x85};
    const struct { Bytes frame; const char *bytes; } cases[] = {
        {BuildFrame(kWake, nullptr, 0), "F3 F3 01 00 00 00 00 00 00 00 E7 01 0D 0A "},
        {BuildFrame(kPowerOn, nullptr, 0), "F4 F4 06 00 00 00 00 00 00 00 EE 01 0D 0A "},
        {BuildFrame(kLowPower, nullptr, 0), "F8 F8 02 00 00 00 00 00 00 00 F2 01 0D 0A "},
        {BuildFrame(kVersion, nullptr, 0), "FA FA 02 00 00 00 00 00 00 00 F6 01 0D 0A "},
        {BuildFrame(PacketRequest(18), nullptr, 0), "F8 F8 01 00 01 00 00 00 00 00 F2 01 0D 0A "},
        {BuildFrame(PacketRequest(16), nullptr, 0), "F8 F8 01 00 00 00 00 00 00 00 F1 01 0D 0A "},
        {BuildFrame(kExpose, expose, 6), "F6 F6 01 00 00 00 00 00 00 06 00 03 00 4D 5F 85 27 03 0D 0A "},
        {BuildFrame(kInitialCfg, cfg, 2), "F5 F5 01 05 00 00 00 00 00 02 01 A2 95 02 0D 0A "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hex(c.frame), c.bytes);
    // A payload above 255 bytes shows that the length in bytes 8 and 9 goes high byte first: 300 =
    // 0x012C gives 01 2C. The whole frame is 14 + 300 = 314 bytes.
    Bytes payload(300, 0);
    Bytes f = BuildFrame(kInitialCfg, payload.data(), payload.size());
    EXPECT_EQ(f[8], 0x01);
    EXPECT_EQ(f[9], 0x2C);
    EXPECT_EQ(f.size(), 314u);
}

TEST(RqFrames, CmdTextTicksAndPacketCount)
{
    // Pins how loose command text is read: single digits between blanks give no byte, a pair that
    // is not hex gives 0x00, and pairs need no blank between them, so "FFfe" is two bytes.
    const struct { const char *cmd; Bytes payload; } cmds[] = {
        {"1 2 3", {}}, {"0g", {0x00}}, {"", {}}, {"01 a2", {0x01, 0xA2}}, {"FFfe", {0xFF, 0xFE}}, {"zz", {0x00}},
    };
    for (const auto &c : cmds)
        EXPECT_EQ(ParseCmdHex(c.cmd), c.payload) << c.cmd;
    EXPECT_EQ(ExposureTicks(2000), 0x004D5F85u);
    EXPECT_EQ(ExposureTicks(1000), 0x0026AFC2u);
    EXPECT_EQ(ExposureTicks(0), 0u);
    // The longest window whose ticks the 32-bit field holds.
    EXPECT_EQ(ExposureTicks(kMaxExposureMs), 0xFFFFFA0Au);
    // One millisecond more gives a quotient above 4294967295, which would no longer fit the four
    // tick bytes of the exposure frame.
    EXPECT_GT((kMaxExposureMs + 1) * 1000.0 / 0.3944208383572688, 4294967295.0);
    // A packet carries 500 image bytes and a started packet counts as one: 352 x 425 x 18 / 8 =
    // 336600 bytes, or 673.2 packets, hence 674. At 16 bits, 299200 bytes make 598.4, hence 599.
    EXPECT_EQ(PacketCount(352, 425, 18), 674);
    EXPECT_EQ(PacketCount(352, 425, 16), 599);
}

TEST(RqFrames, VersionFieldsAndReplyChecks)
{
    Bytes block(512, 0);
    block[0] = block[1] = 0xFA;
    block[2] = 0x02;
    block[3] = 1, block[4] = 20, block[5] = 3, block[6] = 255;
    // Every id byte gets a value that tells its offset, 0xA0 + i. The results below therefore show
    // that id1 is bytes 10 to 21 and id2 bytes 22 to 32.
    for (int i = 10; i <= 32; ++i)
        block[std::size_t(i)] = std::uint8_t(0xA0 + i);
    const VersionInfo v = ParseVersionReply(block.data());
    // Version bytes are printed as decimal numbers without padding, so 1 and 20 become "1.20" and
    // 255 stays "255".
    EXPECT_EQ(v.version1, "1.20");
    EXPECT_EQ(v.version2, "3.255");
    EXPECT_EQ(v.id1, "AAABACADAEAFB0B1B2B3B4B5");
    EXPECT_EQ(v.id2, "B6B7B8B9BABBBCBDBEBFC0");

    MemoryPort port;
    std::uint8_t got[512];
    // Only FA FA 02 is compared; bytes beyond one block stay queued for the next.
    port.replies = block;
    port.replies.resize(600, 0x55);
    EXPECT_TRUE(Com_Recv_datas(&port, got, kVersion.b, 3, 10));
    // One 512-byte block is taken from the 600 queued bytes, which leaves 88.
    EXPECT_EQ(port.replies.size(), 88u);
    // A short block times out even though data arrived.
    port.replies.assign(511, 0xF4);
    EXPECT_FALSE(Com_Recv_datas(&port, got, kPowerOn.b, 8, 10));
    // The return value is the number of bytes written for the whole frame, 14 + 6 = 20, not the
    // payload length.
    EXPECT_EQ(SendFrame(&port, kExpose, block.data(), 6), 20);
}

// Reply blocks framed from what the port holds: where the block starts, which blocks belong to
// another command, and what a wait that found no whole block comes to.
TEST(RqFrames, RepliesAreFramedByStartTypeAndLength)
{
    // Builds a reply of the given size that is zero after its head. Size 512 is a whole reply
    // block.
    auto block = [](std::initializer_list<std::uint8_t> head, std::size_t size = 512) {
        Bytes b(size, 0);
        std::copy(head.begin(), head.end(), b.begin());
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Low and packet share the start pair F8 F8 and differ in byte 2 alone, so a receiver that
    // looks only at the pair would take an image packet for the low-power reply.
    const Bytes power = block({0xF4, 0xF4, 0x06}), low = block({0xF8, 0xF8, 0x02}), packet = block({0xF8, 0xF8, 0x01});
    const Bytes answer = block({0xF6, 0xF6, 0x01}), status6 = block({0xF6, 0xF6, 0x06});
    // The noise case ends in F4 F4 right before the real F4 F4 06, so the block must start at the
    // pair followed by a valid type, not at the first pair. The short block leaves 508 of its 511
    // bytes, because the three bytes that identified it are already read. A block of another
    // command is dropped whole, while an exposure block with a different type is handed back as a
    // mismatch.
    const struct {
        const char *what;
        Bytes queued;
        const Header &expected;
        Reply outcome;
        std::size_t left;  // what stays queued: the bytes after the block, or a short block's rest
        int type;          // byte 2 of the block handed back, -1 when there is none
    } cases[] = {
        {"noise before the block", cat({Bytes{0x00, 0xF4, 0x55, 0xF4, 0xF4}, power}), kPowerOn, Reply::Match, 0, 0x06},
        {"a late answer before the reply", cat({answer, low}), kLowPower, Reply::Match, 0, 0x02},
        {"a packet before the low-power reply", cat({packet, low}), kLowPower, Reply::Match, 0, 0x02},
        {"a power-on answer is no exposure status", power, kExpose, Reply::None, 0, -1},
        {"an exposure status", cat({status6, power}), kExpose, Reply::Mismatch, 512, 0x06},
        {"a short block", Bytes(power.begin(), power.end() - 1), kPowerOn, Reply::Broken, 508, -1},
        {"only noise", Bytes(40, 0x55), kPowerOn, Reply::Broken, 1, -1},
        {"nothing", Bytes{}, kPowerOn, Reply::None, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPort port;
        port.replies = c.queued;
        std::uint8_t got[512] = {};
        // Starts as None, so the cases that expect another outcome also prove that the call fills
        // it in.
        Reply outcome = Reply::None;
        // The return value is true for a match alone; mismatch, broken and none all return false
        // and are told apart through the outcome.
        EXPECT_EQ(Com_Recv_datas(&port, got, c.expected.b, 8, 0, &outcome), c.outcome == Reply::Match);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(port.replies.size(), c.left);
        if (c.type >= 0) {
            EXPECT_EQ(got[2], c.type);
        }
    }
}

TEST(RqConfig, DefaultsAndValues)
{
    TestDir dir;
    // An empty file must give all defaults. The last case also shows that section and key names
    // match in any letter case, and that "100abc" counts as no number, so the width stays 352
    // while the valid values beside it are taken.
    const struct { const char *text; int w, h, b, crop; bool saveRaw; const char *cmd, *image; } cases[] = {
        {"", 352, 425, 18, 0, false, "", "D:\\IMAGE"},
        {"[GLOBAL_CFG]\ncmd=01 A2\nSaveRaw=1\n", 352, 425, 18, 0, true, "01 A2", "D:\\IMAGE"},
        // A value that is no number keeps the key's default.
        {"[global_cfg]\nIMAGEPATH=/x\n[detector_SETTING]\nImageWidth=100abc\nimageheigth=50\nimagebit=16\ncroppixel=2\n",
         352, 50, 16, 2, false, "", "/x"},
    };
    for (const auto &c : cases) {
        dir.write("DetectorCfg.ini", c.text);
        DetectorConfig cfg;
        cfg.Load(dir / "DetectorCfg.ini");
        EXPECT_EQ(cfg.width, c.w) << c.text;
        EXPECT_EQ(cfg.height, c.h) << c.text;
        EXPECT_EQ(cfg.bits, c.b) << c.text;
        EXPECT_EQ(cfg.crop, c.crop) << c.text;
        EXPECT_EQ(cfg.saveRaw, c.saveRaw) << c.text;
        EXPECT_EQ(cfg.cmd, c.cmd) << c.text;
        EXPECT_EQ(cfg.imagePath, c.image) << c.text;
        EXPECT_EQ(cfg.rawTempPath, "RawTempPath");
        // An empty text from Check means that the settings are accepted.
        EXPECT_TRUE(cfg.Check().empty());
    }
    DetectorConfig missing;
    missing.Load(dir / "none.ini");
    // A file that cannot be found leaves the defaults standing, just as an empty one does.
    EXPECT_EQ(missing.width * missing.height * missing.bits, 352 * 425 * 18);
}

TEST(RqConfig, BoundsRefuseHugeOrTinyFrames)
{
    // The accepted rows sit on the limits and the refused ones just outside: 4096 passes and 4097
    // fails, 8 and 20 bits pass while 7 and 21 fail. Zero and negative sizes are refused too.
    const struct { int w, h, b; bool ok; } cases[] = {
        {1, 1, 8, true}, {4096, 4096, 20, true}, {0, 425, 18, false}, {352, 4097, 18, false},
        {352, 425, 7, false}, {352, 425, 21, false}, {-5, 425, 18, false},
    };
    for (const auto &c : cases) {
        DetectorConfig cfg;
        cfg.width = c.w, cfg.height = c.h, cfg.bits = c.b;
        EXPECT_EQ(cfg.Check().empty(), c.ok) << c.w << "x" << c.h << "x" << c.b;
    }
}

TEST(RqUtil, SplitTextAndPaths)
{
    // The "x--y-z" case shows that a separator counts only as a whole, so the single '-' stays
    // inside "y-z". Null text is accepted and gives no items.
    const struct { const char *text, *sep; std::vector<std::string> items; } cases[] = {
        {"a;;b;", ";", {"a", "b"}}, {"ab", "", {"a", "b"}}, {"", ";", {}}, {nullptr, ";", {}},
        {"x--y-z", "--", {"x", "y-z"}}, {";;", ";", {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> v;
        EXPECT_EQ(SplitToVector(c.text, v, c.sep), int(c.items.size()));
        EXPECT_EQ(v, c.items) << (c.text ? c.text : "null");
    }
    // Slash and backslash both separate folders, even mixed in one path, and the rest of the path
    // keeps its own separators.
    EXPECT_EQ(GetParentPath("a\\b/c\\d.raw", false), "a\\b/c");
    EXPECT_EQ(GetParentPath("a/b/c", true), "a/b/");
    // A name without any separator comes back unchanged instead of as an empty parent.
    EXPECT_EQ(GetParentPath("name", true), "name");
    EXPECT_EQ(GetFileName("a/b\\c.dat"), "c.dat");
    EXPECT_EQ(GetExtension("a/b.c.DAT"), "DAT");
    EXPECT_EQ(GetExtension("a/b."), "");
    EXPECT_FALSE(FolderExists(""));
}

TEST(RqLog, RecordFormatAndCut)
{
    TestDir dir;
    Logger log(dir / "log");
    log.Log(0, 4, "CDetector::Exposure", 321, "传感器上电失败 %d", 7);
    // A record without a function name is not written. The match below covers the whole file, so
    // an extra record would make it fail.
    log.Log(0, 0, nullptr, 1, "dropped");
    const std::string text = readFile(dir / "log/SystemLog.log");
    const std::regex re(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[0\]\[4\]\[(\d+)\]\[(\d+)\]\[321\|CDetector::Exposure\|传感器上电失败 7\]\r\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, re)) << text;
    EXPECT_EQ(std::stoul(m[1]), unsigned(getpid()));

    // Message text is cut to 2047 bytes, but the closing bracket and line end still follow, so an
    // overlong record remains one complete line.
    log.Log(0, 0, "f", 1, "%s", std::string(3000, 'x').c_str());
    const std::string all = readFile(dir / "log/SystemLog.log");
    const std::string last = all.substr(text.size());
    EXPECT_NE(last.find("|f|" + std::string(2047, 'x') + "]\r\n"), std::string::npos);
    EXPECT_EQ(last.find(std::string(2048, 'x')), std::string::npos);
}

TEST(RqLog, RotatesAboveLimitAndKeepsTen)
{
    TestDir dir;
    std::filesystem::create_directories(dir.path / "log");
    // Makes eleven rotated files aged 100 down to 90 hours. The eleventh gets an 'x' because i %
    // 10 would otherwise repeat the name of the first.
    for (int i = 0; i < 11; ++i) {
        const std::string name = dir / ("log/SystemLog.2026010100000" + std::to_string(i % 10) + (i == 10 ? "x" : "") + ".log");
        std::ofstream(name) << i;
        const auto t = std::filesystem::file_time_type::clock::now() - std::chrono::hours(100 - i);
        // The age is set after the writing stream has closed, since writing would renew it. By
        // name the 'x' file would be second, by time it is the newest, so the expected survivors
        // show that the time decides.
        std::filesystem::last_write_time(name, t);
    }
    // Ten bytes below the limit, so that a single record carries the file over it.
    dir.write("log/SystemLog.log", std::string(Logger::kMaxFileSize - 10, 'a'));
    Logger log(dir / "log");
    log.Log(0, 0, "f", 1, "%s", "over the limit");
    // The record went into the full file, which was then rotated; the oldest two of twelve go.
    EXPECT_FALSE(std::filesystem::exists(dir / "log/SystemLog.log"));
    int rotated = 0;
    bool oldestGone = true;
    for (const auto &e : std::filesystem::directory_iterator(dir.path / "log")) {
        const std::string n = e.path().filename().string();
        // Counts rotated files only: the name must have something between "SystemLog." and ".log",
        // which rules out the 13-character current name.
        if (n.rfind("SystemLog.", 0) == 0 && n != "SystemLog.log" && n.size() > 14 && n.substr(n.size() - 4) == ".log") {
            ++rotated;
            if (n == "SystemLog.20260101000000.log" || n == "SystemLog.20260101000001.log")
                oldestGone = false;
            if (readFile(e.path().string()).find("over the limit") != std::string::npos) {
                EXPECT_GT(std::filesystem::file_size(e.path()), std::uintmax_t(Logger::kMaxFileSize));
            }
        }
    }
    EXPECT_EQ(rotated, 10);
    EXPECT_TRUE(oldestGone);
    // Logging goes on after a rotation: the next record creates the current file anew.
    log.Log(0, 0, "f", 1, "%s", "next");
    EXPECT_NE(readFile(dir / "log/SystemLog.log").find("next"), std::string::npos);
}

TEST(RqLog, TwoProcessesWriteWholeLines)
{
    TestDir dir;
    const std::string folder = dir / "log";
    // Forked before either Logger exists, so each process opens the log by itself and the two
    // share no handle.
    pid_t child = fork();
    if (child == 0) {
        Logger log(folder);
        for (int i = 0; i < 400; ++i)
            log.Log(0, 0, "child", 1, "%s", std::string(300, 'c').c_str());
        // Leaves without running the test program's exit handlers and static destructors, which
        // belong to the parent.
        _exit(0);
    }
    {
        Logger log(folder);
        for (int i = 0; i < 400; ++i)
            log.Log(0, 0, "parent", 1, "%s", std::string(300, 'p').c_str());
    }
    waitpid(child, nullptr, 0);
    const std::string text = readFile(folder + "/SystemLog.log");
    std::size_t start = 0, lines = 0;
    // Each line must hold exactly 300 equal letters that fit its function name, so a record torn
    // or mixed with one from the other process does not match.
    const std::regex line(R"(^\[[^\]]+\]\[0\]\[0\]\[\d+\]\[\d+\]\[1\|(child\|c{300}|parent\|p{300})\]$)");
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_TRUE(std::regex_match(text.substr(start, end - start), line)) << lines;
        start = end + 2;
        ++lines;
    }
    // Two processes with 400 records each: none lost, none split.
    EXPECT_EQ(lines, 800u);
}

TEST(RqFeatureXml, ParametersMethodsAndAiSwitch)
{
    EXPECT_EQ(ImageProConfig::ParsePara("a=1.5; b=2"), (std::vector<float>{1.5f, 2.f}));
    // Empty pieces are skipped, blanks around a number are ignored, and a piece whose value is no
    // number, as in "k=x=4", counts as 0 instead of being dropped. Later parameters thus keep
    // their positions.
    EXPECT_EQ(ImageProConfig::ParsePara("3;;k=x=4; 7 "), (std::vector<float>{3.f, 0.f, 7.f}));
    EXPECT_EQ(ImageProConfig::ParsePara(nullptr), std::vector<float>{});
    EXPECT_EQ(ImageProConfig::ParseSteps("(3,0.5)|(7,2)"), (std::vector<std::vector<float>>{{3.f, 0.5f}, {7.f, 2.f}}));
    // An empty step between two bars adds nothing, and neither does a trailing comma inside a
    // step.
    EXPECT_EQ(ImageProConfig::ParseSteps("( 1 )||(2, 1.5 ,)"), (std::vector<std::vector<float>>{{1.f}, {2.f, 1.5f}}));

    TestDir dir;
    // Only the exact value "1" switches the wish for AI on; "11" and a missing attribute both
    // leave it off.
    const struct { const char *aid; bool on; } aids[] = {{"AID=\"1\"", true}, {"AID=\"0\"", false}, {"AID=\"11\"", false}, {"", false}};
    for (const auto &a : aids) {
        dir.write("f.xml", std::string("<Any><DataCorrect><BPDetect Para=\"x=1;y=2\"/><BPCorrect Para=\"c=0.5\"/></DataCorrect>"
                                       "<ProcPara><TOOTH Method=\"4\" Para=\"p=1\" PostProc=\"(1,2)|(2,3)\"/></ProcPara>"
                                       "<Control><PreLoad ") + a.aid + "/></Control>"
                  "<PostProcAlgorithm><A Method=\"5\" Para=\"(1.2,3)\"/><B Method=\"5\" Para=\"(9)\"/><C Para=\"(8)\"/></PostProcAlgorithm></Any>");
        ImageProConfig c;
        c.Load(dir / "f.xml");
        EXPECT_EQ(c.aiWanted, a.on) << a.aid;
        EXPECT_EQ(c.genParams, (std::vector<float>{1.f, 2.f}));
        EXPECT_TRUE(c.hasCorrectParams);
        EXPECT_EQ(c.method, 4);
        EXPECT_EQ(c.postSteps.size(), 2u);
        // Two entries claim method 5 and the first one wins, so 9 does not appear. The entry
        // without a Method attribute is filed under 0.
        EXPECT_EQ(c.methodParams.at(5), (std::vector<float>{1.2f, 3.f}));
        EXPECT_EQ(c.methodParams.at(0), (std::vector<float>{8.f}));
    }
    ImageProConfig none;
    // A missing file leaves an object with no correction parameters and method 0, which callers
    // can tell from a loaded one through hasCorrectParams.
    none.Load(dir / "missing.xml");
    EXPECT_FALSE(none.hasCorrectParams);
    EXPECT_TRUE(none.methodParams.empty());
    EXPECT_EQ(none.method, 0);
}

TEST(RqFrames, AssemblySwapsAndCrops)
{
    // A 5 x 4 frame: pixel k = k + 1, sent with its first four bytes swapped in pairs.
    auto stream = [] {
        Bytes s;
        for (int k = 0; k < 20; ++k)
            s.push_back(std::uint8_t(k + 1)), s.push_back(std::uint8_t(0x10));
        std::swap(s[0], s[1]);
        std::swap(s[2], s[3]);
        s.resize(500, 0);
        return s;
    };
    // The margin goes off all four sides. With margin 1 the 5 x 4 frame becomes 3 x 2, and its
    // first pixel is row 1, column 1, which is index 6 with the value 0x1007.
    const struct { int margin; bool ok; int w, h; std::vector<std::uint16_t> first; } cases[] = {
        {0, true, 5, 4, {0x1001, 0x1002, 0x1003}},
        {1, true, 3, 2, {0x1007, 0x1008, 0x1009}},
        {2, false, 5, 4, {0x1001, 0x1002, 0x1003}},  // 5 - 4 x 4 - 4 leaves nothing: whole frame kept
        {9, false, 5, 4, {0x1001, 0x1002, 0x1003}},
    };
    for (const auto &c : cases) {
        Bytes s = stream();
        // Width and height go in as the full size and come back as the size after the crop, so
        // they are set anew for each case.
        int w = 5, h = 4;
        std::vector<std::uint16_t> px;
        EXPECT_EQ(AssembleFrame(s, w, h, c.margin, px), c.ok) << c.margin;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        ASSERT_EQ(px.size(), std::size_t(c.w * c.h));
        EXPECT_EQ(std::vector<std::uint16_t>(px.begin(), px.begin() + 3), c.first) << c.margin;
    }
}

TEST(RqExports, FifteenUndecoratedNames)
{
    const std::string cmd = std::string("nm -D --defined-only ") + QUILLON_TEST_BIN_DIR + "/libRQDetector.so";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        std::string l = line;
        // In nm output " T " marks a global function in the code section. The name runs from three
        // characters after the match to the last one before the line end.
        std::size_t t = l.find(" T ");
        if (t != std::string::npos)
            names.insert(l.substr(t + 3, l.find_last_not_of("\r\n") - t - 2));
    }
    pclose(p);
    const std::set<std::string> want = {
        "RQD_InitDetector", "RQD_GetDllVersion", "RQD_GetHWVersion", "RQD_SetVoltage", "RQD_SetExposeTime",
        "RQD_SetExposeType", "RQD_SetCalibrationEnable", "RQD_GenerateCalibrationTemplateFile",
        "RQD_LoadCalibrationTemplateFile", "RQD_SetSaveDateType", "RQD_Expose", "RQD_ReleaseDetector",
        "RegisterEventCallBack", "RegisterImageValidCallBack", "PostProcAlgorithm",
    };
    // Comparing whole sets also catches a function exported by accident or under a decorated name,
    // not just a missing one.
    EXPECT_EQ(names, want);
}
