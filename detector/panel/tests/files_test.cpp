// File packets through the receive path and the panel's end-of-transfer results.
#include <fstream>

#include "../../e4/testing/FilePackets.h"
#include "PanelFixture.h"

using namespace fpd;

// Plays the panel's side of a file transfer by handing step and data packets to Receive() and
// watching the transfer state, the log and the files on disk. readSerial() has to run before an
// upload, because the serial number of the current configuration names the folder the file goes
// to. The order is an opening step, its response, the data packets, a closing step and its
// response, after which the step count is back at 0. The test calls SendResponse() itself at the
// points where the panel would wait for an answer.
class FilesTest : public PanelFixture {
protected:
    // The work folder accepts the record of any product.
    const std::string kAnyProduct = "Cfg_ProductNo=0\n";
    // Makes a configuration read with this serial number the current one.
    void readSerial(const std::string &serial) {
        e4::DRConfig cfg;
        cfg.ProductNo = 146;
        cfg.SerialNo = StringToWString(serial);
        cfg.DestIP = u"127.0.0.1";
        Bytes record(512, 0);
        e4::PackDRConfig(cfg, record.data());
        // The product number is written into byte 0 after packing, so the record carries 146
        // whatever PackDRConfig put there.
        record[0] = 146;
        const Bytes frame = AckFrame(4, 0x80, 0x75, record);
        // The record goes in as an acknowledgement that was read, so the serial number becomes
        // current the way a real configuration answer makes it so.
        det->AfterRead(true, false, e4::CE4Response(frame.data(), static_cast<uint16_t>(frame.size())));
        ASSERT_EQ(WStringToString(det->UserConfig().SerialNo), serial);
    }
    size_t filesUnder(const boost::filesystem::path &dir) const {
        size_t n = 0;
        // A folder that was never created counts as 0 files. The directory iterator would throw on
        // it.
        if (!boost::filesystem::exists(dir)) return 0;
        for (boost::filesystem::recursive_directory_iterator i(dir), end; i != end; ++i)
            n += boost::filesystem::is_regular_file(i->path());
        return n;
    }
};

TEST_F(FilesTest, TransferResultCodes) {
    ASSERT_TRUE(create());
    struct Case {
        uint8_t result;
        int error;
        bool ok;
        const char *line;
    };
    // The first four codes have texts and errors of their own. 0x05 and 0x2E are unknown: they
    // share error 2, and the log shows the code in hex, which is why 0x2E appears as "2e".
    const Case cases[] = {
        {0x00, 0, true, "CDetectorE4[ACK]::File transition success"},
        {0x01, 2001, false, "CDetectorE4[ACK]::[cmd:e3]Ftp open or login failed"},
        {0x21, 1043, false, "CDetectorE4[ACK]::[cmd:e3]File transition failed, State not ready."},
        {0x2D, 1053, false, "CDetectorE4[ACK]::[cmd:e3]File transition failed, Tcp break."},
        {0x05, 2, false, "CDetectorE4[ACK]::[cmd:e3]File transition failed, Code undefine[5]."},
        {0x2E, 2, false, "CDetectorE4[ACK]::[cmd:e3]File transition failed, Code undefine[2e]."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(det->DecodeFileTransferResult(c.result, 0xE3), c.ok) << int(c.result);
        EXPECT_EQ(det->FileTransferError(), c.error) << int(c.result);
        EXPECT_EQ(logCount(c.line), 1) << c.line;
    }
    // The panel's push that a requested file ended.
    det->Receive(PushFrame(0xEB, {0xE7, 0x2C}));
    EXPECT_EQ(det->FileTransferError(), 1052);
}

TEST_F(FilesTest, UploadThroughTheReceivePath) {
    ASSERT_TRUE(create(kAnyProduct));
    readSerial("SIM0000000001");
    // The packet opens an upload of type 2 with 40000 bytes. The type alone decides the place,
    // corrections/correction.gn, since no name is given.
    det->Receive(e4files::StepPacket(1, 1, 1, 2, 40000));
    EXPECT_EQ(det->FileTransferState(), 5);
    EXPECT_EQ(det->FileWaitLimitMs(), 9000u);  // one started megabyte at 1000 ms, plus 8000
    const boost::filesystem::path local = work / "upload/SIM0000000001/corrections/correction.gn";
    EXPECT_TRUE(boost::filesystem::exists(local));
    ASSERT_EQ(det->FileTransfer().SendResponse(), 0);

    det->Receive(e4files::DataPacket(0, 32768, 0x5A));
    // A whole packet carries 32768 bytes, so the second one brings the remaining 7232 and
    // completes the announced size.
    det->Receive(e4files::DataPacket(1, 40000 - 32768, 0xA5));
    EXPECT_EQ(det->ReceivedFilePackets(), 2u);
    EXPECT_EQ(logCount("CDetectorE4:File received."), 1);
    det->Receive(e4files::StepPacket(2, 1, 0, 2, 40000));
    EXPECT_EQ(det->FileTransferState(), 6);
    ASSERT_EQ(det->FileTransfer().SendResponse(), 0);
    EXPECT_EQ(det->FileTransfer().Step(), 0);
    EXPECT_EQ(boost::filesystem::file_size(local), 40000u);
}

TEST_F(FilesTest, NamesFromThePanelThatAreNoPathComponentFailTheUpload) {
    ASSERT_TRUE(create(kAnyProduct));
    struct Case {
        std::string serial, name;
    };
    // Either part can lead out of the upload folder: a name with ".." or a slash, or a serial
    // number that starts with "../".
    for (const Case &c : {Case{"SIM0000000001", "../../escape.txt"}, Case{"SIM0000000001", "a/b"},
                          Case{"../SIM", "log.txt"}, Case{"", "log.txt"}}) {
        SCOPED_TRACE(c.serial + " " + c.name);
        if (!c.serial.empty()) readSerial(c.serial);
        // Type 257 takes its file name from the packet itself, which is how the panel's text gets
        // into the path.
        det->Receive(e4files::StepPacket(1, 1, 1, 257, 100, c.name));
        // A refused opening leaves state 1 and step 0, so the next round starts from an idle
        // transfer.
        EXPECT_EQ(det->FileTransferState(), 1);
        EXPECT_EQ(det->FileTransfer().Step(), 0);
    }
    EXPECT_EQ(filesUnder(work / "upload"), 0u);
    EXPECT_EQ(filesUnder(work.parent_path() / "escape.txt"), 0u);
    EXPECT_GE(logCount("CDetectorE4::request check failed.code:3"), 4);
}

TEST_F(FilesTest, LosingTheImageChannelEndsAnUpload) {
    ASSERT_TRUE(create(kAnyProduct));
    readSerial("SIM0000000001");
    det->Receive(e4files::StepPacket(1, 1, 1, 160, 50000));
    ASSERT_EQ(det->FileTransfer().SendResponse(), 0);
    // Of 50000 bytes 32768 have arrived, so the upload is still open when the channel goes.
    det->Receive(e4files::DataPacket(0, 32768, 1));
    const boost::filesystem::path local = work / "upload/SIM0000000001/logs/ARMLog.INFO.tar.bz2";
    // The partial file has to exist here, otherwise its absence at the end would prove nothing.
    ASSERT_TRUE(boost::filesystem::exists(local));
    det->OnImageChannelState(2);
    EXPECT_EQ(det->FileTransfer().Step(), 0);
    EXPECT_FALSE(boost::filesystem::exists(local));
}
