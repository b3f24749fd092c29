// The panel's offline (historical) images: the extended list object, and the list, upload and
// clear tasks against the simulated panel.
#include "SimFixture.h"
#include "fpd/panel/E4HistoricalImages.h"

using namespace fpd;

namespace {

Bytes entry(uint32_t time, uint32_t id, size_t size) {
    Bytes e(size, 0);
    for (int i = 0; i < 4; ++i) e[i] = static_cast<uint8_t>(time >> (8 * i));
    for (int i = 0; i < 4; ++i) e[7 + i] = static_cast<uint8_t>(id >> (8 * i));
    return e;
}

int countOf(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

}  // namespace

TEST(HistoricalImageList, PagesOfTheExtendedList) {
    CHistoricalImageList list;
    list.Reset(300, 2);
    EXPECT_EQ(list.EntrySize(), 75);
    EXPECT_EQ(list.PageSize(), 18);
    std::vector<std::pair<int, int>> ranges;
    int first = 0, last = 0;
    while (list.NextRange(first, last) > 0) ranges.emplace_back(first, last);
    ASSERT_EQ(ranges.size(), 17u);
    EXPECT_EQ(ranges.front(), std::make_pair(1, 18));
    EXPECT_EQ(ranges[1], std::make_pair(19, 36));
    EXPECT_EQ(ranges.back(), std::make_pair(289, 300));

    list.Reset(25, 3);
    EXPECT_EQ(list.PageSize(), 10);
    ranges.clear();
    while (list.NextRange(first, last) > 0) ranges.emplace_back(first, last);
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{1, 10}, {11, 20}, {21, 25}}));

    list.Reset(0, 1);
    EXPECT_EQ(list.EntrySize(), 11);
    EXPECT_EQ(list.NextRange(first, last), 0);
}

TEST(HistoricalImageList, EntriesLookupAndXml) {
    CHistoricalImageList list;
    EXPECT_EQ(list.StoreEntry(0, entry(1, 1, 11).data()), 0);  // never reset: not active
    list.Reset(5, 2);
    for (int i : {0, 1, 3, 4}) {
        Bytes e = entry(0x7FFFFFFF - i, i == 1 || i == 4 ? 42 : 40 + i, 75);
        std::memcpy(&e[11], "P-7", 3);
        EXPECT_EQ(list.StoreEntry(i, e.data()), 1);
    }
    EXPECT_EQ(list.StoreEntry(5, entry(0, 0, 75).data()), 0);
    EXPECT_EQ(list.StoreEntry(-1, entry(0, 0, 75).data()), 0);
    const std::string xml = list.ToXml();
    EXPECT_EQ(countOf(xml, "<item>"), 4);
    EXPECT_EQ(xml.find("<index>3</index>"), std::string::npos);
    EXPECT_NE(xml.find("<index>5</index>"), std::string::npos);
    EXPECT_NE(xml.find("<fileTime>2038-01-19 03:14:07</fileTime>"), std::string::npos);
    EXPECT_EQ(countOf(xml, "<PID>P-7</PID>"), 4);
    EXPECT_EQ(xml.find("<PNAME>"), std::string::npos);
    // Image id 42 is at positions 2 and 5: the first one counts.
    list.SetWantedImageId(42);
    EXPECT_EQ(list.FindImageIndex(), 2);
    EXPECT_EQ(list.CurrentIndexText(), std::to_string(0x7FFFFFFF - 1));
    list.SetWantedImageId(7);
    EXPECT_EQ(list.FindImageIndex(), -1);
    EXPECT_EQ(list.CurrentIndexText(), "");
}

class OfflineImageTaskTest : public PanelServiceTest {
protected:
    HostEvent run(int cmd, std::vector<CmdParam> params = {}) {
        EXPECT_EQ(det->Invoke(cmd, params.empty() ? nullptr : params.data(), static_cast<int>(params.size())), 1);
        const HostEvent end = taskEnd(cmd, 20000);
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        return end;
    }
    void uploadWithReports(int reports, int event, int error);
    HostEvent uploadFinishedByThePanel(int reports);
    size_t offlineRequests() {
        size_t n = 0;
        for (int c : commands()) n += c == 0xEA;
        return n;
    }
};

TEST_F(OfflineImageTaskTest, ListUploadAndClear) {
    HostEvents::takeDocuments();
    EXPECT_EQ(run(2026).event, 4);
    const auto docs = HostEvents::takeDocuments();
    ASSERT_EQ(docs.size(), 1u);
    const std::string xml = WStringToString(docs[0]);
    EXPECT_EQ(countOf(xml, "<item>"), 2);
    EXPECT_NE(xml.find("<fileTime>2038-01-19 03:14:07</fileTime>"), std::string::npos);

    // A range the rules refuse sends nothing.
    sim->ClearReceived();
    EXPECT_EQ(det->Invoke(2028, std::vector<CmdParam>{intParam(3), intParam(2)}.data(), 2), 1);
    HostEvent end = taskEnd(2028);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 20);
    EXPECT_EQ(offlineRequests(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));

    ASSERT_EQ(sim->Control("offline clear 2"), "ok");
    end = run(2040);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 1001);
    ASSERT_EQ(sim->Control("offline clear 0"), "ok");
    EXPECT_EQ(run(2040).event, 4);
}

// Without the panel's finish report the watchdog ends the upload. Its stop request is
// answered later, and that answer ends the current task: each case gets a panel and a
// detector of its own.
void OfflineImageTaskTest::uploadWithReports(int reports, int event, int error) {
    ASSERT_EQ(sim->Control("offline reports " + std::to_string(reports)), "ok");
    ASSERT_EQ(det->Invoke(2028, std::vector<CmdParam>{intParam(1), intParam(5)}.data(), 2), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->UploadedFiles() == reports && det->FsmState() == 74; }));
    EXPECT_EQ(det->Tasks().GetCurrentTask(), 2028);  // the watchdog has not fired yet
    g_tickOffset += 21000;
    const HostEvent end = taskEnd(2028);
    EXPECT_EQ(end.event, event);
    EXPECT_EQ(end.error, error);
}

TEST_F(OfflineImageTaskTest, UploadWatchdogWithAllImagesReportedSucceeds) { uploadWithReports(5, 4, 0); }

TEST_F(OfflineImageTaskTest, UploadWatchdogWithAnImageMissingFails) { uploadWithReports(4, 5, 2004); }

// The panel's finish report ends the upload at once; the watchdog is not needed.
HostEvent OfflineImageTaskTest::uploadFinishedByThePanel(int reports) {
    EXPECT_EQ(sim->Control("offline finish 1"), "ok");
    EXPECT_EQ(sim->Control("offline reports " + std::to_string(reports)), "ok");
    EXPECT_EQ(det->Invoke(2028, std::vector<CmdParam>{intParam(1), intParam(5)}.data(), 2), 1);
    const HostEvent end = taskEnd(2028);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_EQ(logCount("CDetectorE4::Uploading Offline Image Timeout (>20s)"), 0);
    return end;
}

TEST_F(OfflineImageTaskTest, FinishReportEndsTheUpload) {
    const HostEvent end = uploadFinishedByThePanel(5);
    EXPECT_EQ(end.event, 4);
    EXPECT_EQ(det->UploadedFiles(), 5);
    EXPECT_EQ(logCount("CDetectorE4::Offline image upload finished"), 1);
}

TEST_F(OfflineImageTaskTest, FinishReportAfterAFailedImageFailsTheUpload) {
    // An image the panel could not send: its report carries 0x28, the finish report follows.
    ASSERT_EQ(sim->Control("offline reports 1"), "ok");
    ASSERT_EQ(det->Invoke(2028, std::vector<CmdParam>{intParam(1), intParam(2)}.data(), 2), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->UploadedFiles() == 1 && det->FsmState() == 74; }));
    det->Receive(PushFrame(0xEA, {4, 0x28, 2, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FileTransferState() == 2; }));
    det->Receive(PushFrame(0xEB, {0xEA, 0x80}));
    const HostEvent end = taskEnd(2028);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 1056);
    EXPECT_EQ(logCount("CDetectorE4::Offline image upload failed"), 1);
}

TEST_F(OfflineImageTaskTest, UnansweredClearTimesOut) {
    ASSERT_EQ(sim->Control("fault cmd EA silent"), "ok");
    ASSERT_EQ(det->Invoke(2040, nullptr, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 75; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(det->Tasks().GetCurrentTask(), 2040);
    g_tickOffset += 16100;
    const HostEvent end = taskEnd(2040);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 22);
}
