#pragma once
// Folder and name of a portable template, composed from the request, the detector
// parameters and the image geometry. The names are the core's (morvane/TemplateNames.h), so
// a template written by one side is found by the other.
#include <cstdint>
#include <string>

#include "morvane/Support.h"
#include "portable/Geometry.h"

namespace fpd::portable {

using morvane::TemplateDescriptor;

// "<WorkDir>Correct/<Subset, or Default>/"; the alternative folder takes the alternative
// subset name when there is one.
std::string PortableTemplateFolder(const FpdParams &f, bool useDefault);
std::string PortableAlternativeFolder(const FpdParams &f);

struct ExposurePair {
    uint32_t mode = 0;
    uint32_t interval = 0;
};

class TemplatePath {
public:
    virtual ~TemplatePath() = default;
    // Writes folder + name (or the name alone) into *d.output.
    virtual void Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                         const ExposurePair *exposure = nullptr);

protected:
    bool useDefaultSubset = false;
    std::string prefix;  // "offset", "gain", ...
    std::string infix;   // after the sizes
    std::string tail;    // before the TFT suffix: "_freesync", "_matrix", "_b1_p3"
    std::string ext;     // ".off", ".fac.gn", "" ...
};

class TemplatePathOfOffset : public TemplatePath {
public:
    void Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                 const ExposurePair *exposure = nullptr) override;
};
class TemplatePathOfGain : public TemplatePath {
public:
    void Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                 const ExposurePair *exposure = nullptr) override;
};
class TemplatePathOfDefect : public TemplatePath {
public:
    void Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                 const ExposurePair *exposure = nullptr) override;
};
class TemplatePathOfLag2 : public TemplatePath {
public:
    void Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                 const ExposurePair *exposure = nullptr) override;
};

// Whether the product reads a matrix offset template in this trigger/exposure setting.
bool MatrixOffsetRule(const FpdParams &f, uint32_t expMode);

}  // namespace fpd::portable
