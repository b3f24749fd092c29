// Files for and from the panel: staging and its requests, the conversion of correction
// templates, the parsers of uploaded files, and the firmware, correction-file and log tasks
// against the simulated panel.
#include <cstring>
#include <fstream>
#include <iterator>

#include "SimFixture.h"
#include "fpd/FpdFile.h"
#include "fpd/panel/E4UpdateFile.h"
#include "simprocess/SimProcess.h"

using namespace fpd;

namespace {

// Follows files to and from the panel through three layers. The UpdateFileTest cases stage files
// into an update folder with FakeUpdateOwner recording the requests, and the UploadedFileTest
// cases hand uploaded bytes to the parsers. The FirmwareTaskTest cases run whole tasks against the
// simulated panel, and FtpTaskTest does so with an FTP server in between. Inputs come from
// pattern(), writePackage(), writeGain() and customContainer(), and results are compared byte by
// byte through readAll(), which returns nothing for a file that cannot be opened. In the task
// tests an end event of 4 means success and 5 failure with an error code.
Bytes readAll(const boost::filesystem::path &p) {
    std::ifstream in(p.string(), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const boost::filesystem::path &p, const Bytes &b) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read at once.
    std::ofstream(p.string(), std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    // Without the i >> 8 part the bytes would repeat every 256. With it, seed 1 gives 7 at offset
    // 0 and 8 at offset 256, so swapped or shifted packets change the contents.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

// A firmware package whose target block carries image and whose description is text.
void writePackage(const boost::filesystem::path &p, const Bytes &image, const char *text, uint32_t blocks = 16) {
    CFirmwarePackFile pkg;
    // The default of 16 blocks is what staging accepts. A caller may ask for 15 to get a package
    // that is refused, but needs at least 6, because block 5 is filled below.
    pkg.blocks.resize(blocks);
    Bytes target(266 + image.size(), 0);
    // The target block holds the image length in bytes 262 to 265, low byte first, and the image
    // itself from byte 266.
    for (int i = 0; i < 4; ++i) target[262 + i] = static_cast<uint8_t>(image.size() >> (8 * i));
    std::copy(image.begin(), image.end(), target.begin() + 266);
    pkg.blocks[5] = CDataBlock(target.data(), static_cast<uint32_t>(target.size()));
    // The description lies at byte 410 of the header. Its closing zero is copied too, so reading
    // it stops at the end of the text.
    std::memcpy(pkg.header + 410, text, std::strlen(text) + 1);
    ASSERT_EQ(pkg.SaveToFile(p.string(), true), 0);
}

// A 4 x 2 gain template with two dose points (100, 200) and (300, 400).
Bytes gainBlock() { return pattern(4 * 2 * 2 * 2, 5); }
void writeGain(const boost::filesystem::path &p, const char *type = "gain") {
    CGainTemplateFile g;
    g.SetGainImageCount(2);
    g.SetGainTargetLevel(4000);
    // The template keeps the two values of a dose point side by side, 4 bytes per point: 100 and
    // 200, then 300 and 400. The conversion has to pull them apart into two lists.
    g.SetU16(422, 100);
    g.SetU16(424, 200);
    g.SetU16(426, 300);
    g.SetU16(428, 400);
    ASSERT_EQ(g.Create(4, 2, 0), 0);
    const Bytes block = gainBlock();
    // Block 0 takes 4 x 2 pixels of 2 bytes for 2 images, 32 bytes, which is exactly the size of
    // gainBlock().
    std::memcpy(g.blocks[0].data, block.data(), block.size());
    // The type text is a parameter so that a file with gain contents can claim to be something
    // else.
    g.SetFileType(StringToWString(type));
    ASSERT_EQ(g.SaveToFile(p.string(), true), 0);
}

// The staging object's view of a detector: records requests and log lines.
class FakeUpdateOwner : public IE4UpdateFileOwner {
public:
    std::string work, serial = "SN01";
    bool sendOk = true;
    int mergeResult = 0;
    std::string mergedPath;  // the module's answer, empty: the path unchanged
    int merges = 0;
    std::vector<Bytes> sent;  // command code, then the payload
    std::vector<std::string> lines;
    // The start value -1 differs from the 0 set by a reset, so a test can tell whether the reset
    // happened.
    int progress = -1;

    std::string UpdateWorkFolder() const override { return work; }
    std::string UpdateSerial() const override { return serial; }
    bool SendUpdateRequest(e4::CE4Request &r) override {
        Bytes b{r.Cmd.Get()};
        const uint8_t *d = r.Data.Get();
        // The first 10 bytes of a request are its frame head. Only the command code and the
        // payload are kept, so payload byte k is found at index k + 1.
        b.insert(b.end(), d + 10, d + 10 + r.PayloadLength());
        sent.push_back(b);
        // The request is recorded even when sendOk is false, so a refused send can still be
        // inspected.
        return sendOk;
    }
    void ClearUpdateResponses() override {}
    void ClearUpdateAcks() override {}
    void ResetUpdateProgress() override { progress = 0; }
    void SetUpdateProgress(int p) override { progress = p; }
    WString UpdateText(int id) const override {
        switch (id) {
        // Text 101 is the host's address. 203 and 204 are user and password for downloads, 208 and
        // 209 those for uploads.
        case 101: return u"127.0.0.1";
        case 203: case 208: return u"ftpuser";
        case 204: case 209: return u"ftp-secret";
        default: return WString();
        }
    }
    int UpdateInt(int id) const override { return id == 202 ? 21000 : 0; }
    int MergeDefectTemplate(char16_t (&path)[512]) override {
        ++merges;
        if (!mergedPath.empty()) {
            const WString w = StringToWString(mergedPath);
            // The whole buffer is cleared first, so a new path shorter than the old one leaves no
            // tail behind and stays zero-terminated.
            std::fill(std::begin(path), std::end(path), u'\0');
            std::copy(w.begin(), w.end(), path);
        }
        return mergeResult;
    }
    void UpdateLog(int, const WString &text) override { lines.push_back(WStringToString(text)); }
};

class UpdateFileTest : public ::testing::Test {
protected:
    boost::filesystem::path dir;
    // The owner is declared before the staging object built on it, so it is destroyed after it.
    FakeUpdateOwner owner;
    std::unique_ptr<CE4UpdateFile> file;
    void SetUp() override {
        // A random folder name keeps tests that run at the same time out of each other's files.
        dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("e4upd-%%%%-%%%%");
        boost::filesystem::create_directories(dir);
        owner.work = dir.string() + "/";
        file = std::make_unique<CE4UpdateFile>(owner);
    }
    void TearDown() override {
        boost::system::error_code ec;
        // With an error code the removal does not throw, so a file that cannot be deleted does not
        // fail the test.
        boost::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

TEST_F(UpdateFileTest, FirmwareIsStagedAsImageAndAnnounced) {
    const Bytes image = pattern(70000, 1);
    writePackage(dir / "pkg_1.2.bin", image, "Main FPGA 1.2");
    file->SetFileType(161);
    e4::UpgradeDesc desc;
    desc.device = 240;
    ASSERT_EQ(file->StageFirmware(desc, (dir / "pkg_1.2.bin").string()), 0);
    // The staged file holds only the image from the target block, without the 266 bytes before it,
    // and takes the package's name with the ending .img.
    EXPECT_EQ(readAll(dir / "update/pkg_1.2.img"), image);
    EXPECT_EQ(file->StagedName(), "pkg_1.2.img");
    EXPECT_EQ(file->Cmd(), 0xE0);
    EXPECT_EQ(desc.fileSize, 70000u);
    ASSERT_EQ(owner.sent.size(), 1u);
    // After the code and the device comes the image size, high byte first: 70000 is 0x00011170.
    // The package itself stores the same number low byte first.
    EXPECT_EQ(owner.sent[0], (Bytes{0xE0, 240, 0x00, 0x01, 0x11, 0x70}));
    ASSERT_EQ(owner.lines.size(), 1u);
    EXPECT_EQ(owner.lines[0], "CDetectorE4::Target Frimware: \r\nMain FPGA 1.2");

    // The download request names the staged file, the host's address and port 21000.
    ASSERT_EQ(file->SendDownloadRequest(), 0);
    EXPECT_EQ(file->Cmd(), 0xE1);
    const Bytes &req = owner.sent.back();
    // The request is the code, 3 bytes, a name of 256, user and password of 32 each, 4 address
    // bytes and 2 port bytes. The name therefore starts at index 4 and the user at 4 + 256 = 260.
    ASSERT_EQ(req.size(), 1u + 3 + 256 + 32 + 32 + 4 + 2);
    EXPECT_EQ(req[0], 0xE1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&req[4])), "pkg_1.2.img");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&req[260])), "ftpuser");
    // The port goes out high byte first: 21000 is 0x5208.
    EXPECT_EQ((Bytes(req.end() - 6, req.end())), (Bytes{127, 0, 0, 1, 0x52, 0x08}));
    // Progress was -1 before, so sending the download request is what reset it.
    EXPECT_EQ(owner.progress, 0);
}

TEST_F(UpdateFileTest, BadPackagesAreRefusedAndNothingIsAnnounced) {
    const Bytes image = pattern(1000, 2);
    writePackage(dir / "fifteen.bin", image, "x", 15);
    writePackage(dir / "good.bin", image, "x");
    Bytes cut = readAll(dir / "good.bin");
    // The file now ends 500 bytes before the end its own block lengths describe.
    cut.resize(cut.size() - 500);
    writeAll(dir / "short.bin", cut);
    struct Case {
        const char *name;
        int result;  // 0: any refusal
    };
    // A file that does not exist gives 12 and a wrong block count gives 16. For the cut file just
    // a refusal is required, not a certain code.
    for (const Case &c : {Case{"missing.bin", 12}, Case{"fifteen.bin", 16}, Case{"short.bin", 0}}) {
        e4::UpgradeDesc desc;
        const int rc = file->StageFirmware(desc, (dir / c.name).string());
        EXPECT_NE(rc, 0) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(rc, c.result) << c.name;
        }
    }
    EXPECT_TRUE(owner.sent.empty());
    EXPECT_FALSE(boost::filesystem::exists(dir / "update/fifteen.img"));
}

TEST_F(UpdateFileTest, GainTemplateIsConvertedAndAnnouncedWithItsName) {
    writeGain(dir / "gain.tmpl");
    file->SetFileType(2);
    e4::UpgradeDesc desc;
    // This text is set to show that it is not sent: the announcement checked below carries the
    // template's creation time in its place.
    desc.fileName = u"description";
    desc.extraByte = 3;
    ASSERT_EQ(file->StageCorrectionFile(desc, false, (dir / "gain.tmpl").string()), 0);
    // The name the panel gets uses backslashes and starts at the serial number, while the file on
    // disk lies under update/ with the host's separators.
    EXPECT_EQ(file->StagedName(), "\\SN01\\corrections\\correction.gn");
    // Width 4 and height 2 take 4 bytes each, then come the image count 2 and the target level
    // 4000 (0x0FA0) with 2 bytes each. The doses follow as two lists: 100 and 300 (44 + 256), then
    // 200 and 400 (0x90 + 256).
    Bytes expected = {4, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0xA0, 0x0F, 100, 0, 44, 1, 200, 0, 0x90, 1};
    const Bytes block = gainBlock();
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(readAll(dir / "update/SN01/corrections/correction.gn"), expected);
    EXPECT_EQ(expected.size(), 4u + 4 + 2 + 2 + 4 * 2 + block.size());

    // The announcement: type 2, the template's creation time as name, the index, the size.
    CFpdFileBase t;
    ASSERT_EQ(t.LoadFromFile((dir / "gain.tmpl").string()), 0);
    const std::string created = WStringToString(t.GetText(CFpdFileBase::kOffCreateTime, 32));
    ASSERT_FALSE(created.empty());
    ASSERT_EQ(owner.sent.size(), 1u);
    const Bytes &a = owner.sent[0];
    // The 38 payload bytes are the type, a name field of 32, the index and a size of 4, so the
    // index is at 1 + 1 + 32 = 34 and the size at 35.
    ASSERT_EQ(a.size(), 1u + 38);
    EXPECT_EQ(a[0], 0xE2);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&a[2]), created.size()), created);
    EXPECT_EQ(a[34], 3);
    // The announced size is that of the template handed in, not of the 52 bytes the conversion
    // wrote.
    const uint32_t size = static_cast<uint32_t>(boost::filesystem::file_size(dir / "gain.tmpl"));
    EXPECT_EQ((Bytes(a.begin() + 35, a.end())),
              (Bytes{uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)}));

    ASSERT_EQ(file->SendDownloadRequest(), 0);
    EXPECT_EQ(owner.sent.back()[0], 0xE3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&owner.sent.back()[4])), "\\SN01\\corrections\\correction.gn");
}

TEST_F(UpdateFileTest, CorrectionFilesInThePanelsFormAreCopiedDefectsMergedFirst) {
    const Bytes raw = pattern(3000, 9), merged = pattern(2000, 4);
    writeAll(dir / "raw.lag", raw);
    // The unmerged defect file has 10 bytes and the merged one 2000, so a copy of the wrong one is
    // noticed.
    writeAll(dir / "raw.dft", pattern(10, 1));
    writeAll(dir / "merged.dft", merged);
    file->SetFileType(5);
    e4::UpgradeDesc desc;
    // The second argument says that the file already has the panel's form, so it is copied without
    // conversion. A lag file is not merged.
    ASSERT_EQ(file->StageCorrectionFile(desc, true, (dir / "raw.lag").string()), 0);
    EXPECT_EQ(readAll(dir / "update/SN01/corrections/correction.lag"), raw);
    EXPECT_EQ(owner.merges, 0);

    file->SetFileType(4);
    // The owner answers the merge with another path, and from then on that file is staged instead
    // of the one handed in.
    owner.mergedPath = (dir / "merged.dft").string();
    ASSERT_EQ(file->StageCorrectionFile(desc, true, (dir / "raw.dft").string()), 0);
    EXPECT_EQ(owner.merges, 1);
    EXPECT_EQ(readAll(dir / "update/SN01/corrections/correction.dft"), merged);

    // A failed merge passes its own code on and ends the staging before the announcement, so the
    // number of requests stays the same.
    owner.mergeResult = 14;
    const size_t sent = owner.sent.size();
    EXPECT_EQ(file->StageCorrectionFile(desc, true, (dir / "raw.dft").string()), 14);
    EXPECT_EQ(owner.sent.size(), sent);
}

TEST_F(UpdateFileTest, StagingRefusals) {
    writeGain(dir / "gain.tmpl");
    writeGain(dir / "typed-defect.tmpl", "defect");
    struct Case {
        const char *source, *serial;
        int type, result;
    };
    const Case cases[] = {
        {"absent.tmpl", "SN01", 2, 12},        // no such file
        {"typed-defect.tmpl", "SN01", 2, 19},  // a gain download of a template that says "defect"
        {"gain.tmpl", "../SN01", 2, 3},        // a serial number that leaves the update folder
        {"gain.tmpl", "", 2, 3},
    };
    for (const Case &c : cases) {
        owner.serial = c.serial;
        file->SetFileType(c.type);
        e4::UpgradeDesc desc;
        EXPECT_EQ(file->StageCorrectionFile(desc, false, (dir / c.source).string()), c.result) << c.source << c.serial;
    }
    EXPECT_TRUE(owner.sent.empty());
    // From the update folder, "../SN01" would lead to exactly this place, so a folder here would
    // mean the serial number had been used as a path.
    EXPECT_FALSE(boost::filesystem::exists(dir / "SN01"));
}

TEST_F(UpdateFileTest, DefectAndLagConversions) {
    CDefectTemplateFile d;
    // For 3 x 2 pixels the map has 6 entries, the row flags 2, and the column flags and the bottom
    // list 3 each.
    const Bytes map = pattern(6, 1), rows = {1, 0}, cols = {0, 1, 1}, bottom = {1, 1, 0};
    ASSERT_EQ(d.Create(3, 2, map.data(), rows.data(), cols.data(), bottom.data()), 0);
    ASSERT_EQ(d.SaveToFile((dir / "d.tmpl").string(), true), 0);
    ASSERT_EQ(file->ConvertCorrectionFile((dir / "d.tmpl").string(), (dir / "d.out").string(), 4), 0);
    // The output is width and height as 4-byte numbers, then the four lists in the order they were
    // given, with nothing between them.
    Bytes expected = {3, 0, 0, 0, 2, 0, 0, 0};
    for (const Bytes *b : {&map, &rows, &cols, &bottom}) expected.insert(expected.end(), b->begin(), b->end());
    EXPECT_EQ(readAll(dir / "d.out"), expected);

    CCommonTemplateFile lag(u"lag");
    const Bytes pixels = pattern(24, 3);
    ASSERT_EQ(lag.SetImage(3, 4, pixels.data(), 24), 0);
    ASSERT_EQ(lag.SaveToFile((dir / "l.tmpl").string(), true), 0);
    ASSERT_EQ(file->ConvertCorrectionFile((dir / "l.tmpl").string(), (dir / "l.out").string(), 5), 0);
    const Bytes out = readAll(dir / "l.out");
    // A lag file has a head of 128 bytes, of which the first 8 hold width and height and the rest
    // are zero, then 3 x 4 pixels of 2 bytes.
    ASSERT_EQ(out.size(), 128u + 24);
    EXPECT_EQ((Bytes(out.begin(), out.begin() + 8)), (Bytes{3, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(out.begin() + 8, out.begin() + 128, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ((Bytes(out.begin() + 128, out.end())), pixels);

    // Called directly, the conversion reports an unreadable source as 14. Staging reports 12 for
    // an absent file.
    EXPECT_EQ(file->ConvertCorrectionFile((dir / "nothing").string(), (dir / "x.out").string(), 2), 14);
}

TEST_F(UpdateFileTest, UploadRequestCarriesTypeIndexAndTheHost) {
    file->SetFileType(2);
    ASSERT_TRUE(file->RequestUpload(7, WString()));
    // The folder has to be there before the panel is asked, because the upload is written into it.
    EXPECT_TRUE(boost::filesystem::is_directory(dir / "upload"));
    const Bytes &r = owner.sent.at(0);
    // After the code come the type 2 and the index 7 as given, then a 1. The rest has the layout
    // of the download request, so the user is again at index 260.
    EXPECT_EQ((Bytes(r.begin(), r.begin() + 4)), (Bytes{0xE7, 2, 7, 1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&r[260])), "ftpuser");
    EXPECT_EQ((Bytes(r.end() - 6, r.end())), (Bytes{127, 0, 0, 1, 0x52, 0x08}));
    // A request that cannot be sent makes RequestUpload return false, with the same arguments that
    // worked before.
    owner.sendOk = false;
    EXPECT_FALSE(file->RequestUpload(7, WString()));
}

TEST(TransferRecord, NameTypeAndPath) {
    const E4TransferRecord r = MakeTransferRecord("/w/update/SN01/corrections/correction.gn", 2);
    // The type is read from raw bytes 516 and 517 rather than by member name, so a change in the
    // record's layout fails the test.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&r);
    EXPECT_EQ(bytes[516] | bytes[517] << 8, 2);
    EXPECT_STREQ(r.fileName, "correction.gn");
    EXPECT_STREQ(r.localPath, "/w/update/SN01/corrections/correction.gn");
    EXPECT_EQ(r.zero, 0u);
    // A backslash separates folders as well as a slash does, so a path in Windows form gives the
    // bare file name too.
    EXPECT_STREQ(MakeTransferRecord("D:\\fw\\pkg_1.2.img", 161).fileName, "pkg_1.2.img");
}

// ---- uploaded files ---------------------------------------------------------------------

class UploadedFileTest : public UpdateFileTest {};

TEST_F(UploadedFileTest, RawGainKeepsAtMost64DosePoints) {
    // Byte 268 is where the pixels begin when there are 64 dose points: 12 + 64 x 2 = 140 for the
    // second list, and 140 + 64 x 2 = 268.
    Bytes raw(268 + 2 * 2 * 64 * 2, 0);
    // The file claims 80 images. Had the lists been placed by that number, the second would start
    // at 12 + 160 = 172 and the values checked below would be wrong.
    raw[8] = 80;
    raw[10] = 0x34;
    raw[11] = 0x12;
    for (int i = 0; i < 64; ++i) {
        raw[12 + 2 * i] = static_cast<uint8_t>(i);
        raw[140 + 2 * i] = static_cast<uint8_t>(200 - i);
    }
    const Bytes pixels = pattern(2 * 2 * 64 * 2, 8);
    std::copy(pixels.begin(), pixels.end(), raw.begin() + 268);
    const std::string target = (dir / "gain.out").string();
    ASSERT_EQ(ParseCorrectionFile(146, 2, target, raw.data(), raw.size(), 2, 2), 0);
    CGainTemplateFile g;
    ASSERT_EQ(g.LoadFromFile(StringToWString(target)), 0);
    EXPECT_EQ(g.GetGainImageCount(), 64);
    EXPECT_EQ(g.GetU16(408), 0x1234);
    EXPECT_EQ(g.GetProductNo(), 146);
    // The raw file's two lists become pairs of 4 bytes in the template, so the last point is at
    // 422 + 4 x 63, with 63 and 200 - 63 = 137.
    EXPECT_EQ(g.GetU16(422 + 4 * 63), 63);
    EXPECT_EQ(g.GetU16(424 + 4 * 63), 200 - 63);
    ASSERT_EQ(g.blocks[0].length, pixels.size());
    EXPECT_EQ(Bytes(g.blocks[0].data, g.blocks[0].data + pixels.size()), pixels);
}

TEST_F(UploadedFileTest, RawFilesThatDoNotHoldWhatTheyNeed) {
    auto gain = [](uint16_t n, size_t size) {
        Bytes b(size, 0);
        b[8] = static_cast<uint8_t>(n);
        return b;
    };
    struct Case {
        const char *name;
        int type;
        Bytes data;
        int result;
    };
    // Each size stops short of the part its row names. With 4 images the first list ends at 12 + 8
    // = 20, but the second would need 28 bytes and there are 24. With 1 image the pixels start at
    // 16 and need 8 bytes, so 23 is one too few. For defects 8 + 4 + 2 = 14 bytes cover sizes, map
    // and row flags, and 16 include the column flags.
    const Case cases[] = {
        {"gain under 20 bytes", 2, Bytes(19, 1), -10},
        {"gain first list cut", 2, gain(8, 20), -12},
        {"gain second list cut", 2, gain(4, 24), -13},
        {"gain pixels missing", 2, gain(1, 16 + 2 * 2 * 2 - 1), -14},
        {"defect map cut", 4, Bytes(8 + 4 + 2 - 1, 0), -20},
        {"defect column flags cut", 4, Bytes(8 + 4 + 2 + 1, 0), -20},
        {"lag of 128 bytes", 5, Bytes(128, 0), -30},
        {"no data", 2, Bytes(), -1},
        {"offset file", 1, Bytes(40, 0), 0},
    };
    for (const Case &c : cases) {
        const std::string target = (dir / "out.tmpl").string();
        EXPECT_EQ(ParseCorrectionFile(146, c.type, target, c.data.empty() ? nullptr : c.data.data(), c.data.size(), 2, 2),
                  c.result)
            << c.name;
        // Nothing is written on a refusal, nor for the offset file, whose result is 0 although no
        // template comes of it.
        EXPECT_FALSE(boost::filesystem::exists(target)) << c.name;
    }
    // 128 bytes of head and 2 x 2 pixels of 2 bytes make 136, the complete file for this size.
    const Bytes lag(129 + 7, 3);
    EXPECT_EQ(ParseCorrectionFile(146, 5, (dir / "lag.tmpl").string(), lag.data(), lag.size(), 2, 2), 0);
    // These 16 bytes end with the column flags. The file is accepted without a bottom list, and
    // the template made from it can be loaded.
    const Bytes defect(8 + 4 + 2 + 2, 1);
    EXPECT_EQ(ParseCorrectionFile(146, 4, (dir / "defect.tmpl").string(), defect.data(), defect.size(), 2, 2), 0);
    CDefectTemplateFile d;
    EXPECT_EQ(d.LoadFromFile(StringToWString((dir / "defect.tmpl").string()), false), 0);
}

TEST_F(UploadedFileTest, ContainersAreSavedAsTheyAreDefectNotesApart) {
    writeGain(dir / "gain.tmpl");
    const Bytes gain = readAll(dir / "gain.tmpl");
    // The bytes are a whole template rather than the panel's raw form, and the parser has to tell
    // the two apart from the contents, as the type is 2 in both cases.
    ASSERT_EQ(ParseCorrectionFile(146, 2, (dir / "gain.out").string(), gain.data(), gain.size(), 2, 2), 0);
    CGainTemplateFile g;
    ASSERT_EQ(g.LoadFromFile(StringToWString((dir / "gain.out").string())), 0);
    EXPECT_EQ(Bytes(g.blocks[0].data, g.blocks[0].data + g.blocks[0].length), gainBlock());

    // A defect container with a fifth block: the block becomes a text file beside the target
    // and every block equal to it leaves the container.
    CCommonTemplateFile c(u"defect");
    const std::string note = "panel defect notes";
    const Bytes a = pattern(6, 1), b = pattern(2, 2), n(note.begin(), note.end());
    // The fifth block is the note, and the third is equal to it. Both are dropped, 6 - 2 = 4,
    // while the repeated a and b blocks stay: the comparison is with the note, not among the
    // blocks.
    c.blocks = {CDataBlock(a.data(), 6), CDataBlock(b.data(), 2), CDataBlock(n.data(), uint32_t(n.size())),
                CDataBlock(b.data(), 2), CDataBlock(n.data(), uint32_t(n.size())), CDataBlock(a.data(), 6)};
    ASSERT_EQ(c.SaveToFile((dir / "defect.in").string(), false), 0);
    const Bytes in = readAll(dir / "defect.in");
    ASSERT_EQ(ParseCorrectionFile(146, 4, (dir / "defect.dft").string(), in.data(), in.size(), 3, 2), 0);
    const Bytes text = readAll(dir / "defect.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), note);
    CFpdFileBase saved;
    ASSERT_EQ(saved.LoadFromFile((dir / "defect.dft").string()), 0);
    EXPECT_EQ(saved.blocks.size(), 4u);
}

namespace {
Bytes customContainer(const std::vector<std::pair<std::string, Bytes>> &entries, size_t extraBlocks = 0) {
    CCommonTemplateFile c(u"custom files");
    // Whatever blocks the constructor made are removed, so the count depends on the entries and
    // extraBlocks alone.
    c.blocks.clear();
    for (const auto &e : entries) {
        c.blocks.emplace_back(e.first.data(), uint32_t(e.first.size()));
        c.blocks.emplace_back(e.second.data(), uint32_t(e.second.size()));
        // An entry is three blocks: its name, its contents and a third one that the tests do not
        // look at.
        c.blocks.emplace_back(uint32_t(4));
    }
    // Extra blocks spoil the multiple of three that the parser requires.
    for (size_t i = 0; i < extraBlocks; ++i) c.blocks.emplace_back(uint32_t(2));
    const auto path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("e4cust-%%%%-%%%%");
    EXPECT_EQ(c.SaveToFile(path.string(), false), 0);
    const Bytes out = readAll(path);
    boost::filesystem::remove(path);
    return out;
}
}  // namespace

TEST_F(UploadedFileTest, CustomContainersWriteOneFilePerTriple) {
    const Bytes one = pattern(300, 1), two = pattern(40000, 2);
    const Bytes six = customContainer({{"first.bin", one}, {"second.cfg", two}});
    const auto target = dir / "custom";
    ASSERT_EQ(ParseCustomFile(target.string(), six.data(), six.size()), 0);
    EXPECT_EQ(readAll(target / "first.bin"), one);
    EXPECT_EQ(readAll(target / "second.cfg"), two);

    // One triple and one more block make four, which is refused with -2 before the target folder
    // is created.
    const Bytes four = customContainer({{"first.bin", one}}, 1);
    EXPECT_EQ(ParseCustomFile((dir / "four").string(), four.data(), four.size()), -2);
    EXPECT_FALSE(boost::filesystem::exists(dir / "four"));

    for (const char *hostile : {"../escape.bin", "..", "a/b", "con fig"}) {
        // The bad name comes second, after a good one. Since not even the folder exists
        // afterwards, the names have to be checked before the first file is written. A space is
        // refused as well as separators and dots.
        const Bytes bad = customContainer({{"fine.bin", one}, {hostile, two}});
        EXPECT_EQ(ParseCustomFile((dir / "hostile").string(), bad.data(), bad.size()), -3) << hostile;
    }
    EXPECT_FALSE(boost::filesystem::exists(dir / "hostile"));
    EXPECT_FALSE(boost::filesystem::exists(dir / "escape.bin"));

    // A block of 1024 bytes counts as success but leaves no folder and no file, unlike no data at
    // all, which gives -1.
    const Bytes small(1024, 0x49);
    EXPECT_EQ(ParseCustomFile((dir / "small").string(), small.data(), small.size()), 0);
    EXPECT_FALSE(boost::filesystem::exists(dir / "small"));
    EXPECT_EQ(ParseCustomFile((dir / "none").string(), nullptr, 0), -1);
}

// ---- the tasks against the simulated panel --------------------------------------------------

namespace {

CmdParam textParam(const std::string &text) {
    CmdParam p{};
    p.kind = kParamValue;
    p.value.type = kValueText;
    // snprintf cuts text that is too long and still terminates it, so the parameter stays within
    // its buffer.
    std::snprintf(p.value.text, sizeof p.value.text, "%s", text.c_str());
    return p;
}

}  // namespace

class FirmwareTaskTest : public PanelServiceTest {
protected:
    const std::string serial = "SIM0000000001";
    int startFirmware() {
        writePackage(work / "pkg_1.2.bin", image, "All in one 1.2");
        // Frames recorded earlier are dropped here, so the checks after a download see this task's
        // traffic alone.
        sim->ClearReceived();
        // The first parameter is the device that the announcement repeats, the second the package
        // on the host.
        std::vector<CmdParam> p = {intParam(240), textParam((work / "pkg_1.2.bin").string())};
        return det->Invoke(2008, p.data(), 2);
    }
    // Runs the firmware download; untilInstall: up to the install wait.
    void downloadFirmware(bool untilInstall = true) {
        ASSERT_EQ(startFirmware(), 1);
        // The simulated panel has the complete file before the driver reaches state 118, where it
        // waits for the install result. The tests must not report a result earlier than that.
        ASSERT_TRUE(sim->WaitForFile("pkg_1.2.img", 20000));
        if (untilInstall) {
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 118; }, 20000));
        }
    }
    std::vector<e4sim::Received> dataFrames(uint8_t prefix) {
        std::vector<e4sim::Received> out;
        for (auto &f : sim->ReceivedFrames())
            if (f.channel == 1 && f.cmd == prefix) out.push_back(f);
        return out;
    }
    Bytes image = pattern(70000, 11);
};

TEST_F(FirmwareTaskTest, FirmwareIsSentInstalledAndThePanelRestarts) {
    downloadFirmware();
    const auto files = sim->ReceivedFiles();
    ASSERT_EQ(files.count("pkg_1.2.img"), 1u);
    EXPECT_EQ(files.at("pkg_1.2.img").type, 161);
    EXPECT_EQ(files.at("pkg_1.2.img").bytes, image);
    EXPECT_EQ(readAll(work / "update/pkg_1.2.img"), image);
    EXPECT_EQ(dataFrames(0x66).size(), 3u);  // 70000 bytes: two whole packets and a short one
    // The last packet brings only 70000 - 2 x 32768 = 4464 bytes, yet its frame is as long as the
    // others.
    for (auto &f : dataFrames(0x66)) EXPECT_EQ(f.length, 32786u);
    EXPECT_EQ(attr(kAttrFwUpdateProgress), 100);
    // The announcement carries the device and the size.
    bool announced = false;
    for (auto &f : sim->ReceivedFrames())
        if (f.channel == 0 && f.cmd == 0xE0)
            announced = Bytes(f.bytes.begin() + 10, f.bytes.begin() + 15) == Bytes{240, 0, 1, 0x11, 0x70};
    EXPECT_TRUE(announced);
    EXPECT_EQ(det->LastTransferRecord().fileType, 161);

    // The record is emptied before the install result, so a configuration read (0x75) found at the
    // end was sent after the installation.
    sim->ClearReceived();
    ASSERT_EQ(sim->Control("firmware installed"), "ok");
    const HostEvent end = taskEnd(2008);
    EXPECT_EQ(end.event, 4);
    // The driver waits for the restart as after a reset and reads the configuration again.
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 20000));
    const std::vector<int> sent = commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), 0x75), sent.end());
}

TEST_F(FirmwareTaskTest, FailedInstallEndsWithTheUpgradeError) {
    downloadFirmware();
    ASSERT_EQ(sim->Control("firmware failed"), "ok");
    const HostEvent end = taskEnd(2008);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 1003);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
}

// Cfg_FWUpdTimeOut from the work folder's configuration: 0 and 10 seconds.
class FirmwareNoTimeTest : public FirmwareTaskTest {
protected:
    std::string systemConfig() const override { return "Cfg_ProductNo=146\n[SDK]\nCfg_FWUpdTimeOut=0\n"; }
};
class FirmwareTenSecondsTest : public FirmwareTaskTest {
protected:
    std::string systemConfig() const override { return "Cfg_ProductNo=146\n[SDK]\nCfg_FWUpdTimeOut=10\n"; }
};

TEST_F(FirmwareNoTimeTest, InstallTimeLimitOfZeroEndsOnTheFirstTick) {
    // The state is not awaited here: with no time allowed, the driver can leave the install wait
    // before the test sees it.
    downloadFirmware(false);
    const HostEvent end = taskEnd(2008, 20000);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 22);
    EXPECT_EQ(logCount("CDetectorE4::Wait FW upgrade timeout...0(s)"), 1);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
}

TEST_F(FirmwareTenSecondsTest, InstallTimeLimitCountsFromTheInstallReport) {
    ASSERT_EQ(attr(504), 10);
    downloadFirmware();
    // This real pause lets the driver look at the running task, which must still be there because
    // the ten seconds have not passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(det->Tasks().GetCurrentTask(), 2008);
    // Moving the tick on by 11 seconds passes the limit of 10 without waiting for it.
    g_tickOffset += 11000;
    const HostEvent end = taskEnd(2008);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 22);
}

TEST_F(FirmwareTaskTest, RefusedPackagesSendNothing) {
    struct Case {
        const char *name;
        uint32_t blocks;
        bool exists;
        int error;
    };
    for (const Case &c : {Case{"fifteen.bin", 15, true, 16}, Case{"absent.bin", 16, false, 12}}) {
        if (c.exists) writePackage(work / c.name, image, "x", c.blocks);
        sim->ClearReceived();
        std::vector<CmdParam> p = {intParam(240), textParam((work / c.name).string())};
        // The command is accepted even though the package is bad. The package is looked at when
        // the task runs, so the refusal arrives as its end event.
        ASSERT_EQ(det->Invoke(2008, p.data(), 2), 1) << c.name;
        const HostEvent end = taskEnd(2008);
        EXPECT_EQ(end.event, 5) << c.name;
        EXPECT_EQ(end.error, c.error) << c.name;
        // Staging fails before the announcement, so not a single command may have reached the
        // panel.
        EXPECT_TRUE(commands().empty()) << c.name;
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    }
}

TEST_F(FirmwareTaskTest, DownloadRefusedByThePanelFails) {
    // The panel accepts the requests but answers the file transfer itself with 1, which ends the
    // task with 1047 and must leave the transfer idle again.
    ASSERT_EQ(sim->Control("download answer 1"), "ok");
    ASSERT_EQ(startFirmware(), 1);
    const HostEvent end = taskEnd(2008, 20000);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 1047);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_EQ(det->FileTransfer().Step(), 0);
}

TEST_F(FirmwareTaskTest, GainTemplateDownload) {
    writeGain(work / "gain.tmpl");
    sim->ClearReceived();
    // The parameters are the type, the index, the file on the host and a description.
    std::vector<CmdParam> p = {intParam(2), intParam(1), textParam((work / "gain.tmpl").string()), textParam("desc")};
    ASSERT_EQ(det->Invoke(3017, p.data(), 4), 1);
    ASSERT_TRUE(sim->WaitForFile("correction.gn", 20000));
    const auto files = sim->ReceivedFiles();
    EXPECT_EQ(files.at("correction.gn").type, 2);
    const Bytes staged = readAll(work / ("update/" + serial + "/corrections/correction.gn"));
    // The panel gets the converted file as staged: 20 bytes of head and dose lists plus 32 of
    // pixels, not the template container.
    EXPECT_EQ(files.at("correction.gn").bytes, staged);
    EXPECT_EQ(staged.size(), 20u + gainBlock().size());
    const E4TransferRecord record = det->LastTransferRecord();
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&record)[516], 2);
    EXPECT_EQ(std::string(record.localPath), (work / ("update/" + serial + "/corrections/correction.gn")).string());

    // Having sent the file is not the end of the task. In state 119 the driver waits for the panel
    // to report that it has finished with it, which the next line triggers.
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 119; }, 20000));
    ASSERT_EQ(sim->Control("file finished 0"), "ok");
    EXPECT_EQ(taskEnd(3017).event, 4);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
}

TEST_F(FirmwareTaskTest, CorrectionFileUploadIsSavedAtTheUsersPath) {
    writeGain(work / "panel-gain.tmpl");
    const Bytes container = readAll(work / "panel-gain.tmpl");
    sim->SetUploadFile(2, "", container);
    const auto target = work / "mine" / "gain.tmpl";
    boost::filesystem::create_directories(target.parent_path());
    std::vector<CmdParam> p = {intParam(2), intParam(1), textParam(target.string())};
    ASSERT_EQ(det->Invoke(3018, p.data(), 3), 1);
    const HostEvent end = taskEnd(3018, 20000);
    EXPECT_EQ(end.event, 4) << end.error;
    // The panel's bytes stay unchanged under the serial number's folder, while the user's path
    // gets a template written by the parser.
    EXPECT_EQ(readAll(work / ("upload/" + serial + "/corrections/correction.gn")), container);
    CGainTemplateFile g;
    ASSERT_EQ(g.LoadFromFile(StringToWString(target.string())), 0);
    EXPECT_EQ(Bytes(g.blocks[0].data, g.blocks[0].data + g.blocks[0].length), gainBlock());
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
}

TEST_F(FirmwareTaskTest, UnreadableUploadFailsWith16) {
    // The parser refuses a lag file of 128 bytes with its own code -30. The task turns this into
    // error 16.
    sim->SetUploadFile(5, "", Bytes(128, 7));  // a raw lag file of only its head
    std::vector<CmdParam> p = {intParam(5), intParam(1), textParam((work / "lag.tmpl").string())};
    ASSERT_EQ(det->Invoke(3018, p.data(), 3), 1);
    const HostEvent end = taskEnd(3018, 20000);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 16);
}

TEST_F(FirmwareTaskTest, DetectorLogUpload) {
    const Bytes log = pattern(50000, 21);
    sim->SetUploadFile(160, "", log);
    ASSERT_EQ(det->Invoke(2012, nullptr, 0), 1);
    const HostEvent end = taskEnd(2012, 20000);
    EXPECT_EQ(end.event, 4) << end.error;
    // The log ends up in two places: where the upload arrived, and as DetectorLog.bz2 in the work
    // folder.
    EXPECT_EQ(readAll(work / ("upload/" + serial + "/logs/ARMLog.INFO.tar.bz2")), log);
    EXPECT_EQ(readAll(work / "DetectorLog.bz2"), log);
}

// An upload of a type without a place of its own lands in a file inside the serial's folder:
// the folder stays a folder, and every later upload of that serial finds it.
TEST_F(FirmwareTaskTest, EveryUploadTypeLeavesTheSerialFolderAFolder) {
    const Bytes bytes = pattern(40000, 9), log = pattern(5000, 4);
    for (int type : {1, 6, 161, 162}) {
        SCOPED_TRACE(type);
        // Type 162 needs a real container, since its contents are unpacked. The other types here
        // are saved byte for byte.
        sim->SetUploadFile(type, "", type == 162 ? customContainer({{"one.bin", bytes}}) : bytes);
        const auto target = work / ("type" + std::to_string(type));
        std::vector<CmdParam> p = {intParam(type), intParam(1), textParam(target.string())};
        ASSERT_EQ(det->Invoke(3018, p.data(), 3), 1);
        EXPECT_EQ(taskEnd(3018, 20000), (HostEvent{4, 3018, 0}));
        // For type 162 the target is a folder that holds the unpacked file. For the others it is
        // the file itself.
        EXPECT_EQ(readAll(type == 162 ? target / "one.bin" : target), bytes);
        sim->SetUploadFile(160, "", log);
        ASSERT_EQ(det->Invoke(2012, nullptr, 0), 1);
        EXPECT_EQ(taskEnd(2012, 20000), (HostEvent{4, 2012, 0}));
        EXPECT_TRUE(boost::filesystem::is_directory(work / "upload" / serial));
    }
}

// The panel ends an upload short of the size it announced: the task fails, nothing of the part
// is kept, and the next upload comes whole.
TEST_F(FirmwareTaskTest, ShortUploadFailsItsTask) {
    const Bytes log = pattern(40000, 21);  // two packets, the last one stays behind
    sim->SetUploadFile(160, "", log);
    ASSERT_EQ(sim->Control("fault shortupload"), "ok");
    ASSERT_EQ(det->Invoke(2012, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2012, 20000), (HostEvent{5, 2012, 25}));
    EXPECT_FALSE(boost::filesystem::exists(work / ("upload/" + serial + "/logs/ARMLog.INFO.tar.bz2")));
    EXPECT_FALSE(boost::filesystem::exists(work / "DetectorLog.bz2"));
    EXPECT_EQ(det->FsmState(), 2);
    // No further fault is requested, so this run also shows that the failed transfer left nothing
    // behind that disturbs the next one.
    ASSERT_EQ(det->Invoke(2012, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2012, 20000), (HostEvent{4, 2012, 0}));
    EXPECT_EQ(readAll(work / "DetectorLog.bz2"), log);
}

TEST_F(FirmwareTaskTest, UploadOfAFileThePanelDoesNotHaveFails) {
    // The panel was given no file for type 160, so it answers with a result code, and the task
    // ends with its error 1044.
    ASSERT_EQ(det->Invoke(2012, nullptr, 0), 1);
    const HostEvent end = taskEnd(2012, 20000);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 1044);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
}

TEST_F(FirmwareTaskTest, UploadedOfflineImageGoesToTheCalibrationObject) {
    // The wanted entry of the offline list: file time 1700000000, image id 42.
    Bytes entry(75, 0);
    const uint32_t time = 1700000000u;
    for (int i = 0; i < 4; ++i) entry[i] = static_cast<uint8_t>(time >> (8 * i));
    // The image id lies at byte 7 of the entry, behind the file time in bytes 0 to 3, low byte
    // first.
    entry[7] = 42;
    det->HistoricalImages().Reset(1, 2);
    ASSERT_EQ(det->HistoricalImages().StoreEntry(0, entry.data()), 1);
    det->HistoricalImages().SetWantedImageId(42);
    // The file time as decimal text is the name under which the uploaded file is looked for, so it
    // has to match the name written below.
    ASSERT_EQ(det->HistoricalImages().CurrentIndexText(), "1700000000");
    const int width = attr(5007), height = attr(5008);
    // Pixels have 16 bits, so a full image takes width x height x 2 bytes, with the sizes the
    // detector itself reports.
    const Bytes raw = pattern(size_t(width) * height * 2, 3);
    const auto folder = work / "upload" / serial;
    boost::filesystem::create_directories(folder);
    writeAll(folder / "1700000000.raw", raw);

    // The test does the panel's upload: the driver's clock stays still meanwhile, so that its sweep
    // of tasks begun in the ready state (3 s) never meets a slow read of the file.
    const auto uploaded = [&] {
        HeldTick held;
        ASSERT_EQ(det->Tasks().BeginTask(2034, false), kTaskBegun);
        det->OnFileUploaded();
    };
    HostEvents::takeImages();
    uploaded();
    const HostEvent first = taskEnd(2034);
    EXPECT_EQ(first.event, 4) << first.error;
    std::vector<HostImage> images;
    // The image may arrive after the task has ended, so it is awaited and collected across several
    // calls.
    ASSERT_TRUE(WaitUntil([&] {
        for (auto &i : HostEvents::takeImages()) images.push_back(i);
        return !images.empty();
    }));
    EXPECT_EQ(images[0].event, 1012);
    // The host gets 16-bit values, so their number is half the number of bytes in the file.
    ASSERT_EQ(images[0].pixels.size(), raw.size() / 2);
    EXPECT_EQ(0, std::memcmp(images[0].pixels.data(), raw.data(), raw.size()));

    // A ".raw" file shorter than an image: the calibration object refuses it, and no image
    // follows a task reported as done.
    writeAll(folder / "1700000000.raw", Bytes(raw.begin(), raw.begin() + raw.size() / 2));
    uploaded();
    EXPECT_EQ(taskEnd(2034), (HostEvent{5, 2034, 20}));

    // Neither a ".tif" nor a ".raw" file: 16.
    boost::filesystem::remove(folder / "1700000000.raw");
    uploaded();
    const HostEvent end = taskEnd(2034);
    EXPECT_EQ(end.event, 5);
    EXPECT_EQ(end.error, 16);
}

TEST_F(FirmwareTaskTest, CustomFileContainerUploadIsUnpacked) {
    const Bytes one = pattern(500, 1), two = pattern(33000, 2);
    struct Case {
        Bytes container;
        int event, error;
    };
    // The second container has four blocks. The parser's -2 becomes error 16 of the task.
    const Case cases[] = {
        {customContainer({{"first.bin", one}, {"second.cfg", two}}), 4, 0},
        {customContainer({{"first.bin", one}}, 1), 5, 16},
    };
    int round = 0;
    for (const Case &c : cases) {
        const auto target = work / ("custom" + std::to_string(++round));
        sim->SetUploadFile(162, "", c.container);
        std::vector<CmdParam> p = {intParam(162), intParam(1), textParam(target.string())};
        ASSERT_EQ(det->Invoke(3018, p.data(), 3), 1);
        const HostEvent end = taskEnd(3018, 20000);
        EXPECT_EQ(end.event, c.event) << round;
        EXPECT_EQ(end.error, c.error) << round;
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    }
    EXPECT_EQ(readAll(work / "custom1" / "first.bin"), one);
    EXPECT_EQ(readAll(work / "custom1" / "second.cfg"), two);
    EXPECT_FALSE(boost::filesystem::exists(work / "custom2"));
}

// No command posts the reload message; the row's handler asks for the reload and its
// acknowledgement ends the running task.
TEST_F(FirmwareTaskTest, ReloadRequestCarriesTheDeviceAndEndsOnItsAnswer) {
    sim->ClearReceived();
    ASSERT_EQ(det->Tasks().BeginTask(2008, false), kTaskBegun);
    det->PostFsm(90);
    EXPECT_EQ(taskEnd(2008).event, 4);
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    bool sent = false;
    // Byte 10 is the first of the payload and holds the device, expected to be 0 because no
    // firmware command named one in this test.
    for (auto &f : sim->ReceivedFrames())
        if (f.channel == 0 && f.cmd == 0xE4) sent = f.bytes.size() > 10 && f.bytes[10] == 0;
    EXPECT_TRUE(sent);
}

// ---- The panel's own FTP fetch -------------------------------------------------------------------

// The host's FTP server on a port it chose itself, serving the work folder's update folder to the
// download user and its upload folder to the upload user; the detector names it in its requests
// and the simulated panel fetches and puts files through it.
class FtpTaskTest : public FirmwareTaskTest {
protected:
    simprocess::SimProcess server;
    void SetUp() override {
        FirmwareTaskTest::SetUp();
        // An ASSERT that fails in the base SetUp leaves only that function, so without this check
        // the server would be started for a detector that is not there.
        if (HasFatalFailure()) return;
        // The server takes its passwords from the environment it inherits, so they have to be set
        // before it is started.
        setenv("HOSTFTP_DOWNLOAD_PASSWORD", "fetch-secret", 1);
        setenv("HOSTFTP_UPLOAD_PASSWORD", "put-secret", 1);
        std::string line, error;
        ASSERT_TRUE(server.Spawn({HOSTFTP_PROGRAM, "--update", (work / "update").string(), "--upload",
                                  (work / "upload").string(), "--download-user", "fetcher", "--upload-user", "putter"},
                                 line, error))
            << error;
        unsigned port = 0;
        // The server picks a free port and prints it on its first line. It has to be read from
        // there before the detector can name it.
        ASSERT_EQ(std::sscanf(line.c_str(), "hostftp listening port=%u", &port), 1) << line;
        setText(203, "fetcher");
        setText(204, "fetch-secret");
        setText(208, "putter");
        setText(209, "put-secret");
        AttrValue v{};
        v.type = kValueInt;
        v.intValue = static_cast<int>(port);
        // The requests carry this port, so it has to be set before a task starts.
        ASSERT_EQ(det->SetAttr(kAttrFtpDownloadPort, &v), 0);
        ASSERT_EQ(sim->Control("ftp on"), "ok");
    }
    void setText(int id, const std::string &text) {
        AttrValue v{};
        v.type = kValueText;
        std::snprintf(v.text, sizeof v.text, "%s", text.c_str());
        ASSERT_EQ(det->SetAttr(id, &v), 0) << id;
    }
};

// A correction file download: the panel fetches the staged file by the name the request gives.
TEST_F(FtpTaskTest, PanelFetchesTheStagedFile) {
    writeGain(work / "gain.tmpl");
    std::vector<CmdParam> p = {intParam(2), intParam(1), textParam((work / "gain.tmpl").string()), textParam("desc")};
    ASSERT_EQ(det->Invoke(3017, p.data(), 4), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 119; }, 20000));
    ASSERT_EQ(sim->Control("file finished 0"), "ok");
    EXPECT_EQ(taskEnd(3017, 20000), (HostEvent{4, 3017, 0}));
    const auto fetched = sim->FtpFetched();
    // The request names the file with backslashes, but it is fetched under a path with slashes.
    // After "update" the same text is also the staged file's place on disk.
    const std::string name = "/" + serial + "/corrections/correction.gn";
    ASSERT_EQ(fetched.count(name), 1u);
    EXPECT_EQ(fetched.at(name), readAll(work / ("update" + name)));
    EXPECT_EQ(fetched.at(name).size(), 20u + gainBlock().size());
}

// A detector log upload: the panel puts the file on the host's server as the upload user; with
// a password the server refuses, the task fails with the panel's FTP login error.
TEST_F(FtpTaskTest, PanelPutsTheUploadedFile) {
    const Bytes log = pattern(50000, 21);
    sim->SetUploadFile(160, "ARMLog.INFO.tar.bz2", log);
    ASSERT_EQ(det->Invoke(2012, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2012, 20000), (HostEvent{4, 2012, 0}));
    // The file lies directly in the upload folder under the name given to the simulated panel, not
    // in a folder of the serial number as when it comes over the image channel.
    EXPECT_EQ(readAll(work / "upload" / "ARMLog.INFO.tar.bz2"), log);
    EXPECT_EQ(sim->FtpStored(), std::vector<std::string>{"ARMLog.INFO.tar.bz2"});

    // Only the detector's setting changes, and the running server keeps the password it started
    // with, so the next login is refused. Error 2001 is also what transfer result 0x01 stands for.
    setText(209, "wrong");
    ASSERT_EQ(det->Invoke(2012, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2012, 20000), (HostEvent{5, 2012, 2001}));
    // The list still holds just the first upload, so the refused login stored nothing.
    EXPECT_EQ(sim->FtpStored().size(), 1u);
}
