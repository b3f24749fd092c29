// The correction preparation: window geometry, mode flags, TFTs, work buffers, time statistics.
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

#include "CalibrationShared.h"
#include "morvane/TemplateNames.h"

#include "fpd/Log.h"
#include "fpd/Text.h"

namespace morvane {
using namespace road;

namespace {

// The index is shared with statistics_ and TimeStatisticEnabled, so a new entry must take the same
// place in all three.
const char *const kStatisticNames[6] = {"prepare-correction", "push-image", "correct-finish",
                                        "do-offset",          "do-gain",    "do-defect"};

}  // namespace

// Converts margins of the full panel into margins of the current image: first divided by the
// binning factors, then, for a sub-window, reduced to the part that reaches into it. All-zero
// margins stay zero.
Margins ScaleMarginsToWindow(const Margins &source, const WindowGeometry &g) {
    if (source.left == 0 && source.top == 0 && source.right == 0 && source.bottom == 0) return Margins{};
    int h = 1, v = 1;
    BinningFactors(g.binning, h, v);
    Margins m{CeilDiv(source.left, h), CeilDiv(source.top, v), CeilDiv(source.right, h), CeilDiv(source.bottom, v)};
    if (!g.subWindow) return m;
    Margins w;
    // Only what the window still covers remains. A binned left margin of 16 with the window at 10
    // leaves 6. On the right, a margin of 16 with left 1000, width 2060 and full width 3072 leaves
    // 1000 + 16 + 2060 - 3072 = 4.
    w.left = std::max(0, m.left - g.left);
    w.top = std::max(0, m.top - g.top);
    w.right = std::max(0, g.left + m.right + g.width - g.fullWidth);
    w.bottom = std::max(0, g.top + m.bottom + g.height - g.fullHeight);
    return w;
}

// The source area is given relative to the image centre, the result in image coordinates with
// inclusive ends. An all-zero source selects everything inside the margins.
KeyArea ScaleAreaToWindow(const KeyArea &source, const Margins &current, const WindowGeometry &g) {
    const int xLo = current.left, xHi = g.width - current.right - 1;
    const int yLo = current.top, yHi = g.height - current.bottom - 1;
    if (source.beginX == 0 && source.beginY == 0 && source.endX == 0 && source.endY == 0)
        return KeyArea{xLo, yLo, xHi, yHi};
    int h = 1, v = 1;
    BinningFactors(g.binning, h, v);
    // Should the margins leave no room, so that lo is above hi, this yields hi.
    auto clamp = [](int value, int lo, int hi) { return std::min(std::max(value, lo), hi); };
    KeyArea a;
    // With width 1000, a horizontal factor of 2 and no margins, a begin of -200 and an end of 200
    // become 400 and 600.
    a.beginX = clamp(source.beginX / h + g.width / 2, xLo, xHi);
    a.endX = clamp(g.width / 2 + source.endX / h, xLo, xHi);
    a.beginY = clamp(source.beginY / v + g.height / 2, yLo, yHi);
    a.endY = clamp(g.height / 2 + source.endY / v, yLo, yHi);
    return a;
}

// A time is counted in the first bucket whose bound it does not exceed: 30 ms goes to index 4, the
// bound of 50. Times above 1000 ms enter only totalMs and count, so the buckets can add up to less
// than count.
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

// Recomputes the margins and the two key areas for the current window. dummyRect_ must come first,
// because both areas are limited by it.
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
    // Moves only the upper edge of the gain area down to the chamfer length; the other three edges
    // stay.
    if (m.Cfg_ChamferingLength > 0 && gainArea_.beginY < m.Cfg_ChamferingLength) gainArea_.beginY = m.Cfg_ChamferingLength;
}

// Derives the flags from the host's attributes. It starts from a copy of the old flags, so gos,
// which is not read here, keeps its value.
void CCalibration::RefreshModeFlags() {
    const int trigger = GetIntAttr(kAttrTriggerMode, 0);
    const int soft = GetIntAttr(kAttrSoftExposure, 0);
    ModeFlags f = modeFlags_;
    // Only bit 0x80 of the exposure mode counts: 129 is dynamic, 1 is not.
    f.dynamic = (GetIntAttr(kAttrExpMode, 0) & 0x80) != 0;
    f.prepAcq2 = trigger == 3 && GetIntAttr(kAttrPrepCapMode, 0) == 1;
    f.softMfs = trigger == 2 && soft == 1;
    f.softMfsa = trigger == 2 && soft == 2;
    f.subProduct6 = GetIntAttr(kAttrSubProduct, 0) == 6;
    modeFlags_ = f;
}

// The settings keep their own copy of the flags, so this must follow each change of modeFlags_
// that the settings should see.
void CCalibration::CopyModeFlagsToSettings() {
    settings_.mode.dynamic = modeFlags_.dynamic;
    settings_.mode.prepAcq2 = modeFlags_.prepAcq2;
    settings_.mode.softMfs = modeFlags_.softMfs;
    settings_.mode.softMfsa = modeFlags_.softMfsa;
    settings_.mode.subProduct6 = modeFlags_.subProduct6;
    settings_.mode.gos = modeFlags_.gos;
}

// Rebuilds the settings record for the connected product. It is refused with kStateError in any
// state other than not initialised or ready.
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
    // For this product at 4267 by 4267 the host's dummy margins are replaced by 160 on each side.
    if (p.product == 180 && GetIntAttr(kAttrFullWidth, 0) == 4267 && GetIntAttr(kAttrFullHeight, 0) == 4267)
        p.dummy = {160, 160, 160, 160};
    settings_.ResetSettings(p);
    // Copied after the reset, so that the fresh record carries the current flags.
    CopyModeFlagsToSettings();
    return kOk;
}

// Turns a position among the set mask bits into a TFT number counted from 1. With mask 10 (bits 1
// and 3), index 0 gives 2, index 1 gives 4, and index 2 gives 0 for none. A zero mask gives 0 as
// well.
int CCalibration::TftNumberOfIndex(int index) const {
    if (tftMask_ == 0 || index < 0 || index > 31) return 0;
    int seen = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (!(static_cast<uint32_t>(tftMask_) & (1u << bit))) continue;
        if (seen++ == index) return bit + 1;
    }
    return 0;
}

// An index out of range falls back to TFT 0 and returns false. Without TFT grouping each valid
// index selects 0.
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
    // The index is the number of set bits below the wanted one: mask 10 and bit 3 leave 10 & 7 =
    // 2, one bit, hence index 1. The rejections above leave the current TFT as it was.
    return SelectTft(BitCount(mask & ((1u << bit) - 1u)));
}

int CCalibration::ImageFlowKind(int flag) {
    if (!sink_) return 0;
    return ClassifyImageFlow(GetIntAttr(2001, 0), GetIntAttr(kAttrTriggerMode, 0), GetIntAttr(kAttrPrepCapMode, 0),
                             flag != 0, GetIntAttr(kAttrExpMode, 0));
}

// Each kind is one block with the frames of all TFTs in a row, so TFT 2 starts two frames in and
// needs room for three. A tft of -1 means the current one. Null means an unknown kind, a bad index
// or a block too small; a later preparation may reallocate the block and invalidate the pointer.
uint16_t *CCalibration::WorkBuffer(int kind, int tft) {
    const auto it = workBuffers_.find(kind);
    if (it == workBuffers_.end()) return nullptr;
    if (tft == -1) tft = currentTft_;
    if (tft < 0 || tft >= tftCount_) return nullptr;
    const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (it->second.size() < one * static_cast<std::size_t>(tft + 1)) return nullptr;
    return it->second.data() + one * static_cast<std::size_t>(tft);
}

// Copies at most one frame, so it cannot run into the next TFT's part; a shorter source leaves the
// rest of the frame as it was. A missing source or target is passed over without a message.
void CCalibration::CopyToWorkBuffer(const uint16_t *source, std::size_t pixelCount, int kind, int tft) {
    uint16_t *target = WorkBuffer(kind, tft);
    const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (!target || !source) return;
    std::copy(source, source + std::min(pixelCount, one), target);
}

// Either output may be null and is then skipped; a null image leaves both unchanged.
void CCalibration::ComputeImageAverages(uint16_t *averageOut, uint16_t *centreOut, const uint16_t *image) {
    if (!image) return;
    const Margins &d = dummyRect_;
    if (averageOut) {
        // Method 1 averages the whole image, 0 reports 0, and any other value averages the part
        // inside the dummy margins. MeanOfRect gets the last column and row, hence the -1.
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

// An index outside 0 to 5 is ignored.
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

// Runs the whole preparation: flags and settings, TFT mask, one methods object per TFT, engine,
// templates, then the work buffers. The order matters, because each stage reads what the earlier
// ones stored. preparedOption_ is set only at the very end, so a failed call does not record its
// option.
int CCalibration::DoPrepareCorrection(uint32_t option, uint32_t modeFlags, bool verbose) {
    (void)modeFlags;
    // Comes before the state check, so it also takes effect when the call is then refused.
    Abort();
    if (!sink_ || (state_ != kNotInitialised && state_ != kReady)) {
        if (log_) log_->alarm(u"Failed to prepare correction...(%d)", 5);
        return kStateError;
    }
    PerfTimer watch;
    watch.Start();
    // The grid pre-process needs both the host's attribute and a defect bit in the option; later
    // it makes Prepare load the defect tables.
    gridPreProcess_ = GetIntAttr(kAttrGridPreProcess, 0) == 1 && (option & (kOptHwDefect | kOptSwDefect)) != 0;
    int code = kOk;
    try {
        // The old flags are kept for comparison, since RefreshModeFlags overwrites them.
        const ModeFlags before = modeFlags_;
        RefreshModeFlags();
        const CalibSettings &s = settings_;
        // The settings are read again only if a flag has changed whose child section is enabled.
        // Otherwise it is enough to pick the active values from the record at hand.
        const bool reload = (s.Cfg_EnableChildDynamic && before.dynamic != modeFlags_.dynamic) ||
                            (s.Cfg_EnableChildPrepAcq2 && before.prepAcq2 != modeFlags_.prepAcq2) ||
                            (s.Cfg_EnableChildSoftMFS && before.softMfs != modeFlags_.softMfs) ||
                            (s.Cfg_EnableChildSoftMFSA && before.softMfsa != modeFlags_.softMfsa);
        // The settings must have the new flags before LoadSettings runs.
        CopyModeFlagsToSettings();
        if (reload)
            LoadSettings(false);
        else
            SelectActiveParams();
        ResetFrameCounters();
        gridRemovalActive_ = false;

        const uint32_t lastBits = static_cast<uint32_t>(GetIntAttr(kAttrLastTftBits, 0));
        lastTftNumber_ = 0;
        // Searches from the top, so the highest set bit wins: 0x0A gives TFT number 4. With no bit
        // set the number stays 0.
        for (int bit = 31; bit >= 0; --bit) {
            if (lastBits & (1u << bit)) {
                lastTftNumber_ = bit + 1;
                break;
            }
        }
        if (settings_.main.Cfg_EnableTftGroup) {
            tftMask_ = GetIntAttr(kAttrTftMask, 0);
            // A zero mask still means one TFT, so there is at least one methods object.
            tftCount_ = tftMask_ == 0 ? 1 : BitCount(static_cast<uint32_t>(tftMask_));
        } else {
            tftMask_ = 0;
            tftCount_ = 1;
        }
        currentTft_ = 0;

        // The objects are kept while the mask stays the same, and with them the templates they
        // have loaded. A new mask changes the number or numbering of the TFTs, so all of them are
        // rebuilt.
        if (methods_.empty() || tftMask_ != methodsMask_) {
            DeleteMethods();
            for (int i = 0; i < tftCount_; ++i) {
                methods_.push_back(new CCalibrationMethods(settings_));
                methods_.back()->UseLanePool(&lanes_);  // every stage of every TFT on one set of lanes
            }
            methodsMask_ = tftMask_;
        }

        // Must come before the loop, since it creates and fills the two records whose pointers are
        // handed to each Prepare below.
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
                // With neither a mask nor last-TFT bits, both numbers are 0 and the single TFT
                // counts as the last, so Prepare loads no registration template for it.
                a.lastTft = a.tftNumber == lastTftNumber_;
                a.fpd = fpdParams_.get();
                a.size = sizeParams_.get();
                // The filters and the ready flag exist once and are shared by all the TFTs.
                a.gridFilter = &gridFilter_;
                a.odmlFilter = &odmlFilter_;
                a.gridReady = &gridRemovalActive_;
                int step = 0;
                const int result = methods_[static_cast<std::size_t>(i)]->Prepare(a, &step);
                if (result != kOk) {
                    if (log_) log_->alarm(u"Failed to prepare correction 0x%08x(#%d,%d)...%d", option, i, step, result);
                    // The first failing TFT ends the call with its own code and step number; the
                    // remaining ones are not prepared.
                    return result;
                }
            }
            // All TFTs were prepared with the same option, so the first one speaks for them all.
            offsetType_ = methods_.front()->GetOffsetType();
            if (GetIntAttr(kAttrFusion, 0) == 1)
                fusionImage_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
            else
                std::vector<uint16_t>().swap(fusionImage_);
            // Total over all TFTs: two frames of 3072 by 3072 make 18874368 pixels. The buffers
            // are replaced only when this total changes.
            const std::size_t n = static_cast<std::size_t>(tftCount_) * static_cast<std::size_t>(width_) *
                                  static_cast<std::size_t>(height_);
            if (n != workPixels_) {
                FreeWorkBuffers();
                for (int kind : {kWorkImage, kLightCopy, kDarkFrame}) workBuffers_[kind].assign(n, 0);
                if (settings_.main.Cfg_EnableOdml && (dummyRect_.left != 0 || dummyRect_.right != 0))
                    workBuffers_[kOdmlScratch].assign(n, 0);
                if (settings_.main.Cfg_EnableDynLag) {
                    for (std::vector<double> &block : lagBlocks_) block.assign(n, 0.0);
                    // One row more than the configured number of key frames, each row covering the
                    // frames of all TFTs.
                    lagHistory_.assign(static_cast<std::size_t>(settings_.main.Cfg_DynLagKeyFrameCnt) + 1,
                                       std::vector<double>(n, 0.0));
                    // The row pointers are taken only after the history has its final size,
                    // because assigning it again would leave them dangling.
                    for (std::vector<double> &row : lagHistory_) lagHistoryRows_.push_back(row.data());
                }
                // Noted last, so that an allocation that throws halfway is not taken for a
                // complete set on the next call.
                workPixels_ = n;
            }
        }
    } catch (const std::exception &e) {
        if (log_) log_->warn(u"Exception: %s", e.what());
        // The exception may have come after the engine reported kOk, so a success code must not
        // survive it.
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
    // Index 0 times the preparation itself and goes on across calls; the other statistics start
    // anew with each preparation.
    ResetTimeStatisticsExcept(0);
    preparedOption_ = option;
    // A dark frame paired under the previous preparation no longer counts.
    pairedDarkReady_ = false;
    if (log_)
        log_->info(u"Prepare correction...0x%08x%s", option,
                   gridPreProcess_ ? std::string("(Enable GridRemovalPreProcess)") : std::string());
    return kOk;
}

// Null when the current index has no methods object, for example before the first preparation.
CCalibrationMethods *CCalibration::CurrentMethods() const {
    if (currentTft_ < 0 || static_cast<std::size_t>(currentTft_) >= methods_.size()) return nullptr;
    return methods_[static_cast<std::size_t>(currentTft_)];
}

// methods_ owns its objects through raw pointers, so this is where they are freed. The emptied
// list makes the next preparation build new ones.
void CCalibration::DeleteMethods() {
    for (CCalibrationMethods *m : methods_) delete m;
    methods_.clear();
}


// Holds the object's lock for the whole preparation, as DoPrepareCorrection takes none in its own
// body. The mutex is recursive, so the same thread may call in while already holding it.
int CCalibration::PrepareCorrection(uint32_t option, uint32_t modeFlags, bool verbose) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return Guard(u"prepare correction", [&]() -> int {
        if (log_) log_->info(u"To prepare correction(%x,%x,%d).", option, modeFlags, verbose ? 1 : 0);
        return DoPrepareCorrection(option, modeFlags, true);
    });
}

}  // namespace morvane
