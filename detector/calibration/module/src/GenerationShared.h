#pragma once
// What the template flows share: the host attributes they read and write, their result
// codes, the header places of the template kinds they write, and the copy of a path into
// a caller's buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <cerrno>

#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/CalibrationLog.h"

namespace morvane {
namespace generation {

enum Attr : int {
    kAttrFullWidth = 1003,
    kAttrFullHeight = 1004,
    kAttrDriveMode = 1013,
    kAttrAfeChannelSize = 1014,
    kAttrGateSize = 1016,
    kAttrGateEdge = 1017,
    kAttrProductNo = 2001,
    kAttrZoom = 2014,
    kAttrSequenceInterval = 2018,
    kAttrTriggerMode = 2019,
    kAttrPga = 2030,
    kAttrBinning = 2047,
    kAttrExpMode = 2050,
    kAttrSerialNo = 2062,
    kAttrFreesyncSubFlow = 2070,
    kAttrInnerSubFlow = 2078,
    kAttrAuthority = 5011,
    kAttrOffsetTotalFrames = 5028,
    kAttrOffsetValidFrames = 5029,
    kAttrGainTotalFrames = 5030,
    kAttrGainValidFrames = 5031,
    kAttrDefectTotalFrames = 5032,
    kAttrDefectValidFrames = 5033,
};

enum Code : int {
    kFinderFailure = 2,
    kTemplateMissing = 14,
    kNoSpace = 37,
    kOutOfMemory = 38,
    kDoseTooHigh = 3002,
    kFrameCountWrong = 3005,
    kTooSoon = 3006,
};

// Authority bit that opens the finder's statistics and partitions to the log.
constexpr int kAuthorityReport = 0x2000;
// Space the defect flow needs on every selection and generation, whatever calib.ini says.
constexpr uint64_t kDefectStepSpaceMiB = 100;

// Kind-field places of the common template kinds ("offset", "defect frames", ...).
enum CommonHead : uint32_t {
    kHeadBinning = 406,
    kHeadPga = 407,
    kHeadFrameRate = 408,
    kHeadZoom = 411,
    kHeadInterval = 412,
    kHeadTftNumber = 416,
    kHeadTftMask = 417,
};
// Kind-field places of a gain template.
enum GainHead : uint32_t {
    kGainBinning = 406,
    kGainPga = 407,
    kGainTarget = 408,
    kGainZoom = 412,
    kGainTftNumber = 417,
    kGainTftMask = 418,
    kGainTable = 422,  // per image: u16 5000, u16 gain value
};
// Kind-field places of a defect template.
enum DefectHead : uint32_t {
    kDefectHalves = 406,
    kDefectBinning = 407,
    kDefectPga = 408,
    kDefectPercent = 409,
    kDefectZoom = 410,
    kDefectTftNumber = 411,
    kDefectTftMask = 412,
    kDefectType = 416,
};

// Host path buffers of the single-path operations and of the 512-character ones.
constexpr std::size_t kPathChars = 260;
constexpr std::size_t kLongPathChars = 512;

// Copies a path into a host buffer of capacity characters; false (buffer untouched) when it
// does not fit: a cut path would name another file.
inline bool CopyPath(const std::string &path, char16_t *buffer, std::size_t capacity = kPathChars) {
    if (!buffer) return false;
    const std::u16string wide = fpd::StringToWString(path);
    if (wide.size() >= capacity) return false;
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return true;
}

// Saves a template a flow made (stamped) at path. A failure gives the file layer's code: 11 when
// the file cannot be made there (a folder that may not be written), 37 when it cannot be written
// whole (a full disk); the system's reason goes to the log with the path.
inline int SaveTemplate(fpd::CFpdFileBase &file, const std::string &path, const char *kind, CalibrationLog *log) {
    const int code = file.SaveToFile(fpd::StringToWString(path), true);
    if (code != 0 && log) {
        const int reason = errno;
        log->alarm(u"Failed to save %s template '%s': %s...(%d)", std::string(kind), path,
                   std::string(std::strerror(reason)), code);
    }
    return code;
}

}  // namespace generation
}  // namespace morvane
