// The panel's own templates: the template list as the host's document, the template
// information read before a grid removal option, the panel's pre-offset template generation
// with its time limit, and the template selector, against the simulated panel.
#include <tinyxml.h>

#include "SimFixture.h"
#include "fpd/FpdFile.h"
#include "fpd/panel/E4HwTemplates.h"

using namespace fpd;

namespace {

// These serve both as the command handed to Invoke() and as the second field of the event that
// ends its task.
constexpr int kCmdSetCorrectOption = 6, kCmdHwGenTemplate = 3020, kCmdQueryTemplateList = 3021;
constexpr int kErrTemplateMismatchEvent = 15;  // event 2007's reason: the templates differ

using Items = std::vector<std::pair<uint8_t, std::string>>;

// A list answer: file type, in-use flag, active index, the item count (-1: the items given)
// and the items (index, date).
Bytes listAnswer(uint8_t type, uint8_t inUse, uint8_t active, const Items &items, int count = -1) {
    // The head is five bytes, and 33 bytes follow for an item: two items under type 2, in use,
    // active index 2 give 1, 2, 1, 2, 2 and 66 bytes more. A count given by the caller goes into
    // the head as it is, which lets a test claim three items and send one.
    Bytes b = {1, type, inUse, active, static_cast<uint8_t>(count < 0 ? static_cast<int>(items.size()) : count)};
    for (const auto &i : items) {
        Bytes item(33, 0);
        // At most 32 bytes are copied, so a long date cannot run into the index in byte 32. A
        // shorter date is followed by zeros; one of exactly 32 characters has no zero after it.
        std::copy_n(i.second.begin(), std::min<size_t>(32, i.second.size()), item.begin());
        item[32] = i.first;
        b.insert(b.end(), item.begin(), item.end());
    }
    return b;
}

// One "Type=..;Index=..;Activity=..;GenDate=..;" text per item of a list document; {"bad"}
// when the text is not a list document.
std::vector<std::string> listItems(const std::string &xml) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement *root = doc.RootElement();
    // A root without children gives an empty vector, so text that does not parse or has another
    // root needs a value of its own, or the cases expecting no items would pass on it.
    if (!root || std::string(root->Value()) != "HWCalibrationFileList") return {"bad"};
    std::vector<std::string> out;
    for (const TiXmlElement *item = root->FirstChildElement(); item; item = item->NextSiblingElement()) {
        std::string line = std::string(item->Value()) == "FileItem" ? "" : "?";
        // GetText() returns null for an element without text, which has to become an empty string
        // before it is appended. This is how an offset list gives "Type=;".
        for (const TiXmlElement *f = item->FirstChildElement(); f; f = f->NextSiblingElement())
            line += std::string(f->Value()) + "=" + (f->GetText() ? f->GetText() : "") + ";";
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(HwTemplateListDocument, ItemsByTypeAndActivity) {
    const std::string longDate(32, '7');
    // Two items make 5 + 66 = 71 bytes. Taking off the last one removes the index byte of the
    // second item, so only the first is complete.
    Bytes cut = listAnswer(2, 1, 1, {{1, "a"}, {2, "b"}});
    cut.pop_back();
    struct Case {
        const char *name;
        Bytes payload;
        std::vector<std::string> items;
    };
    // Activity depends on two bytes of the head. The item whose index equals the active index
    // reads "in use" when the flag is 1 and "enable" when it is 0; the others read "disable". With
    // flag 0 and active index 1, item 1 is "enable" and item 3 "disable".
    const Case cases[] = {
        {"gain, the active template in use",
         listAnswer(2, 1, 2, {{1, "2026-11-01 08:00:00"}, {2, "2026-11-02 09:30:00"}}),
         {"Type=2;Index=1;Activity=disable;GenDate=2026-11-01 08:00:00;",
          "Type=2;Index=2;Activity=in use;GenDate=2026-11-02 09:30:00;"}},
        {"defect, the active template switched off", listAnswer(4, 0, 1, {{1, "d1"}, {3, "d3"}}),
         {"Type=4;Index=1;Activity=enable;GenDate=d1;", "Type=4;Index=3;Activity=disable;GenDate=d3;"}},
        {"lag", listAnswer(5, 1, 9, {{9, "l"}}), {"Type=5;Index=9;Activity=in use;GenDate=l;"}},
        {"offset carries no type text", listAnswer(1, 1, 1, {{1, "o"}}), {"Type=;Index=1;Activity=in use;GenDate=o;"}},
        {"grid removal carries no type text", listAnswer(6, 0, 0, {{2, "g"}}), {"Type=;Index=2;Activity=disable;GenDate=g;"}},
        {"a date filling its 32 bytes", listAnswer(2, 1, 1, {{1, longDate}}),
         {"Type=2;Index=1;Activity=in use;GenDate=" + longDate + ";"}},
        {"an item cut short is left out", cut, {"Type=2;Index=1;Activity=in use;GenDate=a;"}},
        {"a count beyond the items", listAnswer(4, 1, 1, {{1, "x"}}, 3), {"Type=4;Index=1;Activity=in use;GenDate=x;"}},
        {"no items", listAnswer(4, 1, 1, {}), {}},
        {"shorter than the head", Bytes{1, 2, 1}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(listItems(HwTemplateListXml(c.payload.data(), c.payload.size())), c.items) << c.name;
    }
    // Compared byte for byte, since listItems() sees neither the declaration nor the line ends. No
    // payload at all still gives a complete document with an empty root.
    EXPECT_EQ(HwTemplateListXml(nullptr, 0), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<HWCalibrationFileList />\n");
}

TEST(HwTemplateListDocument, DefectTemplateDateByIndex) {
    const Bytes defects = listAnswer(4, 1, 2, {{1, "2026-01-01 00:00:00.000"}, {2, "2026-02-02 00:00:00.000"}});
    struct Case {
        Bytes payload;
        int index;
        bool found;
        std::string date;
    };
    // Index 0 asks for the active template, here number 2, and any other value for the item with
    // that index. The gain list does hold an item 1, so its case shows that the type is checked as
    // well as the index.
    const Case cases[] = {
        {defects, 0, true, "2026-02-02 00:00:00.000"},                      // the active one
        {defects, 1, true, "2026-01-01 00:00:00.000"},
        {defects, 3, false, ""},
        {listAnswer(2, 1, 1, {{1, "2026-01-01 00:00:00.000"}}), 1, false, ""},  // a gain list
    };
    for (const Case &c : cases) {
        // Made anew for each case, so a date found before cannot pass for this one, and a search
        // that fails must leave it empty.
        std::string date;
        EXPECT_EQ(HwDefectTemplateDate(c.payload.data(), c.payload.size(), c.index, date), c.found) << c.index;
        EXPECT_EQ(date, c.date) << c.index;
    }
}

class HwTemplateTest : public PanelServiceTest {
protected:
    // The task end that keeps every event it passes in seen.
    using ConnectTest::taskEnd;

    // Counts exact matches whose third field is 0, among the events gathered since restart() last
    // cleared them. An event with another third value is not counted.
    int count(int event, int param) {
        collect();
        return static_cast<int>(std::count(seen.begin(), seen.end(), HostEvent{event, param, 0}));
    }
    // Operation, type and index of the template requests the panel received.
    std::vector<Bytes> templateRequests() {
        std::vector<Bytes> out;
        // Bytes 10 to 12 of the frame are the three wanted, so a frame shorter than 13 bytes is
        // passed over before it is sliced. A list request for type 2 comes out as {1, 2, 0}.
        for (auto &f : sim->ReceivedFrames())
            if (f.cmd == 0xE6 && f.bytes.size() >= 13) out.push_back(Bytes(f.bytes.begin() + 10, f.bytes.begin() + 13));
        return out;
    }
    // Run before each case so that events and documents of the last one are not counted again. The
    // tests also count on the reset to end a scripted fault and to keep the template files, which
    // some of them set before calling this. Neither the log nor g_tickOffset goes back, so log
    // counts add up over the cases of a test.
    void restart() {
        ASSERT_EQ(sim->Control("reset"), "ok");
        seen.clear();
        HostEvents::take();
        HostEvents::takeDocuments();
    }
    // Follows the current subset and the image size, so it has to be asked after the subset has
    // been selected; a path taken earlier would point into another folder.
    std::string defectTemplatePath() {
        AttrValue subset{};
        det->GetAttr(kAttrCurrentSubset, &subset);
        return work.string() + "/Correct/" + subset.text + "/defect_" + std::to_string(attr(kAttrWidth)) + "x" +
               std::to_string(attr(kAttrHeight)) + ".dft";
    }
    static void writeFile(const std::string &path) {
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
        ASSERT_TRUE(std::ofstream(path).good());
    }
};

TEST_F(HwTemplateTest, TemplateListReachesTheHostAsItsDocument) {
    ASSERT_EQ(sim->Control("tmplfile 2 1 2026-11-01 08:00:00.000"), "ok");
    ASSERT_EQ(sim->Control("tmplfile 2 2 2026-11-02 09:30:00.000"), "ok");
    ASSERT_EQ(sim->Control("tmplfile 2 active 2"), "ok");
    ASSERT_EQ(sim->Control("template 2 1"), "ok");
    struct Case {
        int type;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {2,
         {"Type=2;Index=1;Activity=disable;GenDate=2026-11-01 08:00:00.000;",
          "Type=2;Index=2;Activity=in use;GenDate=2026-11-02 09:30:00.000;"}},
        {4, {}},  // no defect templates: a root without children
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        restart();
        CmdParam type = intParam(c.type);
        // A result of 1 only says that the task has begun. Its outcome comes later as an event: 4
        // with 0 for success, 5 with an error code for failure.
        ASSERT_EQ(det->Invoke(kCmdQueryTemplateList, &type, 1), 1);
        EXPECT_EQ(taskEnd(kCmdQueryTemplateList), (HostEvent{4, kCmdQueryTemplateList, 0}));
        EXPECT_EQ(count(12, c.type), 1);
        const std::vector<std::u16string> docs = HostEvents::takeDocuments();
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(listItems(WStringToString(docs[0])), c.items);
        EXPECT_EQ(templateRequests(), (std::vector<Bytes>{{1, static_cast<uint8_t>(c.type), 0}}));
        // Awaited rather than read at once, since the event can be seen before the state machine
        // is back in state 2.
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        EXPECT_EQ(det->GetState(), kStateReady);
    }
    // The gain list's answer also sets the panel's gain template attributes.
    EXPECT_EQ(attr(kAttrHwTmplGainEnable), 1);
    // Read after the defect list has been asked for too, so the gain values must also outlast an
    // answer of another type.
    EXPECT_EQ(attr(kAttrHwTmplGainValidIndex), 2);
    EXPECT_EQ(attr(kAttrHwTmplGainFileCount), 2);
}

TEST_F(HwTemplateTest, TemplateListFailures) {
    struct Case {
        const char *name;
        const char *fault;
        bool silent;
        HostEvent end;
    };
    const Case cases[] = {
        {"refused by the panel", "fault cmd E6 status 81", false, {5, kCmdQueryTemplateList, kAckNotSupported}},
        {"no answer", "fault cmd E6 silent", true, {5, kCmdQueryTemplateList, kErrTaskTimeout}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_EQ(sim->Control(c.fault), "ok");
        CmdParam type = intParam(2);
        ASSERT_EQ(det->Invoke(kCmdQueryTemplateList, &type, 1), 1);
        if (c.silent) {
            // The clock is moved only once the state machine waits in state 77. Moved earlier, the
            // jump could fall before the wait began and not count towards its limit.
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 77; }));
            g_tickOffset += 3100;
        }
        EXPECT_EQ(taskEnd(kCmdQueryTemplateList), c.end);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        EXPECT_TRUE(HostEvents::takeDocuments().empty());
        EXPECT_EQ(count(12, 2), 0);
    }
    int timeouts = 0;
    // rfind with position 0 matches only at the start of the line, and the comparison adds 1 or 0.
    // One line is expected, as only one of the two cases runs out of time.
    for (auto &l : logLines()) timeouts += l.rfind("CDetectorE4::Read file list failed from FPDs timeout:", 0) == 0;
    EXPECT_EQ(timeouts, 1);
}

// A grid removal option with the panel's offset reads the panel's defect template date first;
// the host's defect template must carry the same date.
TEST_F(HwTemplateTest, TemplateInformationBeforeAGridRemovalOption) {
    ASSERT_EQ(sim->Control("tmplfile 4 1 2026-12-01 10:00:00.000"), "ok");
    ASSERT_EQ(sim->Control("tmplfile 4 active 1"), "ok");
    // The calibration object takes the current subset, where the grid template is put.
    AttrValue subset{};
    ASSERT_EQ(det->GetAttr(kAttrCurrentSubset, &subset), 0);
    CmdParam selection{};
    selection.kind = kParamValue;
    selection.value = subset;
    ASSERT_EQ(det->Invoke(7, &selection, 1), 1);
    ASSERT_EQ(taskEnd(7), (HostEvent{4, 7, 0}));
    ICalibration *cali = det->GetCalibrationObject();
    ASSERT_NE(cali, nullptr);
    char16_t grid[512] = {};
    ASSERT_EQ(cali->GetGridTemplatePath(grid), 0);
    writeFile(WStringToString(grid));
    const std::string hostDefect = defectTemplatePath();
    auto hostDate = [&](const char *date) {
        boost::filesystem::create_directories(boost::filesystem::path(hostDefect).parent_path());
        CFpdFileBase file;
        file.CreateTime.Set(DBTimeStamp(date));
        ASSERT_EQ(file.SaveToFile(hostDefect, false), 0);
    };
    struct Case {
        const char *name;
        const char *fault;
        const char *hostDate;
        HostEvent end;
        uint32_t option;
    };
    const uint32_t gridOption = 0x1000015;
    const Case cases[] = {
        {"refused by the panel", "fault cmd E6 status 81", "2026-12-01 10:00:00.000", {5, 6, 21}, 0},
        {"no answer", "fault cmd E6 silent", "2026-12-01 10:00:00.000", {5, 6, 21}, 0},
        {"the host's template is older", nullptr, "2026-11-30 10:00:00.000", {5, 6, 15}, 0},
        {"the same template", nullptr, "2026-12-01 10:00:00.000", {4, 6, 0}, gridOption},
    };
    // The order of the cases matters: the first three must leave the option at 0, and the last one
    // puts it in force for the subset selections that follow.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.fault) {
            ASSERT_EQ(sim->Control(c.fault), "ok");
        }
        // Written again for each case, so the older date of the third case does not carry over
        // into the fourth.
        hostDate(c.hostDate);
        CmdParam option = intParam(static_cast<int>(gridOption));
        ASSERT_EQ(det->Invoke(kCmdSetCorrectOption, &option, 1), 1);
        // Both flags make a clock jump happen once. The condition below is polled many times while
        // the state stays the same, and each pass would otherwise move the clock again.
        bool quiet = false, silent = c.fault && std::string(c.fault).find("silent") != std::string::npos;
        HostEvent end{0, 0, 0};
        WaitUntil(
            [&] {
                if (silent && det->FsmState() == 124) {
                    silent = false;
                    g_tickOffset += 3100;
                }
                // The panel is quiet for six seconds after the configuration write.
                if (!quiet && det->FsmState() == 68) {
                    quiet = true;
                    g_tickOffset += 6100;
                }
                // Asked with no waiting time, so polling goes on and the states above are not
                // missed; event 0 means that the task has not ended yet.
                end = taskEnd(kCmdSetCorrectOption, 0);
                return end.event != 0;
            },
            15000);
        EXPECT_EQ(end, c.end);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        EXPECT_EQ(static_cast<uint32_t>(attr(kAttrCurrentCorrectOption)), c.option);
        // Only the first request is compared, which is the list request for type 4; at() fails the
        // test by an exception if none was sent.
        EXPECT_EQ(templateRequests().at(0), (Bytes{1, 4, 0}));
        if (!c.fault) {
            EXPECT_EQ(WStringToString(det->HwDefectTemplateDate()), "2026-12-01 10:00:00.000");
        }
    }
    EXPECT_EQ(logCount("CDetector:Hardware dft template create time:2026-12-01 10:00:00.000."), 2);
    EXPECT_EQ(logCount("CDetectorE4::Can not get Hardware correct data, ErrorCode:1005"), 1);

    // With the option in force a subset selection reads the panel's date again: the same
    // template keeps the option, another drops the grid removal and tells the host why.
    struct Step {
        const char *hostDate;
        uint32_t option;
        int mismatches;
    };
    // The matching date has to come first. The other one takes the option from 0x1000015 to 0x15,
    // so in the reverse order grid removal would no longer be in force for the second selection.
    for (const Step &step : {Step{"2026-12-01 10:00:00.000", gridOption, 0}, Step{"2026-11-30 10:00:00.000", 0x15, 1}}) {
        SCOPED_TRACE(step.hostDate);
        restart();
        hostDate(step.hostDate);
        ASSERT_EQ(det->Invoke(7, &selection, 1), 1);
        EXPECT_EQ(taskEnd(7), (HostEvent{4, 7, 0}));
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        EXPECT_EQ(static_cast<uint32_t>(attr(kAttrCurrentCorrectOption)), step.option);
        EXPECT_EQ(count(2007, kErrTemplateMismatchEvent), step.mismatches);
        EXPECT_EQ(templateRequests(), (std::vector<Bytes>{{1, 4, 0}}));
    }
}

TEST_F(HwTemplateTest, PreOffsetTemplateGeneration) {
    struct Case {
        const char *name;
        std::vector<std::string> controls;
        int waitState;    // the state in which the clock is moved (0: not moved)
        uint32_t moveMs;
        HostEvent end;
    };
    const Case cases[] = {
        {"finished by the panel", {"tmplgen 500"}, 0, 0, {4, kCmdHwGenTemplate, 0}},
        {"finished with the template not ready", {"tmplgen 500 C4"}, 0, 0, {5, kCmdHwGenTemplate, kAckTemplateNotReady}},
        {"refused by the panel", {"fault cmd 31 status 81"}, 0, 0, {5, kCmdHwGenTemplate, kAckNotSupported}},
        {"no answer", {"fault cmd 31 silent"}, 78, 3100, {5, kCmdHwGenTemplate, kErrTaskTimeout}},
        {"no end within 270 s", {"tmplgen never"}, 79, 270100, {5, kCmdHwGenTemplate, kErrTaskTimeout}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        for (const std::string &control : c.controls) ASSERT_EQ(sim->Control(control), "ok");
        ASSERT_EQ(det->Invoke(kCmdHwGenTemplate, nullptr, 0), 1);
        if (c.waitState) {
            // The clock then moves in two parts. For the 270 s limit the first brings it to 269100
            // ms, where the task must still be waiting, and the second to 270100 ms, where it must
            // end; for the silent panel these are 2100 and 3100 ms.
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == c.waitState; }));
            // The limit holds until it is passed.
            g_tickOffset += c.moveMs - 1000;
            // Real time for the state machine to tick at the new clock value; without it the check
            // could pass before the limit had been looked at.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(det->FsmState(), c.waitState);
            EXPECT_EQ(taskEnd(kCmdHwGenTemplate, 0).event, 0);
            g_tickOffset += 1000;
        }
        EXPECT_EQ(taskEnd(kCmdHwGenTemplate), c.end);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        EXPECT_EQ(det->GetState(), kStateReady);
        int requests = 0;
        for (auto &f : sim->ReceivedFrames())
            if (f.cmd == 0x31 && f.bytes.size() >= 12) requests += f.bytes[10] == 0x01;
        // One request is expected in the silent case too, so the command must not be sent again
        // when no answer comes.
        EXPECT_EQ(requests, 1);
    }
    EXPECT_EQ(logCount("CDetectorE4::Hw Gen template succeed!"), 2);
}

// A pre-offset template generation given up at its 270 s limit, asked by the host or begun by
// the panel: its task ends with 22, and the panel's busy finish that comes later is logged and
// ignored, so the task running then ends by its own answer.
TEST_F(HwTemplateTest, LateGenerationFinishLeavesTheRunningTaskAlone) {
    constexpr int kCmdReadHumidity = 2011;
    const std::string finished = "CDetectorE4::FPD Busy state finish.",
                      ignored = "CDetectorE4::Busy finish of a pre-offset template generation given up before, ignored.";
    struct Case {
        const char *name;
        bool byHost;
        int runningState;
    };
    int given = 0;
    for (const Case &c : {Case{"asked by the host", true, 79}, Case{"begun by the panel", false, 38}}) {
        SCOPED_TRACE(c.name);
        restart();
        // The panel's busy notice comes before the limit is passed.
        const int busy = logCount("CDetectorE4::FPD Busy state 2...");
        if (c.byHost) {
            ASSERT_EQ(sim->Control("tmplgen never"), "ok");
            ASSERT_EQ(det->Invoke(kCmdHwGenTemplate, nullptr, 0), 1);
        } else {
            push(hexOf(PushFrame(0xEB, {0xEC, 0x02})));
        }
        ASSERT_TRUE(WaitUntil([&] { return logCount("CDetectorE4::FPD Busy state 2...") > busy; }));
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == c.runningState; }));
        g_tickOffset += 270100;
        EXPECT_EQ(taskEnd(kCmdHwGenTemplate), (HostEvent{5, kCmdHwGenTemplate, kErrTaskTimeout}));
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        ++given;

        // Humidity gets no answer, so its task is still open in state 12 when the late finish
        // arrives. Were the finish taken for its end, the timeout expected below would not come.
        ASSERT_EQ(sim->Control("fault cmd 79 silent"), "ok");
        ASSERT_EQ(det->Invoke(kCmdReadHumidity, nullptr, 0), 1);
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 12; }));
        // Counted just before the push, since the log still holds the lines of the first case.
        const int before = logCount(finished);
        push(hexOf(PushFrame(0xEB, {0xEC, 0x00})));
        ASSERT_TRUE(WaitUntil([&] { return logCount(finished) > before; }));
        g_tickOffset += 2500;
        EXPECT_EQ(taskEnd(kCmdReadHumidity), (HostEvent{5, kCmdReadHumidity, kErrTaskTimeout}));
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        // The log is kept over both cases, so the count is 1 after the first and 2 after the
        // second: one ignored finish for each generation given up.
        EXPECT_EQ(logCount(ignored), given);
    }
}

TEST_F(HwTemplateTest, SelectorPicksAFileAndSwitchesATemplate) {
    ASSERT_EQ(sim->Control("tmplfile 2 1 2026-11-01 08:00:00.000"), "ok");
    ASSERT_EQ(sim->Control("tmplfile 2 3 2026-11-03 08:00:00.000"), "ok");
    ASSERT_EQ(sim->Control("tmplfile 2 active 1"), "ok");
    restart();
    ASSERT_TRUE(det->SelectFpdTemplate(2, 3));
    EXPECT_EQ(det->TemplateSelector().LastOperation(), CFpdTemplateSelector::kOpSelect);
    ASSERT_TRUE(det->TemplateSelector().TurnOnTemplate(2, true));
    EXPECT_EQ(det->TemplateSelector().LastOperation(), CFpdTemplateSelector::kOpSwitch);
    // Both requests must have reached the panel before they are compared: {3, 2, 3} selects file 3
    // of type 2, and {4, 2, 1} switches type 2 on.
    ASSERT_TRUE(WaitUntil([&] { return templateRequests().size() == 2; }));
    EXPECT_EQ(templateRequests(), (std::vector<Bytes>{{3, 2, 3}, {4, 2, 1}}));
    EXPECT_EQ(sim->Control("template 2"), "ok 1");
    EXPECT_EQ(logCount("CDetectorE4::Select FPD Template fileIndex:3!"), 1);
    EXPECT_EQ(logCount("CDetectorE4::TrunOn FPD Template !"), 1);
    // Both answers are in before the list request empties the answer ring.
    ASSERT_TRUE(WaitUntil([&] { return det->Filed(0xE6, 3) && det->Filed(0xE6, 4); }));

    // The panel now lists file 3 as its template in use.
    CmdParam type = intParam(2);
    // The list is read back from the panel to show that the selection took effect there: file 1
    // was active at the start and now reads "disable", while file 3 is "in use".
    ASSERT_EQ(det->Invoke(kCmdQueryTemplateList, &type, 1), 1);
    EXPECT_EQ(taskEnd(kCmdQueryTemplateList), (HostEvent{4, kCmdQueryTemplateList, 0}));
    const std::vector<std::u16string> docs = HostEvents::takeDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(listItems(WStringToString(docs[0])),
              (std::vector<std::string>{"Type=2;Index=1;Activity=disable;GenDate=2026-11-01 08:00:00.000;",
                                        "Type=2;Index=3;Activity=in use;GenDate=2026-11-03 08:00:00.000;"}));

}
