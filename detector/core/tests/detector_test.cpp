/*
 * Tests the detector object from creation to release: the code and log lines of Initialize, the
 * optional files in the work folder, state changes, attributes, commands, and a host process that
 * exits with an object open. Tables of cases call the object and compare the returned code, and
 * often the end of Detector.log, with what the row expects. The peer libraries count their live
 * objects, which shows whether a failure or a destroy has released and unloaded them. Attributes,
 * files and log lines last from one step to the next within a test, so the order of steps matters.
 */
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "CoreFixture.h"
#include "quillon/testing/TestSupport.h"

using namespace fpd;

// CoreFixture::SetUp writes both members, so a program that uses the fixture needs these
// definitions, and needs them exactly once.
std::atomic<int> TestDetector::initAttributesResult{0};
std::atomic<int> TestDetector::initFsmResult{0};

namespace {
// RTLD_NOLOAD finds a library only if it is already in the process, so asking does not load it.
// The answer -1 means not loaded, or without the counting function; 0 means loaded with no object
// left.
int liveObjects(const char *library) {
    void *m = dlopen((std::string(CORE_TEST_PEER_DIR) + "/" + library).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!m) return -1;
    auto fn = reinterpret_cast<int (*)()>(dlsym(m, "TestPeerLiveObjects"));
    const int n = fn ? fn() : -1;
    // The successful dlopen added a reference. Without this call the library would stay loaded
    // after the detector has gone, and the later checks for -1 would fail.
    dlclose(m);
    return n;
}

AttrValue intValue(int v) {
    AttrValue a{};
    a.type = kValueInt;
    a.intValue = v;
    return a;
}
AttrValue floatValue(float v) {
    AttrValue a{};
    a.type = kValueFloat;
    a.floatValue = v;
    return a;
}
AttrValue textValue(const std::string &s) {
    AttrValue a{};
    a.type = kValueText;
    // At most size - 1 characters go into the zeroed text, so it ends with a null character and a
    // longer string is cut.
    std::strncpy(a.text, s.c_str(), sizeof a.text - 1);
    return a;
}
CmdParam valueParam(const AttrValue &v) {
    CmdParam p{};
    p.kind = kParamValue;
    p.value = v;
    return p;
}
// The parameter only points at the caller's bytes, which therefore have to live until Invoke
// returns; for a read command they are also where the result goes.
CmdParam blockParam(void *data, uint32_t length) {
    CmdParam p{};
    p.kind = kParamDataBlock;
    p.dataLength = length;
    p.data = data;
    return p;
}
}  // namespace

using DetectorObject = CoreFixture;

// Each row causes one failure and names the code and the last log lines expected for it. The
// config file, the log and both static results are set anew for every row, so rows can be moved or
// added freely up to the last one, whose log is looked at after the loop.
TEST_F(DetectorObject, InitializeFailuresLogTheirLineAndGiveNoObject) {
    const std::string path = dir() + "config.ini";
    const struct {
        const char *what;
        const char *config;  // null: no config.ini
        // With an empty conn, config is the whole text of config.ini. Otherwise it is what
        // writeConfig adds after the two library names, so "" gives a complete, ordinary file.
        const char *conn, *cali;
        int attrs, fsm;
        int code;
        std::vector<std::string> tail;  // the last lines of Detector.log
    } cases[] = {
        {"no config.ini", nullptr, "", "", 0, 0, 11,
         {"Initialize detector object failed, can not find config file at '" + path + "'", "CDetectorBase::Destory"}},
        {"config.ini without a section", "; nothing but a comment\n", "", "", 0, 0, -1,
         {"Initialize detector object failed, config manager initialization failed", "CDetectorBase::Destory"}},
        {"attributes", "", "TestConnection", "TestCalibration", 3, 0, 3,
         {"Initialize detector object failed, attributes initialization failed", "CDetectorBase::Destory"}},
        {"connection library missing", "", "MissingConnection", "TestCalibration", 0, 0, 9,
         {"Initialize detector object failed, create connection object failed", "CDetectorBase::Destory"}},
        {"connection exports missing", "", "NoExportConnection", "TestCalibration", 0, 0, 9,
         {"Create connection object failed, load function 'CreateFpdConnectionObj' | 'DestroyFpdConnectionObj' "
          "failed",
          "Initialize detector object failed, create connection object failed", "CDetectorBase::Destory"}},
        {"connection object null", "", "NullObjectConnection", "TestCalibration", 0, 0, 10,
         {"Initialize detector object failed, create connection object failed", "CDetectorBase::Destory"}},
        // A library is named by its module name: a path into another folder loads nothing.
        {"connection above the module folder", "", "../modules/TestConnection", "TestCalibration", 0, 0, 9,
         {"Initialize detector object failed, create connection object failed", "CDetectorBase::Destory"}},
        {"connection by a Windows path", "", "C:\\SDK\\TestConnection.dll", "TestCalibration", 0, 0, 9,
         {"Initialize detector object failed, create connection object failed", "CDetectorBase::Destory"}},
        {"calibration in another folder", "", "TestConnection", "/tmp/TestCalibration", 0, 0, 9,
         {"Initialize detector object failed, create calibration object failed", "CDetectorBase::Destory"}},
        {"calibration library missing", "", "TestConnection", "MissingCalibration", 0, 0, 9,
         {"Initialize detector object failed, create calibration object failed", "CDetectorBase::Destory"}},
        {"calibration exports missing", "", "TestConnection", "NoExportCalibration", 0, 0, 9,
         {"Create calibration object failed, load function 'CreateFpdCalibrationObj' | "
          "'DestroyFpdCalibrationObj' failed",
          "Initialize detector object failed, create calibration object failed", "CDetectorBase::Destory"}},
        {"calibration object null", "", "TestConnection", "NullObjectCalibration", 0, 0, 10,
         {"Initialize detector object failed, create calibration object failed", "CDetectorBase::Destory"}},
        {"state machines", "", "TestConnection", "TestCalibration", 0, -1, -1,
         {"Initialize detector FSM failed, ID = 7, work_dir = '" + dir() + "'",
          "Initialize detector object failed, start monitor threads failed", "CDetectorBase::Destory"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boost::filesystem::remove(work / "config.ini");
        boost::filesystem::remove(work / "Detector.log");
        if (c.config) {
            if (*c.conn) {
                writeConfig(c.config, c.conn, c.cali);
            } else {
                writeFile("config.ini", c.config);
            }
        }
        TestDetector::initAttributesResult = c.attrs;
        TestDetector::initFsmResult = c.fsm;
        // Built without the factory, so that the code Initialize returns can be seen. The create()
        // at the end of the loop takes the same failure through the factory, which answers with
        // null alone.
        TestDetector direct;
        EXPECT_EQ(direct.Initialize(dir().c_str(), nullptr, 7), c.code);
        EXPECT_FALSE(direct.IsInitialized());
        EXPECT_EQ(direct.GetAttrManager(), nullptr);
        // A connection object made before the failure was released through its library,
        // which stays loaded until the object goes.
        if (std::string(c.conn) == "TestConnection" && !c.attrs) {
            EXPECT_EQ(liveObjects("TestConnection.so"), 0);
        }
        const auto lines = logLines();
        // Leaves room for the row of '=' and at least one more line ahead of the tail. It also
        // keeps lines.end() minus the tail's size inside the vector, which the comparison below
        // needs.
        ASSERT_GE(lines.size(), c.tail.size() + 2);
        EXPECT_EQ(lines[0], std::string(93, '='));
        EXPECT_EQ(std::vector<std::string>(lines.end() - long(c.tail.size()), lines.end()), c.tail);
        EXPECT_EQ(create(), nullptr);
    }
    // The loader's line names the library and the system's reason.
    bool loaderLine = false;
    // The log was removed at the start of each row, so it now holds the last row alone. rfind with
    // position 0 matches only at the start of a line, which leaves the error code and whatever
    // follows it out of the comparison.
    for (auto &l : logLines())
        loaderLine |= l.rfind("Create calibration object failed, load DLL module 'MissingCalibration.so' failed, "
                              "SystemError:Load library failed, error code:",
                              0) == 0;
    EXPECT_FALSE(loaderLine);  // the last case loaded it fine
    boost::filesystem::remove(work / "Detector.log");
    writeConfig("", "TestConnection", "MissingCalibration");
    // The last row left -1 here. With it cleared, the missing calibration library is the one
    // failure left to cause the null result.
    TestDetector::initFsmResult = 0;
    EXPECT_EQ(create(), nullptr);
    for (auto &l : logLines())
        loaderLine |= l.rfind("Create calibration object failed, load DLL module 'MissingCalibration.so' failed, "
                              "SystemError:Load library failed, error code:",
                              0) == 0;
    EXPECT_TRUE(loaderLine);
    EXPECT_EQ(liveObjects("TestConnection.so"), -1);  // unloaded with the failed object
}

TEST_F(DetectorObject, AnUnwritableLogGives17AndNothingIsLogged) {
    TestDetector d;
    EXPECT_EQ(d.Initialize((dir() + "no/such/folder").c_str(), nullptr, 1), 17);
    // Initialize does not create missing folders on the way to its log: not even the first part of
    // the path exists afterwards.
    EXPECT_FALSE(boost::filesystem::exists(work / "no"));
}

// Follows one object through its whole life: the lines of a complete start, the values it then
// reports, and the line and unloading that come with destroy. The authority 0x3 given to create()
// comes back through the attribute and through the Attr property.
TEST_F(DetectorObject, SuccessLinesAuthorityAndRelease) {
    writeConfig();
    TestDetector *d = create(7, 0x3);
    ASSERT_NE(d, nullptr);
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(93, '='));
    EXPECT_EQ(lines[1], "Start to initialize detector object, ID = 7, work_dir = '" + dir() + "'");
    EXPECT_EQ(lines.back(), "Initialize detector object completed, ID = 7");
    // A missing ParamRange.ini only adds two lines; a missing VtMap nothing.
    EXPECT_TRUE(logged("Load custom attribute value range failed, default values used"));
    EXPECT_TRUE(logged("Load custom command parameter value range failed, default values used"));
    EXPECT_FALSE(logged("Load VT mapping failed, file format is invalid"));
    AttrValue v{};
    EXPECT_EQ(d->GetAttr(kAttrAuthority, &v), 0);
    EXPECT_EQ(v.intValue, 3);
    EXPECT_EQ(d->GetAttr(kAttrWorkDir, &v), 0);
    EXPECT_EQ(std::string(v.text), dir());
    EXPECT_EQ(liveObjects("TestConnection.so"), 1);
    EXPECT_EQ(liveObjects("TestCalibration.so"), 1);
    // The read-only properties.
    EXPECT_EQ(d->Id.Get(), 7);
    EXPECT_EQ(d->Attr.Get(kAttrAuthority)->GetInt(), 3);
    // An id without an attribute gives null, so callers of Attr.Get have to check the pointer
    // before they use it.
    EXPECT_EQ(d->Attr.Get(4999), nullptr);
    EXPECT_EQ(d->State.Get(), kStateUnknown);
    EXPECT_EQ(d->AttrManager.Get(), d->GetAttrManager());
    EXPECT_NE(d->Log.Get(), nullptr);
    // State can be read through the property but not set there; SetDetectorState is the way to
    // change it.
    EXPECT_THROW(d->State.Set(1), std::runtime_error);
    destroy(d);
    EXPECT_EQ(logLines().back(), "CDetectorBase::Destory");
    EXPECT_EQ(liveObjects("TestConnection.so"), -1);  // unloaded with the object

    // Without the trailing separator the same files are used.
    boost::filesystem::remove(work / "Detector.log");
    // Calls the factory directly because create() passes dir(), which already ends with the
    // separator. WorkDir() shows that the object has added it.
    auto *same = static_cast<TestDetector *>(
        CreateDetectorObjT<TestDetector>(work.string().c_str(), nullptr, 8, kAuthorityOem));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->WorkDir(), StringToWString(dir()));
    destroy(same);
    destroy(nullptr);  // nothing happens
}

TEST_F(DetectorObject, ParamRangeAndVtMapFiles) {
    writeConfig();
    // The empty [CmdParameter] section is enough for the command part to count as loaded, so
    // neither of the two lines about default values appears.
    writeFile("ParamRange.ini", "[Attribute]\nCfg_PleoraMaxFps=20~30\n[CmdParameter]\n");
    // A map file with two blocks: read all the same, reported, the first block answers.
    CFpdFileBase twoBlocks;
    twoBlocks.SetFileType(u"vt");
    const uint8_t first[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    twoBlocks.blocks = {CDataBlock(first, 12), CDataBlock(first, 4)};
    ASSERT_EQ(twoBlocks.SaveToFile(StringToWString(dir() + "VtMap"), false), 0);
    TestDetector *d = create();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(logged("Load custom attribute value range failed, default values used"));
    EXPECT_FALSE(logged("Load custom command parameter value range failed, default values used"));
    // The format line is at debug level, below the log's priority until Cfg_LogLevel applies.
    AttrValue v = intValue(31);
    // The bound is inclusive: 31 is refused and 30 accepted. Without this file the same attribute
    // takes 1000, as the SetAttr test shows.
    EXPECT_EQ(d->SetAttr(109, &v), 20);  // the range from the file
    v.intValue = 30;
    EXPECT_EQ(d->SetAttr(109, &v), 0);
    uint8_t out[16];
    // The filling tells a written zero from a byte left alone: the 12 bytes of the first block are
    // copied, and the 4 bytes after them have to turn from 0xEE to 0.
    std::memset(out, 0xEE, sizeof out);
    CmdParam p = blockParam(out, sizeof out);
    EXPECT_EQ(d->Invoke(kCmdReadVtMap, &p, 1), 0);
    EXPECT_EQ(0, std::memcmp(out, first, 12));
    EXPECT_EQ(out[12] | out[13] | out[14] | out[15], 0);
    destroy(d);
}

// Read and write of the map: rights, lengths and the saved file.
TEST_F(DetectorObject, VtMapCommands) {
    writeConfig();
    TestDetector *limited = create(1, 0x3);
    ASSERT_NE(limited, nullptr);
    uint8_t buf[16] = {};
    CmdParam p = blockParam(buf, sizeof buf);
    EXPECT_EQ(limited->Invoke(kCmdReadVtMap, &p, 1), 8);
    // These 16 bytes are not a multiple of 12 either, yet the answer is 8 and not 16: the right is
    // checked before the length.
    EXPECT_EQ(limited->Invoke(kCmdWriteVtMap, &p, 1), 8);
    destroy(limited);

    TestDetector *d = create(2, kAuthorityOem);
    ASSERT_NE(d, nullptr);
    uint8_t items[13];
    for (int i = 0; i < 13; ++i) items[i] = uint8_t(0xA0 + i);
    CmdParam w = blockParam(items, 13);
    // 13 leaves a remainder of 1, which stops the save but not the change in memory: the 13 bytes
    // become the current map, and the reads below depend on that.
    EXPECT_EQ(d->Invoke(kCmdWriteVtMap, &w, 1), 16);  // not a multiple of 12: not saved
    EXPECT_EQ(logLines().back().rfind("Invoke failed, Cmd = Cmd_WriteVtMap, ErrorCode = '16', ErrorDescription: ", 0),
              0u);
    EXPECT_FALSE(boost::filesystem::exists(work / "VtMap"));
    uint8_t shortBuf[12];
    std::memset(shortBuf, 0x55, sizeof shortBuf);
    CmdParam s = blockParam(shortBuf, 12);
    // A buffer of 12 bytes cannot hold the 13 of the map. The command refuses it as a whole and
    // does not hand out a shortened map.
    EXPECT_EQ(d->Invoke(kCmdReadVtMap, &s, 1), 20);
    for (uint8_t b : shortBuf) EXPECT_EQ(b, 0x55);  // untouched
    std::memset(buf, 0x77, sizeof buf);
    EXPECT_EQ(d->Invoke(kCmdReadVtMap, &p, 1), 0);
    EXPECT_EQ(0, std::memcmp(buf, items, 13));
    EXPECT_EQ(buf[13] | buf[14] | buf[15], 0);
    EXPECT_EQ(d->invoked, std::vector<int>{});  // the core handles both

    // 24 bytes are two times 12, so this write passes the length check and is saved. The values
    // after 9, 8, 7 are zero.
    uint8_t twelve[24] = {9, 8, 7};
    CmdParam ok = blockParam(twelve, 24);
    EXPECT_EQ(d->Invoke(kCmdWriteVtMap, &ok, 1), 0);
    // The map is loaded from disk and not through the read command, which would also answer from
    // memory if nothing had been saved.
    CVtMapFile saved;
    EXPECT_EQ(saved.LoadFromFile(StringToWString(dir() + "VtMap")), 0);
    ASSERT_EQ(saved.blocks.size(), 1u);
    EXPECT_EQ(saved.blocks[0].length, 24u);
    EXPECT_EQ(saved.blocks[0].data[0], 9);
    destroy(d);
}

// Ready set while the machine is in state 0 is only remembered: neither GetState nor the log
// changes. It takes effect when ApplyPendingReady is called after the machine has reached state 2.
TEST_F(DetectorObject, ReadyPendingAndStateLines) {
    writeConfig();
    TestDetector *d = create();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetState(), kStateUnknown);
    const size_t before = logLines().size();
    d->SetDetectorState(kStateReady);  // machine in state 0: waits
    EXPECT_TRUE(d->IsReadyPending());
    EXPECT_EQ(d->GetState(), kStateUnknown);
    EXPECT_EQ(logLines().size(), before);
    d->Fsm()->PostMsg(10);
    // The posted message is handled on the machine's own thread, so the test polls for the new
    // state, for ten seconds at most. Without the wait, ApplyPendingReady could still find the
    // machine in state 0.
    quillon::testing::waitUntil([&] { return d->Fsm()->CurrentState() == 2; }, std::chrono::seconds(10));
    EXPECT_EQ(d->ApplyPendingReady(), 0);
    EXPECT_EQ(d->GetState(), kStateReady);
    EXPECT_FALSE(d->IsReadyPending());
    EXPECT_EQ(logLines().back(), "State changed from State_Unknown to State_Ready");
    // Busy and Sleeping are not held back as Ready was: both apply at once, which is why the line
    // names Busy as the state before Sleeping.
    d->SetDetectorState(kStateBusy);
    d->SetDetectorState(kStateSleeping);
    EXPECT_EQ(logLines().back(), "State changed from State_Busy to State_Sleeping");
    d->SetConnState(4);
    EXPECT_EQ(d->GetConnState(), 4);
    // An unhandled message of the machine reaches the object.
    d->Fsm()->PostMsg(99);
    quillon::testing::waitUntil([&] { return !d->Unhandled().empty(); }, std::chrono::seconds(10));
    // A copy, so that the size and the entry are checked on the same list whatever the machine's
    // thread does meanwhile. The entry pairs the machine's state, 2 since message 10, with the
    // message number 99.
    const std::vector<std::pair<int, int>> unhandled = d->Unhandled();
    ASSERT_EQ(unhandled.size(), 1u);
    EXPECT_EQ(unhandled[0], std::make_pair(2, 99));
    destroy(d);
}

TEST_F(DetectorObject, ProductInfoAndImageSize) {
    writeConfig();
    TestDetector *d = create();
    ASSERT_NE(d, nullptr);
    auto size = [&] {
        return std::make_pair(d->GetAttrById(kAttrWidth)->GetInt(), d->GetAttrById(kAttrHeight)->GetInt());
    };
    EXPECT_FALSE(d->InitProductInfo(99999));
    EXPECT_TRUE(d->InitProductInfo(12));
    EXPECT_EQ(d->GetAttrById(1003)->GetInt(), 1024);
    EXPECT_EQ(d->GetAttrById(1002)->GetString(), u"FPD12");
    // Product 12: 1024 x 1024, binning 0 to 2, zoom 0 to 13.
    const struct {
        // Division drops the remainder: binning 2 at zoom 0 gives 1024 / 3 = 341. A zoom can be
        // tied to a binning: 6 works with binning 1 but not with 2, and 11 with 0 but not with 1.
        // Zoom 1 changes the height alone, to 640.
        int product, binning, zoom;
        bool ok;
        int w, h;
    } cases[] = {
        {12, 0, 0, true, 1024, 1024}, {12, 2, 0, true, 341, 341}, {12, 1, 6, true, 512, 512},
        {12, 2, 6, false, 0, 0},      {12, 0, 8, false, 0, 0},    {12, 0, 11, true, 1024, 1024},
        {12, 1, 11, false, 0, 0},     {12, 3, 0, false, 0, 0},    {1, 1, 0, false, 0, 0},
        {12, 0, 1, true, 1024, 640},  {99999, 0, 0, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + "/" + std::to_string(c.binning) + "/" + std::to_string(c.zoom));
        // Starting every row from 1 x 1 shows that a refused call leaves both attributes alone; a
        // size left from the row before would hide a partial change.
        d->GetAttrById(kAttrWidth)->SetInt(1);
        d->GetAttrById(kAttrHeight)->SetInt(1);
        EXPECT_EQ(d->UpdateImageSize(c.product, c.binning, c.zoom), c.ok);
        EXPECT_EQ(size(), c.ok ? std::make_pair(c.w, c.h) : std::make_pair(1, 1));
    }
    destroy(d);
}

TEST_F(DetectorObject, SetAttrRefusalsAndTheirLines) {
    writeConfig();
    TestDetector *d = create();
    ASSERT_NE(d, nullptr);
    // One slash and 259 letters make 260 characters, the longest path attribute 210 accepts; the
    // row with one more "x" gives 20.
    const std::string path260 = "/" + std::string(259, 'p');
    const struct {
        int id;
        AttrValue value;
        int code;
        // Success can log as well: an accepted Cfg_ attribute reports the write of its config
        // item, while the accepted Attr_ rows add nothing.
        const char *line;  // null: no line
    } cases[] = {
        {4999, intValue(1), 7, "SetAttr failed, AttrID can not be found, AttrName = 4999"},
        {-1, intValue(1), 7, "SetAttr failed, AttrID can not be found, AttrName = -1"},
        {6000, intValue(1), 7, "SetAttr failed, AttrID can not be found, AttrName = 6000"},
        {kAttrState, intValue(1), 8, "SetAttr failed, Attr is not writable, AttrName = Attr_State"},
        {109, floatValue(20), 19, "SetAttr failed, Parameter type not match, AttrName = Cfg_PleoraMaxFps"},
        {109, intValue(9), 20, "SetAttr failed, Parameter value is invalid, AttrName = Cfg_PleoraMaxFps"},
        {109, intValue(1000), 0, "Write config item, AttrName = Cfg_PleoraMaxFps"},
        {2504, intValue(0), 20, "SetAttr failed, Parameter value is invalid, AttrName = Attr_UROM_SelfClearSpanTime_W"},
        {2504, intValue(1), 0, nullptr},
        {2506, intValue(8), 20, "SetAttr failed, Parameter value is invalid, AttrName = Attr_UROM_TriggerMode_W"},
        {2506, intValue(7), 0, nullptr},
        {101, textValue("10.0.0.256"), 20, "SetAttr failed, Parameter value is invalid, AttrName = Cfg_HostIP"},
        {101, textValue("127.0.0.1"), 0, "Write config item, AttrName = Cfg_HostIP"},
        {210, textValue("C:\\a,b"), 20, "SetAttr failed, Parameter value is invalid, AttrName = Cfg_FTP_Upload_LocalPath"},
        {210, textValue(path260 + "x"), 20,
         "SetAttr failed, Parameter value is invalid, AttrName = Cfg_FTP_Upload_LocalPath"},
        {210, textValue(path260), 0, "Write config item, AttrName = Cfg_FTP_Upload_LocalPath"},
        {210, textValue("C:\\images"), 0, "Write config item, AttrName = Cfg_FTP_Upload_LocalPath"},
        {106, textValue(std::string(257, 'x')), 20,
         "SetAttr failed, Parameter value is invalid, AttrName = Cfg_PleoraConnStr"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Counting before the call shows that it adds exactly one line or none. Comparing the last
        // line alone would not notice an extra one.
        const size_t before = logLines().size();
        EXPECT_EQ(d->SetAttr(c.id, &c.value), c.code);
        const auto lines = logLines();
        if (c.line) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back(), c.line);
        } else {
            EXPECT_EQ(lines.size(), before);
        }
    }
    EXPECT_EQ(d->SetAttr(4999, nullptr), 20);  // the null check comes first
    EXPECT_EQ(logLines().back(), "SetAttr failed, Parameter can not be null, AttrID = 4999");
    AttrValue out{};
    // Relies on the table: 7 is the value its last accepted row for 2506 has set.
    EXPECT_EQ(d->GetAttr(2506, &out), 0);
    EXPECT_EQ(out.intValue, 7);
    EXPECT_EQ(d->GetAttr(2506, nullptr), 20);
    EXPECT_EQ(d->GetAttr(6000, &out), 7);
    destroy(d);
}

TEST_F(DetectorObject, InvokeRefusalsGatesAndResults) {
    writeConfig();
    TestDetector *d = create(7, 0x3);
    ASSERT_NE(d, nullptr);
    // Work folder and subset name together may have 189 characters. A folder of 23, such as
    // /tmp/fpdcore-1a2b-3c4d/, leaves 166 for the name, and one more gives 43. The subtraction is
    // unsigned, so the folder must not be longer than 189.
    const std::string subsetOk(size_t(189) - d->WorkDir().size(), 's');
    CmdParam logLevel = valueParam(intValue(9));
    CmdParam logLevelType = valueParam(floatValue(1));
    CmdParam subset189 = valueParam(textValue(subsetOk));
    CmdParam subset190 = valueParam(textValue(subsetOk + "s"));
    const struct {
        const char *what;
        int cmd;
        CmdParam *params;
        int count;
        // Rights are bits of this value. Command 2002 is refused with 0x1 and runs with 0x2;
        // command 2004 is refused with 0x3, although both low bits are set, and runs with 0x4000.
        int authority;
        int code;
        std::string line;
    } cases[] = {
        {"unknown", 4242, nullptr, 0, 3, 7, "Invoke failed, Command can not be found, Cmd = 4242"},
        {"count", 1, nullptr, 2, 3, 18, "Invoke failed, Parameter count not match, Cmd = Cmd_SetLogLevel"},
        {"null", 1, nullptr, 1, 3, 20, "Invoke failed, Parameter can not be null, Cmd = Cmd_SetLogLevel"},
        {"type", 1, &logLevelType, 1, 3, 19,
         "Invoke failed, Parameter type not match, Cmd = Cmd_SetLogLevel, ParamIndex = 0"},
        {"value", 1, &logLevel, 1, 3, 20,
         "Invoke failed, Parameter value is invalid, Cmd = Cmd_SetLogLevel, ParamIndex = 0"},
        {"user ROM", 2002, nullptr, 0, 0x1, 8, "Invoke failed, No permitted to write user ROM"},
        {"factory config", 2004, nullptr, 0, 0x3, 8, "Invoke failed, No permitted to write factory config"},
        {"subset 190", 7, &subset190, 1, 3, 43,
         "Invoke failed, CaliSubset name too long to set, Cmd = Cmd_SetCaliSubset"},
        {"subset 189", 7, &subset189, 1, 3, 0, "Invoke completed, Cmd = Cmd_SetCaliSubset"},
        {"user ROM allowed", 2002, nullptr, 0, 0x2, 0, "Invoke completed, Cmd = Cmd_WriteUserROM"},
        {"factory allowed", 2004, nullptr, 0, 0x4000, 0, "Invoke completed, Cmd = Cmd_WriteFactoryROM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Invoke looks at this attribute on every call, so one object can go through all the
        // rights without being created again.
        d->GetAttrById(kAttrAuthority)->SetInt(c.authority);
        d->invoked.clear();
        EXPECT_EQ(d->Invoke(c.cmd, c.params, c.count), c.code);
        const auto lines = logLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), c.line);
        // The subclass records the commands that reach it. A refused command must leave the list
        // empty, which shows that it was stopped before any work was done.
        EXPECT_EQ(d->invoked.size(), c.code == 0 ? 1u : 0u);
    }
    // A changed serial number needs the serial-number right, whatever else is granted.
    d->GetAttrById(kAttrFromSerialNoW)->SetString(u"NEW-SN");
    // 0x4000 was enough for 2004 in the table, but the new serial number now turns it into an 8.
    // The call after it succeeds with 0x8000 alone.
    d->GetAttrById(kAttrAuthority)->SetInt(0x4000);
    EXPECT_EQ(d->Invoke(2004, nullptr, 0), 8);
    EXPECT_EQ(logLines().back(), "Invoke failed, No permitted to write detector SN");
    d->GetAttrById(kAttrAuthority)->SetInt(0x8000);
    EXPECT_EQ(d->Invoke(2004, nullptr, 0), 0);

    // Results of the subclass: pending, and an error with the table's text.
    d->doInvokeResult = 1;
    EXPECT_EQ(d->Invoke(2, nullptr, 0), 1);
    EXPECT_EQ(logLines().back(), "Invoke returned, Cmd = Cmd_Connect, Task is pending");
    d->doInvokeResult = 5;
    EXPECT_EQ(d->Invoke(2, nullptr, 0), 5);
    const auto lines = logLines();
    // The start line stands directly before the result line. The result is compared by its
    // beginning only, since the description comes from the error table.
    EXPECT_EQ(lines[lines.size() - 2], "-------------- Invoke task started, Cmd = Cmd_Connect --------------");
    EXPECT_EQ(lines.back().rfind("Invoke failed, Cmd = Cmd_Connect, ErrorCode = '5', ErrorDescription: ", 0), 0u);
    EXPECT_EQ(d->Abort(), 5);
    EXPECT_EQ(logLines().back(), "Abort Task called");
    destroy(d);
}

// The count given to a list call has to be exact: one too many is refused for attributes and one
// too few for commands, both with 20, so callers ask for the count first.
TEST_F(DetectorObject, Enumerations) {
    writeConfig();
    TestDetector *d = create();
    ASSERT_NE(d, nullptr);
    int count = 0;
    EXPECT_EQ(d->GetAttrCount(nullptr), 20);
    ASSERT_EQ(d->GetAttrCount(&count), 0);
    EXPECT_GT(count, 600);
    // One slot more than needed, so that the refused call with count + 1 still describes a buffer
    // that really has that size.
    std::vector<int> ids(size_t(count) + 1);
    EXPECT_EQ(d->GetAttrIdList(ids.data(), count + 1), 20);
    ASSERT_EQ(d->GetAttrIdList(ids.data(), count), 0);
    // Removes the spare slot, whose 0 at the end would break the check for ascending order.
    ids.pop_back();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Sorted and without equal neighbours together mean that no id occurs twice.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

    AttrInfo info{};
    EXPECT_EQ(d->GetAttrInfo(2506, nullptr), 20);
    EXPECT_EQ(d->GetAttrInfo(6000, &info), 7);
    ASSERT_EQ(d->GetAttrInfo(2506, &info), 0);
    EXPECT_EQ(info.id, 2506);
    EXPECT_EQ(info.valueType, 0);
    EXPECT_EQ(info.writable, 1);
    EXPECT_EQ(info.isEnum, 1);
    EXPECT_EQ(info.isConfig, 0);
    // Agrees with the SetAttr test, where 7 is accepted for this attribute and 8 is refused.
    EXPECT_FLOAT_EQ(info.max, 7.0f);
    EXPECT_STREQ(info.name, "Attr_UROM_TriggerMode_W");
    EXPECT_STREQ(info.section, "UserROM");
    EXPECT_STREQ(info.enumName, "Enm_TriggerMode");
    EXPECT_EQ(info.format, 2);

    int cmds = 0;
    ASSERT_EQ(d->GetCmdCount(&cmds), 0);
    std::vector<CmdInfo> list(static_cast<size_t>(cmds));
    EXPECT_EQ(d->GetCmdList(list.data(), cmds - 1), 20);
    ASSERT_EQ(d->GetCmdList(list.data(), cmds), 0);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_STREQ(list[0].name, "Cmd_SetLogLevel");
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].id, list[i].id);

    int params = -1;
    EXPECT_EQ(d->GetCmdParamCount(4242, &params), 7);
    EXPECT_EQ(d->GetCmdParamCount(7, nullptr), 20);
    ASSERT_EQ(d->GetCmdParamCount(7, &params), 0);
    EXPECT_EQ(params, 1);
    CmdParamDesc desc[2] = {};
    EXPECT_EQ(d->GetCmdParamInfo(7, desc, 2), 20);  // where Invoke says 18
    EXPECT_EQ(d->GetCmdParamInfo(4242, desc, 1), 7);
    ASSERT_EQ(d->GetCmdParamInfo(7, desc, 1), 0);
    EXPECT_EQ(desc[0].valueType, 2);
    EXPECT_STREQ(desc[0].name, "strSubset");
    EXPECT_FLOAT_EQ(desc[0].max, 160.0f);
    EXPECT_EQ(desc[0].format, 3);
    destroy(d);
}

TEST_F(DetectorObject, TimingOutputSelectsTheReturnStrategy) {
    for (int timing : {0, 1}) {
        SCOPED_TRACE(timing);
        // The text opens its own [SDK] section after the [System] keys. It has to be written
        // before create(), because the strategy is checked on the new object without any further
        // call.
        writeConfig("[SDK]\nCfg_TimingOutput=" + std::to_string(timing) + "\n");
        TestDetector *d = create();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->GetReturnSwitch(), nullptr);
        ASSERT_NE(d->GetReturnSwitch()->Active(), nullptr);
        EXPECT_EQ(d->GetReturnSwitch()->Active()->GetType(), timing ? kReturnTimed : kReturnInstant);
        destroy(d);
    }
}

TEST_F(DetectorObject, AVtMapFileWithoutBlocksReadsAsOneEmptyBlock) {
    writeConfig();
    CFpdFileBase empty;
    empty.SetFileType(u"vt");
    ASSERT_EQ(empty.SaveToFile(StringToWString(dir() + "VtMap"), false), 0);
    TestDetector *d = create();
    ASSERT_NE(d, nullptr);
    // The file has no block but the object holds one of no length, so the read command still has a
    // first block to answer from.
    ASSERT_EQ(d->VtMap().blocks.size(), 1u);
    // The values differ from zero on purpose: the read copies nothing, yet has to clear all four
    // bytes of the caller's buffer.
    uint8_t buf[4] = {1, 2, 3, 4};
    CmdParam p = blockParam(buf, sizeof buf);
    EXPECT_EQ(d->Invoke(kCmdReadVtMap, &p, 1), 0);
    EXPECT_EQ(buf[0] | buf[1] | buf[2] | buf[3], 0);
    destroy(d);
}

// A host program that ends with a detector open, its machine's thread busy: the library ends the
// object before its own statics go, also when the host's holder destroys it only after them.
TEST_F(DetectorObject, AHostExitingWithADetectorOpenEndsCleanly) {
    for (const char *mode : {"open", "holder", "thread"}) {
        SCOPED_TRACE(mode);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output and standard error both go into the pipe, so a message printed while the
        // process ends would also break the comparison with "exiting\n".
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = DETECTOR_EXIT_HOST, folder = work.string();
        char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(folder.c_str()),
                        const_cast<char *>(mode), nullptr};
        pid_t pid = 0;
        // posix_spawn returns its error number directly, so 0 means that the child was started.
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to close its write end: as long as one is open, read would wait for more
        // data after the child has ended and the loop would not finish.
        close(out[1]);
        std::string said;
        char buffer[4096];
        // The pipe is emptied before waitpid. In the other order a child with more output than the
        // pipe holds would block in its write while the parent waits for its exit.
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFEXITED is false when a signal ended the child, so a crash in its static destructors
        // fails here even though "exiting" was already printed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << said;
        EXPECT_EQ(said, "exiting\n");
        // Ended by the library: its machine stopped and the object released.
        EXPECT_EQ(logLines().back(), "CDetectorBase::Destory");
        // Every mode needs its own log; otherwise the last line of the round before could satisfy
        // the check for a child that logged nothing.
        boost::filesystem::remove(work / "Detector.log");
    }
}
