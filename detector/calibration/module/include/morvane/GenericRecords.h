#pragma once
// The records of the generic generation operations as the interface names them: the
// module's own records under the interface's names, so that a host fills them directly.
#include "morvane/Support.h"

namespace fpd {

struct GenerationParams : morvane::GenerationParams {};

// The template asked about: result text, kind, TFT number (0 current), name-only flag, the
// flag handed to the engine, and the rest the engine reads.
struct TemplateSpec : morvane::TemplateDescriptor {
    TemplateSpec() = default;
    TemplateSpec(std::string *out, int32_t kind, uint8_t tftNumber, uint8_t onlyName)
        : morvane::TemplateDescriptor(out, kind, tftNumber, onlyName) {}
};

struct FpdParams : morvane::FpdParams {};
struct TemplateSize : morvane::SizeParams {};

}  // namespace fpd
