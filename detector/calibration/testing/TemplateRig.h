#pragma once
// Test helper: a work folder with calib.ini, the detector parameters, geometry and level cache
// of a small detector, and writers of offset and gain templates where the appliers look.
#include <boost/filesystem.hpp>
#include <fstream>
#include <string>
#include <vector>

#include "portable/Applying.h"
#include "portable/DataFile.h"
#include "portable/TemplatePath.h"

struct TemplateRig {
    boost::filesystem::path dir;
    fpd::portable::FpdParams fpd;
    fpd::portable::SizeParams size;
    fpd::portable::ImageSizeMode mode;
    fpd::portable::InnerCacheParams cache;
    fpd::portable::ParamSettingBySdkIniParser ini;

    // width x height, 16-bit pixels of bitDepth, product 10, the levels of energyMask.
    TemplateRig(uint32_t width, uint32_t height, int bitDepth = 16, uint32_t energyMask = 0) {
        dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("templates-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(dir);
        fpd.narrow[fpd::portable::FpdParams::kWorkDir] = dir.string() + "/";
        fpd.narrow[fpd::portable::FpdParams::kSubset] = "S1";
        fpd.ints[fpd::portable::FpdParams::kProductNo] = 10;
        fpd.ints[fpd::portable::FpdParams::kBitDepth] = bitDepth;
        fpd.ints[fpd::portable::FpdParams::kPixelType] = 0;
        fpd.ints[fpd::portable::FpdParams::kEnergyType] = static_cast<int32_t>(energyMask);
        size.slots[fpd::portable::SizeParams::kFullWidth] = width;
        size.slots[fpd::portable::SizeParams::kFullHeight] = height;
        SetIni("");
        Reshape();
    }
    ~TemplateRig() {
        boost::system::error_code ec;
        boost::filesystem::remove_all(dir, ec);
    }
    TemplateRig(const TemplateRig &) = delete;
    TemplateRig &operator=(const TemplateRig &) = delete;

    // Region of the full frame, inclusive bounds.
    void SetRegion(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
        size.slots[fpd::portable::SizeParams::kRoiColStart] = x1;
        size.slots[fpd::portable::SizeParams::kRoiRowStart] = y1;
        size.slots[fpd::portable::SizeParams::kRoiColEnd] = x2;
        size.slots[fpd::portable::SizeParams::kRoiRowEnd] = y2;
        Reshape();
    }
    void Reshape() {
        mode.Init(size, false, false, false);
        cache.Init(fpd, mode, false, 0);
    }
    void SetIni(const std::string &text) {
        const std::string path = (dir / "calib.ini").string();
        std::ofstream(path, std::ios::trunc) << "[offset]\n" << text;
        ini.Open(path, "");
    }
    fpd::portable::TemplateLoadContext Context(int32_t kind) const {
        fpd::portable::TemplateLoadContext c;
        c.kind = kind;
        c.fpdParams = &fpd;
        c.sizeMode = &mode;
        c.paramSetting = &ini;
        c.cache = &cache;
        return c;
    }

    template <class PathRule>
    std::string PathOf(int32_t kind, uint8_t level, const fpd::portable::ImageSizeMode &m) const {
        std::string path;
        fpd::portable::TemplateDescriptor d(&path, kind, level, 0);
        PathRule().Compose(d, fpd, m);
        return path;
    }

    // What a template file holds; width and height 0 take the current image's.
    struct Content {
        uint16_t product = 10;
        uint32_t width = 0, height = 0;
        uint16_t frames = 1;
        std::vector<uint16_t> targets;
        uint8_t gainType = 0;
        std::vector<uint16_t> pixels;  // block 0
    };

    // Writes a template of descriptor kind (1 offset, 2 gain, 16 factory gain) for level at the
    // path the appliers compose for geometry m (the current one when null).
    bool Write(int32_t kind, uint8_t level, Content c, const fpd::portable::ImageSizeMode *m = nullptr) const {
        using namespace fpd::portable;
        const ImageSizeMode &geometry = m ? *m : mode;
        if (!c.width) c.width = geometry.GetWidth();
        if (!c.height) c.height = geometry.GetHeight();
        const bool offset = kind == 1;
        const std::string path =
            offset ? PathOf<TemplatePathOfOffset>(kind, level, geometry) : PathOf<TemplatePathOfGain>(kind, level, geometry);
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
        DataFileWithHeaderBySdkTemplate f;
        if (!f.Create(offset ? kFileOffset : kFileGain)) return false;
        f.SetWordField(c.product, 1);
        f.SetWordField(static_cast<uint16_t>(c.width), 3);
        f.SetWordField(static_cast<uint16_t>(c.height), 4);
        if (!offset) {
            f.SetWordField(c.frames, 7);
            f.SetByteField(c.gainType, 8);
            for (uint32_t j = 0; j < c.targets.size(); ++j) f.SetTargetField(c.targets[j], 1, j);
        }
        uint8_t *data = nullptr;
        const uint64_t bytes = c.pixels.size() * 2;
        if (!f.ResizeBlock(bytes, &data, 0, true)) return false;
        if (bytes && !f.WriteBlock(c.pixels.data(), bytes, 0, 0)) return false;
        return f.SaveAs(path, false);
    }

    // A defect template (descriptor kind 4, or 64 factory) of level: defectKind 0 the template
    // itself, 1 the factory map, 2 the user-edited map.
    struct Defects {
        uint16_t product = 10;
        uint32_t width = 0, height = 0;
        uint8_t twoHalf = 0;
        uint8_t noMerge = 0;
        uint8_t linePercent = 100;  // the file marks its own lines on saving
        std::vector<uint8_t> map;  // width x height; empty: all good
    };
    bool WriteDefect(int32_t kind, uint8_t level, int32_t defectKind, Defects d,
                     const fpd::portable::ImageSizeMode *m = nullptr) const {
        using namespace fpd::portable;
        const ImageSizeMode &geometry = m ? *m : mode;
        if (!d.width) d.width = geometry.GetWidth();
        if (!d.height) d.height = geometry.GetHeight();
        if (d.map.empty()) d.map.assign(size_t(d.width) * d.height, 0);
        std::string path;
        TemplateDescriptor desc(&path, kind, level, 0);
        desc.defectKind = defectKind;
        TemplatePathOfDefect().Compose(desc, fpd, geometry);
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
        DataFileWithHeaderBySdkTemplate f;
        if (!f.Create(kFileDefect)) return false;
        f.SetWordField(d.product, 1);
        f.SetWordField(static_cast<uint16_t>(d.width), 3);
        f.SetWordField(static_cast<uint16_t>(d.height), 4);
        f.SetByteField(d.twoHalf, 6);
        f.SetByteField(d.noMerge, 10);
        f.SetByteField(d.linePercent, 7);
        uint8_t *data = nullptr;
        if (!f.ResizeBlock(d.map.size(), &data, 0, true)) return false;
        if (!f.WriteBlock(d.map.data(), d.map.size(), 0, 0)) return false;
        return f.SaveAs(path, false);
    }
};
