/*
 * Takes the calibration object from construction through Init to a ready state, changes its image
 * size and subset while it is ready, and tears it down. Entry points that do real work run inside
 * Guard, so exceptions become result codes, and they check state_ before they change anything.
 * Init logs first, then reads settings, switches the subset, sets the size and loads the
 * correction library; state_ turns kReady only after that. SetSize, SwitchSubset and Abort share
 * one release path, which also stops and joins the worker thread. Host values travel through sink_
 * as numbered attributes.
 */
#include "morvane/Calibration.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "fpd/Log.h"
#include "fpd/Text.h"

namespace morvane {
namespace {

// Host attributes the life cycle reads and writes.
enum : int {
    kAttrBitDepth = 1006,
    kAttrFullWidth = 1003,
    kAttrFullHeight = 1004,
    kAttrProductNo = 2001,
    // First and last id of a run of eight consecutive counters; ResetFrameCounters walks the whole
    // range, so the ids between them belong to it too.
    kAttrFirstFrameCounter = 5028,
    kAttrLastFrameCounter = 5035,
};

bool EndsWithSeparator(const std::u16string &s) { return !s.empty() && (s.back() == u'/' || s.back() == u'\\'); }

// File and folder names are appended directly to the result, so it has to end in a separator:
// "/data/work" becomes "/data/work/", while a path ending in either slash stays as it is. Empty
// text becomes "/", which is why Init rejects an empty work folder first.
std::u16string WithSeparator(std::u16string s) {
    if (!EndsWithSeparator(s)) s += u'/';
    return s;
}

boost::filesystem::path NarrowPath(const std::u16string &wide) { return fpd::WStringToString(wide); }

}  // namespace

// The flag stays set until a Wait consumes it, so a signal sent before anyone waits is not lost.
// Several calls before one Wait count as a single signal.
void AutoResetEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
}

// Returns true when signalled within the time, false on timeout. The flag is cleared while the
// mutex is still held, so of several waiters woken by one Set only the first gets through; the
// others find the predicate false again and go on waiting.
bool AutoResetEvent::Wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ok = cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; });
    signalled_ = false;
    return ok;
}

CCalibration::CCalibration() {
    settings_.ResetSettings(ProductDefaults{});
    settings_.ResetFinderSettings(0);
    // Only the counter's frequency is wanted here; the returned count is dropped.
    PerfCounterNow(pushTimer_.frequency);
    pushTimer_.stopped = true;
}

CCalibration::~CCalibration() {
    // Cleared first, so that attribute calls made during teardown no longer reach the host:
    // GetIntAttr then yields its default and SetIntAttr returns false.
    sink_ = nullptr;
    if (log_) log_->info(u"Quit calibration.");
    // Each stage has its own try block, so a failure in one does not skip the next and no
    // exception leaves the destructor.
    try {
        Abort();
    } catch (...) {
    }
    try {
        RecordLastImageTime();
    } catch (...) {
    }
    try {
        // Abort returns early on an object that is not initialised, so the releases are repeated
        // here. After a full Abort the worker is already joined and the repeat finds nothing to
        // stop.
        ReleasePreOffsetAccumulator();
        ReleaseGainFrames();
        ReleaseDefectSelections();
        FreeWorkBuffers();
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

// Runs body and returns its code; an exception becomes a logged alarm and a failure code.
// bad_alloc must be caught before std::exception, its base class, or running out of memory would
// no longer give 38. What completes the phrase "Failed to ...". log_ is tested because calls can
// arrive before Init has created it.
template <class F> int CCalibration::Guard(const char16_t *what, F &&body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        if (log_) log_->alarm(u"Failed to %s...(Exception: out of memory)(%d)", what, 38);
        return 38;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to %s...(Exception: %s)(%d)", what, e.what(), 3001);
        return kCalibrationFailure;
    } catch (...) {
        if (log_) log_->alarm(u"Failed to %s...(Exception: unknown)(%d)", what, 3001);
        return kCalibrationFailure;
    }
}

std::string CCalibration::WorkDirNarrow() const { return fpd::WStringToString(workDir_); }

int CCalibration::Init(fpd::ICalibrationEventSink *sink, int width, int height, int fullWidth, int fullHeight,
                       const char16_t *workDir, const char16_t *subset, int logLevel) {
    return Guard(u"initialize", [&]() -> int {
        // A second Init on a ready object is allowed and starts over; any other state, such as a
        // running generation, is refused.
        if (state_ != kNotInitialised && state_ != kReady) {
            if (log_) log_->alarm(u"Failed to initialize...(%d)", 5);
            return kStateError;
        }
        boost::system::error_code ec;
        // The null and empty tests come first so that NarrowPath is not handed a null pointer.
        // With the error code overload a missing folder gives false instead of an exception.
        const bool dirOk = workDir && workDir[0] && boost::filesystem::is_directory(NarrowPath(workDir), ec);
        // Everything is checked before a member changes, so a ready object stays ready after a
        // call with bad arguments.
        if (!sink || width <= 0 || height <= 0 || fullWidth < width || fullHeight < height || !dirOk ||
            logLevel < 0 || logLevel > 4) {
            if (log_) log_->alarm(u"Failed to initialize...(%d)", 20);
            return kInvalidParam;
        }
        const std::u16string dir = WithSeparator(workDir);
        // The previous log is destroyed before the new one is created, because a repeated Init
        // with the same folder names the same file.
        log_.reset();
        log_.reset(new CLog(dir + u"calibration.log"));
        log_->SetPriority(logLevel);
        sink_ = sink;
        workDir_ = dir;
        // A repeated Init gives up readiness here. If a later step fails, the object stays
        // uninitialised and PrepareCorrection answers with the state error.
        state_ = kNotInitialised;
        log_->always(u"%s", std::string(54, '#'));

        recIniPath_ = workDir_ + u"Correct/rec.ini";
        lastImageTick_ = 0;
        // An unreadable rec.ini is not fatal: the tick falls back to 0 and a warning is logged.
        try {
            uint32_t tick = 0;
            if (ReadLastImageTime(WorkDirNarrow(), tick)) lastImageTick_ = tick;
        } catch (const std::exception &e) {
            lastImageTick_ = 0;
            log_->warn(u"Fail to read rec.ini...(Exception: %s)", e.what());
        }

        depth16_ = GetIntAttr(kAttrBitDepth, 0) == 16;
        productFullWidth_ = GetIntAttr(kAttrFullWidth, 0);
        productFullHeight_ = GetIntAttr(kAttrFullHeight, 0);

        settings_.ResetSettings(ProductDefaults{});
        settings_.ResetSettingsFiles();
        // The one place where the clipping values are taken from the files. The subset switch
        // below loads the settings again but keeps these values.
        LoadSettings(true);
        ResetFrameCounters();

        int code = SwitchSubset(subset);
        if (code != kOk) {
            log_->alarm(u"Failed to initialize while switching subset...(%d)", code);
            return code;
        }
        // The image starts as its own full frame at 0,0, so regionPartial_ becomes false.
        code = SetSize(width, height, 0, 0, width, height);
        if (code != kOk) {
            log_->alarm(u"Failed to initialize while setting size...(%d)", code);
            return code;
        }

        // The library is kept across repeated Init calls. A failed load is logged but does not
        // fail Init; proxy_ then stays null and the next Init tries again. Results below 1 are
        // logged as 3001.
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

// Places a width by height image at x,y inside the full frame. It must fit: x 100 with width 1000
// needs a full width of at least 1100. Also accepted before the object is ready, because Init
// calls it.
int CCalibration::SetSize(int fullWidth, int fullHeight, int x, int y, int width, int height) {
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
        // Compared before the members are overwritten below; the same holds for partialChanged and
        // placeChanged.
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
        // The position matters only for a partial region, since a full frame can only lie at 0,0.
        // Moving a 1536x1536 region of a 3072x3072 frame from x 0 to x 512 changes neither size
        // nor partial, yet placeChanged still triggers the update.
        if (partialChanged || sizeChanged || (partial && placeChanged)) UpdateGeometry();
        if (log_) log_->info(u"Set size.");
        return DoPrepareCorrection(0);
    });
}

int CCalibration::SwitchSubset(const char16_t *subset) {
    return Guard(u"switch subset", [&]() -> int {
        if (state_ != kNotInitialised && state_ != kReady) {
            if (log_) log_->alarm(u"Failed to switch subset...(%d)", 5);
            return kStateError;
        }
        // Generation resources are released and settings reloaded before the folder is checked, so
        // both have happened even when the switch fails.
        ReleaseGenerationResources();
        LoadSettings(false);
        ResetFrameCounters();
        // Null and empty both select the "Default" folder, but subsetName_ then stays empty.
        const std::u16string name = subset ? subset : u"";
        const std::u16string folder = WithSeparator(workDir_ + u"Correct/" + (name.empty() ? u"Default" : name));
        boost::system::error_code ec;
        const boost::filesystem::path path = NarrowPath(folder);
        // The error code is not examined; the is_directory test after it decides, which also
        // covers a folder that already existed.
        boost::filesystem::create_directories(path, ec);
        if (!boost::filesystem::is_directory(path, ec)) {
            // After this failure only a successful Init makes the object ready again; a later
            // successful switch does not set kReady. subsetFolder_ and subsetName_ keep their
            // former values.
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

// Reads calib.ini and gr.ini from the work folder. Without readClipping the two clipping values
// are saved beforehand and put back afterwards, even when reading fails. Failure returns 13, which
// Init and SwitchSubset ignore, so they carry on with the settings as they stand.
int CCalibration::LoadSettings(bool readClipping) {
    const int pre = settings_.main.Cfg_ClippingPreValue, post = settings_.main.Cfg_ClippingPostValue;
    const std::string dir = WorkDirNarrow();
    const bool ok = settings_.ReadSettings(dir + "calib.ini", dir + "gr.ini");
    if (!readClipping) {
        settings_.main.Cfg_ClippingPreValue = pre;
        settings_.main.Cfg_ClippingPostValue = post;
    }
    if (!ok) {
        if (log_) log_->warn(u"Failed to load settings...(%d)", 13);
        return 13;
    }
    return kOk;
}

int CCalibration::GetIntAttr(int id, int defaultValue) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    // The default goes in before the call, so it is returned when there is no sink or the host
    // leaves the value untouched.
    v.intValue = defaultValue;
    if (sink_) sink_->GetAttr(id, &v);
    return v.intValue;
}

std::string CCalibration::GetStrAttr(int id) {
    fpd::AttrValue v{};
    if (sink_) sink_->GetAttr(id, &v);
    // Forces a terminating zero, so text that fills the whole field cannot be read past its end.
    // Without a sink the zeroed record gives an empty string.
    v.text[sizeof v.text - 1] = '\0';
    return v.text;
}

bool CCalibration::SetIntAttr(int id, int value) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = value;
    return sink_ && sink_->SetAttr(id, &v);
}

void CCalibration::ResetFrameCounters() {
    for (int id = kAttrFirstFrameCounter; id <= kAttrLastFrameCounter; ++id) SetIntAttr(id, 0);
}

void CCalibration::UpdateGeometry() {}

void CCalibration::RecordLastImageTime() {}

void CCalibration::ReleaseGenerationResources() {
    ReleasePreOffsetAccumulator();
    ReleaseGainFrames();
    ReleaseDefectSelections();
    ReleaseReserved();
}

void CCalibration::ReleasePreOffsetAccumulator() {}

// Blocks until the worker has returned. The event is set before the join to wake a worker waiting
// on it. It must not be called from the worker itself, since a thread cannot join itself.
void CCalibration::ReleaseGainFrames() {
    if (worker_.joinable()) {
        events_[0].Set();
        worker_.join();
    }
}

void CCalibration::ReleaseDefectSelections() {}

void CCalibration::ReleaseReserved() {}

void CCalibration::FreeWorkBuffers() { workBuffers_.clear(); }

// Does not check state_, so SetSize and SwitchSubset can use it while Init is still running;
// PrepareCorrection adds the kReady check for outside callers. Only option 0 is accepted, and it
// drops the work buffers.
int CCalibration::DoPrepareCorrection(uint32_t option) {
    if (option != 0) {
        if (log_) log_->alarm(u"Failed to prepare correction 0x%08x...(%d)", option, 7);
        return kNotImplemented;
    }
    FreeWorkBuffers();
    preparedOption_ = 0;
    return kOk;
}

int CCalibration::PrepareCorrection(uint32_t option, uint32_t modeFlags, bool verbose) {
    return Guard(u"prepare correction", [&]() -> int {
        if (log_) log_->info(u"To prepare correction(%x,%x,%d).", option, modeFlags, verbose ? 1 : 0);
        if (state_ != kReady) {
            if (log_) log_->alarm(u"Failed to prepare correction...(%d)", 5);
            return kStateError;
        }
        return DoPrepareCorrection(option);
    });
}

// Correction of pushed frames, the template flows and the path getters are not part of
// this build of the object: they answer 7.
int CCalibration::PushImage(const uint16_t *, int, const fpd::FrameInfo *) { return kNotImplemented; }
int CCalibration::PreparePreOffsetGeneration() { return kNotImplemented; }
int CCalibration::GeneratePreOffsetTemplate() { return kNotImplemented; }
int CCalibration::GetPreOffsetTemplatePath(char16_t *) { return kNotImplemented; }
int CCalibration::PrepareGainGeneration() { return kNotImplemented; }
int CCalibration::SelectLatelyFrameForGain(int, int) { return kNotImplemented; }
int CCalibration::ClearDosePoint(int) { return kNotImplemented; }
int CCalibration::GenerateGainTemplate() { return kNotImplemented; }
int CCalibration::GetGainTemplatePath(char16_t *) { return kNotImplemented; }
int CCalibration::PrepareDefectGeneration() { return kNotImplemented; }
int CCalibration::LoadTemporaryDefectData(int, uint16_t *, int, fpd::FrameInfo *) { return kNotImplemented; }
int CCalibration::SelectLatelyFrameForDefect(int) { return kNotImplemented; }
int CCalibration::GenerateDefectTemplate() { return kNotImplemented; }
int CCalibration::GetDefectTemplatePath(char16_t *) { return kNotImplemented; }
int CCalibration::GetDefectTemporaryFilePath(char16_t *) { return kNotImplemented; }
int CCalibration::MergeDefectTemplates(char16_t *, int *) { return kNotImplemented; }
int CCalibration::PrepareGridGeneration() { return kNotImplemented; }
int CCalibration::GenerateGridTemplate() { return kNotImplemented; }
int CCalibration::GetGridTemplatePath(char16_t *) { return kNotImplemented; }
int CCalibration::ApplyDefectCalibration(uint16_t *, int) { return kNotImplemented; }

// Lag and most-gain templates are not made by this module.
int CCalibration::PrepareLagGeneration() { return kNotImplemented; }
int CCalibration::SelectLastFrameForLag(int) { return kNotImplemented; }
int CCalibration::GenerateLagTemplate() { return kNotImplemented; }
int CCalibration::GetMostGainTemplatePath(char16_t *) { return kNotImplemented; }
int CCalibration::ClearAccumulation(int, int, int) { return kNotImplemented; }

void CCalibration::AbortGeneration() { Abort(); }
void CCalibration::Reserved() {}

// Returns to kReady from any initialised state, but leaves an uninitialised object alone, so it
// cannot stand in for Init. Exceptions not derived from std::exception pass through; the
// destructor catches those itself.
void CCalibration::Abort() {
    try {
        if (state_ == kNotInitialised) return;
        ReleaseGenerationResources();
        generationKind_ = 0;
        state_ = kReady;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to abort...(Exception: %s)(%d)", e.what(), 3001);
    }
}

void CCalibration::ResetImageArrivalMap() {}

}  // namespace morvane
