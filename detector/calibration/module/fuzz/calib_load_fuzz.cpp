// Writes its input (after a first byte that chooses the kind) as the offset, gain, defect or
// registration template of a small panel, prepares each correction option with it and pushes
// one frame through every preparation that succeeds.
#include <boost/filesystem.hpp>
#include <fstream>
#include <memory>
#include <vector>

#include "CalibLoadRig.h"
#include "TestProducts.h"
#include "fpd/Text.h"
#include "morvane/DynamicCalibration.h"
#include "testhost/CalibrationTestHost.h"

namespace fs = boost::filesystem;
using namespace calib_load;

namespace {

// A calibration object with its host and its own folder on disk. The object is given a pointer to
// host, so a Panel has to stay where it was built.
struct Panel {
    fs::path work;
    morvane_test::CalibrationTestHost host;
    std::unique_ptr<morvane::CDynamicCalibration> object;
    int tfts = 1;

    explicit Panel(bool twoTfts) : tfts(twoTfts ? 2 : 1) {
        // Each % becomes a random hex digit, so fuzzers running side by side do not share a
        // folder.
        work = fs::temp_directory_path() / fs::unique_path("calib-load-fuzz-%%%%-%%%%");
        fs::create_directories(work / "Correct" / "Default");
        // The temporary stream closes at the end of the statement, so the whole file is on disk
        // before Init is given the folder.
        std::ofstream((work / "calib.ini").string())
            << "[else]\nCfg_EnableRegistration=1\nCfg_EnableClipping=1\nCfg_EnableLowClipping=1\n"
            << (twoTfts ? "Cfg_EnableTftGroup=1\n" : "");
        host.Override(2001, PlainTestProduct());
        host.Override(322, 1);  // the module's own gain templates
        if (twoTfts) {
            host.Override(2101, 3);
            host.Override(318, 2);  // TFT 2 is the last one
        }
        object = std::make_unique<morvane::CDynamicCalibration>();
        object->Init(&host, kW, kH, kW, kH, fpd::StringToWString(work.string()).c_str(), u"", 4);
    }
    ~Panel() {
        // The object goes first, before the folder it works in is deleted.
        object.reset();
        boost::system::error_code ec;
        fs::remove_all(work, ec);
    }
    void Run(const std::vector<uint16_t> &frame) {
        // Software offset, gain, offset with gain, defect, and all three together.
        static const uint32_t options[] = {0x10000, 0x40000, 0x50000, 0x100000, 0x150000};
        for (uint32_t option : options) {
            object->PrepareCorrection(0, 0, false);  // drops what the previous preparation loaded
            host.Override(5022, static_cast<int>(option));
            // A refusal is a normal answer to a damaged template, so the next option is tried.
            if (object->PrepareCorrection(option, 2, false) != 0) continue;
            for (int tft = 0; tft < tfts; ++tft) {
                fpd::FrameInfo info{};
                info.imageType = fpd::kFrameLight;
                info.tftBit = static_cast<uint8_t>(tft);
                object->PushImage(frame.data(), kW * kH * 2, &info);
            }
            // The host lives as long as the process; without this its records would pile up over
            // the inputs.
            host.finished.clear();
            host.attrReads.clear();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // Built at the first input and reused, which saves an Init per input. Only the pair has a TFT
    // that is not the last one, as the registration template needs.
    static Panel single(false), pair(true);
    const Kind kind = static_cast<Kind>(data[0] % kKinds);
    Panel &panel = kind == kRegistration ? pair : single;
    const fs::path folder = panel.work / "Correct" / "Default";
    boost::system::error_code ec;
    // Removes the template of the previous input, so that a result depends on this input alone.
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    {
        std::ofstream out(TemplatePath(panel.work, kind), std::ios::binary);
        out.write(reinterpret_cast<const char *>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    std::vector<uint16_t> frame(kW * kH);
    // A fixed pattern between 900 and 1299 keeps runs repeatable; one saturated pixel is added
    // after it.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(900 + (i * 37) % 400);
    frame[5] = 65535;
    panel.Run(frame);
    return 0;
}
