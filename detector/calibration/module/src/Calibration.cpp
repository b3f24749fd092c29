#include "morvane/Calibration.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <new>
#include <stdexcept>

#include "morvane/TemplateNames.h"

#include "fpd/Log.h"
#include "fpd/Text.h"

namespace morvane {
namespace {

// Host attributes the life cycle reads and writes.
enum : int {
    kAttrBitDepth = 1006,
    kAttrFullWidth = 1003,
    kAttrFullHeight = 1004,
    kAttrDriveMode = 1013,
    kAttrGateSize = 1016,
    kAttrProductNo = 2001,
    kAttrFirstFrameCounter = 5028,
    kAttrGainTotalFrames = 5030,
    kAttrDefectTotalFrames = 5032,
    kAttrLastFrameCounter = 5035,
};

bool EndsWithSeparator(const std::u16string &s) { return !s.empty() && (s.back() == u'/' || s.back() == u'\\'); }

std::u16string WithSeparator(std::u16string s) {
    if (!EndsWithSeparator(s)) s += u'/';
    return s;
}

boost::filesystem::path NarrowPath(const std::u16string &wide) { return fpd::WStringToString(wide); }

// A subset names one folder inside "Correct" (empty: "Default"): no separator but a trailing
// one, and not "." or "..".
bool IsFolderName(const std::u16string &name) {
    if (name.empty()) return true;
    std::u16string stem = name;
    if (EndsWithSeparator(stem)) stem.pop_back();
    return !stem.empty() && stem != u"." && stem != u".." && stem.find_first_of(u"/\\") == std::u16string::npos;
}

}  // namespace

void AutoResetEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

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
        if (state_ != kNotInitialised && state_ != kReady) {
            if (log_) log_->alarm(u"Failed to initialize...(%d)", 5);
            return kStateError;
        }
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

        depth16_ = GetIntAttr(kAttrBitDepth, 0) == 16;
        productFullWidth_ = GetIntAttr(kAttrFullWidth, 0);
        productFullHeight_ = GetIntAttr(kAttrFullHeight, 0);

        settings_.ResetSettings(ProductDefaults{});
        settings_.ResetSettingsFiles();
        LoadSettings(true);
        ResetFrameCounters();

        int code = SwitchSubset(subset);
        if (code != kOk) {
            log_->alarm(u"Failed to initialize while switching subset...(%d)", code);
            return code;
        }
        code = SetSize(width, height, 0, 0, width, height);
        if (code != kOk) {
            log_->alarm(u"Failed to initialize while setting size...(%d)", code);
            return code;
        }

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
        LoadSettings(false);
        ResetFrameCounters();
        const std::u16string folder = WithSeparator(workDir_ + u"Correct/" + (name.empty() ? u"Default" : name));
        boost::system::error_code ec;
        const boost::filesystem::path path = NarrowPath(folder);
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
    v.text[sizeof v.text - 1] = '\0';
    return v.text;
}

bool CCalibration::SetIntAttr(int id, int value) {
    fpd::AttrValue v{};
    v.type = fpd::kValueInt;
    v.intValue = value;
    return sink_ && sink_->SetAttr(id, &v);
}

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
    for (std::vector<double> &block : lagBlocks_) std::vector<double>().swap(block);
    lagHistory_.clear();
    lagHistoryRows_.clear();
}

// Only the dynamic calibration clears accumulations.
int CCalibration::ClearAccumulation(int, int, int) { return kNotImplemented; }

void CCalibration::AbortGeneration() { Abort(); }
void CCalibration::Reserved() {}

void CCalibration::Abort() {
    try {
        if (state_ == kNotInitialised) return;
        ReleaseGenerationResources();
        ResetFrameCounters();
        ResetImageArrivalMap();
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
    arrivalCounts_.clear();
    waitingForDark_ = false;
}

namespace {

// Host attributes of the correction road.
enum : int {
    kAttrGridPreProcess = 314,
    kAttrLastTftBits = 318,
    kAttrTriggerMode = 2019,
    kAttrPrepCapMode = 2032,
    kAttrExpMode = 2050,
    kAttrSubProduct = 2061,
    kAttrDummyTop = 1009,
    kAttrDummyBottom = 1010,
    kAttrDummyLeft = 1011,
    kAttrDummyRight = 1012,
    kAttrStatisticDummyTop = 308,
    kAttrStatisticDummyBottom = 309,
    kAttrStatisticDummyLeft = 310,
    kAttrStatisticDummyRight = 311,
    kAttrBinning = 2047,
    kAttrTftMask = 2101,
    kAttrSoftExposure = 2112,
    kAttrCurrentOption = 5022,
    kAttrAuthority = 5011,
    kAttrPreviewEnable = 508,
    kAttrFusion = 315,
    kAttrPga = 2030,
    kAttrDelayTime = 2023,
    kAttrPreviewWidth = 5009,
    kAttrPreviewHeight = 5010,
    kAttrConfigCode = 2093,
    kAttrAutoStopSequence = 520,
    kAuthorityRawImage = 0x1,
    kAuthorityTest = 0x2000,
};

int BitCount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

int CeilDiv(int v, int d) { return d > 0 ? (v + d - 1) / d : v; }

void BinningFactors(int binning, int &h, int &v) {
    if (binning == 129) {
        h = 1;
        v = 2;
    } else {
        h = v = binning + 1;
    }
    if (h < 1) h = 1;
    if (v < 1) v = 1;
}

uint32_t MillisecondsOf(const PerfTimer &timer) { return static_cast<uint32_t>(ElapsedMicroseconds(timer) / 1000u); }

const char *const kStatisticNames[6] = {"prepare-correction", "push-image", "correct-finish",
                                        "do-offset",          "do-gain",    "do-defect"};

}  // namespace

Margins ScaleMarginsToWindow(const Margins &source, const WindowGeometry &g) {
    if (source.left == 0 && source.top == 0 && source.right == 0 && source.bottom == 0) return Margins{};
    int h = 1, v = 1;
    BinningFactors(g.binning, h, v);
    Margins m{CeilDiv(source.left, h), CeilDiv(source.top, v), CeilDiv(source.right, h), CeilDiv(source.bottom, v)};
    if (!g.subWindow) return m;
    Margins w;
    w.left = std::max(0, m.left - g.left);
    w.top = std::max(0, m.top - g.top);
    w.right = std::max(0, g.left + m.right + g.width - g.fullWidth);
    w.bottom = std::max(0, g.top + m.bottom + g.height - g.fullHeight);
    return w;
}

KeyArea ScaleAreaToWindow(const KeyArea &source, const Margins &current, const WindowGeometry &g) {
    const int xLo = current.left, xHi = g.width - current.right - 1;
    const int yLo = current.top, yHi = g.height - current.bottom - 1;
    if (source.beginX == 0 && source.beginY == 0 && source.endX == 0 && source.endY == 0)
        return KeyArea{xLo, yLo, xHi, yHi};
    int h = 1, v = 1;
    BinningFactors(g.binning, h, v);
    auto clamp = [](int value, int lo, int hi) { return std::min(std::max(value, lo), hi); };
    KeyArea a;
    a.beginX = clamp(source.beginX / h + g.width / 2, xLo, xHi);
    a.endX = clamp(g.width / 2 + source.endX / h, xLo, xHi);
    a.beginY = clamp(source.beginY / v + g.height / 2, yLo, yHi);
    a.endY = clamp(g.height / 2 + source.endY / v, yLo, yHi);
    return a;
}

void TimeStatistic::Add(uint32_t ms) {
    static const uint32_t bounds[9] = {1, 5, 10, 25, 50, 100, 250, 500, 1000};
    totalMs += ms;
    ++count;
    for (int i = 0; i < 9; ++i) {
        if (ms <= bounds[i]) {
            ++buckets[i];
            break;
        }
    }
}

void CCalibration::UpdateGeometry() {
    WindowGeometry g;
    g.width = width_;
    g.height = height_;
    g.subWindow = regionPartial_;
    g.left = regionX_;
    g.top = regionY_;
    g.fullWidth = fullWidth_;
    g.fullHeight = fullHeight_;
    g.binning = GetIntAttr(kAttrBinning, 0);
    const MainSettings &m = settings_.main;
    dummyRect_ = ScaleMarginsToWindow(m.nffDummy, g);
    centreArea_ = ScaleAreaToWindow(m.defectKeyArea, dummyRect_, g);
    gainArea_ = ScaleAreaToWindow(m.gainKeyArea, dummyRect_, g);
    if (m.Cfg_ChamferingLength > 0 && gainArea_.beginY < m.Cfg_ChamferingLength) gainArea_.beginY = m.Cfg_ChamferingLength;
}

void CCalibration::RefreshModeFlags() {
    const int trigger = GetIntAttr(kAttrTriggerMode, 0);
    const int soft = GetIntAttr(kAttrSoftExposure, 0);
    ModeFlags f = modeFlags_;
    f.dynamic = (GetIntAttr(kAttrExpMode, 0) & 0x80) != 0;
    f.prepAcq2 = trigger == 3 && GetIntAttr(kAttrPrepCapMode, 0) == 1;
    f.softMfs = trigger == 2 && soft == 1;
    f.softMfsa = trigger == 2 && soft == 2;
    f.subProduct6 = GetIntAttr(kAttrSubProduct, 0) == 6;
    modeFlags_ = f;
}

void CCalibration::CopyModeFlagsToSettings() {
    settings_.mode.dynamic = modeFlags_.dynamic;
    settings_.mode.prepAcq2 = modeFlags_.prepAcq2;
    settings_.mode.softMfs = modeFlags_.softMfs;
    settings_.mode.softMfsa = modeFlags_.softMfsa;
    settings_.mode.subProduct6 = modeFlags_.subProduct6;
    settings_.mode.gos = modeFlags_.gos;
}

int CCalibration::RefreshDetectorParams() {
    if (state_ != kNotInitialised && state_ != kReady) return kStateError;
    RefreshModeFlags();
    modeFlags_.gos = IsGosMode();
    // The record starts again from the product's defaults with the host's dummies; calib.ini is
    // read over them afterwards. The model-family flag stays off: its marker text is not known.
    ProductDefaults p;
    p.product = GetIntAttr(kAttrProductNo, 0);
    p.subProduct = GetIntAttr(kAttrSubProduct, 0);
    p.dummy = {GetIntAttr(kAttrDummyLeft, 0), GetIntAttr(kAttrDummyTop, 0), GetIntAttr(kAttrDummyRight, 0),
               GetIntAttr(kAttrDummyBottom, 0)};
    p.statistic = {GetIntAttr(kAttrStatisticDummyLeft, 0), GetIntAttr(kAttrStatisticDummyTop, 0),
                   GetIntAttr(kAttrStatisticDummyRight, 0), GetIntAttr(kAttrStatisticDummyBottom, 0)};
    p.driveMode = GetIntAttr(kAttrDriveMode, 0);
    if (p.product == 180 && GetIntAttr(kAttrFullWidth, 0) == 4267 && GetIntAttr(kAttrFullHeight, 0) == 4267)
        p.dummy = {160, 160, 160, 160};
    settings_.ResetSettings(p);
    CopyModeFlagsToSettings();
    return kOk;
}

int CCalibration::TftNumberOfIndex(int index) const {
    if (tftMask_ == 0 || index < 0 || index > 31) return 0;
    int seen = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (!(static_cast<uint32_t>(tftMask_) & (1u << bit))) continue;
        if (seen++ == index) return bit + 1;
    }
    return 0;
}

bool CCalibration::SelectTft(int index) {
    if (index < 0 || index >= tftCount_) {
        currentTft_ = 0;
        return false;
    }
    currentTft_ = settings_.main.Cfg_EnableTftGroup ? index : 0;
    return true;
}

bool CCalibration::SelectTftByBit(int bit) {
    if (bit < 0 || bit >= 32) return false;
    const uint32_t mask = static_cast<uint32_t>(tftMask_);
    if (mask == 0) return bit == 0 && SelectTft(0);
    if (!(mask & (1u << bit))) return false;
    return SelectTft(BitCount(mask & ((1u << bit) - 1u)));
}

int CCalibration::ImageFlowKind(int flag) {
    if (!sink_) return 0;
    return ClassifyImageFlow(GetIntAttr(2001, 0), GetIntAttr(kAttrTriggerMode, 0), GetIntAttr(kAttrPrepCapMode, 0),
                             flag != 0, GetIntAttr(kAttrExpMode, 0));
}

uint16_t *CCalibration::WorkBuffer(int kind, int tft) {
    const auto it = workBuffers_.find(kind);
    if (it == workBuffers_.end()) return nullptr;
    if (tft == -1) tft = currentTft_;
    if (tft < 0 || tft >= tftCount_) return nullptr;
    const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (it->second.size() < one * static_cast<std::size_t>(tft + 1)) return nullptr;
    return it->second.data() + one * static_cast<std::size_t>(tft);
}

void CCalibration::CopyToWorkBuffer(const uint16_t *source, std::size_t pixelCount, int kind, int tft) {
    uint16_t *target = WorkBuffer(kind, tft);
    const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (!target || !source) return;
    std::copy(source, source + std::min(pixelCount, one), target);
}

void CCalibration::ComputeImageAverages(uint16_t *averageOut, uint16_t *centreOut, const uint16_t *image) {
    if (!image) return;
    const Margins &d = dummyRect_;
    if (averageOut) {
        const int method = settings_.main.Cfg_CalcAvgValueOfImageMethod;
        uint32_t avg = 0;
        if (method == 1)
            avg = MeanOfPixels(image, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        else if (method != 0)
            avg = MeanOfRect(image, width_, height_, d.left, d.top, width_ - d.right - 1, height_ - d.bottom - 1);
        *averageOut = static_cast<uint16_t>(avg);
    }
    if (centreOut) {
        const KeyArea &c = centreArea_;
        *centreOut = static_cast<uint16_t>(MeanOfRect(image, width_, height_, c.beginX, c.beginY, c.endX, c.endY));
    }
}

bool CCalibration::TimeStatisticEnabled(int index) const {
    const MainSettings &m = settings_.main;
    switch (index) {
    case 0: return m.Cfg_EnableTimeStatisticOfPrepareCorrection;
    case 1: return m.Cfg_EnableTimeStatisticOfPushImage;
    case 2: return m.Cfg_EnableTimeStatisticOfCorrctionFinished;
    case 3: return m.Cfg_EnableTimeStatisticOfDoingOffset;
    case 4: return m.Cfg_EnableTimeStatisticOfDoingGain;
    case 5: return m.Cfg_EnableTimeStatisticOfDoingDefect;
    default: return false;
    }
}

void CCalibration::AddTimeStatistic(int index, uint32_t ms) {
    if (index >= 0 && index < 6) statistics_[index].Add(ms);
}

void CCalibration::ResetTimeStatistic(int index) {
    if (index >= 0 && index < 6) statistics_[index] = TimeStatistic{};
}

void CCalibration::ResetTimeStatisticsExcept(int index) {
    for (int i = 0; i < 6; ++i)
        if (i != index) ResetTimeStatistic(i);
}

int CCalibration::DoPrepareCorrection(uint32_t option, uint32_t modeFlags, bool verbose) {
    (void)modeFlags;
    Abort();
    if (!sink_ || (state_ != kNotInitialised && state_ != kReady)) {
        if (log_) log_->alarm(u"Failed to prepare correction...(%d)", 5);
        return kStateError;
    }
    PerfTimer watch;
    watch.Start();
    gridPreProcess_ = GetIntAttr(kAttrGridPreProcess, 0) == 1 && (option & (kOptHwDefect | kOptSwDefect)) != 0;
    int code = kOk;
    try {
        const ModeFlags before = modeFlags_;
        RefreshModeFlags();
        const CalibSettings &s = settings_;
        const bool reload = (s.Cfg_EnableChildDynamic && before.dynamic != modeFlags_.dynamic) ||
                            (s.Cfg_EnableChildPrepAcq2 && before.prepAcq2 != modeFlags_.prepAcq2) ||
                            (s.Cfg_EnableChildSoftMFS && before.softMfs != modeFlags_.softMfs) ||
                            (s.Cfg_EnableChildSoftMFSA && before.softMfsa != modeFlags_.softMfsa);
        CopyModeFlagsToSettings();
        if (reload)
            LoadSettings(false);
        else
            SelectActiveParams();
        ResetFrameCounters();
        gridRemovalActive_ = false;

        const uint32_t lastBits = static_cast<uint32_t>(GetIntAttr(kAttrLastTftBits, 0));
        lastTftNumber_ = 0;
        for (int bit = 31; bit >= 0; --bit) {
            if (lastBits & (1u << bit)) {
                lastTftNumber_ = bit + 1;
                break;
            }
        }
        if (settings_.main.Cfg_EnableTftGroup) {
            tftMask_ = GetIntAttr(kAttrTftMask, 0);
            tftCount_ = tftMask_ == 0 ? 1 : BitCount(static_cast<uint32_t>(tftMask_));
        } else {
            tftMask_ = 0;
            tftCount_ = 1;
        }
        currentTft_ = 0;

        if (methods_.empty() || tftMask_ != methodsMask_) {
            DeleteMethods();
            for (int i = 0; i < tftCount_; ++i) methods_.push_back(new CCalibrationMethods(settings_));
            methodsMask_ = tftMask_;
        }

        code = PrepareImageCalibration(fpd::portable::ApplyingRequest{});

        if (code == kOk) {
            for (int i = 0; i < tftCount_ && code == kOk; ++i) {
                MethodsPrepareArgs a;
                a.width = width_;
                a.height = height_;
                a.subWindow = regionPartial_;
                a.left = regionX_;
                a.top = regionY_;
                a.fullWidth = fullWidth_;
                a.fullHeight = fullHeight_;
                a.product = GetIntAttr(kAttrProductNo, 0);
                a.shortNames = a.product == 128;
                a.subProduct = GetIntAttr(kAttrSubProduct, 0);
                a.binning = GetIntAttr(kAttrBinning, 0);
                a.triggerMode = GetIntAttr(kAttrTriggerMode, 0);
                a.prepCapMode = GetIntAttr(kAttrPrepCapMode, 0);
                a.freeSyncSubFlow = GetIntAttr(2070, 0);
                a.expMode = GetIntAttr(kAttrExpMode, 0);
                a.sequenceInterval = GetIntAttr(2018, 0);
                a.authority = GetIntAttr(5011, 0);
                a.workDir = WorkDirNarrow();
                a.subset = fpd::WStringToString(subsetName_);
                a.option = option;
                a.secondOptions = modeFlags;
                a.gridRemoval = gridPreProcess_;
                a.tftNumber = TftNumberOfIndex(i);
                a.lastTft = a.tftNumber == lastTftNumber_;
                a.fpd = fpdParams_.get();
                a.size = sizeParams_.get();
                a.gridFilter = &gridFilter_;
                a.odmlFilter = &odmlFilter_;
                a.gridReady = &gridRemovalActive_;
                int step = 0;
                const int result = methods_[static_cast<std::size_t>(i)]->Prepare(a, &step);
                if (result != kOk) {
                    if (log_) log_->alarm(u"Failed to prepare correction 0x%08x(#%d,%d)...%d", option, i, step, result);
                    return result;
                }
            }
            offsetType_ = methods_.front()->GetOffsetType();
            if (GetIntAttr(kAttrFusion, 0) == 1)
                fusionImage_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
            else
                std::vector<uint16_t>().swap(fusionImage_);
            const std::size_t n = static_cast<std::size_t>(tftCount_) * static_cast<std::size_t>(width_) *
                                  static_cast<std::size_t>(height_);
            if (n != workPixels_) {
                FreeWorkBuffers();
                for (int kind : {kWorkImage, kLightCopy, kDarkFrame}) workBuffers_[kind].assign(n, 0);
                if (settings_.main.Cfg_EnableOdml && (dummyRect_.left != 0 || dummyRect_.right != 0))
                    workBuffers_[kOdmlScratch].assign(n, 0);
                if (settings_.main.Cfg_EnableDynLag) {
                    for (std::vector<double> &block : lagBlocks_) block.assign(n, 0.0);
                    lagHistory_.assign(static_cast<std::size_t>(settings_.main.Cfg_DynLagKeyFrameCnt) + 1,
                                       std::vector<double>(n, 0.0));
                    for (std::vector<double> &row : lagHistory_) lagHistoryRows_.push_back(row.data());
                }
                workPixels_ = n;
            }
        }
    } catch (const std::exception &e) {
        if (log_) log_->warn(u"Exception: %s", e.what());
        if (code < 1) code = kCalibrationFailure;
    }
    if (code != kOk) {
        if (log_) log_->alarm(u"Failed to prepare correction 0x%08x...%d", option, code);
        return code;
    }
    if (verbose) {
        if (TimeStatisticEnabled(0)) {
            watch.Stop();
            const uint32_t ms = MillisecondsOf(watch);
            AddTimeStatistic(0, ms);
            if (log_) log_->debug(u"Time consuming of last %s:%ums.", kStatisticNames[0], ms);
        }
        for (int i = 0; i < 6; ++i) {
            if (!TimeStatisticEnabled(i) || !log_) continue;
            const TimeStatistic &t = statistics_[i];
            log_->info(u"Time statistic of %s <%I64u/%u,1:%u,5:%u,10:%u,25:%u,50:%u,100:%u,250:%u,500:%u,1000:%u>",
                       kStatisticNames[i], t.totalMs, t.count, t.buckets[0], t.buckets[1], t.buckets[2], t.buckets[3],
                       t.buckets[4], t.buckets[5], t.buckets[6], t.buckets[7], t.buckets[8]);
        }
    }
    ResetTimeStatisticsExcept(0);
    preparedOption_ = option;
    pairedDarkReady_ = false;
    if (log_)
        log_->info(u"Prepare correction...0x%08x%s", option,
                   gridPreProcess_ ? std::string("(Enable GridRemovalPreProcess)") : std::string());
    return kOk;
}

int CCalibration::PushImage(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info) {
    pushTimer_.Start();
    finishTimer_.Start();
    fpd::FrameInfo copy{};
    try {
        if (info) copy = *info;
        if (info && generationKind_ != 1) lastImageTick_ = info->captureTime;
        auto reject = [&]() {
            if (sink_) sink_->CorrectFinished(0, pixels, byteCount, &copy, 0);
            return kOk;
        };
        if (state_ != kReady && state_ != kCollecting) {
            if (log_) log_->alarm(u"Failed to push image...(%d)", 5);
            return reject();
        }
        if (!pixels || !info) {
            if (log_) log_->alarm(u"Failed to push image...(%d)", 20);
            reject();
            return kInvalidParam;
        }
        if (static_cast<long long>(byteCount) != 2LL * width_ * height_) {
            if (log_) log_->alarm(u"Failed to push image...Wrong size.");
            return reject();
        }
        if (!SelectTftByBit(copy.tftBit)) {
            if (log_) log_->alarm(u"Failed to push image(Tft:%d of %d)...(%d)", copy.tftBit, tftMask_, 20);
            return reject();
        }
        const int option = GetIntAttr(kAttrCurrentOption, 0);
        if (log_)
            log_->debug(u"To push image.(ImageType: 0x%x, CorrectOption: 0x%x, Tft:%d of %d)", copy.imageType, option,
                        copy.tftBit, tftMask_);
        exposureReference_ = copy.hostReference;
        defectLine_ = defectStatus_ = -1;
        {
            boost::system::error_code ec;
            stepImagesAllowed_ = settings_.main.Cfg_EnableSaveStepImg &&
                                 (GetIntAttr(kAttrAuthority, 0) & kAuthorityRawImage) != 0 &&
                                 boost::filesystem::is_directory(NarrowPath(subsetFolder_ + u"stepimg"), ec);
            const int both = kAuthorityTest | kAuthorityRawImage;
            ghostTestAllowed_ = settings_.main.Cfg_EnableSaveGhostTestData &&
                                (GetIntAttr(kAttrAuthority, 0) & both) == both &&
                                boost::filesystem::is_directory(NarrowPath(subsetFolder_ + u"testghost"), ec);
        }
        if (stepImagesAllowed_) SaveStepImage(pixels, "push", copy.imageType);
        if (copy.imageType == fpd::kFrameGhostDark) {
            PushGhostDarkFrame(pixels, copy);
            return kOk;
        }
        if (generationKind_ == 1) {
            if (ImageFlowKind(0) != 3 || copy.imageType == fpd::kFrameDarkBefore)
                PushPreOffsetFrame(pixels, static_cast<std::size_t>(byteCount) / 2);
            return kOk;
        }
        const int flow = ImageFlowKind(0);
        if (flow == 2)
            PushDynamicFrame(pixels, byteCount, info, copy);
        else if (flow == 3)
            PushPairedFrame(pixels, byteCount, copy);
        else
            PushStandardFrame(pixels, byteCount, info, copy);
        if (TimeStatisticEnabled(1)) AddTimeStatistic(1, MillisecondsOf(pushTimer_));
        return kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to push image...(Exception: %s)", e.what());
        return kCalibrationFailure;
    }
}

void CCalibration::PushDynamicFrame(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info,
                                    fpd::FrameInfo &copy) {
    PushStandardFrame(pixels, byteCount, info, copy);
}

void CCalibration::PushStandardFrame(const uint16_t *pixels, int byteCount, const fpd::FrameInfo *info,
                                     fpd::FrameInfo &copy) {
    const MainSettings &m = settings_.main;
    const std::size_t count = static_cast<std::size_t>(byteCount) / 2;
    uint16_t *w0 = WorkBuffer(kWorkImage, -1);
    uint16_t *w1 = WorkBuffer(kLightCopy, -1);
    const bool saturationSource = copy.imageType == fpd::kFrameLight && m.Cfg_EnableClipping &&
                                  (m.Cfg_ClippingMethod == 1 || m.Cfg_ClippingMethod == 3);
    // With the waiting-for-dark flag set this frame is the dark frame after the light frame.
    const bool darkAfterLight = waitingForDark_;
    if (!darkAfterLight) {
        CopyToWorkBuffer(pixels, count, kWorkImage, -1);
        if (generationKind_ == 3 || saturationSource || offsetType_ == 4)
            CopyToWorkBuffer(pixels, count, kLightCopy, -1);
    } else if (generationKind_ != 0 || m.Cfg_EnableGhost) {
        CopyToWorkBuffer(pixels, count, kDarkFrame, -1);
    }

    const bool withGain = UseOffsetWithGain();
    auto stop = [&](int code) {
        if (log_)
            log_->alarm(u"Failed to push image...(Exception: %s)", std::string("stage failed, code ") + std::to_string(code));
        FinishCorrection(false, w0, copy, 0);
    };
    // Counts the sub-images of one exposure under the caller's record; true when all came.
    auto lastOfExposure = [&]() {
        if (++arrivalCounts_[info] < tftCount_) return false;
        arrivalCounts_.clear();
        return true;
    };
    const uint16_t *dark = nullptr;
    uint32_t offsetBit = kOptSwPreOffset;
    bool runOffset = offsetType_ == 3;
    if (offsetType_ == 4 && !darkAfterLight && copy.imageType == fpd::kFrameLight) {
        UpdateGhostInterval(copy);
        if (ghostTestAllowed_) WriteGhostTestLight(pixels, byteCount, nullptr);
    }
    if (offsetType_ == 4 && darkAfterLight) {
        if (ghostTestAllowed_)
            WriteGhostTestFile("dark", pixels, static_cast<std::size_t>(byteCount), ghostTestCounter_);
        if (lastOfExposure()) waitingForDark_ = false;
        dark = pixels;
        offsetBit = kOptSwPostOffset;
        if (generationKind_ == 0) CopyToWorkBuffer(w1, count, kWorkImage, -1);
        runOffset = true;
    } else if (offsetType_ == 4) {
        if (lastOfExposure()) {
            waitingForDark_ = true;
            if (sink_) sink_->RequestDarkImage(exposureReference_, 0);
        }
        if (GetIntAttr(kAttrPreviewEnable, 0) == 0 || generationKind_ != 0) {
            if (log_) log_->debug(u"Push image...Acquired light frame and wait for dark frame.");
            return;
        }
        copy.imageType = fpd::kFramePreview;
        runOffset = true;
    }
    bool offsetApplied = false;
    if (runOffset) {
        const int code = ApplyOffsetStage(w0, dark, withGain);
        if (code != kOk) return stop(code);
        offsetApplied = true;
        copy.actualCorrection |= offsetBit | (withGain ? kOptSwGain : 0u);
        if (stepImagesAllowed_) SaveStepImage(w0, withGain ? "offset-gain" : "offset", copy.imageType);
    }
    if (generationKind_ == 0 || generationKind_ == 5) {
        const bool sequenceGhost = m.Cfg_EnableGhost && GetIntAttr(kAttrProductNo, 0) == 58;
        if (sequenceGhost) JudgeSequenceExposure(pixels);
        CCalibrationMethods *methods = CurrentMethods();
        if (!(offsetApplied && withGain) && methods && methods->HasGain()) {
            const int code = ApplyGainStage(w0);
            if (code != kOk) return stop(code);
            copy.actualCorrection |= kOptSwGain;
            if (stepImagesAllowed_) SaveStepImage(w0, "gain", copy.imageType);
        }
        // A pre-exposure frame skips the stages up to the grid-line filter.
        const bool preExposure = copy.imageType == fpd::kFramePreExposure && GetIntAttr(kAttrExpMode, 0) == 2;
        if (preExposure) {
            if (log_) log_->info(u"Now frame of pre-exposure.");
        } else {
            ApplySaturationClipping(w0, w1, copy.imageType, offsetApplied, false);
        }
        if (!ApplyDefectAndLaterStages(w0, copy, false, preExposure)) return stop(kCalibrationFailure);
        if (generationKind_ == 0) {
            const int code = ApplyFinalClipping(w0, copy);
            if (code != kOk) return stop(code);
            if (sequenceGhost) KeepSequenceGhostFrame(w0, copy);
        }
        if (log_) log_->debug(u"Push image.");
    } else {
        FinishGenerationFrame(w0, copy);
    }
    FinishCorrection(true, w0, copy, 0);
}

void CCalibration::FinishGenerationFrame(uint16_t *image, fpd::FrameInfo &copy) {
    // The gain flow keeps the offset-corrected light frame.
    if (generationKind_ == 2 && !dynamicCombinedPass_)
        CopyToWorkBuffer(image, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kLightCopy, -1);
    ApplyPortableStages(image, copy, currentTft_);
    if (log_) log_->debug(u"Push image...Acquired frame of gain/defect template.");
}

int CCalibration::ApplyClippingStage(uint16_t *image, int level) {
    CCalibrationMethods *methods = CurrentMethods();
    if (!image || !methods) {
        if (log_) log_->warn(u"Failed to apply clipping calibration.");
        return kCalibrationFailure;
    }
    const MainSettings &m = settings_.main;
    const int value = (offsetType_ == 1 || offsetType_ == 3) ? m.Cfg_ClippingPreValue : m.Cfg_ClippingPostValue;
    if (log_) log_->debug(u"To apply clipping calibration (%d).", value);
    methods->ApplyClipping(image, level, value);
    if (log_) log_->debug(u"Applied clipping calibration (%d).", value);
    return kOk;
}

void CCalibration::ApplySaturationClipping(uint16_t *image, const uint16_t *source, int imageType, bool offsetApplied,
                                           bool forceMethod1) {
    const MainSettings &m = settings_.main;
    if (!image || !source || !m.Cfg_EnableClipping) return;
    const int method = forceMethod1 ? 1 : m.Cfg_ClippingMethod;
    const bool run = (method == 1 && !(imageType == fpd::kFrameDarkAfter && preparedOption_ == 0)) ||
                     (method == 3 && offsetApplied);
    if (!run) return;
    if (log_) log_->debug(u"To apply clipping calibration(#%d,%d).", method, m.Cfg_ClippingPostValue);
    const uint16_t top = PixelMaximum();
    const uint16_t value = static_cast<uint16_t>(m.Cfg_ClippingPostValue);
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < n; ++i)
        if (source[i] >= top) image[i] = value;
    if (log_) log_->debug(u"Applied clipping calibration.");
}

void CCalibration::PushGhostDarkFrame(const uint16_t *pixels, const fpd::FrameInfo &copy) {
    const int product = GetIntAttr(kAttrProductNo, 0);
    uint16_t *w2 = WorkBuffer(kDarkFrame, -1);
    if (w2 && IsDynamicGhostProduct(product)) {
        if (settings_.main.Cfg_OdmlEnableWhenDark) {
            const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
            CopyToWorkBuffer(pixels, count, kDarkFrame, -1);
            if (log_) log_->info(u"OD_ML dark.");
            ApplyOdmlStage(w2, false, 0);
            if (log_) log_->info(u"~OD_ML dark.");
            pixels = w2;  // each pixel is read before it is written
        }
        const GhostCoefficients &g = settings_.main.postGhost;
        const double t = static_cast<double>(copy.ghostDecayTime);
        const double f = g.A * std::exp(g.B * t) + g.C * std::exp(g.D * t);
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = std::trunc(static_cast<double>(pixels[i]) * (1.0 / f));
            const bool fits = std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0;
            w2[i] = fits ? static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFFFu) : 0;
        }
    }
    if (log_) log_->debug(u"Push image...Saved ghost dark frame.");
}

void CCalibration::PushPairedFrame(const uint16_t *pixels, int byteCount, fpd::FrameInfo &copy) {
    const std::size_t count = static_cast<std::size_t>(byteCount) / 2;
    if (offsetType_ == 4 && log_) log_->alarm(u"Failed to push image...Wrong offset type.");
    if (copy.imageType == fpd::kFrameDarkBefore) {
        CopyToWorkBuffer(pixels, count, kDarkFrame, -1);
        pairedDarkReady_ = true;
        if (log_) log_->debug(u"Push image...Acquired dark frame and wait for light frame.");
        return;
    }
    if (copy.imageType != fpd::kFrameLight) return;
    uint16_t *w0 = WorkBuffer(kWorkImage, -1);
    const bool useDark = offsetType_ == 3 || (generationKind_ != 0 && !(preparedOption_ & (kOptHwPreOffset | kOptHwPostOffset)));
    if (useDark && !pairedDarkReady_) {
        // The dark frame of the pair never came: nothing to subtract.
        if (log_) log_->alarm(u"Failed to push image...No dark frame.");
        if (sink_) sink_->CorrectFinished(0, pixels, byteCount, &copy, 0);
        return;
    }
    if (generationKind_ == 3) CopyToWorkBuffer(pixels, count, kLightCopy, -1);
    CopyToWorkBuffer(pixels, count, kWorkImage, -1);
    UpdateGhostInterval(copy);
    const bool withGain = UseOffsetWithGain();
    auto stop = [&](int code) {
        if (log_)
            log_->alarm(u"Failed to push image...(Exception: %s)", std::string("stage failed, code ") + std::to_string(code));
        FinishCorrection(false, w0, copy, 0);
    };
    bool offsetApplied = false;
    if (useDark) {
        const int code = ApplyOffsetStage(w0, WorkBuffer(kDarkFrame, -1), withGain);
        if (code != kOk) return stop(code);
        offsetApplied = true;
        copy.actualCorrection |= withGain ? (kOptSwPreOffset | kOptSwGain) : kOptSwPreOffset;
        if (stepImagesAllowed_) SaveStepImage(w0, withGain ? "offset-gain" : "offset", copy.imageType);
    }
    if (generationKind_ == 0 || generationKind_ == 5) {
        if (ghostTestAllowed_) WriteGhostTestLight(pixels, byteCount, WorkBuffer(kDarkFrame, -1));
        CCalibrationMethods *methods = CurrentMethods();
        if (!(offsetApplied && withGain) && methods && methods->HasGain()) {
            const int code = ApplyGainStage(w0);
            if (code != kOk) return stop(code);
            copy.actualCorrection |= kOptSwGain;
            if (stepImagesAllowed_) SaveStepImage(w0, "gain", copy.imageType);
        }
        ApplySaturationClipping(w0, pixels, copy.imageType, offsetApplied, false);
        if (!ApplyDefectAndLaterStages(w0, copy, true)) return stop(kCalibrationFailure);
        if (generationKind_ == 0) {
            const int code = ApplyFinalClipping(w0, copy);
            if (code != kOk) return stop(code);
        }
        if (log_) log_->debug(u"Push image.");
    } else {
        FinishGenerationFrame(w0, copy);
    }
    FinishCorrection(true, w0, copy, 0);
}

CCalibrationMethods *CCalibration::CurrentMethods() const {
    if (currentTft_ < 0 || static_cast<std::size_t>(currentTft_) >= methods_.size()) return nullptr;
    return methods_[static_cast<std::size_t>(currentTft_)];
}

void CCalibration::DeleteMethods() {
    for (CCalibrationMethods *m : methods_) delete m;
    methods_.clear();
}

bool CCalibration::UseOffsetWithGain() {
    const CCalibrationMethods *m = CurrentMethods();
    return settings_.main.Cfg_EnableDoOffsetWithGain && generationKind_ == 0 && m && m->HasGain() &&
           (!fpdParams_ || !fpdParams_->flags[FpdParams::kEnableFactoryTemplate]);
}

int CCalibration::ApplyOffsetStage(uint16_t *image, const uint16_t *darkFrame, bool withGain) {
    const std::string name = withGain ? "offset+gain" : "offset";
    CCalibrationMethods *m = CurrentMethods();
    if (!image || !m) {
        if (log_) log_->warn(u"Failed to apply %s calibration.", name);
        return kCalibrationFailure;
    }
    if (log_) log_->debug(u"To apply %s calibration.", name);
    PerfTimer watch;
    watch.Start();
    const int code = m->ApplyOffsetByType(image, darkFrame, withGain);
    if (code != kOk) {
        if (log_) log_->warn(u"Failed to apply %s calibration...(%d)", name, code);
        return code;
    }
    if (TimeStatisticEnabled(3)) AddTimeStatistic(3, MillisecondsOf(watch));
    if (log_) log_->debug(u"Applied %s calibration.", name);
    return kOk;
}

int CCalibration::ApplyGainStage(uint16_t *image) {
    CCalibrationMethods *m = CurrentMethods();
    if (!image || !m || !m->HasGain()) {
        if (log_) log_->warn(u"Failed to apply gain calibration.");
        return kCalibrationFailure;
    }
    if (log_) log_->debug(u"To apply gain calibration.");
    PerfTimer watch;
    watch.Start();
    const int code = m->ApplyGain(image, nullptr);
    if (code != kOk) {
        if (log_) log_->warn(u"Failed to apply gain calibration...(%d)", code);
        return code;
    }
    if (TimeStatisticEnabled(4)) AddTimeStatistic(4, MillisecondsOf(watch));
    if (log_) log_->debug(u"Applied gain calibration.");
    return kOk;
}

bool CCalibration::ApplyDefectAndLaterStages(uint16_t *image, fpd::FrameInfo &copy, bool paired, bool fromGrid) {
    const MainSettings &m = settings_.main;
    CCalibrationMethods *methods = CurrentMethods();
    const bool preview = copy.imageType == fpd::kFramePreview;
    const bool pre = (gridRemovalActive_ && !preview) || gridPreProcess_;
    const bool swOff = (static_cast<uint32_t>(GetIntAttr(kAttrCurrentOption, 0)) & kOptSwDefect) == 0;
    const bool hasDefect = methods && methods->GetDefectTables();
    if (fromGrid) return generationKind_ != 0 || ApplyGridAndLaterStages(image, copy, hasDefect);
    if (hasDefect && (!swOff || pre)) {
        if (ApplyDefectStage(image, pre, swOff, false) != kOk) return false;
        copy.actualCorrection |= kOptSwDefect;
        if (stepImagesAllowed_) SaveStepImage(image, "defect", copy.imageType);
    }
    const bool ghostCommon = m.Cfg_EnableGhost && generationKind_ == 0 && methods && methods->HasGain() && !swOff;
    const bool ghost = ghostCommon && (paired ? offsetType_ == 3 && ghostInterval_ <= m.Cfg_GhostIntervalTime
                                              : GhostStageWanted(copy));
    if (ghost) {
        if (ApplyVandrelGhostStage(image) != kOk) return false;
        if (stepImagesAllowed_) SaveStepImage(image, "g", copy.imageType);
    } else if (paired && log_) {
        log_->debug(u"Push image...Acquired light frame (Ghost calibration not actived).");
    }
    if (m.Cfg_EnableSpliceGain && !preview) ApplySpliceGainStage(image);
    if (active_.spliceDefect && !preview) ApplySpliceDefectStage(image);
    if (generationKind_ != 0) return true;
    return ApplyGridAndLaterStages(image, copy, hasDefect);
}

bool CCalibration::ApplyGridAndLaterStages(uint16_t *image, fpd::FrameInfo &copy, bool hasDefect) {
    const MainSettings &m = settings_.main;
    const bool preview = copy.imageType == fpd::kFramePreview;
    if (gridRemovalActive_ && !preview) {
        gridFilter_.Apply(image);
        if (hasDefect) ApplyDefectStage(image, false, false, false);
    }
    if (m.Cfg_EnableOdml && !preview) {
        if (log_) log_->info(u"OD_ML.");
        ApplyOdmlStage(image, (copy.actualCorrection & kOptHwGain) != 0, 0);
        if (log_) log_->info(u"~OD_ML.");
    }
    if (hasDefect && settings_.defect.Cfg_ExtraLineDftMethod > 0 && !preview && (gridRemovalActive_ || !gridPreProcess_))
        ApplyDefectStage(image, false, true, true);
    return true;
}

int CCalibration::ApplyDefectStage(uint16_t *image, bool gridPre, bool swDefectOff, bool extraLinePass) {
    CCalibrationMethods *m = CurrentMethods();
    if (!image || !m || (!m->GetDefectTables() && defectStatus_ < 0)) {
        if (log_) log_->warn(u"Failed to apply defect calibration.");
        return kCalibrationFailure;
    }
    if (log_) {
        if (GetIntAttr(kAttrAuthority, 0) & kAuthorityTest)
            log_->debug(u"To apply defect calibration(ExpLine:%d,ExpStatus:%d).", defectLine_, defectStatus_);
        else
            log_->debug(u"To apply defect calibration.");
    }
    PerfTimer watch;
    watch.Start();
    const int code = m->ApplyDefectCorrection(image, defectLine_, defectStatus_, gridPre, swDefectOff, extraLinePass);
    if (code != kOk) {
        if (log_) log_->warn(u"Failed to apply defect calibration...(%d)", code);
        return code;
    }
    if (TimeStatisticEnabled(5)) AddTimeStatistic(5, MillisecondsOf(watch));
    if (log_) log_->debug(u"Applied defect calibration.");
    return kOk;
}

int CCalibration::ApplySpliceGainStage(uint16_t *image) {
    if (!image) {
        if (log_) log_->warn(u"Failed to apply splice gain calibration.");
        return kCalibrationFailure;
    }
    if (log_) log_->debug(u"To apply splice gain correction.");
    int r = 7;
    if (proxy_) {
        try {
            const int binning = GetIntAttr(kAttrBinning, 0);
            if (!proxy_->DoSpliceGain)
                r = 6;
            else if (!proxy_->spliceGainContext)
                r = 21;
            else
                r = proxy_->DoSpliceGain(proxy_->spliceGainContext, image, width_, height_, binning);
            const int product = GetIntAttr(kAttrProductNo, 0);
            if (r != 7 && (binning == 1 || binning == 2) && (product == 196 || product == 249) && width_ > 1) {
                const int half = width_ / 2;
                for (int y = 0; y < height_; ++y) {
                    uint16_t *row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
                    std::memmove(row + half + 1, row + half, static_cast<std::size_t>(width_ - half - 1) * 2);
                }
            }
            if (log_) log_->debug(u"Apply 3rd splice gain correction...(%d)", r);
        } catch (const std::exception &e) {
            if (log_) log_->alarm(u"Apply 3rd splice gain correction occur exception...(Exception: %s)", e.what());
            r = 7;
        }
        if (r != 7) {
            if (log_) log_->debug(u"Applied splice gain correction.");
            return kOk;
        }
    }
    if (log_) log_->debug(u"Apply internal splice gain correction...");
    if (CCalibrationMethods *m = CurrentMethods()) m->CorrectSplice(image);
    if (log_) log_->debug(u"Applied splice gain correction.");
    return kOk;
}

int CCalibration::ApplySpliceDefectStage(uint16_t *) { return kOk; }

void CCalibration::UpdateGhostInterval(const fpd::FrameInfo &copy) {
    ghostInterval_ = lastLightTick_ != 0 ? static_cast<double>(static_cast<uint32_t>(copy.captureTime - lastLightTick_)) * 0.001
                                         : settings_.main.Cfg_GhostIntervalTime + 1000;
    lastLightTick_ = copy.captureTime;
}

int CCalibration::ApplyVandrelGhostStage(uint16_t *image) {
    CCalibrationMethods *methods = CurrentMethods();
    if (!image || !methods) {
        if (log_) log_->warn(u"Failed to apply Vandrel calibration.");
        return kCalibrationFailure;
    }
    if (!methods->GetOffsetData()) methods->LoadOffsetTemplate(nullptr);
    if (!methods->GetOffsetData()) {
        if (log_) log_->warn(u"Failed to apply Vandrel calibration, for lacking of pre-offset template.");
        return kCalibrationFailure;
    }
    if (log_) log_->debug(u"To apply Vandrel calibration.");
    const MainSettings &m = settings_.main;
    GhostJob job;
    job.ghostFrame = WorkBuffer(kDarkFrame, -1);
    job.method = static_cast<int16_t>(m.Cfg_GhostMethod);
    job.width = static_cast<uint16_t>(width_);
    job.height = static_cast<uint16_t>(height_);
    job.offsetTemplate = methods->GetOffsetData();
    job.bitDepth = depth16_ ? 16 : 14;
    job.base = static_cast<uint16_t>(m.Cfg_Base);
    if (!(fpdParams_ && fpdParams_->flags[FpdParams::kEnableFactoryTemplate])) {
        const GainTables &g = methods->Gain();
        job.gainPoints = g.count;
        job.gainTemplates = g.planes.empty() ? nullptr : g.planes.data();
        job.gainLevels = g.levels.empty() ? nullptr : g.levels.data();
    }
    if (const DefectTables *d = methods->GetDefectTables()) {
        job.defectMap = d->map.data();
        job.linePairs = d->linePairs.empty() ? nullptr : d->linePairs.data();
        job.linePairCount = static_cast<uint16_t>(d->linePairCount);
    }
    job.marginLeft = static_cast<uint16_t>(std::max(0, dummyRect_.left));
    job.marginTop = static_cast<uint16_t>(std::max(0, dummyRect_.top));
    job.marginRight = static_cast<uint16_t>(std::max(0, dummyRect_.right));
    job.marginBottom = static_cast<uint16_t>(std::max(0, dummyRect_.bottom));
    job.smoothRadius = static_cast<uint8_t>(std::max(0, m.Cfg_GhostSmoothRaidus));
    job.t = ghostInterval_;
    job.workBuffer = WorkBuffer(kLightCopy, -1);
    GhostCoefficients set = m.postGhost;
    const int product = GetIntAttr(kAttrProductNo, 0);
    if (IsDynamicGhostProduct(product) || product == 58) {
        // The stored frame is used as it is.
        if (product != 58) job.t = dynamicGhostTime_;
        job.workBuffer = nullptr;
        set = m.ghost;
    } else if (ImageFlowKind(0) == 3) {
        set = m.ghost;
    } else {
        const int pga = GetIntAttr(kAttrPga, 0), delay = GetIntAttr(kAttrDelayTime, 0);
        if (pga == 7 && delay == 1000)
            set = m.postGhost_7_1;
        else if (pga == 7 && delay == 2000)
            set = m.postGhost_7_2;
        if (log_) log_->debug(u"pga=%d, delaytime=%d).", pga, delay);
    }
    job.a = set.A;
    job.b = set.B;
    job.c = set.C;
    job.d = set.D;
    job.k = set.K;
    double k1 = 0;
    uint16_t level = 0;
    methods->ApplyGhostCorrection(image, job, &k1, &level);
    if (log_) {
        if (GetIntAttr(kAttrAuthority, 0) & kAuthorityTest)
            log_->debug(u"Applied Vandrel calibration (t=%.6f, k1=%.6f, v=%d).", job.t, k1, level);
        else
            log_->debug(u"Applied Vandrel calibration.");
    }
    return kOk;
}

void CCalibration::ApplyFlatImageStage(uint16_t *image) {
    if (!image) return;
    if (log_) log_->debug(u"To apply calibration by flat image.");
    int code = kOk;
    std::string what;
    try {
        char name[64];
        std::snprintf(name, sizeof name, "flat_%dx%d", width_, height_);
        std::ifstream in(WorkDirNarrow() + "Correct/" + name, std::ios::binary);
        const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        std::vector<uint16_t> flat(n);
        if (!in || !in.read(reinterpret_cast<char *>(flat.data()), static_cast<std::streamsize>(n * 2))) {
            code = 11;
        } else if (!proxy_->GhostCorrect) {
            code = kNotImplemented;
        } else {
            const MainSettings &m = settings_.main;
            const int clip = (offsetType_ == 1 || offsetType_ == 3) ? m.Cfg_ClippingPreValue : m.Cfg_ClippingPostValue;
            code = proxy_->GhostCorrect(image, flat.data(), width_, height_, clip);
        }
    } catch (const std::exception &e) {
        what = e.what();
        code = kCalibrationFailure;
    }
    if (code == kOk) {
        if (log_) log_->debug(u"Applied calibration by flat image.");
    } else if (log_) {
        log_->warn(u"Failed to apply calibration by flat image...(%d, Exception: %s)", code < 1 ? 3001 : code, what);
    }
}

void CCalibration::ApplyRegistrationStage(uint16_t *image) {
    if (log_) log_->debug(u"To do image registration.");
    try {
        const CCalibrationMethods *methods = CurrentMethods();
        const uint8_t *table = methods ? methods->GetRegistrationData() : nullptr;
        const int code = proxy_->Registration ? proxy_->Registration(image, width_, height_, table) : kNotImplemented;
        if (code == kOk) {
            if (log_) log_->debug(u"Done image registration.");
        } else if (log_) {
            log_->alarm(u"Failed to do image registration...(%d)", code);
        }
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to do image registration...(%d, Exception: %s)", 2, e.what());
    }
}

void CCalibration::ApplyFusionStage(uint16_t *image) {
    if (log_) log_->debug(u"To do image fusion.");
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    try {
        const uint16_t *all = WorkBuffer(kWorkImage, 0);  // the TFT images one after the other
        if (fusionImage_.size() != n) fusionImage_.assign(n, 0);
        std::memcpy(fusionImage_.data(), image, n * 2);
        const int code = proxy_->Fusion && all ? proxy_->Fusion(fusionImage_.data(), std::min(tftCount_, 32), all,
                                                                width_, height_, 0)
                                               : kNotImplemented;
        std::memcpy(image, fusionImage_.data(), n * 2);
        if (code == kOk) {
            if (log_) log_->debug(u"Done image fusion.");
        } else if (log_) {
            log_->alarm(u"Failed to do image fusion...(%d)", code);
        }
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to do image fusion...(%d, Exception: %s)", 2, e.what());
    }
}

void CCalibration::SaveStepImage(const uint16_t *pixels, const char *stage, int imageType) {
    if (!pixels || !stage) return;
    if (!(GetIntAttr(kAttrAuthority, 0) & kAuthorityRawImage)) {
        if (log_) log_->warn(u"Failed to save step image without authority of RAW!");
        return;
    }
    const std::string folder = fpd::WStringToString(subsetFolder_) + "stepimg/";
    boost::system::error_code ec;
    if (!boost::filesystem::is_directory(folder, ec)) return;
    std::size_t bytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 2;
    if (imageType == fpd::kFramePreview) {
        const std::size_t previewBytes = static_cast<std::size_t>(std::max(0, GetIntAttr(kAttrPreviewWidth, 0))) *
                                         static_cast<std::size_t>(std::max(0, GetIntAttr(kAttrPreviewHeight, 0))) * 2;
        bytes = std::min(bytes, previewBytes);  // never more than the pixels hold
    }
    char name[160];
    std::string path;
    if (boost::filesystem::is_directory(folder + "time", ec)) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&t, &local);
        const int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%03d_%x_%s_%dx%d.raw", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms,
                      static_cast<unsigned>(imageType & 0xFFFF), stage, width_, height_);
        path = folder + "time/" + name;
    } else {
        std::snprintf(name, sizeof name, "%x_%s_%dx%d.raw", static_cast<unsigned>(imageType), stage, width_, height_);
        path = folder + name;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(pixels), static_cast<std::streamsize>(bytes));
}

bool CCalibration::IsGosMode() {
    const int sub = GetIntAttr(kAttrSubProduct, 0);
    if (sub == 0) return true;
    const std::string code = GetStrAttr(kAttrConfigCode);
    return sub == 10 && code.size() >= 7 && code[6] == 'G';
}

bool CCalibration::IsProduct128() { return GetIntAttr(kAttrProductNo, 0) == 128; }

bool CCalibration::IsPairedFrameProduct() {
    const int product = GetIntAttr(kAttrProductNo, 0);
    if (product == 58) return true;
    static const std::initializer_list<int> paired = {61, 98, 109, 123, 166, 167};
    return std::find(paired.begin(), paired.end(), product) != paired.end() && GetIntAttr(kAttrExpMode, 0) == 129;
}

bool CCalibration::IsProduct45() { return GetIntAttr(kAttrProductNo, 0) == 45; }

bool CCalibration::IsFlatImageCalibrationEnabled() {
    return settings_.main.Cfg_EnableCalibrationByFlatImage && GetIntAttr(kAttrProductNo, 0) == 159 &&
           GetIntAttr(kAttrExpMode, 0) == 1;
}

void CCalibration::GetSpliceColumns(std::vector<int32_t> &out) {
    out.assign(3, 0);
    const int product = GetIntAttr(kAttrProductNo, 0);
    if (product != 87 && product != 97 && product != 104 && product != 125) return;
    const int x = regionPartial_ ? regionX_ : 0;
    std::vector<int32_t> columns;
    if (GetIntAttr(kAttrSubProduct, 0) == 6) {
        if (product != 104 && x <= 1512 && x + width_ > 1512) columns.push_back(1512 - x);
    } else if (GetIntAttr(kAttrBinning, 0) == 0) {
        if (regionPartial_) {
            const int d = 750 - x % 751;
            if (d < width_)
                for (int c = d; c < width_; c += 751) columns.push_back(c);
        } else {
            for (int k = 0; k < width_ / 751; ++k) columns.push_back(750 + 751 * k);
        }
    }
    out[1] = static_cast<int32_t>(columns.size());
    out.insert(out.end(), columns.begin(), columns.end());
}

int CCalibration::ClippingLevelOf(const fpd::FrameInfo &copy) const {
    const int gridLevel = settings_.grid.Cfg_GrClippingValue;
    if (gridRemovalActive_ && copy.imageType != fpd::kFramePreview && gridLevel > 0) return gridLevel;
    const uint32_t gainBits = kOptSwGain | (clipOnHardwareGain_ ? kOptHwGain : 0u);
    return settings_.main.Cfg_EnableClipping && (copy.actualCorrection & gainBits) ? -1 : 0;
}

int CCalibration::ApplyFinalClipping(uint16_t *image, const fpd::FrameInfo &copy) {
    const int level = generationKind_ == 0 ? ClippingLevelOf(copy) : 0;
    if (level == 0) return kOk;
    const int code = ApplyClippingStage(image, level);
    if (code == kOk && stepImagesAllowed_) SaveStepImage(image, "clipping", copy.imageType);
    return code;
}

void CCalibration::ApplyOdmlStage(uint16_t *image, bool clip, int purpose) {
    const MainSettings &m = settings_.main;
    if (!image || (purpose == 2 && !m.Cfg_OdmlEnableWhenGenGain) || (purpose == 3 && !m.Cfg_OdmlEnableWhenGenDefect))
        return;
    if (log_) log_->debug(u"To apply OD_ML calibration.");
    const Margins &d = dummyRect_;
    if (odmlFilter_.Ready()) {
        if (d.left != 0 || d.right != 0) {
            uint16_t *scratch = WorkBuffer(kOdmlScratch, -1);
            if (!scratch) return;
            const int w = width_ - d.left - d.right, h = height_ - d.top - d.bottom;
            auto inner = [&](int r) {
                return image + static_cast<std::size_t>(d.top + r) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(d.left);
            };
            for (int r = 0; r < h; ++r)
                std::memcpy(scratch + static_cast<std::size_t>(r) * static_cast<std::size_t>(w), inner(r),
                            static_cast<std::size_t>(w) * 2);
            odmlFilter_.Apply(scratch, clip);
            for (int r = 0; r < h; ++r)
                std::memcpy(inner(r), scratch + static_cast<std::size_t>(r) * static_cast<std::size_t>(w),
                            static_cast<std::size_t>(w) * 2);
        } else {
            odmlFilter_.Apply(image + static_cast<std::size_t>(std::max(0, d.top)) * static_cast<std::size_t>(width_),
                              clip);
        }
    }
    if (log_) log_->debug(u"Applied OD_ML calibration.");
}

void CCalibration::ApplyLowClipping(uint16_t *image) {
    const int limit = depth16_ ? 65535 : 16383;
    const int v = settings_.main.Cfg_LowClippingValue;
    if (!image || v < 1 || v > limit) return;
    const uint16_t low = static_cast<uint16_t>(v);
    const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < n; ++i)
        if (image[i] < low) image[i] = low;
}

int CCalibration::FinishCorrection(bool ok, uint16_t *image, fpd::FrameInfo &copy, int32_t extra) {
    const MainSettings &m = settings_.main;
    if (LagStageWanted(image) && !ApplyLagStage(image, copy)) ok = false;
    if (stepImagesAllowed_) SaveStepImage(image, "corrected", copy.imageType);
    if (proxy_ && generationKind_ == 0 && IsFlatImageCalibrationEnabled()) ApplyFlatImageStage(image);
    if (proxy_ && m.Cfg_EnableRegistration) {
        const CCalibrationMethods *methods = CurrentMethods();
        if (methods && !methods->IsLastTft() && methods->GetRegistrationData() &&
            (!generationRecord_ || generationRecord_->template_routine != 13))
            ApplyRegistrationStage(image);
    }
    if (proxy_ && tftCount_ > 1 && GetIntAttr(kAttrFusion, 0) == 1 && generationKind_ == 0 &&
        (!generationRecord_ || generationRecord_->template_routine == 0)) {
        // The sub-images of one exposure come in TFT order; only the last one goes back.
        if (currentTft_ != tftCount_ - 1) return tftCount_ - 1;
        ApplyFusionStage(image);
    }
    if (image && m.Cfg_EnableFillDummy) {
        const uint16_t top = depth16_ ? 0xFFFF : 0x3FFF;
        const Margins &d = dummyRect_;
        for (int y = 0; y < height_; ++y) {
            uint16_t *row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
            const bool marginRow = (d.top > 0 && y < d.top) || (d.bottom > 0 && y >= height_ - d.bottom);
            for (int x = 0; x < width_; ++x) {
                if (marginRow || (d.left > 0 && x < d.left) || (d.right > 0 && x >= width_ - d.right)) row[x] = top;
            }
        }
    }
    if (image && m.Cfg_EnableFillDummy && stepImagesAllowed_) SaveStepImage(image, "filldummy", copy.imageType);
    if (image && m.Cfg_EnableFillChamfering && m.Cfg_ChamferingLength > 0) {
        if (CCalibrationMethods *methods = CurrentMethods()) methods->FillChamfer<uint16_t>(image, 0);
        if (stepImagesAllowed_) SaveStepImage(image, "fill_chamfering", copy.imageType);
    }
    if (image && m.Cfg_EnableLowClipping) {
        ApplyLowClipping(image);
        if (stepImagesAllowed_) SaveStepImage(image, "low_clipping", copy.imageType);
    }
    if (!sink_) {
        if (TimeStatisticEnabled(2)) AddTimeStatistic(2, MillisecondsOf(finishTimer_));
        return 0;
    }
    if (image && (m.Cfg_EnableFinalImageAvg || copy.centreAverage == 0))
        ComputeImageAverages(&copy.averageValue, &copy.centreAverage, image);
    // Product 58: the frames after an exposure have come; the host may stop the sequence.
    if (judgeFrameCounter_ > 0 && judgeFrameCounter_ >= m.Cfg_GhostDelayFrames && !hasExposure_ &&
        GetIntAttr(kAttrAutoStopSequence, 0) == 1) {
        if (log_) log_->info(u"Auto stop SeqAcq.");
        copy.stopSequence = 1;
    }
    if (TimeStatisticEnabled(2)) AddTimeStatistic(2, MillisecondsOf(finishTimer_));
    if (log_)
        log_->debug(u"CenterAvg=%d,AvgVal=%d,[%d,%d],(%d,%d,%d,%d)", copy.centreAverage, copy.averageValue, width_,
                    height_, centreArea_.beginX, centreArea_.beginY, centreArea_.endX, centreArea_.endY);
    return sink_->CorrectFinished(ok ? 1 : 0, image, width_ * height_ * 2, &copy, extra);
}

}  // namespace morvane

namespace morvane {

int CCalibration::PrepareCorrection(uint32_t option, uint32_t modeFlags, bool verbose) {
    return Guard(u"prepare correction", [&]() -> int {
        if (log_) log_->info(u"To prepare correction(%x,%x,%d).", option, modeFlags, verbose ? 1 : 0);
        return DoPrepareCorrection(option, modeFlags, true);
    });
}

bool CCalibration::IsDynamicGhostProduct(int product) {
    static const int products[] = {47,  48,  96,  108, 156, 159, 160, 161, 164, 165, 177, 178, 180, 181, 184,
                                   187, 188, 189, 196, 198, 210, 218, 228, 235, 241, 248, 249, 250, 255, 268};
    return std::find(std::begin(products), std::end(products), product) != std::end(products);
}

bool CCalibration::IsLagProduct(int product) {
    return IsDynamicGhostProduct(product) || product == 49 || product == 50 || product == 65 || product == 75 ||
           product == 168;
}

bool CCalibration::GhostStageWanted(const fpd::FrameInfo &copy) {
    const MainSettings &m = settings_.main;
    const int product = GetIntAttr(kAttrProductNo, 0);
    if (IsDynamicGhostProduct(product)) {
        if (!dynamicGhostSwitches_ || copy.ghostTimeFlag == 0) return false;
        dynamicGhostTime_ = copy.dynamicGhostTime;
        return true;
    }
    if (product == 58)
        return offsetType_ == 3 && judgeFrameCounter_ > m.Cfg_GhostDelayFrames + 1 &&
               ghostInterval_ <= m.Cfg_GhostIntervalTime;
    return copy.imageType != fpd::kFramePreview && offsetType_ == 4 && ghostInterval_ <= m.Cfg_GhostIntervalTime;
}

int CCalibration::JudgeExposure(const uint16_t *pixels, bool *hasExposureOut) {
    if (!pixels) return kInvalidParam;
    const int g = settings_.main.Cfg_JudgeExposureGridCnt;
    uint32_t brightest = 0;
    if (g > 0) {
        const int cellWidth = width_ / g, cellHeight = height_ / g;
        for (int cy = 0; cy < g; ++cy) {
            for (int cx = 0; cx < g; ++cx) {
                const int x0 = cx * cellWidth, y0 = cy * cellHeight;
                const int x1 = std::min(x0 + cellWidth - 1, width_ - 1);
                const int y1 = std::min(y0 + cellHeight - 1, height_ - 1);
                brightest = std::max(brightest, MeanOfRect(pixels, width_, height_, x0, y0, x1, y1));
            }
        }
    }
    if (hasExposureOut)
        *hasExposureOut = brightest >= static_cast<uint16_t>(settings_.main.Cfg_JudgeExposureThreshold);
    return kOk;
}

void CCalibration::JudgeSequenceExposure(const uint16_t *pixels) {
    const int delay = settings_.main.Cfg_GhostDelayFrames;
    if (judgeFrameCounter_ > 0) ++judgeFrameCounter_;
    bool exposed = false;
    if (JudgeExposure(pixels, &exposed) == kOk) {
        if (hasExposure_ && !exposed)
            judgeFrameCounter_ = 1;  // the exposure has just ended
        else if (judgeFrameCounter_ > delay + 1)
            ghostInterval_ = judgeFrameCounter_ - delay - 1;
        hasExposure_ = exposed;
    }
    if (log_)
        log_->debug(u"Judged exposure...%s(%d)", hasExposure_ ? "has exposure" : "no exposure", judgeFrameCounter_);
}

void CCalibration::KeepSequenceGhostFrame(const uint16_t *image, const fpd::FrameInfo &copy) {
    if (generationKind_ != 0 || hasExposure_ || judgeFrameCounter_ != settings_.main.Cfg_GhostDelayFrames + 1) return;
    lastLightTick_ = copy.captureTime;
    CopyToWorkBuffer(image, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), kDarkFrame, -1);
}

void CCalibration::WriteGhostTestFile(const char *kind, const void *pixels, std::size_t bytes, uint32_t n) {
    if (!pixels) return;
    char name[48];
    std::snprintf(name, sizeof name, "%s-%u.raw", kind, n);
    std::ofstream out((NarrowPath(subsetFolder_ + u"testghost") / name).string(), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(pixels), static_cast<std::streamsize>(bytes));
}

void CCalibration::WriteGhostTestLight(const void *pixels, int byteCount, const uint16_t *pairedDark) {
    const uint32_t n = ++ghostTestCounter_;
    const std::size_t bytes = static_cast<std::size_t>(std::max(0, byteCount));
    if (pairedDark) WriteGhostTestFile("dark", pairedDark, bytes, n);
    WriteGhostTestFile("light", pixels, bytes, n);
    if (n <= 1) return;
    try {
        char key[32], value[48];
        std::snprintf(key, sizeof key, "time%u~%u", n - 1, n);
        std::snprintf(value, sizeof value, "%.6f", ghostInterval_);
        WriteIniValue(u"time", fpd::StringToWString(key).c_str(), fpd::StringToWString(value).c_str(),
                      (subsetFolder_ + u"testghost/time.ini").c_str());
    } catch (const std::exception &e) {
        if (log_) log_->warn(u"Failed to write time item...(Exception: %s)", e.what());
    }
}

bool CCalibration::LagStageWanted(const uint16_t *image) {
    return image && image == WorkBuffer(kWorkImage, -1) && settings_.main.Cfg_EnableDynLag && lagDataPresent_ &&
           !lagHistoryRows_.empty() && generationKind_ == 0 && offsetType_ != 0 &&
           IsLagProduct(GetIntAttr(kAttrProductNo, 0));
}

// The depth is that of the history the blocks were made for (the key frame count then). A
// correction that left the finite range, or that took every pixel of a frame with signal to 0,
// has spoilt the image and the sequence's history: the frame goes back as failed and the lag
// stays off until the coefficients are read again.
bool CCalibration::ApplyLagStage(uint16_t *image, const fpd::FrameInfo &copy) {
    if (log_) log_->debug(u"Lag frame#%d", copy.sequenceFrameIndex);
    const uint16_t *end = image + static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    auto signal = [](uint16_t v) { return v != 0; };
    const bool hadSignal = std::any_of(static_cast<const uint16_t *>(image), end, signal);
    const bool finite =
        ApplyLagCorrection(image, lagHistoryRows_.data(), lagBlocks_[0].data(), lagBlocks_[1].data(),
                           lagBlocks_[2].data(), lagBlocks_[3].data(), copy.sequenceFrameIndex, lagParams_,
                           static_cast<int>(lagHistoryRows_.size()) - 1, depth16_ ? 16 : 14, width_ * height_);
    if (finite && (!hadSignal || std::any_of(static_cast<const uint16_t *>(image), end, signal))) return true;
    lagDataPresent_ = false;
    if (log_) log_->alarm(u"Failed to apply lag correction to frame#%d, lag off...(%d)", copy.sequenceFrameIndex, 3001);
    return false;
}

}  // namespace morvane
