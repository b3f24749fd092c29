// A calibration library for tests that need exact pixels: it corrects nothing. PushImage
// copies the frame, fills the averages and the correction flags of the descriptor and hands
// it back from its own worker thread, in order. The generation flows request dark frames and
// write valid template containers into the subset folder. The offset flow counts its frames in
// the host's attributes and asks for each dark frame; "PassCalibration.ini" in the work folder
// may set, in section [offset], the frames it needs ("frames", 1), the kind of the first and
// of every further dark-frame request ("first" 0, "next" 1) and a result for the generation
// ("generate", 0), read at every start of the offset flow; section [correction] may set the
// milliseconds each frame takes ("delay", 0), read at Init. While "PassCalibration.hold" exists in
// the work folder, a correction's preparation waits (a slow library loading its templates).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fpd/Calibration.h"
#include "fpd/FpdFile.h"
#include "fpd/IniParser.h"
#include "fpd/Utils.h"

#define PEER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using fpd::FrameInfo;
using fpd::WString;

constexpr uint32_t kSwPreOffset = 0x10000, kSwPostOffset = 0x20000, kSwGain = 0x40000, kSwDefect = 0x100000;
// The bits PushImage may report as applied; other bits of the prepared option are masked out.
constexpr uint32_t kSoftwareBits = kSwPreOffset | kSwPostOffset | kSwGain | kSwDefect;
constexpr int kAttrOffsetTotalFrames = 5028, kAttrOffsetValidFrames = 5029;
enum Flow { kNoFlow = 0, kOffsetFlow = 1, kGainFlow = 2, kDefectFlow = 3, kGridFlow = 5 };

// The buffer must hold 512 characters: a longer path is cut to 511 and the terminator follows. A
// null buffer gives 20.
int writePath(char16_t *buffer, const WString &path) {
    if (!buffer) return 20;
    const size_t n = std::min<size_t>(path.size(), 511);
    std::copy(path.begin(), path.begin() + long(n), buffer);
    buffer[n] = 0;
    return 0;
}

class PassCalibration final : public fpd::ICalibration {
public:
    // Starts the worker at once; it sleeps in run() until there is a frame, a dark request or the
    // stop flag.
    PassCalibration() : worker_([this] { run(); }) {}
    // Sets the stop flag under the lock, so the worker cannot miss it between testing its
    // condition and going to sleep. Frames still queued are dropped. A callback already running is
    // waited for by join, so the object must not be destroyed from inside a sink callback: the
    // worker would be joining itself.
    ~PassCalibration() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            sink_ = nullptr;
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    int Init(fpd::ICalibrationEventSink *sink, int width, int height, int fullWidth, int fullHeight,
             const char16_t *workDir, const char16_t *subset, int) override {
        if (width <= 0 || height <= 0 || !workDir) return 20;
        std::lock_guard<std::mutex> g(lock_);
        // A null sink is accepted; the code then skips the counters, the dark requests and the
        // delivery of frames.
        sink_ = sink;
        width_ = width, height_ = height, fullWidth_ = fullWidth, fullHeight_ = fullHeight;
        workDir_ = fpd::AppendPathSeparator(workDir);
        subset_ = subset ? subset : u"";
        // [correction] delay: the milliseconds each frame takes, as a slow library's would.
        correctionDelayMs_ = 0;
        fpd::CIniParser ini;
        if (ini.Load(fpd::WStringToString(workDir_ + u"PassCalibration.ini")))
            ini.GetInt("correction", "delay", correctionDelayMs_);
        // Set last, once the folders and sizes are in place, because PushImage, PrepareCorrection
        // and the path getters test it without the lock.
        initialised_ = true;
        return 0;
    }
    // Accepts 0 to 4 and stores nothing.
    int SetLogLevel(int level) override { return level < 0 || level > 4 ? 20 : 0; }
    int SetSize(int fullWidth, int fullHeight, int, int, int width, int height) override {
        if (width <= 0 || height <= 0) return 20;
        std::lock_guard<std::mutex> g(lock_);
        fullWidth_ = fullWidth, fullHeight_ = fullHeight, width_ = width, height_ = height;
        // Clears the prepared correction, so frames report no software correction until
        // PrepareCorrection is called again.
        option_ = 0;
        return 0;
    }
    // An empty subset is valid and means the work folder itself; null is refused with 20. The
    // prepared correction is cleared because its templates were looked up in the previous subset's
    // folder.
    int SwitchSubset(const char16_t *subset) override {
        if (!subset) return 20;
        std::lock_guard<std::mutex> g(lock_);
        subset_ = subset;
        option_ = 0;
        return 0;
    }
    int PrepareCorrection(uint32_t option, uint32_t, bool) override {
        if (!initialised_) return 5;
        // Looks for the hold file every 10 ms and goes on after about 60 seconds even if it is
        // still there. The lock is not held, so frames can be pushed meanwhile.
        for (int waited = 0; waited < 60000 && fpd::PathExists(workDir_ + u"PassCalibration.hold"); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const struct {
            uint32_t bits;
            WString file;
        } needs[] = {{kSwPreOffset, u"offset.fpd"}, {kSwGain, u"gain.fpd"}, {kSwDefect, u"defect.fpd"}};
        // Only the presence of the files is tested, not their content. Option 0x50000
        // (kSwPreOffset with kSwGain) needs offset.fpd and gain.fpd; kSwPostOffset needs no file.
        // On 14 the earlier option stays in force.
        for (const auto &n : needs)
            if ((option & n.bits) && !fpd::PathExists(subsetDir() + n.file)) return 14;
        option_ = option;
        return 0;
    }
    // A frame of another byte count is refused (a preview is smaller); the copy goes back
    // from the worker thread.
    int PushImage(const uint16_t *pixels, int byteCount, const FrameInfo *info) override {
        if (!initialised_) return 5;
        if (!pixels || !info) return 20;
        const bool preview = info->imageType == 0x11;
        // A preview may have any positive, even byte count up to the full frame; other images must
        // match width * height * 2 exactly.
        if (preview ? byteCount <= 0 || byteCount > width_ * height_ * 2 || byteCount % 2 : byteCount != width_ * height_ * 2)
            return 20;
        Frame f;
        f.pixels.assign(pixels, pixels + byteCount / 2);
        f.info = *info;
        // Previews are left out because fillAverages indexes pixels by the full width and height,
        // which a smaller buffer does not have.
        if (!preview) fillAverages(f.pixels, f.info);
        const bool dark = info->imageType == fpd::kFrameDarkBefore || info->imageType == fpd::kFrameDarkAfter;
        // Dark frames report no correction; other frames report the software bits last prepared,
        // though their pixels are unchanged.
        f.info.actualCorrection = dark ? 0 : (option_ & kSoftwareBits);
        fpd::ICalibrationEventSink *sink;
        int counted = -1;
        {
            std::lock_guard<std::mutex> g(lock_);
            sink = sink_;
            // While a flow is active the newest full frame replaces the previous one. The
            // generators therefore write this single frame, not an average, into their templates.
            if (flow_ != kNoFlow && !preview) last_ = f.pixels;
            if (flow_ == kOffsetFlow && !preview && darkFrames_ < offsetFrames_) {
                // Kept for the template; nothing goes back to the host in this flow. Frames past
                // the count (a sequence's last ones, after its stop) go back as usual.
                counted = ++darkFrames_;
                // The last frame needed asks for no successor. With 3 frames, prepare() requests
                // the first, frames 1 and 2 each add a request for the worker, and frame 3 adds
                // none.
                if (counted < offsetFrames_) ++darkRequests_;
            } else {
                queue_.push_back(std::move(f));
            }
        }
        // Called after the lock is released: lock_ is not recursive, so a sink that called back
        // into this object would block on it. counted stays -1 for frames that were queued
        // instead.
        if (counted >= 0 && sink) setCounter(sink, kAttrOffsetValidFrames, counted);
        wake_.notify_all();
        return 0;
    }
    int PreparePreOffsetGeneration() override { return prepare(kOffsetFlow, true); }
    // A configured result wins over every other check. Otherwise an incomplete count gives 3005,
    // for example 2 frames of 3. The inner block releases the lock before generate(), which takes
    // it again.
    int GeneratePreOffsetTemplate() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (offsetResult_ != 0) return offsetResult_;
            if (flow_ == kOffsetFlow && darkFrames_ != offsetFrames_) return 3005;
        }
        return generate(kOffsetFlow, u"offset.fpd", u"offset");
    }
    int GetPreOffsetTemplatePath(char16_t *buffer) override { return path(buffer, u"offset.fpd"); }
    int PrepareGainGeneration() override { return prepare(kGainFlow, false); }
    int SelectLatelyFrameForGain(int, int) override { return flow_ == kGainFlow && !last_.empty() ? 0 : 5; }
    int ClearDosePoint(int) override { return 0; }
    // Needs the gain flow (otherwise 5) and at least one full frame since it began (otherwise
    // 3005). The frame is copied unchanged into the first block of the container.
    int GenerateGainTemplate() override {
        std::lock_guard<std::mutex> g(lock_);
        if (flow_ != kGainFlow) return 5;
        if (last_.empty()) return 3005;
        fpd::CGainTemplateFile file;
        if (int rc = file.Create(width_, height_, 0)) return rc;
        std::copy(last_.begin(), last_.end(), reinterpret_cast<uint16_t *>(file.blocks[0].data));
        return file.SaveToFile(subsetDir() + u"gain.fpd", true);
    }
    int GetGainTemplatePath(char16_t *buffer) override { return path(buffer, u"gain.fpd"); }
    int PrepareDefectGeneration() override { return prepare(kDefectFlow, false); }
    // Reads back what SelectLatelyFrameForDefect stored. The index starts at 0 but the file names
    // at 1, so index 0 reads 1.dff. A file that is missing, has no blocks or has another size
    // gives 3001.
    int LoadTemporaryDefectData(int index, uint16_t *pixels, int length, FrameInfo *info) override {
        if (flow_ != kDefectFlow) return 5;
        if (index < 0 || !pixels || length != width_ * height_ * 2) return 20;
        fpd::CFpdFileBase file;
        if (file.LoadFromFile(temporaryDir() + fpd::FormatWString(u"%d.dff", index + 1)) != 0 || file.blocks.empty() ||
            file.blocks[0].length != uint32_t(length))
            return 3001;
        std::copy(file.blocks[0].data, file.blocks[0].data + length, reinterpret_cast<uint8_t *>(pixels));
        // info is optional; the averages are computed from the loaded pixels, not read from the
        // file.
        if (info) {
            std::vector<uint16_t> copy(pixels, pixels + width_ * height_);
            fillAverages(copy, *info);
            info->actualCorrection = kSwPostOffset;
        }
        return 0;
    }
    // Stores the newest frame as a numbered file under dftframes; using the same index again
    // writes to the same file name.
    int SelectLatelyFrameForDefect(int index) override {
        std::lock_guard<std::mutex> g(lock_);
        if (flow_ != kDefectFlow || last_.empty() || index < 0) return 5;
        fpd::CreateDirectories(temporaryDir().c_str());
        fpd::CCommonTemplateFile file(u"dff");
        file.SetImage(width_, height_, last_.data(), uint32_t(last_.size() * 2));
        return file.SaveToFile(temporaryDir() + fpd::FormatWString(u"%d.dff", index + 1), true);
    }
    int GenerateDefectTemplate() override {
        std::lock_guard<std::mutex> g(lock_);
        if (flow_ != kDefectFlow) return 5;
        // The map, rows and columns are all zero, and no pushed frame is consulted, so this works
        // even when last_ is empty.
        std::vector<uint8_t> map(size_t(width_) * height_, 0), rows(size_t(height_), 0), cols(size_t(width_), 0);
        fpd::CDefectTemplateFile file;
        if (int rc = file.Create(width_, height_, map.data(), rows.data(), cols.data(), nullptr)) return rc;
        return file.SaveToFile(subsetDir() + u"defect.fpd", true);
    }
    int GetDefectTemplatePath(char16_t *buffer) override { return path(buffer, u"defect.fpd"); }
    int GetDefectTemporaryFilePath(char16_t *buffer) override {
        if (!initialised_) return 5;
        return writePath(buffer, temporaryDir());
    }
    int MergeDefectTemplates(char16_t *, int *) override { return 7; }
    int PrepareLagGeneration() override { return 7; }
    int SelectLastFrameForLag(int) override { return 7; }
    int GenerateLagTemplate() override { return 7; }
    int GetMostGainTemplatePath(char16_t *) override { return 7; }
    int PrepareGridGeneration() override { return prepare(kGridFlow, false); }
    int GenerateGridTemplate() override { return generate(kGridFlow, u"grid.fpd", u"grid"); }
    int GetGridTemplatePath(char16_t *buffer) override { return path(buffer, u"grid.fpd"); }
    void AbortGeneration() override { Abort(); }
    void Reserved() override {}
    int ApplyDefectCalibration(uint16_t *pixels, int) override { return pixels ? 0 : 20; }
    int ClearAccumulation(int, int, int) override { return 7; }
    // Ends any flow, after which generators that test the flow return 5. Dark requests the worker
    // has not yet taken are dropped, but frames already queued are still delivered.
    void Abort() override {
        std::lock_guard<std::mutex> g(lock_);
        flow_ = kNoFlow;
        last_.clear();
        darkFrames_ = 0;
        darkRequests_ = 0;
    }
    void ResetImageArrivalMap() override {}

private:
    struct Frame {
        std::vector<uint16_t> pixels;
        FrameInfo info;
    };

    // Both parts end in a separator, so a file name can be appended directly. Takes no lock, which
    // lets methods already holding lock_ call it.
    WString subsetDir() const { return workDir_ + (subset_.empty() ? WString() : fpd::AppendPathSeparator(subset_)); }
    WString temporaryDir() const { return workDir_ + u"dftframes/"; }
    int path(char16_t *buffer, const WString &file) {
        if (!initialised_) return 5;
        return writePath(buffer, subsetDir() + file);
    }
    // Starts a flow from a clean state: the last frame and the counts of an earlier flow are
    // discarded, so a generator cannot use an old frame.
    int prepare(Flow flow, bool wantsDark) {
        fpd::ICalibrationEventSink *sink;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!initialised_) return 5;
            flow_ = flow;
            last_.clear();
            darkFrames_ = 0;
            darkRequests_ = 0;
            sink = sink_;
            if (flow == kOffsetFlow) loadOffsetSettings();
        }
        if (wantsDark && sink) {
            // Both counters are set before the request, since a frame arriving in answer to it
            // raises the valid count, which a later reset to 0 would wipe out.
            setCounter(sink, kAttrOffsetTotalFrames, offsetFrames_);
            setCounter(sink, kAttrOffsetValidFrames, 0);
            sink->RequestDarkImage(0, firstDarkRequest_);
        }
        return 0;
    }
    // Read at every start of the offset flow.
    void loadOffsetSettings() {
        // Defaults come first, so a missing file does not leave the values of an earlier start in
        // place. The caller holds lock_.
        offsetFrames_ = 1, firstDarkRequest_ = 0, nextDarkRequest_ = 1, offsetResult_ = 0;
        fpd::CIniParser ini;
        if (!ini.Load(fpd::WStringToString(workDir_ + u"PassCalibration.ini"))) return;
        ini.GetInt("offset", "frames", offsetFrames_);
        ini.GetInt("offset", "first", firstDarkRequest_);
        ini.GetInt("offset", "next", nextDarkRequest_);
        ini.GetInt("offset", "generate", offsetResult_);
    }
    static void setCounter(fpd::ICalibrationEventSink *sink, int attrId, int value) {
        fpd::AttrValue v{};
        v.type = fpd::kValueInt;
        v.intValue = value;
        sink->SetAttr(attrId, &v);
    }
    // Shared by the offset and grid flows: writes the newest frame into a container of the given
    // type, creating the subset folder first. Gives 5 when another flow or none is active and 3005
    // without a frame.
    int generate(Flow flow, const WString &file, const WString &type) {
        std::lock_guard<std::mutex> g(lock_);
        if (flow_ != flow) return 5;
        if (last_.empty()) return 3005;
        fpd::CreateDirectories(subsetDir().c_str());
        fpd::CCommonTemplateFile container(type);
        if (int rc = container.SetImage(width_, height_, last_.data(), uint32_t(last_.size() * 2))) return rc;
        return container.SaveToFile(subsetDir() + file, true);
    }
    // Average of all pixels and of the centre quarter (half the width by half the height).
    void fillAverages(const std::vector<uint16_t> &px, FrameInfo &info) const {
        uint64_t sum = 0, centre = 0, n = 0;
        for (uint16_t p : px) sum += p;
        // The window starts a quarter in on each side: for 8 x 8 pixels it covers x and y from 2
        // to 5, 16 pixels. The minimum of 1 keeps it from being empty when a side is a single
        // pixel.
        for (int y = height_ / 4; y < height_ / 4 + std::max(1, height_ / 2); ++y)
            for (int x = width_ / 4; x < width_ / 4 + std::max(1, width_ / 2); ++x, ++n)
                centre += px[size_t(y) * width_ + x];
        info.averageValue = uint16_t(px.empty() ? 0 : sum / px.size());
        info.centreAverage = uint16_t(n ? centre / n : 0);
    }
    // The single consumer of the queue, which is why frames go back in the order they were pushed.
    // The lock is held except while waiting and during sink calls.
    void run() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            wake_.wait(g, [this] { return stop_ || !queue_.empty() || darkRequests_ > 0; });
            if (stop_) return;
            // Pending dark requests go before queued frames, one per pass, and the stop flag is
            // tested again after each.
            if (darkRequests_ > 0) {
                // The next dark frame of the offset flow, asked for off the pushing thread.
                --darkRequests_;
                fpd::ICalibrationEventSink *sink = sink_;
                const int kind = nextDarkRequest_;
                // Released for the call because the sink may push a frame from inside it, and
                // PushImage takes the same lock.
                g.unlock();
                if (sink) sink->RequestDarkImage(0, kind);
                g.lock();
                continue;
            }
            // Waiting on the condition variable instead of sleeping releases the lock, so pushing
            // goes on, and lets the destructor end the delay early. The front frame stays in place
            // meanwhile because only this thread removes frames.
            if (correctionDelayMs_ > 0 &&
                wake_.wait_for(g, std::chrono::milliseconds(correctionDelayMs_), [this] { return stop_; }))
                return;
            Frame f = std::move(queue_.front());
            queue_.pop_front();
            fpd::ICalibrationEventSink *sink = sink_;
            g.unlock();
            // The pixels and info belong to the local frame, so these pointers are valid only
            // during the call.
            if (sink) sink->CorrectFinished(1, f.pixels.data(), int(f.pixels.size() * 2), &f.info, 0);
            g.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Frame> queue_;
    bool stop_ = false;
    fpd::ICalibrationEventSink *sink_ = nullptr;
    int width_ = 0, height_ = 0, fullWidth_ = 0, fullHeight_ = 0;
    WString workDir_, subset_;
    std::atomic<bool> initialised_{false};
    std::atomic<uint32_t> option_{0};
    // Atomic because SelectLatelyFrameForGain and LoadTemporaryDefectData read it without the
    // lock.
    std::atomic<int> flow_{kNoFlow};
    std::vector<uint16_t> last_;
    int darkFrames_ = 0;
    int correctionDelayMs_ = 0;
    // Requests still to be made by the worker; PushImage raises it and run() lowers it.
    int darkRequests_ = 0;
    int offsetFrames_ = 1, firstDarkRequest_ = 0, nextDarkRequest_ = 1, offsetResult_ = 0;
    // Declared last so that the lock, the queue and the flags are constructed before the thread
    // starts using them.
    std::thread worker_;
};

}  // namespace

// Returns null when the memory for the object cannot be allocated.
PEER_EXPORT fpd::ICalibration *CreateFpdCalibrationObj() { return new (std::nothrow) PassCalibration; }

PEER_EXPORT void DestroyFpdCalibrationObj(fpd::ICalibration *object) {
    // The cast gives null for a null pointer or an object of another class, and nothing is deleted
    // then.
    if (auto *p = dynamic_cast<PassCalibration *>(object)) delete p;
}
