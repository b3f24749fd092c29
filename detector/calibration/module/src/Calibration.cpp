// The calibration object's life cycle: Init, SetLogLevel, SetSize, SwitchSubset, settings, host attributes, counters.
#include "morvane/Calibration.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <ctime>
#include <exception>
#include <fstream>
#include <new>
#include <stdexcept>

#include "CalibrationShared.h"
#include "morvane/TemplateNames.h"

#include "fpd/Log.h"
#include "fpd/Text.h"

namespace morvane {
using namespace road;

namespace {

// A subset names one folder inside "Correct" (empty: "Default"): no separator but a trailing
// one, and not "." or "..".
bool IsFolderName(const std::u16string &name) {
    // For example "chest" and "chest/" pass, while "a/b" and ".." are refused, and so is "/",
    // because nothing is left once its separator is taken off. The empty name passes because
    // SwitchSubset turns it into "Default".
    if (name.empty()) return true;
    std::u16string stem = name;
    if (EndsWithSeparator(stem)) stem.pop_back();
    return !stem.empty() && stem != u"." && stem != u".." && stem.find_first_of(u"/\\") == std::u16string::npos;
}

}  // namespace

// The flag is set under the mutex and stays set until a Wait consumes it, so a Set that comes
// before the Wait is not lost. Several Sets in a row still count as one.
void AutoResetEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

// Returns true when the event was set and false on timeout. The flag is cleared while the lock is
// still held, so of several threads woken by one Set, the first to get the lock takes the signal
// and the others go on waiting.
bool AutoResetEvent::Wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ok = cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; });
    signalled_ = false;
    return ok;
}

CCalibration::CCalibration() {
    settings_.ResetSettings(ProductDefaults{});
    settings_.ResetFinderSettings(0);
    PerfCounterNow(pushTimer_.frequency);
    pushTimer_.stopped = true;
}

// With sink_ cleared first, the cleanup below makes no calls to the host. Abort returns at once
// for an object that is not initialised, so the releases are repeated explicitly afterwards. Each
// block swallows its exceptions so that the later ones still run. settings_ drops its log pointer
// before log_ is destroyed.
CCalibration::~CCalibration() {
    sink_ = nullptr;
    if (log_) log_->info(u"Quit calibration.");
    try {
        Abort();
    } catch (...) {
    }
    try {
        RecordLastImageTime();
    } catch (...) {
    }
    try {
        ReleasePreOffsetAccumulator();
        ReleaseGainFrames();
        ReleaseDefectSelections();
        FreeWorkBuffers();
        DeleteMethods();
        odmlFilter_.Release();
        gridFilter_.Release();
        ReleasePortableEngine();
        settings_.SetLog(nullptr);
        log_.reset();
        proxy_.reset();
    } catch (...) {
    }
    // A worker still running would end the process at its destruction: stop and join it.
    if (worker_.joinable()) {
        events_[0].Set();
        worker_.join();
    }
}

std::string CCalibration::WorkDirNarrow() const { return fpd::WStringToString(workDir_); }

int CCalibration::Init(fpd::ICalibrationEventSink *sink, int width, int height, int fullWidth, int fullHeight,
                       const char16_t *workDir, const char16_t *subset, int logLevel) {
    // The lock is recursive because SwitchSubset and SetSize, called below, take it again on the
    // same thread.
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return Guard(u"initialize", [&]() -> int {
        if (state_ != kNotInitialised && state_ != kReady) {
            if (log_) log_->alarm(u"Failed to initialize...(%d)", 5);
            return kStateError;
        }
        // These checks come before any member is changed, so a call with bad arguments leaves an
        // initialised object as it was. The refusal goes to the log of the earlier Init, if there
        // was one.
        boost::system::error_code ec;
        const bool dirOk = workDir && workDir[0] && boost::filesystem::is_directory(NarrowPath(workDir), ec);
        if (!sink || width <= 0 || height <= 0 || fullWidth < width || fullHeight < height || !dirOk ||
            logLevel < 0 || logLevel > 4) {
            if (log_) log_->alarm(u"Failed to initialize...(%d)", 20);
            return kInvalidParam;
        }
        const std::u16string dir = WithSeparator(workDir);
        settings_.SetLog(nullptr);
        log_.reset();
        log_.reset(new CalibrationLog(dir + u"calibration.log"));
        log_->SetPriority(logLevel);
        settings_.SetLog(log_.get());
        sink_ = sink;
        workDir_ = dir;
        // The state drops here and this function sets kReady again at its end, so a failed step in
        // between does not leave the kReady of an earlier Init. SwitchSubset and SetSize accept
        // both states.
        state_ = kNotInitialised;
        log_->always(u"%s", std::string(54, '#'));

        recIniPath_ = workDir_ + u"Correct/rec.ini";
        lastImageTick_ = 0;
        try {
            uint32_t tick = 0;
            if (ReadLastImageTime(WorkDirNarrow(), tick)) lastImageTick_ = tick;
        } catch (const std::exception &e) {
            lastImageTick_ = 0;
            log_->warn(u"Fail to read rec.ini...(Exception: %s)", e.what());
        }

        // The host attributes can be read because sink_ was stored above; without a sink
        // GetIntAttr returns its default.
        depth16_ = GetIntAttr(kAttrBitDepth, 0) == 16;
        productFullWidth_ = GetIntAttr(kAttrFullWidth, 0);
        productFullHeight_ = GetIntAttr(kAttrFullHeight, 0);

        // Defaults go in first, so a missing calib.ini leaves the defaults and not the values of
        // an earlier Init. LoadSettings's result is ignored on purpose: initialisation goes on
        // without the file.
        settings_.ResetSettings(ProductDefaults{});
        settings_.ResetSettingsFiles();
        LoadSettings(true);
        settingsJustRead_ = true;  // the subset switch below need not read them again
        ResetFrameCounters();

        int code = SwitchSubset(subset);
        // SwitchSubset consumes the flag only after its own checks. An early return, say for a bad
        // folder name, would leave it set, and the next switch would then skip reading the
        // settings.
        settingsJustRead_ = false;
        if (code != kOk) {
            log_->alarm(u"Failed to initialize while switching subset...(%d)", code);
            return code;
        }
        code = SetSize(width, height, 0, 0, width, height);
        if (code != kOk) {
            log_->alarm(u"Failed to initialize while setting size...(%d)", code);
            return code;
        }

        // A correction library that fails to load is logged but does not fail Init. proxy_ then
        // stays empty, and the next Init tries again. The proxy is handed to the member only after
        // both steps succeeded.
        if (!proxy_) {
            std::unique_ptr<C3rdPartyCorrectionLibProxy> proxy(new C3rdPartyCorrectionLibProxy);
            int result = proxy->Load();
            if (result == 0 && settings_.main.Cfg_EnableSpliceGain)
                result = proxy->InitSpliceGain(WorkDirNarrow(), GetIntAttr(kAttrProductNo, 0));
            if (result != 0) {
                log_->alarm(u"Failed to load correction lib...(%d, Exception: %s)", result < 1 ? 3001 : result,
                            std::string());
            } else {
                proxy_ = std::move(proxy);
                log_->info(u"Loaded correction lib.");
            }
        }
        state_ = kReady;
        log_->info(u"Initialized...");
        return kOk;
    });
}

int CCalibration::SetLogLevel(int level) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return Guard(u"set log level", [&]() -> int {
        if (state_ == kNotInitialised) {
            if (log_) log_->alarm(u"Failed to set log level...(%d)", 5);
            return kStateError;
        }
        if (level < 0 || level > 4) {
            if (log_) log_->alarm(u"Failed to set log level...(%d)", 20);
            return kInvalidParam;
        }
        if (!log_) return kCalibrationFailure;
        log_->SetPriority(level);
        log_->always(u"Set log level...%d.", level);
        return kOk;
    });
}

int CCalibration::SetSize(int fullWidth, int fullHeight, int x, int y, int width, int height) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return Guard(u"set size", [&]() -> int {
        if (log_) log_->info(u"To set size (%d,%d)%dX%d of %dX%d.", x, y, width, height, fullWidth, fullHeight);
        if (state_ != kNotInitialised && state_ != kReady) {
            if (log_) log_->alarm(u"Failed to set size...(%d)", 5);
            return kStateError;
        }
        if (x < 0 || y < 0 || width < 1 || height < 1 || fullWidth < x + width || fullHeight < y + height) {
            if (log_) log_->alarm(u"Failed to set size...(%d)", 20);
            return kInvalidParam;
        }
        // The changes are worked out against the old members, so this and the comparisons below
        // must come before the assignments. Moving a 1024x1024 window from (0,0) to (100,0) in a
        // 2048x2048 panel changes neither its size nor regionPartial_, yet placeChanged makes
        // UpdateGeometry run.
        const bool sizeChanged = width != width_ || height != height_;
        ReleaseGenerationResources();
        width_ = width;
        height_ = height;
        lastLightTick_ = 0;
        judgeFrameCounter_ = 0;
        hasExposure_ = false;
        const bool partial = !(fullWidth == width && fullHeight == height);
        const bool partialChanged = partial != regionPartial_;
        const bool placeChanged = x != regionX_ || y != regionY_ || fullWidth != fullWidth_ || fullHeight != fullHeight_;
        regionPartial_ = partial;
        regionX_ = x;
        regionY_ = y;
        fullWidth_ = fullWidth;
        fullHeight_ = fullHeight;
        if (partialChanged || sizeChanged || (partial && placeChanged)) UpdateGeometry();
        if (log_) log_->info(u"Set size.");
        return DoPrepareCorrection(0);
    });
}

int CCalibration::SwitchSubset(const char16_t *subset) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return Guard(u"switch subset", [&]() -> int {
        if (state_ != kNotInitialised && state_ != kReady) {
            if (log_) log_->alarm(u"Failed to switch subset...(%d)", 5);
            return kStateError;
        }
        const std::u16string name = subset ? subset : u"";
        if (!IsFolderName(name)) {
            if (log_) log_->alarm(u"Failed to switch subset, not a folder name...%s(%d)", name, 20);
            return kInvalidParam;
        }
        ReleaseGenerationResources();
        // Reads the settings again unless Init has just done so, and clears the flag in the same
        // step. A reload from here keeps the current clipping values, since LoadSettings gets
        // false.
        if (!std::exchange(settingsJustRead_, false)) LoadSettings(false);
        ResetFrameCounters();
        const std::u16string folder = WithSeparator(workDir_ + u"Correct/" + (name.empty() ? u"Default" : name));
        boost::system::error_code ec;
        const boost::filesystem::path path = NarrowPath(folder);
        // The error code is not looked at, because the directory test below decides: a folder that
        // already exists is fine. If there is none, the object becomes uninitialised, and calls
        // such as SetLogLevel are refused from then on.
        boost::filesystem::create_directories(path, ec);
        if (!boost::filesystem::is_directory(path, ec)) {
            state_ = kNotInitialised;
            if (log_) log_->alarm(u"Failed to switch subset...%s(%d)", name, 3001);
            return kCalibrationFailure;
        }
        subsetFolder_ = folder;
        subsetName_ = name;
        if (log_) log_->info(u"Switch subset...%s", folder);
        return DoPrepareCorrection(0);
    });
}

// Without calib.ini it returns 13 and leaves settings_ untouched. When reading fails it returns
// kCalibrationFailure, but geometry and active parameters have been refreshed by then. With
// readClipping false, the two clipping values are saved before the read and put back after it.
int CCalibration::LoadSettings(bool readClipping) {
    boost::system::error_code ec;
    if (!boost::filesystem::is_regular_file(WorkDirNarrow() + "calib.ini", ec)) {
        if (log_) log_->warn(u"Failed to load settings...(%d)", 13);
        return 13;
    }
    const int pre = settings_.main.Cfg_ClippingPreValue, post = settings_.main.Cfg_ClippingPostValue;
    const std::string dir = WorkDirNarrow();
    bool ok = RefreshDetectorParams() == kOk && settings_.ReadSettings(dir + "calib.ini", dir + "gr.ini");
    // The defect finder's settings: their defaults (the WeakCut6 grid is a gate high), then calib.ini.
    settings_.ResetFinderSettings(GetIntAttr(kAttrGateSize, 0));
    // ReadFinderSettings stands left of && so that it runs even when the main settings failed to
    // read.
    ok = settings_.ReadFinderSettings() && ok;
    UpdateGeometry();
    SelectActiveParams();
    if (!readClipping) {
        settings_.main.Cfg_ClippingPreValue = pre;
        settings_.main.Cfg_ClippingPostValue = post;
    }
    if (!ok) {
        if (log_) log_->warn(u"Failed to load settings...(%d)", 3001);
        return kCalibrationFailure;
    }
    return kOk;
}

// The value is preset with the default, so a missing sink, or one that leaves the value alone,
// gives defaultValue. The result of GetAttr itself is not examined.
int CCalibration::GetIntAttr(int id, int defaultValue) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = defaultValue;
    if (sink_) sink_->GetAttr(id, &v);
    return v.intValue;
}

std::string CCalibration::GetStrAttr(int id) {
    fpd::AttrValue v{};
    if (sink_) sink_->GetAttr(id, &v);
    // Ends the text even if the host filled the whole array, so the conversion to std::string
    // stops inside it.
    v.text[sizeof v.text - 1] = '\0';
    return v.text;
}

bool CCalibration::SetIntAttr(int id, int value) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = value;
    return sink_ && sink_->SetAttr(id, &v);
}

// Limits a 64-bit total to 0..kMaxFrameTotal before it is narrowed to int: -5 becomes 0, and a
// total above the limit shows as the limit. CheckFrameTotal, in contrast, refuses such a total
// with 38 and still accepts one exactly at the limit.
int CCalibration::FrameCounter(int64_t total) {
    return static_cast<int>(std::min(std::max<int64_t>(total, 0), kMaxFrameTotal));
}

int CCalibration::CheckFrameTotal(int64_t frames, const char16_t *kind) {
    if (frames <= kMaxFrameTotal) return kOk;
    if (log_)
        log_->alarm(u"Failed to prepare for generation of %s template, %lld frames are more than the frame store "
                    u"holds...(%d)",
                    std::u16string(kind), static_cast<long long>(frames), 38);
    return 38;
}

// Writes every counter in the id range, the three totals with their required frames and the rest
// with 0. Without a sink nothing happens, and preOffsetFrames_ keeps its value too.
void CCalibration::ResetFrameCounters() {
    if (!sink_) return;
    preOffsetFrames_ = PreOffsetFramesRequired();
    for (int id = kAttrFirstFrameCounter; id <= kAttrLastFrameCounter; ++id) {
        int value = 0;
        if (id == kAttrFirstFrameCounter) value = preOffsetFrames_;
        if (id == kAttrGainTotalFrames) value = FrameCounter(GainFramesRequired());
        if (id == kAttrDefectTotalFrames) value = FrameCounter(DefectSelectionCount());
        SetIntAttr(id, value);
    }
}


bool CCalibration::RecordLastImageTime() {
    try {
        // Nothing is written when the idle time setting is off or no image time is known; that
        // counts as success. A 32-bit tick has at most 10 digits, so the buffer holds it with its
        // terminator.
        if (settings_.main.Cfg_MinIdleTimeBeforeGenTempl == 0 || lastImageTick_ == 0) return true;
        char text[16];
        std::snprintf(text, sizeof text, "%u", lastImageTick_);
        WriteIniValue(u"params", u"LastImgTimeTick", fpd::StringToWString(text).c_str(), recIniPath_.c_str());
        return true;
    } catch (const std::exception &e) {
        if (log_) log_->warn(u"Failed to record the capture time of the last image...(Exception: %s)", e.what());
        return false;
    }
}

void CCalibration::ReleaseGenerationResources() {
    ReleasePreOffsetAccumulator();
    ReleaseGainFrames();
    ReleaseDefectSelections();
    ReleaseReserved();
}


// The worker is told to quit and joined before the data is cleared, so it cannot be using gain
// data that is going away. Joining without the signal could wait forever.
void CCalibration::ReleaseGainFrames() {
    if (worker_.joinable()) {
        events_[0].Set();
        worker_.join();
    }
    gainDoseMap_.clear();
}

void CCalibration::ReleaseReserved() {}

void CCalibration::FreeWorkBuffers() {
    workBuffers_.clear();
    workPixels_ = 0;
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    for (std::vector<double> &block : lagBlocks_) std::vector<double>().swap(block);
    lagHistory_.clear();
    lagHistoryRows_.clear();
}

// Only the dynamic calibration clears accumulations.
int CCalibration::ClearAccumulation(int, int, int) { return kNotImplemented; }

void CCalibration::AbortGeneration() { Abort(); }
void CCalibration::Reserved() {}

// Does nothing on an uninitialised object. Otherwise the generation resources go first, which
// stops the worker, then the counters are rewritten and the state returns to kReady. The handed
// frame has its own mutex, held just for that step. An exception is logged and not passed on, so
// the caller gets no sign of it.
void CCalibration::Abort() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    try {
        if (state_ == kNotInitialised) return;
        ReleaseGenerationResources();
        ResetFrameCounters();
        ResetImageArrivalMap();
        {
            std::lock_guard<std::mutex> hold(handedLock_);
            ForgetHandedFrame();
        }
        generationKind_ = 0;
        state_ = kReady;
        ReleaseGainApplier();
        ReleaseDefectApplier();
        generationRecord_.reset();
        templateName_.clear();
        maintainCounters_ = false;
        if (log_) log_->info(u"Abort.");
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to abort...(Exception: %s)(%d)", e.what(), 3001);
    }
}

void CCalibration::ResetImageArrivalMap() {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    GiveUpWaitingLight();
}

}  // namespace morvane
