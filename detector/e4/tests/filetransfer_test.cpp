/*
 * Drives CE4FileTransfer in both directions against a fake owner that records what is sent. A
 * download goes through DownloadStep, SendFileData, a second DownloadStep and the panel's answer,
 * with Step() moving from 1 to 3 and back to 0. An upload starts with a request given to
 * HandleStepPacket and answered by SendResponse, takes data through WritePacket in step 5, and
 * ends with a completion request. Step packets have 512 bytes and data packets 32786. The tests
 * also cover calls in the wrong step, failed sends, resets, cancelling and unacceptable names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "../testing/FilePackets.h"
#include "fpd/e4/E4FileTransfer.h"

namespace fs = std::filesystem;
using fpd::e4::CE4FileTransfer;
using fpd::e4::E4DownloadDesc;

namespace {

using e4files::Le16;
using e4files::Le32;

// Stands in for the connection and its settings. It joins the bytes of successive send calls into
// whole packets, so tests can look at packets however the sending was split.
struct FakeOwner : fpd::e4::IE4FileTransferOwner {
    std::vector<std::vector<uint8_t>> sent;
    int32_t chunk = 0;          // >0: take at most this many bytes per call
    // Counts from 0, and later calls fail too: 0 fails the very first send, 1 lets one call
    // through, and -1 turns failures off.
    int failAfter = -1;         // the send call number that fails
    int32_t imageChannel = 4;
    std::string workFolder, serial = "SN0001", destination;
    std::function<void()> onDataPacket;
    int calls = 0;
    std::vector<uint8_t> partial;

    int32_t SendFileBytes(const uint8_t *bytes, uint32_t count) override {
        if (failAfter >= 0 && calls++ >= failAfter) return -1;
        const uint32_t n = chunk > 0 && static_cast<uint32_t>(chunk) < count ? static_cast<uint32_t>(chunk) : count;
        partial.insert(partial.end(), bytes, bytes + n);
        // The first two bytes tell the packet length, so the first piece of a packet must hold at
        // least two bytes.
        const uint32_t want = Le16(partial.data()) == 0xAB66 ? 32786 : 512;
        if (partial.size() >= want) {
            sent.push_back(partial);
            partial.clear();
            // The hook runs inside the send call, after the packet is stored, so a test can act
            // while SendFileData is still in its loop.
            if (Le16(sent.back().data()) == 0xAB66 && onDataPacket) onDataPacket();
        }
        return static_cast<int32_t>(n);
    }
    int32_t FileTimeoutPerMB() const override { return 1000; }
    int32_t ImageChannelState() const override { return imageChannel; }
    std::string WorkFolder() const override { return workFolder; }
    std::string ConfigSerial() const override { return serial; }
    std::string UploadDestination() const override { return destination; }
    void FileLog(int, const fpd::WString &text) override { log.push_back(text); }
    std::vector<fpd::WString> log;
};

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() /
                ("e4ft_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
        owner_.workFolder = (root_ / "work").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    // Byte i is (i * 7 + 3) modulo 256, so the file begins 3, 10, 17. The stream closes on return,
    // so the file is complete when the caller uses the path.
    std::string makeFile(const std::string &name, uint32_t size) {
        const std::string path = (root_ / name).string();
        std::ofstream out(path, std::ios::binary);
        for (uint32_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 3));
        return path;
    }
    // Steps are 1 to open, 2 to complete and 3 to cancel. Direction 1 is a request and 2 an
    // answer. In an answer, result 0 accepts and 1 refuses.
    static std::vector<uint8_t> stepPacket(uint16_t step, uint16_t direction, uint16_t result, uint16_t type = 2,
                                           uint32_t size = 0, const std::string &name = std::string()) {
        return e4files::StepPacket(step, direction, result, type, size, name);
    }
    static std::vector<uint8_t> dataPacket(uint32_t number, uint32_t count, uint8_t fill) {
        return e4files::DataPacket(number, count, fill);
    }
    // Opens an upload of the given type and size and accepts it.
    void openUpload(CE4FileTransfer &t, uint16_t type, uint32_t size, const std::string &name = std::string()) {
        // Opening takes two calls: HandleStepPacket takes in the request and SendResponse sends
        // the answer. Only then is the transfer in step 5, where data packets are accepted. The
        // helper returns void because ASSERT macros need that.
        const auto open = stepPacket(1, 1, 1, type, size, name);
        ASSERT_EQ(t.HandleStepPacket(open.data(), 512), 0);
        ASSERT_EQ(t.SendResponse(), 0);
        ASSERT_EQ(t.Step(), 5);
    }
    // Counts regular files only, so empty folders left by a transfer do not matter.
    static size_t filesUnder(const fs::path &dir) {
        size_t n = 0;
        for (auto &e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) ++n;
        return n;
    }

    fs::path root_;
    FakeOwner owner_;
};

TEST_F(FileTransferTest, DownloadCutsTheFileIntoPackets) {
    struct Case {
        uint32_t size, packets;
    };
    // The packet count is the size divided by 32768, rounded up: 65536 gives exactly 2, 65537
    // gives 3 with a single byte in the last, and an empty file gives none.
    for (const Case c : {Case{65536, 2}, Case{65537, 3}, Case{0, 0}}) {
        SCOPED_TRACE(c.size);
        FakeOwner owner;
        owner.chunk = 100;  // partial sends are completed
        CE4FileTransfer t(owner);
        const std::string path = makeFile("fw.img", c.size);
        // The name sent to the panel comes from the descriptor, not from the local path, which
        // ends in fw.img.
        ASSERT_EQ(t.DownloadStep({"pkg_1.2.img", path, 7, 161}), 0);
        ASSERT_EQ(owner.sent.size(), 1u);
        const std::vector<uint8_t> open = owner.sent[0];
        EXPECT_EQ(Le16(&open[0]), 0xAB67);
        EXPECT_EQ(Le16(&open[2]), 1);
        EXPECT_EQ(Le16(&open[6]), 1);
        EXPECT_EQ(Le16(&open[8]), 1);
        EXPECT_EQ(Le16(&open[12]), 161);
        EXPECT_EQ(Le32(&open[14]), c.size);
        EXPECT_EQ(Le32(&open[18]), c.packets);
        EXPECT_EQ(Le32(&open[22]), 32768u);
        EXPECT_STREQ(reinterpret_cast<const char *>(&open[26]), "pkg_1.2.img");
        EXPECT_EQ(Le32(&open[282]), 1000u);
        EXPECT_EQ(Le16(&open[510]), 0xFFFF);
        EXPECT_EQ(t.Step(), 1);

        ASSERT_EQ(t.SendFileData(), 0);
        EXPECT_EQ(t.Step(), 2);
        ASSERT_EQ(owner.sent.size(), 1u + c.packets);
        std::vector<uint8_t> joined;
        for (uint32_t i = 0; i < c.packets; ++i) {
            const std::vector<uint8_t> &p = owner.sent[1 + i];
            ASSERT_EQ(p.size(), 32786u);
            EXPECT_EQ(Le16(&p[2]), 161);
            EXPECT_EQ(Le32(&p[4]), 32786u);
            EXPECT_EQ(Le32(&p[8]), i);
            EXPECT_EQ(Le16(&p[32784]), 0xFFFF);
            // Bytes 12 to 15 hold the payload length and the payload starts at 16. Joining only
            // the counted bytes must rebuild the file.
            const uint32_t count = Le32(&p[12]);
            joined.insert(joined.end(), p.begin() + 16, p.begin() + 16 + count);
            // A short last packet still has full length, and the unused part must be zero.
            if (i + 1 == c.packets && count < 32768) {
                for (uint32_t k = 16 + count; k < 32784; ++k) ASSERT_EQ(p[k], 0) << "byte " << k;
            }
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(joined, original);
        if (c.size == 65537) {
            EXPECT_EQ(Le32(&owner.sent.back()[12]), 1u);
        }

        // After the data, an empty descriptor is enough: in step 2 this call sends the completion
        // request. The transfer ends only when the panel's accepting answer arrives.
        ASSERT_EQ(t.DownloadStep({}), 0);
        EXPECT_EQ(t.Step(), 3);
        EXPECT_EQ(Le16(&owner.sent.back()[2]), 2);
        const auto answer = stepPacket(2, 2, 0);
        EXPECT_EQ(t.HandleStepPacket(answer.data(), 512), 0);
        EXPECT_EQ(t.Step(), 0);
    }
}

TEST_F(FileTransferTest, SendTimeoutGrowsPerStartedMegabyte) {
    // The timeout is 9000 plus 1000 for each full 1048576 bytes. One byte less than that still
    // gives 9000, and the exact size gives 10000.
    for (auto c : {std::pair<uint32_t, uint32_t>{1048575, 9000}, {1048576, 10000}, {0, 9000}}) {
        FakeOwner owner;
        CE4FileTransfer t(owner);
        const std::string path = (root_ / "big.bin").string();
        { std::ofstream(path, std::ios::binary | std::ios::trunc); }
        // Resizing sets the length without writing the content, and only the length matters here.
        fs::resize_file(path, c.first);
        ASSERT_EQ(t.DownloadStep({"big.bin", path, 0, 2}), 0);
        EXPECT_EQ(t.GetSendTimeout(), c.second) << c.first;
    }
}

TEST_F(FileTransferTest, StepRules) {
    CE4FileTransfer t(owner_);
    // A call that does not fit the current step returns 12, leaves the step alone and is logged.
    EXPECT_EQ(t.SendFileData(), 12);
    EXPECT_FALSE(owner_.log.empty());
    EXPECT_EQ(t.SendResponse(), 12);
    EXPECT_EQ(t.Step(), 0);

    // A missing local file stays in step 1 with 3.
    EXPECT_EQ(t.DownloadStep({"x", (root_ / "missing").string(), 0, 2}), 3);
    EXPECT_EQ(t.Step(), 1);
    EXPECT_EQ(t.DownloadStep({}), 12);
    // Step 1 does allow sending, but no file could be opened, so this returns 3 and goes back to
    // step 0, ready for a new transfer.
    EXPECT_EQ(t.SendFileData(), 3);
    EXPECT_EQ(t.Step(), 0);
}

TEST_F(FileTransferTest, RefusalAnswerEndsADownloadInAnyStep) {
    CE4FileTransfer t(owner_);
    ASSERT_EQ(t.DownloadStep({"a.gn", makeFile("a.gn", 10), 0, 2}), 0);
    const auto accept = stepPacket(1, 2, 0);
    EXPECT_EQ(t.HandleStepPacket(accept.data(), 512), 0);
    EXPECT_EQ(t.Step(), 1);  // an accepting answer changes nothing before the completion
    const auto refuse = stepPacket(1, 2, 1);
    // The return value is 0 because the packet itself was handled. The refusal shows only in the
    // step.
    EXPECT_EQ(t.HandleStepPacket(refuse.data(), 512), 0);
    EXPECT_EQ(t.Step(), 0);
}

TEST_F(FileTransferTest, FailedSendsAndLostChannelEndTheDownload) {
    struct Case {
        const char *what;
        int failAfter;
        int32_t imageChannel;
        int expected;
    };
    // With chunk at 0 each packet takes one send call, so failAfter 0 hits the opening request and
    // 1 the first data packet. A low image channel does not stop the opening, only the data.
    for (const Case c : {Case{"step packet send fails", 0, 4, 10}, Case{"data send fails", 1, 4, 10},
                         Case{"image channel low", -1, 2, 10}}) {
        SCOPED_TRACE(c.what);
        FakeOwner owner;
        owner.failAfter = c.failAfter;
        owner.imageChannel = c.imageChannel;
        CE4FileTransfer t(owner);
        const int first = t.DownloadStep({"a.gn", makeFile("a.gn", 70000), 0, 2});
        if (c.failAfter == 0) {
            EXPECT_EQ(first, c.expected);
            continue;
        }
        ASSERT_EQ(first, 0);
        EXPECT_EQ(t.SendFileData(), c.expected);
        EXPECT_EQ(t.Step(), 0);
    }
}

TEST_F(FileTransferTest, ResetDuringSendingLetsTheLoopCloseTheFile) {
    CE4FileTransfer t(owner_);
    owner_.onDataPacket = [&] { t.Reset(); };  // as the receive thread would on a lost channel
    ASSERT_EQ(t.DownloadStep({"a.gn", makeFile("a.gn", 100000), 0, 2}), 0);
    // The reset arrives while the loop is using the file. 100000 bytes would need four packets,
    // but the loop stops after the first, returns 3 and clears the abort flag.
    EXPECT_EQ(t.SendFileData(), 3);
    EXPECT_EQ(t.Step(), 0);
    EXPECT_FALSE(t.Aborting());
    EXPECT_EQ(owner_.sent.size(), 2u);  // opening request and one packet
}

TEST_F(FileTransferTest, UploadWritesTheFileAndAnswersEachStep) {
    CE4FileTransfer t(owner_);
    const std::string destination = (root_ / "user" / "gain.gn").string();
    fs::create_directories(root_ / "user");
    owner_.destination = destination;
    // 32773 bytes make two packets, the second with 5 bytes. Type 2 has a fixed folder and file
    // name, so no name is passed.
    openUpload(t, 2, 32768 + 5);
    const std::string local = t.LocalPath();
    EXPECT_EQ(fs::path(local), fs::path(owner_.workFolder) / "upload/SN0001/corrections/correction.gn");
    ASSERT_EQ(owner_.sent.size(), 1u);
    EXPECT_EQ(Le16(&owner_.sent[0][6]), 2);
    EXPECT_EQ(Le16(&owner_.sent[0][8]), 0);

    EXPECT_EQ(t.WritePacket(dataPacket(0, 32768, 0x11).data(), 32786), 0);
    // A packet with the wrong number is refused without moving the expected number, so packet 1 is
    // still accepted next.
    EXPECT_EQ(t.WritePacket(dataPacket(2, 5, 0x22).data(), 32786), 2);  // 1 expected
    EXPECT_EQ(t.WritePacket(dataPacket(1, 5, 0x22).data(), 32786), 0);
    EXPECT_EQ(t.ExpectedPacket(), 2u);

    const auto done = stepPacket(2, 1, 0, 2);
    EXPECT_EQ(t.HandleStepPacket(done.data(), 512), 0);
    // Completion also needs SendResponse. Afterwards Step() is back at 0, and LastStep() keeps 6
    // to show how the transfer ended.
    EXPECT_EQ(t.SendResponse(), 0);
    EXPECT_EQ(t.Step(), 0);
    EXPECT_EQ(t.LastStep(), 6);
    ASSERT_EQ(owner_.sent.size(), 2u);
    EXPECT_EQ(Le16(&owner_.sent[1][2]), 2);
    EXPECT_EQ(Le16(&owner_.sent[1][6]), 2);
    // The finished upload must be in the work folder and also, with the same bytes, at the
    // destination named by the owner.
    for (const std::string &p : {local, destination}) {
        std::ifstream in(p, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 32773u) << p;
        EXPECT_EQ(bytes[0], 0x11);
        EXPECT_EQ(bytes[32772], 0x22);
    }
}

TEST_F(FileTransferTest, UploadRefusesPacketsBeyondWhatWasAnnounced) {
    struct Case {
        const char *what;
        uint32_t number, count;
        uint32_t length;
    };
    // Each case breaks one limit of a 100-byte upload. The short frame claims 100 payload bytes,
    // but with a 16-byte header only 44 of its 60 bytes could be payload.
    for (const Case c : {Case{"out of order", 3, 10, 32786}, Case{"count above a packet", 0, 32769, 32786},
                         Case{"count above the file size", 0, 101, 32786}, Case{"short frame", 0, 100, 60}}) {
        SCOPED_TRACE(c.what);
        CE4FileTransfer t(owner_);
        openUpload(t, 4, 100);
        std::vector<uint8_t> packet = dataPacket(c.number, c.count, 1);
        EXPECT_EQ(t.WritePacket(packet.data(), c.length), 2);
        // A refused packet must leave the file empty, with nothing partly written.
        EXPECT_EQ(fs::file_size(t.LocalPath()), 0u);
        t.Reset();
    }
    // Past the announced packet count.
    CE4FileTransfer t(owner_);
    openUpload(t, 4, 100);
    EXPECT_EQ(t.WritePacket(dataPacket(0, 100, 1).data(), 32786), 0);
    // 100 bytes are one packet, so number 1 is refused even with no payload. Repeating number 0 is
    // refused as well, since the expected number has moved on.
    EXPECT_EQ(t.WritePacket(dataPacket(1, 0, 1).data(), 32786), 2);
    EXPECT_EQ(t.WritePacket(dataPacket(0, 1, 1).data(), 32786), 2);
}

TEST_F(FileTransferTest, CancelAnswersAndDeletesThePartialFile) {
    CE4FileTransfer t(owner_);
    openUpload(t, 160, 40000);
    const std::string local = t.LocalPath();
    EXPECT_EQ(fs::path(local), fs::path(owner_.workFolder) / "upload/SN0001/logs/ARMLog.INFO.tar.bz2");
    // Only the first of two packets is written, so the file is incomplete when the cancel request
    // comes.
    ASSERT_EQ(t.WritePacket(dataPacket(0, 32768, 9).data(), 32786), 0);
    ASSERT_TRUE(fs::exists(local));
    const auto cancel = stepPacket(3, 1, 0, 160);
    // Unlike opening and completion, cancelling is answered by HandleStepPacket itself, without a
    // SendResponse call.
    EXPECT_EQ(t.HandleStepPacket(cancel.data(), 512), 0);
    ASSERT_EQ(owner_.sent.size(), 2u);
    EXPECT_EQ(Le16(&owner_.sent[1][2]), 3);
    EXPECT_EQ(Le16(&owner_.sent[1][6]), 2);
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(t.Step(), 0);
}

TEST_F(FileTransferTest, NamesFromThePanelMustBeOnePathComponent) {
    struct Case {
        std::string serial, name;
        bool accepted;
    };
    // Both lengths are one above the limit: names may have up to 255 characters and serials up to
    // 64. The name field covers bytes 26 to 281, so 255 characters leave room for the closing
    // zero.
    const std::string longName(256, 'a'), longSerial(65, 'S');
    for (const Case &c : {Case{"SN0001", "detector.log", true}, Case{"SN0001", std::string(255, 'b'), true},
                          Case{"SN0001", "../evil", false}, Case{"SN0001", "a/b", false},
                          Case{"SN0001", "a\\b", false}, Case{"SN0001", "..", false}, Case{"SN0001", ".", false},
                          Case{"SN0001", "", false}, Case{"SN0001", longName, false},
                          Case{"SN0001", "name with space", false}, Case{"../..", "x.bin", false},
                          Case{"", "x.bin", false}, Case{longSerial, "x.bin", false},
                          Case{std::string(64, 'S'), "x.bin", true}}) {
        SCOPED_TRACE(c.serial + " / " + c.name.substr(0, 20));
        owner_.serial = c.serial;
        CE4FileTransfer t(owner_);
        // Type 257 takes its file name from the packet, and the serial becomes a folder name. Both
        // therefore have to be a single plain path component.
        const auto open = stepPacket(1, 1, 1, 257, 10, c.name);
        EXPECT_EQ(t.HandleStepPacket(open.data(), 512), c.accepted ? 0 : 3);
        if (c.accepted) {
            EXPECT_EQ(fs::path(t.LocalPath()), fs::path(owner_.workFolder) / "upload" / c.serial / c.name);
        }
        // Resetting removes the file of an accepted upload, which the count after the loop relies
        // on.
        t.Reset();
    }
    EXPECT_EQ(filesUnder(root_), 0u);  // refused names wrote nothing, accepted ones were reset
}

}  // namespace
