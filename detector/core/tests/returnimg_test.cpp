/*
 * Runs the strategies that decide when a returned image goes out, each against a sink that records
 * the images leaving it. A test starts a strategy and hands it numbered frames; the strategy
 * stores them in the sink's list and has OutputImage take them out later, so the tests poll the
 * record instead of reading it at once. In each test the sink is declared before the strategy that
 * points to it, and so is destroyed after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "fpd/core/ReturnImg.h"
#include "quillon/testing/TestSupport.h"

using namespace fpd;
using namespace std::chrono;

namespace {

// Pixel value and frame number are set separately, so a substitute can be recognised: {4, 3} is
// the picture of frame 4 under number 3.
CFpdImage16 frame(uint16_t value, int32_t frameNo) {
    const uint16_t pixels[4] = {value, value, value, value};
    CFpdImage16 image(2, 2, pixels);
    image.properties.SetIntProperty(kImageTagFrameNo, frameNo);
    return image;
}

// An output side that records what leaves it: the first pixel and the frame number.
class RecordingSink : public iNotifyOutputImageSink {
public:
    // Copies the front image, records it and only then removes it, so an image stays in the list
    // until it has been recorded. An empty list is a success that records nothing. Calls must not
    // overlap, or two of them could record the same front image.
    bool OutputImage() override {
        CFpdImage16 image;
        if (!list_.CopyFront(image)) return true;
        const AttrValue *no = image.properties.Find(kImageTagFrameNo);
        {
            // Guards only the record, which the test reads while deliveries are still being added.
            std::lock_guard<std::mutex> g(lock_);
            out_.push_back({image.pixels[0], no ? no->intValue : -1});
        }
        return list_.PopFront();
    }
    bool IsEmpty() override { return list_.IsEmpty(); }
    // Must agree with the size of list_ below.
    int32_t GetCapacity() override { return 10; }
    bool PushImage(const CFpdImage16 &image, int32_t id) override { return list_.Push(image, id); }
    const CFpdImage16 *FrontImage(int32_t id) override { return list_.Front(id); }
    bool CopyFrontImage(CFpdImage16 &out) override { return list_.CopyFront(out); }

    std::vector<std::pair<int, int>> Out() {
        std::lock_guard<std::mutex> g(lock_);
        return out_;
    }
    // Gives up after 10 seconds and returns whatever is there, so a missing image shows up as a
    // difference between the lists.
    std::vector<std::pair<int, int>> WaitFor(size_t n) {
        quillon::testing::waitUntil([&] { return Out().size() >= n; }, seconds(10));
        return Out();
    }

private:
    CFpdImageList<10> list_;
    std::mutex lock_;
    std::vector<std::pair<int, int>> out_;
};

using Out = std::vector<std::pair<int, int>>;

}  // namespace

TEST(ReturnStrategy, InstantDeliversRightAfterAPush) {
    RecordingSink sink;
    InstanceReturnImg instant(&sink);
    instant.Start();
    EXPECT_EQ(instant.ReturnImage(frame(11, 1), 0), kReturnStored);
    EXPECT_EQ(sink.WaitFor(1), (Out{{11, 1}}));
    // Two frames in quick succession: both must go out, even if the second is stored before the
    // first has been delivered.
    EXPECT_EQ(instant.ReturnImage(frame(12, 2), 0), kReturnStored);
    EXPECT_EQ(instant.ReturnImage(frame(13, 3), 0), kReturnStored);
    EXPECT_EQ(sink.WaitFor(3), (Out{{11, 1}, {12, 2}, {13, 3}}));
}

TEST(ReturnStrategy, TimedDeliversOnePerTickAtTheDefaultPeriod) {
    RecordingSink sink;
    TimerReturnImg timed(&sink);
    timed.SetPeriod(0);  // nothing sets it: the default holds
    timed.Start();
    // The timer is already running here, so its first tick may come almost at once. Five
    // deliveries then span only four full periods, which is why 40 ms is the lower bound and not
    // 50.
    const auto t0 = steady_clock::now();
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(timed.ReturnImage(frame(uint16_t(i), i), 0), kReturnStored);
    EXPECT_EQ(sink.WaitFor(5), (Out{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
    // Five ticks of 10 ms, one image each.
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 40);
}

TEST(ReturnStrategy, TwoTimedOutputsKeepTheirOwnImages) {
    RecordingSink a, b;
    TimerReturnImg ta(&a), tb(&b);
    ta.Start();
    tb.Start();
    // Values from 101 and from 201 make an image that strayed into the other output visible.
    for (int i = 1; i <= 3; ++i) {
        ta.ReturnImage(frame(uint16_t(100 + i), i), 0);
        tb.ReturnImage(frame(uint16_t(200 + i), i), 0);
    }
    EXPECT_EQ(a.WaitFor(3), (Out{{101, 1}, {102, 2}, {103, 3}}));
    EXPECT_EQ(b.WaitFor(3), (Out{{201, 1}, {202, 2}, {203, 3}}));
}

// Frames 1, 2, 4, 5, 6, 7 with gap limit 4: 4 to 6 wait for 3; frame 7 makes the gap too
// long, so a substitute numbered 3 with the pixels of the oldest held image (4) is stored.
TEST(ReturnStrategy, SortedHoldsAGapAndFillsItWithASubstitute) {
    RecordingSink sink;
    SortedReturnImg sorted(&sink);
    sorted.Start();
    EXPECT_EQ(sorted.GapLimit(), 4);
    EXPECT_EQ(sorted.ReturnImage(frame(1, 1), 1), kReturnStored);
    EXPECT_EQ(sorted.ReturnImage(frame(2, 2), 2), kReturnStored);
    EXPECT_EQ(sink.WaitFor(2), (Out{{1, 1}, {2, 2}}));
    for (int f : {4, 5, 6}) EXPECT_EQ(sorted.ReturnImage(frame(uint16_t(f), f), f), kReturnStored);
    // Time for a wrongly released frame to show up; the record must still hold only frames 1 and
    // 2.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(sink.Out().size(), 2u);  // held behind the gap
    EXPECT_EQ(sorted.ReturnImage(frame(7, 7), 7), kReturnStored);
    // Six real frames and one substitute make seven entries. The held frames 4, 5 and 6 leave
    // first, then the substitute, then frame 7.
    EXPECT_EQ(sink.WaitFor(7), (Out{{1, 1}, {2, 2}, {4, 4}, {5, 5}, {6, 6}, {4, 3}, {7, 7}}));
    EXPECT_EQ(sorted.ReturnImage(frame(3, 3), 3), kReturnReceived);  // late: a substitute went out
    // Frame 2 itself went out earlier, so it counts as repeated, whereas only a substitute had
    // gone out for frame 3.
    EXPECT_EQ(sorted.ReturnImage(frame(2, 2), 2), kReturnRepeated);
    sorted.Stop();
    EXPECT_EQ(sorted.ReturnImage(frame(8, 8), 8), kReturnRefused);
}

TEST(ReturnStrategy, SwitchMakesEachStrategyOnceAndStartsIt) {
    RecordingSink sink;
    CReturnImgSwitch sw(&sink);
    EXPECT_EQ(sw.ReturnImage(frame(1, 1), 0), kReturnRefused);  // nothing active yet
    // Type 7 is unknown and falls back to the instant strategy. Type 1 comes twice, with others in
    // between, to check that the switch returns to the same object.
    const struct {
        int type, active;
    } cases[] = {{0, kReturnInstant}, {1, kReturnTimed}, {2, kReturnSorted}, {7, kReturnInstant}, {1, kReturnTimed}};
    iReturnImgType *firstTimed = nullptr;
    for (const auto &c : cases) {
        sw.SetType(c.type);
        ASSERT_NE(sw.Active(), nullptr);
        EXPECT_EQ(sw.Active()->GetType(), c.active);
        if (c.active == kReturnTimed) {
            if (!firstTimed) firstTimed = sw.Active();
            EXPECT_EQ(sw.Active(), firstTimed);
        }
    }
    // The last row left the timed strategy active, so this delivery shows that it works again
    // after having been switched away from.
    EXPECT_EQ(sw.ReturnImage(frame(9, 9), 0), kReturnStored);
    EXPECT_EQ(sink.WaitFor(1), (Out{{9, 9}}));
}
