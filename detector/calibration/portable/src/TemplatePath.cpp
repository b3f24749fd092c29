#include "portable/TemplatePath.h"

#include "morvane/TemplateNames.h"

namespace fpd::portable {
namespace {

std::string subsetFolder(const FpdParams &f, const std::string &subset) {
    return morvane::TemplateFolder(f.narrow[FpdParams::kWorkDir], subset);
}

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

std::string factoryTail(const FpdParams &f, const ImageSizeMode &mode) {
    return "_b" + std::to_string(mode.GetBinningMode()) + "_p" + std::to_string(u(f.ints[FpdParams::kPga1]));
}

}  // namespace

std::string PortableTemplateFolder(const FpdParams &f, bool useDefault) {
    return subsetFolder(f, useDefault ? std::string() : f.narrow[FpdParams::kSubset]);
}

std::string PortableAlternativeFolder(const FpdParams &f) {
    const std::string &alt = f.narrow[FpdParams::kAltSubset];
    return alt.empty() ? PortableTemplateFolder(f, false) : subsetFolder(f, alt);
}

void TemplatePath::Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                           const ExposurePair *) {
    if (!d.output) return;
    morvane::NamingContext c;
    c.folder = PortableTemplateFolder(f, useDefaultSubset);
    const uint32_t energy = u(f.ints[FpdParams::kEnergyType]);
    if (energy != 0) {
        c.tftNumber = d.index ? d.index : 1;
        c.pattern = d.index == 0;
    }
    const int product = f.ints[FpdParams::kProductNo];
    c.shortNames = product == 128;
    c.width = static_cast<int>(mode.GetWidth());
    c.height = static_cast<int>(mode.GetHeight());
    if (d.alternativeFolder && !d.final) {
        c.folder = PortableAlternativeFolder(f);
        if (product != 95) {
            c.width = f.ints[FpdParams::kAltWidth];
            c.height = f.ints[FpdParams::kAltHeight];
        }
    }
    c.fullWidth = c.width;
    c.fullHeight = c.height;
    if (mode.GetMode() == ImageSizeMode::kRegion) {
        c.subWindow = true;
        c.left = static_cast<int>(mode.GetRoiOutputLeft());
        c.top = static_cast<int>(mode.GetRoiOutputTop());
        c.fullWidth = static_cast<int>(mode.GetBinnedWidth());
        c.fullHeight = static_cast<int>(mode.GetBinnedHeight());
        c.nameOnly = d.final != 0;  // a written name: no fall-back
    }
    const std::string path = morvane::ChooseSubWindowOrFullFrame(c, {prefix, infix, tail, ext});
    *d.output = d.nameOnly ? path.substr(c.folder.size()) : path;
}

bool MatrixOffsetRule(const FpdParams &f, uint32_t e) {
    const int product = f.ints[FpdParams::kProductNo];
    const int trig = f.ints[FpdParams::kTriggerMode], prep = f.ints[FpdParams::kPrepCapMode];
    const bool prepared = trig == 3 && prep == 1;
    switch (product) {
    case 51:
    case 52: return trig != 5 && trig != 1 && !prepared;
    case 61:
    case 98:
        if (e != 128) return true;
        return trig != 5 && !prepared;
    case 32:
    case 37:
    case 59:
    case 60:
    case 62:
    case 72:
    case 88:
    case 91: return trig != 5 && !prepared;
    case 160:
    case 187:
    case 255: return e != 0 && e != 4;
    default: return false;
    }
}

void TemplatePathOfOffset::Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                                   const ExposurePair *exposure) {
    const uint32_t e = exposure ? exposure->mode : u(f.ints[FpdParams::kExpMode]);
    const uint32_t s = exposure ? exposure->interval : u(f.ints[FpdParams::kSequenceIntervalTime]);
    useDefaultSubset = false;
    prefix = "offset";
    infix = e < 128 ? std::string() : "_" + std::to_string(e) + "_" + std::to_string(s);
    if (f.ints[FpdParams::kTriggerMode] == 5) {
        tail = "_freesync";
        ext = ".off";
    } else if (MatrixOffsetRule(f, e)) {
        tail = "_matrix";
        ext = ".kp";
    } else {
        tail.clear();
        ext = ".off";
    }
    TemplatePath::Compose(d, f, mode, exposure);
}

void TemplatePathOfGain::Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                                 const ExposurePair *exposure) {
    useDefaultSubset = false;
    prefix = "gain";
    ext = ".gn";
    tail.clear();
    if (d.type == 16 || d.gainKind == 1) {
        ext = ".fac.gn";
        if (!f.flags[FpdParams::kIsFactoryGainInSubset]) {
            useDefaultSubset = true;
            if (f.flags[FpdParams::kEnableFactoryTemplate]) tail = factoryTail(f, mode);
        }
    }
    TemplatePath::Compose(d, f, mode, exposure);
}

void TemplatePathOfDefect::Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                                   const ExposurePair *exposure) {
    useDefaultSubset = false;
    prefix = "defect";
    ext = f.ints[FpdParams::kProductNo] == 128 ? ".fct" : ".dft";
    tail.clear();
    const int kind = d.type == 64 ? 3 : d.defectKind;
    const bool inSubset = f.flags[FpdParams::kIsFactoryGainInSubset] != 0;
    switch (kind) {
    case 1:
        prefix = "factory_defect";
        useDefaultSubset = true;
        break;
    case 2:
        prefix = "useredit_defect";
        useDefaultSubset = true;
        break;
    case 3:
        prefix = "factory_defect";
        useDefaultSubset = !inSubset;
        if (!inSubset && f.flags[FpdParams::kEnableFactoryTemplate]) tail = factoryTail(f, mode);
        break;
    case 4:
        prefix = "useredit_defect";
        useDefaultSubset = !inSubset;
        break;
    case 5:
        prefix = "live_defect";
        ext.clear();
        break;
    case 7:
        prefix = "merge_defect";
        useDefaultSubset = true;
        break;
    default: break;
    }
    TemplatePath::Compose(d, f, mode, exposure);
}

void TemplatePathOfLag2::Compose(const TemplateDescriptor &d, const FpdParams &f, const ImageSizeMode &mode,
                                 const ExposurePair *exposure) {
    prefix = "lag";
    TemplatePath::Compose(d, f, mode, exposure);
}

}  // namespace fpd::portable
