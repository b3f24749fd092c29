// Writes its input as the offset, gain, factory gain or defect template of a small detector (either
// as the raw file, or as header fields and block bytes put in through the data-file writer),
// then loads every applier and corrects a frame with each.
#include <boost/filesystem.hpp>
#include <fstream>
#include <vector>

#include "TemplateRig.h"
#include "portable/DefectApplying.h"
#include "portable/FactoryShading.h"
#include "portable/GainApplying.h"
#include "portable/OffsetApplying.h"

using namespace fpd::portable;

namespace {

// Spends each input from front to back through one reader: the first bytes set the detector
// parameters and region, the next ones the settings text, and the rest the template files and the
// line report. The rig is shared by all inputs, so its parameters, size slots, settings and the
// Correct folder are set up anew before any template is written. The files must be in place before
// the appliers load. All four appliers then work in turn on one frame buffer.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
};

// Built on the first call and kept for the life of the process, so whatever one input leaves in it
// is still there for the next.
TemplateRig &rig() {
    static TemplateRig r(8, 4);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TemplateRig &r = rig();
    Reader in{data, size};
    const uint8_t shape = in.byte();
    // The first byte is split by bits: 0 and 1 energy type, 2 pixel type, 3 bit depth, 4 region, 5
    // clipping settings, 6 and 7 template kind. 0x90 sets bit 4 and gives 2 in the top bits, so a
    // region is set and the kind is 16.
    r.fpd.ints[FpdParams::kEnergyType] = shape & 3;
    r.fpd.ints[FpdParams::kPixelType] = (shape & 4) ? 4 : 0;
    r.fpd.ints[FpdParams::kBitDepth] = (shape & 8) ? 14 : 16;
    const uint8_t extra = in.byte();
    r.fpd.ints[FpdParams::kTriggerMode] = (extra & 1) ? 5 : 1;
    r.fpd.ints[FpdParams::kDriveMode] = (extra >> 1) & 1;
    r.fpd.ints[FpdParams::kLineOrder] = (extra >> 2) & 7;
    r.size.slots[21] = (extra & 32) ? 3 : 0;
    r.size.slots[22] = (extra & 64) ? 1 : 0;
    r.size.slots[20] = 2;
    // A region left by the previous input is cleared before Reshape.
    r.size.slots[SizeParams::kRoiColStart] = r.size.slots[SizeParams::kRoiColEnd] = 0;
    r.size.slots[SizeParams::kRoiRowStart] = r.size.slots[SizeParams::kRoiRowEnd] = 0;
    r.Reshape();
    // This copy has to be taken before SetRegion; raw files are named by it, and written templates
    // may use it in place of the region's geometry.
    const ImageSizeMode full = r.mode;
    if (shape & 16) r.SetRegion(in.byte() & 7, in.byte() & 3, 4 + (in.byte() & 3), 2 + (in.byte() & 1));
    boost::system::error_code ec;
    // The error code overload keeps a failed removal from throwing.
    boost::filesystem::remove_all(r.dir / "Correct", ec);
    const uint8_t setting = in.byte();
    // Bit 0 clear gives 0 whatever the other bits say, and bit 4 wins over bit 5: 0x31 gives 1026,
    // 0x21 gives 2 and 0x01 gives 1. The top two bits set the cluster sizes below, where the
    // maximum stays two above the minimum: 0x81 gives 3 and 5.
    const int method = (setting & 1) == 0 ? 0 : (setting & 16) ? 1026 : (setting & 32) ? 2 : 1;
    std::string ini = "[defect]\nCfg_DefectMethod=" + std::to_string(method) +
                      "\nCfg_ClusterDftRangeRadius=1\nCfg_ClusterDftMinSize=" + std::to_string((setting >> 6) + 1) +
                      "\nCfg_ClusterDftMaxSize=" + std::to_string((setting >> 6) + 3) +
                      "\nCfg_EnableMarkDefectReferences=" + std::to_string((setting >> 1) & 1) +
                      "\nCfg_MarkDefectMaxMB=0\nCfg_MaxBadPointsInLinePercent=" + std::to_string(in.byte()) +
                      "\n[else]\nCfg_ChamferingLength=" + std::to_string((setting >> 2) & 3) + "\n";
    if (shape & 32)
        ini += "[clipping]\nCfg_EnableClipping=1\nCfg_ClippingValue=3000\n[gain]\nCfg_MethodOfMultiGain=" +
               std::to_string(in.byte() % 3) + "\n";
    r.SetIni(ini);

    const int32_t kinds[4] = {1, 2, 16, 4};
    const int32_t kind = kinds[shape >> 6];
    const bool raw = in.byte() & 1;
    for (uint8_t level : r.cache.levels) {
        // Raw bytes are written without moving the reader on, so every level gets the same file
        // content.
        if (raw) {
            const std::string path = kind == 1   ? r.PathOf<TemplatePathOfOffset>(kind, level, full)
                                     : kind == 4 ? r.PathOf<TemplatePathOfDefect>(kind, level, full)
                                                 : r.PathOf<TemplatePathOfGain>(kind, level, full);
            boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(in.p), in.n);
            continue;
        }
        if (kind == 4) {
            TemplateRig::Defects d;
            const uint8_t flags = in.byte();
            d.product = (flags & 1) ? 10 : in.word();
            const uint8_t w = in.byte(), h = in.byte();
            // An odd byte becomes 0, which stands for the geometry's own size when the map is
            // sized below; 9 becomes 0 and 6 stays 6.
            d.width = (w & 1) ? 0 : w;
            d.height = (h & 1) ? 0 : h;
            d.twoHalf = (flags >> 1) & 1;
            d.noMerge = (flags >> 2) & 1;
            d.linePercent = in.byte();
            const ImageSizeMode *geometry = (shape & 16) && (flags & 8) ? &full : nullptr;
            const ImageSizeMode &g = geometry ? *geometry : r.mode;
            const uint32_t mw = d.width ? d.width : g.GetWidth(), mh = d.height ? d.height : g.GetHeight();
            // The cap bounds the work: 254 x 254 would ask for 64516 cells, but the map stops at
            // 4096. Cells past the end of the input are 0.
            for (size_t i = 0; i < size_t(mw) * mh && i < 4096; ++i) d.map.push_back(in.byte() & 1);
            r.WriteDefect(4, level, 0, d, geometry);
            r.WriteDefect(4, level, 2, d, geometry);
            continue;
        }
        TemplateRig::Content c;
        c.product = (in.byte() & 1) ? 10 : in.word();
        // an odd size byte takes the image's (or the full frame's) size, so that most inputs load
        const uint8_t w = in.byte(), h = in.byte();
        c.width = (w & 1) ? 0 : w;
        c.height = (h & 1) ? 0 : h;
        c.frames = in.byte() & 7;
        c.gainType = in.byte() & 7;
        for (int j = 0; j < 4; ++j) c.targets.push_back(in.word());
        // At most 512 pixels, or 1024 bytes, go to one level, and later levels read on from there.
        const size_t pixels = in.n / 2 < 512 ? in.n / 2 : 512;
        for (size_t i = 0; i < pixels; ++i) c.pixels.push_back(in.word());
        // The fixed product 10 has bit 1 set, so with a region it selects the full frame.
        const ImageSizeMode *geometry = (shape & 16) && (c.product & 2) ? &full : nullptr;
        if (kind == 1) {
            r.Write(1, level, c, geometry);
            continue;
        }
        // the gain template as given, the factory template beside it as a plain multi-dose one
        r.Write(2, level, c, geometry);
        c.gainType = 0;
        r.Write(16, level, c, geometry);
    }

    // Four bytes a pixel plus 8 spare ones; an 8 x 4 image gives 136 bytes.
    std::vector<uint8_t> frame(uint64_t(r.mode.GetWidth()) * r.mode.GetHeight() * 4 + 8, 0x5A);
    ApplyRequest request;
    request.clipFlag = shape & 1;
    request.preClipSelector = shape & 2;
    PortableImageInfo info;
    info.lineReportPosition = in.byte();
    info.lineReportKind = in.byte() & 7;
    request.info = &info;
    TemplateApplyingOfOffset offset;
    TemplateApplyingOfGain gain;
    TemplateApplyingOfGainFactoryAndShading factory;
    TemplateApplyingOfDefect defect;
    TemplateApplying *appliers[4] = {&offset, &gain, &factory, &defect};
    for (TemplateApplying *a : appliers) {
        a->Load(r.Context(kind));
        // The frame is not refilled between calls, so each slot and each applier corrects what the
        // one before it left.
        for (request.slot = 0; request.slot < 4; ++request.slot) a->Apply(frame.data(), request);
        a->Release();
    }
    return 0;
}
