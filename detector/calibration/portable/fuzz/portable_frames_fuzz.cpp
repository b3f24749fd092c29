// Writes its input as the defect-frames files of a small detector, reads them back with
// LoadDefectFrames, and loads every entry through the facade's LoadExistImageFile with a defect,
// a sequence and a concise generation prepared.
#include <boost/filesystem.hpp>
#include <fstream>
#include <vector>

#include "TemplateRig.h"
#include "portable/DefectGeneration.h"
#include "portable/PortableCalibration.h"

using namespace fpd::portable;

namespace {

// The rig is built on the first call and kept for later inputs, so its settings and folder carry
// over until the next input replaces them.
TemplateRig &rig() {
    static TemplateRig r(8, 4);
    return r;
}

GenerationParams request(int32_t routine, int32_t images, int32_t groups, int32_t tail, int32_t defectType) {
    GenerationParams g;
    g.template_routine = routine;
    g.image_count_of_group = images;
    g.group_count_of_data = groups;
    g.group_count_of_data_tail = tail;
    g.defect_type = defectType;
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    TemplateRig &r = rig();
    // Bits 0 and 1 set the energy type, bit 2 the flag given to LoadDefectFrames and the defect
    // type of the first request, bit 3 that of the second. With 0x06 the energy type is 2 and only
    // the first request gets defect type 3.
    const uint8_t shape = data[0];
    r.fpd.ints[FpdParams::kEnergyType] = shape & 3;
    r.fpd.flags[FpdParams::kEngineOutput] = 1;
    r.Reshape();
    boost::system::error_code ec;
    // Clears what the previous input left in the shared folder, so a result depends on this input
    // alone.
    boost::filesystem::remove_all(r.dir / "Correct", ec);
    for (bool factory : {false, true}) {
        boost::filesystem::create_directories(DefectFramesFolder(factory, r.fpd));
        for (uint32_t e = 0; e < 6; ++e)
            std::ofstream(DefectFramesPath(e, factory, r.fpd), std::ios::binary)
                .write(reinterpret_cast<const char *>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    const uint64_t frameBytes = r.mode.GetPixelCount() * 2;
    std::vector<uint8_t> light(r.cache.levelCount * frameBytes), dark(light.size());
    LoadDefectFrames(light.data(), dark.data(), light.size(), 0, (shape & 4) != 0, r.fpd, r.mode);

    const GenerationParams requests[] = {
        request(5, 2, 2, 0, (shape & 4) ? 3 : 0),
        request(7, 4, 3, 1, (shape & 8) ? 3 : 0),
        request(9, 4, 1, 0, 0),
    };
    std::vector<uint16_t> pixels(r.mode.GetPixelCount());
    for (const GenerationParams &g : requests) {
        // A new object for each request keeps the state of one generation out of the next; a
        // refused request is skipped.
        PortableCalibration c;
        if (c.PrepareGeneration(g, r.fpd, r.size, r.ini) != 0) continue;
        // Files were written for entries 0 to 5, so -1 and 6 try the indices just outside them.
        for (int32_t e = -1; e < 7; ++e) {
            PortableImageResult result;
            c.LoadExistImageFile(pixels.data(), static_cast<int32_t>(pixels.size() * 2), e, &result);
            c.LoadExistImageFile(nullptr, 0, e, nullptr);
        }
        c.GenerateTemplate(4);
    }
    return 0;
}
