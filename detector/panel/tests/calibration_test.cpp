// Template commands that reach the calibration object directly, and the calibration object's
// callbacks: corrected frames become host images, dark-frame requests.
#include <cstring>

#include "SimFixture.h"

using namespace fpd;

namespace {

// Builds the descriptor that goes with a frame. 0xFFFF names no exposure line and 0xFF no exposure
// status; the latter reaches the host image as -1 in value 32792. Fields not set here stay zero,
// so a test adds what else it needs, such as actualCorrection, afterwards.
FrameInfo frameInfo(int32_t type, uint32_t frameNo, uint32_t imageId) {
    FrameInfo info{};
    info.imageType = type;
    info.frameNumber = frameNo;
    info.exposureLine = 0xFFFF;
    info.exposureStatus = 0xFF;
    // The id is copied bytewise to its offset, which works whatever alignment the member has
    // inside the struct.
    std::memcpy(reinterpret_cast<uint8_t *>(&info) + offsetof(FrameInfo, imageId), &imageId, sizeof imageId);
    return info;
}

// A frame the panel pushes on its own, as the simulator's hex text.
std::string pushHex(uint8_t code, const Bytes &payload) {
    std::string hex;
    char b[3];
    for (uint8_t v : PushFrame(code, payload)) {
        std::snprintf(b, sizeof b, "%02X", v);
        hex += b;
    }
    return hex;
}

}  // namespace

class CalibrationCommandTest : public PanelServiceTest {
protected:
    int width() { return attr(kAttrWidth); }
    int height() { return attr(kAttrHeight); }
    std::vector<uint16_t> frame() {
        std::vector<uint16_t> px(size_t(width()) * height());
        // Values run from 0x0100 to 0xC800 and repeat every 200 pixels: index 0 gives 256, index
        // 199 gives 51200, index 200 gives 256 again. No pixel is zero, so a blank image cannot
        // pass for this one.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t((i % 200 + 1) << 8);
        return px;
    }
    // Collects across polls, so that images arriving one by one add up to n. After 10 seconds it
    // returns what it has, perhaps fewer than n, so callers check the size before they index.
    std::vector<HostImage> images(size_t n) {
        std::vector<HostImage> got;
        WaitUntil(
            [&] {
                for (auto &i : HostEvents::takeImages()) got.push_back(std::move(i));
                return got.size() >= n;
            },
            10000);
        return got;
    }
};

TEST_F(CalibrationCommandTest, GainTemplateFromASelectedCorrectedFrame) {
    ICalibration *cali = det->GetCalibrationObject();
    ASSERT_NE(cali, nullptr);
    // Asked before PrepareGainGeneration, the creation is answered with 5 and attribute 5024 stays
    // 0; the same command succeeds below, once a flow is prepared and a frame selected.
    EXPECT_EQ(det->Invoke(3006, nullptr, 0), 5) << "no gain flow in the calibration object";
    EXPECT_EQ(attr(5024), 0);
    EXPECT_EQ(logCount("CDetectorE4::create gain file failed errorCode:5!"), 1);

    ASSERT_EQ(cali->PrepareGainGeneration(), 0);
    const std::vector<uint16_t> px = frame();
    FrameInfo info = frameInfo(kFrameLight, 7, 42);
    ASSERT_EQ(cali->PushImage(px.data(), int(px.size() * 2), &info), 0);
    const auto got = images(1);
    ASSERT_EQ(got.size(), 1u);
    const HostImage &image = got[0];
    EXPECT_EQ(image.event, 1001);
    EXPECT_EQ(int(image.width), width());
    EXPECT_EQ(int(image.height), height());
    EXPECT_EQ(image.pixels, px);
    EXPECT_EQ(image.texts.at(271), "XRay");
    EXPECT_EQ(image.ints.at(32769), 7);
    EXPECT_EQ(image.ints.at(32793), 42);
    EXPECT_EQ(image.ints.at(32792), -1) << "no exposure status";
    EXPECT_EQ(image.ints.at(32791), 146);
    EXPECT_EQ(image.ints.at(32780), 0) << "correction flags of the calibration object";

    // The selection has to come between the pushed frame and the creation. Both commands give
    // their final answer 0 at once, unlike task commands, which answer 1 and report their end as
    // an event.
    CmdParam select[] = {intParam(0), intParam(0)};
    EXPECT_EQ(det->Invoke(3004, select, 2), 0);
    EXPECT_EQ(det->Invoke(3006, nullptr, 0), 0);
    EXPECT_EQ(attr(5024), 1);
    char16_t path[512] = {};
    ASSERT_EQ(cali->GetGainTemplatePath(path), 0);
    EXPECT_TRUE(PathExists(path));
    EXPECT_EQ(det->FsmState(), 2);
    EXPECT_EQ(det->Tasks().Count(), 0) << "no task for these commands";
}

// The panel reports a free-sync exposure line (100) while its trigger mode is Inner: selections
// are refused, the calibration object not asked. A notice that names no line (0xFFFF, as with an
// exposure the panel found itself) refuses nothing.
TEST_F(CalibrationCommandTest, KnownExposureLineRefusesSelectionsOutsideFreeSync) {
    ASSERT_EQ(det->GetCalibrationObject()->PrepareDefectGeneration(), 0);
    for (const uint16_t line : {uint16_t(100), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(line);
        // The last two payload bytes carry the line, high byte first: 100 is sent as 0x00 0x64.
        push(pushHex(0xF0, {0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(line >> 8), uint8_t(line)}));
        // The notice arrives on its own time; a selection made before this log line appears could
        // still be judged by the previous line.
        ASSERT_TRUE(WaitUntil([&] { return logCount("CDetectorE4::FreeSync3: ELO " + std::to_string(line)) == 1; }, 10000));
        CmdParam gain[] = {intParam(0), intParam(0)};
        CmdParam defect[] = {intParam(0)};
        const int asked = logCount("CDetectorE4::SelectDefectCurImage:0, errorCode:5");
        if (line == 100) {
            // The answer 3004 is an error code that happens to equal the gain command's number;
            // command 3009 is refused with the same code.
            EXPECT_EQ(det->Invoke(3004, gain, 2), 3004);
            EXPECT_EQ(det->Invoke(3009, defect, 1), 3004);
            EXPECT_EQ(logCount("CDetectorE4::SelectDefectCurImage:0, errorCode:5"), asked) << "the calibration object is not asked";
        } else {
            // The check asks no more than that the refusal is absent: no gain flow is prepared and
            // no frame pushed, so the calibration object may still answer with an error of its
            // own.
            EXPECT_NE(det->Invoke(3004, gain, 2), 3004);
            EXPECT_NE(det->Invoke(3009, defect, 1), 3004);
        }
    }
}

TEST_F(CalibrationCommandTest, GenerationAndCorrectionAnswers) {
    const int w = width(), h = height();
    std::vector<uint16_t> px(size_t(w) * h, 0x1000);
    // The parameter points into px instead of holding a copy, so px has to outlive the table. The
    // length is in bytes: a full image is w * h * 2, and full - 2 in the table is one pixel short.
    auto block = [&](uint32_t bytes) {
        CmdParam p{};
        p.kind = kParamDataBlock;
        p.data = px.data();
        p.dataLength = bytes;
        return p;
    };
    const uint32_t full = uint32_t(px.size() * 2);
    struct Case {
        const char *name;
        int cmd;
        std::vector<CmdParam> params;
        int answer;
    };
    const Case cases[] = {
        {"defect generation without a defect flow", 3010, {}, 5},
        {"grid generation failing ends no task and answers 0", 3038, {}, 0},
        {"defect selection without a flow", 3009, {intParam(0)}, 5},
        {"selection of all frames outside continuous mode", 3005, {intParam(0), intParam(3)}, 7},
        {"defect correction of a fitting image", 3022, {intParam(w), intParam(h), block(full), intParam(0)}, 0},
        {"defect correction, other width", 3022, {intParam(w - 1), intParam(h), block(full), intParam(0)}, 20},
        {"defect correction, short block", 3022, {intParam(w), intParam(h), block(full - 2), intParam(0)}, 20},
        {"temporary defect file that does not exist", 3008, {}, 12},
    };
    for (const Case &c : cases) {
        std::vector<CmdParam> params = c.params;
        // This row needs a text parameter, which intParam cannot supply, so it is built here from
        // a folder name that the test does not create.
        if (c.cmd == 3008) {
            CmdParam folder{};
            folder.kind = kParamValue;
            folder.value.type = kValueText;
            std::snprintf(folder.value.text, sizeof folder.value.text, "%s", (work / "nothing").string().c_str());
            params = {folder, intParam(0)};
        }
        EXPECT_EQ(det->Invoke(c.cmd, params.empty() ? nullptr : params.data(), int(params.size())), c.answer) << c.name;
    }
    EXPECT_EQ(logCount("CDetectorE4::DefectGeneration errorCode:5"), 1);
    // The failed grid generation shows in the log, as its answer in the table is 0.
    EXPECT_EQ(logCount("CDetectorE4::GridGeneration errorCode:5"), 1);
    EXPECT_EQ(attr(5025), 0);

    // Preparing the flow turns the earlier answer 5 into 0 and attribute 5025 from 0 to 1, so this
    // part has to follow the table.
    ASSERT_EQ(det->GetCalibrationObject()->PrepareDefectGeneration(), 0);
    EXPECT_EQ(det->Invoke(3010, nullptr, 0), 0);
    EXPECT_EQ(attr(5025), 1);
}

TEST_F(CalibrationCommandTest, CorrectedFramesBecomeImagesByKind) {
    const int w = width(), h = height();
    const std::vector<uint16_t> px = frame();
    const int bytes = int(px.size() * 2);
    struct Case {
        const char *name;
        int32_t type;
        uint32_t correction, imageId;
        int event;  // 0: not delivered
        int width, height;
    };
    const int pf = int(det->PreviewFactor());
    det->SetRetransferThreshold(100);
    // The first three rows depend on their order. With the threshold at 100, id 98 is reported as
    // 1012; id 100 reaches the threshold and clears it; id 99 then comes as an ordinary 1001. The
    // dark frames differ in bit 0 of the correction flags: 0x40004 lacks it and is dropped, 0x1
    // has it and is delivered.
    const Case cases[] = {
        {"image below the retransfer threshold", kFrameLight, 0, 98, 1012, w, h},
        {"image at the threshold clears the marker", kFrameLight, 0, 100, 1001, w, h},
        {"later image below the old threshold", kFrameLight, 0, 99, 1001, w, h},
        {"preview at the reduced size", 0x11, 0, 5, 1002, w / pf, h / pf},
        {"dark frame without offset correction is dropped", kFrameDarkBefore, 0x40004, 6, 0, 0, 0},
        {"dark frame with offset correction", kFrameDarkAfter, 0x1, 7, 1001, w, h},
        {"offline image", 0xCD, 0, 3, 1012, w, h},
    };
    for (const Case &c : cases) {
        HostEvents::takeImages();
        FrameInfo info = frameInfo(c.type, 1, c.imageId);
        info.actualCorrection = c.correction;
        det->OnImageCorrected(true, px.data(), bytes, &info);
        if (c.event == 0) {
            // An image that must not come cannot be waited for, so 200 ms are allowed for one to
            // turn up.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(HostEvents::takeImages().empty()) << c.name;
            continue;
        }
        const auto got = images(1);
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].event, c.event) << c.name;
        EXPECT_EQ(int(got[0].width), c.width) << c.name;
        EXPECT_EQ(int(got[0].height), c.height) << c.name;
        EXPECT_EQ(got[0].ints.at(32793), int(c.imageId)) << c.name;
        EXPECT_EQ(got[0].pixels[0], px[0]) << c.name;
    }
    // A failed correction delivers nothing.
    FrameInfo info = frameInfo(kFrameLight, 1, 1);
    det->OnImageCorrected(false, px.data(), bytes, &info);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(HostEvents::takeImages().empty());
}

// The request leaves its kind's delay to a thread of its own: the caller (the image channel that
// pushed the light frame) is not held, and the machine gets the request's message once the delay
// has passed.
TEST_F(CalibrationCommandTest, DarkFrameRequestKeepsTheValueAndPostsAfterItsKindsDelay) {
    SetPauseDivisor(1);  // the delay itself is under test
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(det->RequestDarkImage(77, 1));
    EXPECT_EQ(det->DarkRequestValue(), 77);
    // One post still pending right after the call shows that the request returned before its delay
    // was over.
    EXPECT_EQ(det->PendingLaterPosts(), 1u);
    EXPECT_TRUE(det->RequestDarkImage(78, 9));  // a kind without a message
    EXPECT_EQ(det->DarkRequestValue(), 78);
    EXPECT_EQ(det->PendingLaterPosts(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return det->PendingLaterPosts() == 0; }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(logCount("CDetectorE4::Request Dark image"), 2);
    EXPECT_EQ(det->FsmState(), 2);
}
