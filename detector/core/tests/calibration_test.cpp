/*
 * Drives the calibration peer directly, through the create and destroy functions of its shared
 * library, and then behind a detector object that loads it by the name in config.ini. In the
 * direct tests the peer hands frames from its own thread to a recording sink on which the test
 * thread waits. The generation flows run in a fixed order: prepare, push a frame, select it for
 * gain and defect, generate, then load the written file again. The last test sends a stored defect
 * frame through a detector command to the host's callback.
 */
#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "CoreFixture.h"
#include "fpd/Calibration.h"

using namespace fpd;

namespace {

// The calibration test peer, loaded as the driver loads it.
struct PassLibrary {
    // Must stay the first member: members are initialised in declaration order, and the next two
    // look up their functions in this handle. If loading fails, both become null and SetUp stops
    // the test.
    void *module = dlopen(CORE_TEST_PEER_DIR "/PassCalibration.so", RTLD_NOW | RTLD_LOCAL);
    CreateFpdCalibrationObjFn create =
        module ? reinterpret_cast<CreateFpdCalibrationObjFn>(dlsym(module, "CreateFpdCalibrationObj")) : nullptr;
    DestroyFpdCalibrationObjFn destroy =
        module ? reinterpret_cast<DestroyFpdCalibrationObjFn>(dlsym(module, "DestroyFpdCalibrationObj")) : nullptr;
    ~PassLibrary() {
        // Runs when the fixture object is destroyed, so after TearDown has given the calibration
        // object back to the library whose code it needs.
        if (module) dlclose(module);
    }
};

// Called from the peer's thread and read by the test, so the lists are changed only under the
// lock, and waitFor returns a copy made while holding it.
class RecordingSink : public ICalibrationEventSink {
public:
    struct Frame {
        std::vector<uint16_t> pixels;
        FrameInfo info;
        std::thread::id thread;
    };
    int CorrectFinished(uint8_t ok, const uint16_t *pixels, int length, const FrameInfo *info, int32_t) override {
        std::lock_guard<std::mutex> g(lock);
        // length counts bytes: 16 gives an end of pixels + 8, eight 16-bit values. Pixels and
        // record are copied, so the list does not depend on the caller's buffers after the return.
        if (ok) frames.push_back({std::vector<uint16_t>(pixels, pixels + length / 2), *info, std::this_thread::get_id()});
        cond.notify_all();
        return 0;
    }
    void ReservedEvent(int32_t) override {}
    bool GetAttr(int, AttrValue *) override { return false; }
    bool ReservedQuery(int32_t) override { return false; }
    bool RequestDarkImage(int32_t, int32_t kind) override {
        std::lock_guard<std::mutex> g(lock);
        darkRequests.push_back(kind);
        return true;
    }
    bool SetAttr(int, const AttrValue *) override { return false; }
    std::vector<Frame> waitFor(size_t n) {
        std::unique_lock<std::mutex> g(lock);
        // Gives up after three seconds and then returns what there is, so the caller has to check
        // the size. The predicate also covers frames that arrived before the wait began.
        cond.wait_for(g, std::chrono::seconds(3), [&] { return frames.size() >= n; });
        return frames;
    }
    std::mutex lock;
    std::condition_variable cond;
    std::vector<Frame> frames;
    std::vector<int> darkRequests;
};

FrameInfo frameInfo(uint32_t no, int32_t type) {
    FrameInfo f{};
    f.frameNumber = no;
    f.imageType = type;
    // Ten times the frame number, so that frame 3 carries 3 and 30 and a mix-up of the two fields
    // would show.
    f.imageId = no * 10;
    f.exposureStatus = 0xFF;
    return f;
}

struct CalibrationPeer : CoreFixture {
    PassLibrary lib;
    ICalibration *cal = nullptr;
    RecordingSink sink;
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_TRUE(lib.create && lib.destroy);
        cal = lib.create();
        ASSERT_NE(cal, nullptr);
        ASSERT_EQ(cal->Init(&sink, 4, 2, 4, 2, StringToWString(dir()).c_str(), u"sub", 0), 0);
    }
    void TearDown() override {
        lib.destroy(cal);
        CoreFixture::TearDown();
    }
};

}  // namespace

// Frames come back from the peer's own thread in push order, with averages and the flags of
// the prepared software corrections (none for dark frames); a wrong byte count is refused.
TEST_F(CalibrationPeer, PushImageHandsFramesBackInOrder) {
    const uint16_t px[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    // Init set 4 x 2 pixels, and 8 values of 2 bytes make the 16 bytes PushImage accepts. One byte
    // less gives 20, and so does one pixel less with a valid frame record.
    EXPECT_EQ(cal->PushImage(px, 15, nullptr), 20);
    FrameInfo info = frameInfo(1, kFrameLight);
    EXPECT_EQ(cal->PushImage(px, 14, &info), 20);
    // The folder matches the u"sub" given to Init; the templates are looked for there, below the
    // work folder.
    boost::filesystem::create_directories(work / "sub");
    writeFile("sub/gain.fpd", "x");
    EXPECT_EQ(cal->PrepareCorrection(0x40000 | 0x10000, 0, false), 14);  // no offset template
    writeFile("sub/offset.fpd", "x");
    // 0x4 is requested as well but does not come back in the frames: light and preview frames
    // report 0x50000, which is 0x40000 | 0x10000.
    ASSERT_EQ(cal->PrepareCorrection(0x40000 | 0x10000 | 0x4, 0, false), 0);
    const struct {
        int32_t type;
        uint32_t flags;
    } cases[] = {{kFrameLight, 0x50000}, {kFrameDarkBefore, 0}, {kFrameDarkAfter, 0}, {kFramePreview, 0x50000}};
    uint32_t no = 0;
    for (const auto &c : cases) {
        FrameInfo fi = frameInfo(++no, c.type);
        ASSERT_EQ(cal->PushImage(px, 16, &fi), 0);
    }
    auto frames = sink.waitFor(4);
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The record is packed: its fields are compared as values (the checks bind references).
        EXPECT_EQ(+frames[i].info.frameNumber, i + 1);
        EXPECT_EQ(+frames[i].info.imageId, (i + 1) * 10);
        EXPECT_EQ(+frames[i].info.actualCorrection, cases[i].flags);
        // The eight pixels add up to 360, and 360 / 8 = 45.
        EXPECT_EQ(+frames[i].info.averageValue, 45);
        EXPECT_EQ(+frames[i].info.centreAverage, 25);  // the middle of a 4 x 2 frame: 20 and 30
        EXPECT_EQ(frames[i].pixels, std::vector<uint16_t>(px, px + 8));
        EXPECT_NE(frames[i].thread, std::this_thread::get_id());
    }
}

// The pre-offset flow shows the two refusals: 5 while no flow is open, 3005 once it is open but
// has no frame. Abort closes each flow before the next is prepared.
TEST_F(CalibrationPeer, GenerationFlowsWriteTemplatesTheDriverReads) {
    const uint16_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(cal->GeneratePreOffsetTemplate(), 5);  // no flow
    ASSERT_EQ(cal->PreparePreOffsetGeneration(), 0);
    // One request of kind 0, made by the prepare call itself and not by generating.
    EXPECT_EQ(sink.darkRequests, std::vector<int>{0});
    EXPECT_EQ(cal->GeneratePreOffsetTemplate(), 3005);  // no frame yet
    FrameInfo dark = frameInfo(1, kFrameDarkBefore);
    cal->PushImage(px, 16, &dark);
    ASSERT_EQ(cal->GeneratePreOffsetTemplate(), 0);
    char16_t path[512] = {};
    ASSERT_EQ(cal->GetPreOffsetTemplatePath(path, 0), 0);  // the two-argument form forwards
    CFpdFileBase offset;
    ASSERT_EQ(offset.LoadFromFile(WString(path)), 0);
    EXPECT_EQ(offset.GetFileType(), u"offset");
    ASSERT_EQ(offset.blocks.size(), 1u);
    // As large as the pushed frame: 8 pixels of 2 bytes.
    EXPECT_EQ(offset.blocks[0].length, 16u);

    cal->Abort();
    ASSERT_EQ(cal->PrepareGainGeneration(), 0);
    FrameInfo light = frameInfo(2, kFrameLight);
    cal->PushImage(px, 16, &light);
    ASSERT_EQ(cal->SelectLatelyFrameForGain(0, 0), 0);
    ASSERT_EQ(cal->GenerateGainTemplate(), 0);
    ASSERT_EQ(cal->GetGainTemplatePath(path), 0);
    CGainTemplateFile gain;
    EXPECT_EQ(gain.LoadFromFile(WString(path)), 0);

    cal->Abort();
    ASSERT_EQ(cal->PrepareDefectGeneration(), 0);
    cal->PushImage(px, 16, &light);
    ASSERT_EQ(cal->SelectLatelyFrameForDefect(0), 0);
    ASSERT_EQ(cal->GenerateDefectTemplate(), 0);
    ASSERT_EQ(cal->GetDefectTemplatePath(path), 0);
    CDefectTemplateFile defect;
    EXPECT_EQ(defect.LoadFromFile(WString(path), false), 0);
    ASSERT_EQ(cal->GetDefectTemporaryFilePath(path), 0);
    EXPECT_EQ(WString(path), StringToWString(dir() + "dftframes/"));
    uint16_t back[8] = {};
    FrameInfo info{};
    // An index below zero and a buffer of 14 bytes both give 20. Index 0 is the frame selected
    // above, which comes back pixel for pixel.
    EXPECT_EQ(cal->LoadTemporaryDefectData(-1, back, 16, &info), 20);
    EXPECT_EQ(cal->LoadTemporaryDefectData(0, back, 14, &info), 20);
    ASSERT_EQ(cal->LoadTemporaryDefectData(0, back, 16, &info), 0);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 8), std::vector<uint16_t>(px, px + 8));
    EXPECT_EQ(info.actualCorrection, 0x20000u);
    cal->Abort();
    EXPECT_EQ(cal->LoadTemporaryDefectData(0, back, 16, &info), 5);  // outside the defect flow
    EXPECT_EQ(cal->PrepareLagGeneration(), 7);
    EXPECT_EQ(cal->PrepareGeneration(nullptr), 7);
}

namespace {
// imageHost is a plain function without a context of its own, so it leaves its images in globals.
// Nothing empties g_images; a further test that counts its entries has to clear it first.
std::mutex g_imageLock;
std::vector<std::vector<uint16_t>> g_images;
int imageHost(int, int event, int, const char *, int, int, int, void *data) {
    if (event != 1001 || !data) return 0;
    const auto *r = static_cast<const FpdImageRecord *>(data);
    std::lock_guard<std::mutex> g(g_imageLock);
    g_images.emplace_back(static_cast<const uint16_t *>(r->pixels),
                          static_cast<const uint16_t *>(r->pixels) + size_t(r->width) * r->height);
    return 0;
}
}  // namespace

using TemporaryDefectFile = CoreFixture;

// Command 3008 takes a folder and a zero-based index, and the file number is the index plus one: 0
// reads 1.dff and 1 reads 2.dff. The file is copied to dftframes, and its image then reaches the
// host.
TEST_F(TemporaryDefectFile, IndexZeroSendsFile1Dff) {
    writeConfig("", "TestConnection", "PassCalibration");
    TestDetector *d = create(4, kAuthorityOem, &imageHost);
    ASSERT_NE(d, nullptr);
    ICalibration *cal = d->GetCalibrationObject();
    ASSERT_NE(cal, nullptr);
    CmdParam p[2] = {};
    p[0].value.type = kValueText;
    std::strcpy(p[0].value.text, (dir() + "frames").c_str());
    p[1].value.type = kValueInt;
    EXPECT_EQ(d->Invoke(3008, p, 2), 5);  // the calibration object is not initialised yet
    ASSERT_EQ(cal->Init(nullptr, 4, 2, 4, 2, StringToWString(dir()).c_str(), u"", 0), 0);
    ASSERT_EQ(cal->PrepareDefectGeneration(), 0);
    d->GetAttrById(kAttrWidth)->SetInt(4);
    d->GetAttrById(kAttrHeight)->SetInt(2);
    const uint16_t px[8] = {0x101, 0x202, 0x303, 0x404, 0x505, 0x606, 0x707, 0x808};
    boost::filesystem::create_directories(work / "frames");
    CCommonTemplateFile dff(u"dff");
    ASSERT_EQ(dff.SetImage(4, 2, px, 16), 0);
    ASSERT_EQ(dff.SaveToFile(StringToWString(dir() + "frames/1.dff"), true), 0);

    ASSERT_EQ(d->Invoke(3008, p, 2), 0);
    EXPECT_TRUE(boost::filesystem::exists(work / "dftframes" / "1.dff"));
    EXPECT_TRUE(logged("Start LoadTemporaryDefectFile: copy from '" + dir() + "frames/1.dff' to '" + dir() +
                       "dftframes/1.dff'"));
    {
        // The block releases the lock before the next Invoke. The mutex is not recursive, so a
        // callback on this same thread would otherwise wait for itself.
        std::lock_guard<std::mutex> g(g_imageLock);
        ASSERT_EQ(g_images.size(), 1u);
        EXPECT_EQ(g_images[0], std::vector<uint16_t>(px, px + 8));  // raw-image right: unchanged
    }
    p[1].value.intValue = 1;  // 2.dff does not exist
    EXPECT_EQ(d->Invoke(3008, p, 2), 12);
    EXPECT_TRUE(logged("LoadTemporaryDefectFile: Copy file failed"));
    destroy(d);
}
