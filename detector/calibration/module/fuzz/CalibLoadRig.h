#pragma once
// The small panel of the template-loading fuzz harness and its seeds: a 16 x 12 frame, one
// TFT for the offset, gain and defect templates, two TFTs for the registration template
// (only a TFT that is not the last one reads it).
#include <boost/filesystem.hpp>
#include <cstdint>
#include <string>

#include "morvane/TemplateNames.h"

namespace calib_load {

constexpr int kW = 16, kH = 12;
enum Kind : uint8_t { kOffset = 0, kGain = 1, kDefect = 2, kRegistration = 3, kKinds = 4 };

inline std::string TemplatePath(const boost::filesystem::path &work, Kind kind) {
    morvane::NamingContext c;
    c.folder = (work / "Correct" / "Default").string() + "/";
    c.width = c.fullWidth = kW;
    c.height = c.fullHeight = kH;
    switch (kind) {
    case kOffset: return morvane::OffsetTemplatePath(c, morvane::OffsetChoice{});
    case kGain: return morvane::GainTemplatePath(c);
    case kDefect: return morvane::DefectTemplatePath(c);
    default: c.tftNumber = 1; return morvane::RegistrationTemplatePath(c);
    }
}

}  // namespace calib_load
