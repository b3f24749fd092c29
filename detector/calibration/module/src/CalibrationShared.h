#pragma once
// What the calibration object's files share: the host attributes of its life cycle and of the
// correction road, path helpers, binning factors, the millisecond reading of a stopwatch and
// the exception boundary of the interface operations.
#include <boost/filesystem.hpp>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "fpd/Log.h"
#include "fpd/Text.h"
#include "morvane/Calibration.h"

namespace morvane {
namespace road {

// Host attributes the life cycle and the correction road read and write.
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

inline bool EndsWithSeparator(const std::u16string &s) { return !s.empty() && (s.back() == u'/' || s.back() == u'\\'); }

inline std::u16string WithSeparator(std::u16string s) {
    if (!EndsWithSeparator(s)) s += u'/';
    return s;
}

inline boost::filesystem::path NarrowPath(const std::u16string &wide) { return fpd::WStringToString(wide); }

inline int BitCount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

inline int CeilDiv(int v, int d) { return d > 0 ? (v + d - 1) / d : v; }

inline void BinningFactors(int binning, int &h, int &v) {
    if (binning == 129) {
        h = 1;
        v = 2;
    } else {
        h = v = binning + 1;
    }
    if (h < 1) h = 1;
    if (v < 1) v = 1;
}

inline uint32_t MillisecondsOf(const PerfTimer &timer) { return static_cast<uint32_t>(ElapsedMicroseconds(timer) / 1000u); }

}  // namespace road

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

}  // namespace morvane
