/*
 * Pushes small 3 by 2 images into a detector and checks what its host callback receives: events,
 * pixels, order, date stamps and log lines. The callback runs on a thread other than the pushing
 * one, so it copies each image into a shared list and the tests wait on that list. One mutex and
 * condition variable guard the list and the two blocking flags; the tick counters are atomics
 * because they are used outside that mutex. These globals outlive a test, so the fixture clears
 * the list, the block and the cost before it creates the detector.
 */
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "CoreFixture.h"

using namespace fpd;

namespace {

struct Delivered {
    int event;
    uint32_t width, height, bytesPerPixel;
    std::vector<uint16_t> pixels;
    std::string dateTime;
};

std::mutex g_lock;
std::condition_variable g_cond;
std::vector<Delivered> g_delivered;
bool g_block = false;   // the next callback waits until released
bool g_blocked = false; // a callback is waiting
std::atomic<uint32_t> g_fakeTick{0};
std::atomic<uint32_t> g_cost{0};  // ticks a callback takes

// Events outside 1001 to 1012, null data and records of another size are ignored, so they never
// count as deliveries. Pixels and date text are copied out, so the tests need nothing of the
// record once the callback has returned.
int host(int, int event, int, const char *, int, int, int length, void *data) {
    if (event < 1001 || event > 1012 || !data || length != int(sizeof(FpdImageRecord))) return 0;
    const auto *r = static_cast<const FpdImageRecord *>(data);
    Delivered d{event, r->width, r->height, r->bytesPerPixel, {}, {}};
    d.pixels.assign(static_cast<const uint16_t *>(r->pixels),
                    static_cast<const uint16_t *>(r->pixels) + size_t(r->width) * r->height);
    for (uint32_t i = 0; i < r->propertyCount; ++i)
        if (r->properties[i].id == kTagDateTime) d.dateTime = r->properties[i].value.text;
    // The fake time advances before the delivery is published. A test woken by waitDelivered
    // therefore finds the cost already added.
    g_fakeTick += g_cost.load();
    std::unique_lock<std::mutex> g(g_lock);
    if (g_block) {
        // Raised under the lock and announced, so a test can wait until the callback really holds
        // an image before it pushes more.
        g_blocked = true;
        g_cond.notify_all();
        // The wait gives up the mutex, which lets a test clear g_block; the predicate keeps a
        // spurious wake-up from releasing the image early.
        g_cond.wait(g, [] { return !g_block; });
        g_blocked = false;
    }
    g_delivered.push_back(d);
    g_cond.notify_all();
    return 0;
}

// Returns a copy of the list after at most 3 seconds, even when fewer than n images came, so
// callers must check the size. Asking for one more than expected proves that nothing extra
// arrives, at the price of the full wait.
std::vector<Delivered> waitDelivered(size_t n) {
    std::unique_lock<std::mutex> g(g_lock);
    g_cond.wait_for(g, std::chrono::seconds(3), [n] { return g_delivered.size() >= n; });
    return g_delivered;
}

// A negative correctFlag leaves the property out altogether, which is a different case from a flag
// of 0.
CFpdImage16 image(uint16_t value, int32_t kind = 0, int64_t correctFlag = -1) {
    const uint16_t px[6] = {value, value, value, value, value, value};
    CFpdImage16 img(3, 2, px);
    img.kind = kind;
    if (correctFlag >= 0) img.properties.SetIntProperty(kImageTagCorrectFlag, int32_t(correctFlag));
    return img;
}

class ImageOutput : public CoreFixture {
protected:
    TestDetector *d = nullptr;
    void SetUp() override {
        CoreFixture::SetUp();
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_delivered.clear();
            g_block = false;
        }
        g_cost = 0;
        writeConfig();
        d = create(3, kAuthorityOem, &host);
        ASSERT_NE(d, nullptr);
    }
    // The block is lifted before destroy, because a test that failed halfway may leave a callback
    // waiting that nothing else would release.
    void TearDown() override {
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_block = false;
        }
        g_cond.notify_all();
        destroy(d);
        SetTickSource(nullptr);
        CoreFixture::TearDown();
    }
};

}  // namespace

TEST_F(ImageOutput, KindsGiveTheirEventsWithTheDateTimeStamp) {
    d->SetClock([] {
        DBTimeStamp t;
        t.year = 2024, t.month = 3, t.day = 5, t.hour = 7, t.minute = 8, t.second = 9;
        return t;
    });
    // Kind 5 has no event of its own in this table and is expected to arrive as 1001, like kind 0.
    const struct {
        int kind, event;
    } cases[] = {{0, 1001}, {1, 1002}, {2, 1012}, {5, 1001}};
    for (const auto &c : cases) EXPECT_TRUE(d->PushOutputImage(image(0x1234, c.kind, 0x10015), 0));
    auto got = waitDelivered(4);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].event, cases[i].event);
        EXPECT_EQ(got[i].width, 3u);
        EXPECT_EQ(got[i].height, 2u);
        EXPECT_EQ(got[i].bytesPerPixel, 2u);
        EXPECT_EQ(got[i].dateTime, "2024:03:05 07:08:09");
    }
    // The last image leaves the list once its callback has returned.
    EXPECT_TRUE(d->WaitImagesOutput(3000));
    EXPECT_TRUE(d->IsEmpty());
    EXPECT_TRUE(d->OutputImage());  // an empty list: true, no event
    // Four images were pushed, so this waits out the 3 seconds and shows that OutputImage on the
    // empty list delivered nothing.
    EXPECT_EQ(waitDelivered(5).size(), 4u);
}

// Without the raw-image right an image that is not fully corrected keeps only the high byte
// of each pixel; with it, pixels stay and no warning is written.
TEST_F(ImageOutput, CorrectionCheck) {
    const std::string warning = "Correction option not be full selected, image quality may not good.";
    // The accepted 0x7FFE rows each combine one of 0x1, 0x10000 or 0x20000 with 0x4 or 0x40000 and
    // 0x10 or 0x100000. The row 0x3 | 0x4 has nothing from the last pair, so 0x1234 becomes
    // 0x1200. Authority 0x7FFE has bit 0 clear, while 0x1 has only that bit.
    const struct {
        int authority;
        int64_t flags;  // -1: no correction flag
        uint16_t pixel;
        bool warned;
    } cases[] = {
        {0x7FFE, 0x1 | 0x4 | 0x10, 0x1234, false},         {0x7FFE, 0x10000 | 0x40000 | 0x10, 0x1234, false},
        {0x7FFE, 0x20000 | 0x4 | 0x100000, 0x1234, false}, {0x7FFE, 0x3 | 0x4, 0x1200, true},
        {0x7FFE, -1, 0x1200, true},                         {0x1, -1, 0x1234, false},
        {0x1, 0x3 | 0x4, 0x1234, false},
    };
    size_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        d->GetAttrById(kAttrAuthority)->SetInt(c.authority);
        // Only lines written after this point are searched, so a warning from an earlier row
        // cannot count for this one.
        const size_t linesBefore = logLines().size();
        ASSERT_TRUE(d->PushOutputImage(image(0x1234, 0, c.flags), 0));
        // Deliveries pile up across the rows, so the expected size grows by one each time and the
        // newest image is at the back.
        auto got = waitDelivered(++n);
        ASSERT_EQ(got.size(), n);
        EXPECT_EQ(got.back().pixels, std::vector<uint16_t>(6, c.pixel));
        bool warned = false;
        const auto lines = logLines();
        for (size_t i = linesBefore; i < lines.size(); ++i) warned |= lines[i] == warning;
        EXPECT_EQ(warned, c.warned);
    }
    // CanOutputImage follows the current correction option the same way.
    d->GetAttrById(kAttrAuthority)->SetInt(0x7FFE);
    d->GetAttrById(kAttrCurrentCorrectOption)->SetInt(0x1 | 0x4);
    EXPECT_FALSE(d->CanOutputImage());
    d->GetAttrById(kAttrCurrentCorrectOption)->SetInt(0x1 | 0x4 | 0x10);
    EXPECT_TRUE(d->CanOutputImage());
    AttrValue prepared{};
    EXPECT_EQ(d->GetAttr(kAttrCorrectionPrepared, &prepared), 0);
    EXPECT_EQ(prepared.intValue, 1);
}

TEST_F(ImageOutput, TheEleventhPushFailsAndTheFirstTenLeaveInOrder) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_block = true;
    }
    // 0x15 is 0x1 | 0x4 | 0x10, a full correction. The values 1 to 10 lie wholly in the low byte
    // and would become 0 if that byte were cut.
    ASSERT_TRUE(d->PushOutputImage(image(1, 0, 0x15), 0));
    {
        std::unique_lock<std::mutex> g(g_lock);
        // Without this wait the first image might not yet be held, and the number of free places
        // would depend on timing.
        ASSERT_TRUE(g_cond.wait_for(g, std::chrono::seconds(3), [] { return g_blocked; }));
    }
    // The first image stays in the list while the host holds it.
    for (uint16_t v = 2; v <= 10; ++v) ASSERT_TRUE(d->PushOutputImage(image(v, 0, 0x15), 0)) << v;
    EXPECT_FALSE(d->PushOutputImage(image(11, 0, 0x15), 0));
    EXPECT_EQ(logLines().back(), "Callback image buffer capacity exceed while push last image");
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_block = false;
    }
    g_cond.notify_all();
    auto got = waitDelivered(10);
    ASSERT_EQ(got.size(), 10u);
    // The image pushed as v must be at index v - 1, which checks order and completeness together.
    for (uint16_t v = 1; v <= 10; ++v) EXPECT_EQ(got[v - 1].pixels[0], v);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(waitDelivered(11).size(), 10u);
}

TEST_F(ImageOutput, ASlowHostCallbackIsReportedAbove300Ms) {
    g_fakeTick = 5000;
    SetTickSource([] { return g_fakeTick.load(); });
    const struct {
        uint32_t cost;
        bool warned;
    } cases[] = {{300, false}, {301, true}};
    size_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cost);
        g_cost = c.cost;
        const size_t before = logLines().size();
        ASSERT_TRUE(d->PushOutputImage(image(0x100, 0, 0x15), 0));
        ASSERT_EQ(waitDelivered(++n).size(), n);
        // waitDelivered wakes while the callback is still finishing, but its cost is known only
        // after it returns. The pause gives the log line time to appear.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool warned = false;
        const auto lines = logLines();
        for (size_t i = before; i < lines.size(); ++i) warned |= lines[i] == "Image callback cost:301";
        EXPECT_EQ(warned, c.warned);
    }
}
