// Panel answers and pushes of any status, code and payload through the detector object's
// receive path and its acknowledgement check. The object is made from a work folder of its
// own and is never connected.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "fpd/core/DriverExports.h"
#include "fpd/panel/DetectorE4.h"
#include "fpd/panel/E4HwTemplates.h"

namespace {

int ignoreEvents(int, int, int, const char *, int, int, int, void *) { return 0; }

fpd::CDetectorE4 *detector() {
    static fpd::CDetectorE4 *object = [] {
        setenv("QUILLON_NET_SCOPE", "loopback", 1);
        setenv("QUILLON_MODULE_PATH", E4_FUZZ_MODULE_DIRS, 1);
        const boost::filesystem::path work =
            boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("e4-receive-fuzz-%%%%-%%%%");
        boost::filesystem::create_directories(work);
        std::ofstream(work / "config.ini") << "[System]\nCfg_ProductNo=146\nCfg_ConnImp=FpdConnection\n"
                                              "Cfg_CaliImp=PassCalibration\nCfg_LogLevel=0\n";
        auto *made = static_cast<fpd::CDetectorE4 *>(fpd::CreateDetectorObjT<fpd::CDetectorE4>(
            (work.string() + "/").c_str(), &ignoreEvents, 1, 0));
        // Shut down before the library's statics go at exit: its machines' threads log into them.
        std::atexit([] { fpd::DestroyDetectorObjT<fpd::CDetectorE4>(detector()); });
        return made;
    }();
    return object;
}

}  // namespace

// Byte 0: bit 0 push or answer, bit 1 empty the ring first; byte 1: status (answers);
// byte 2: command or push code; the rest: payload. An answer to the template file request
// (0xE6) is also read as a template list: its document, the event that carries it and the
// defect template date, from the payload and from the filed answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fpd::CDetectorE4 *d = detector();
    if (!d || size < 3 || size > 2048) return 0;
    const bool push = data[0] & 1;
    if (data[0] & 2) d->ClearAckQueue();
    const size_t payload = size - 3;
    std::vector<uint8_t> f(payload + (push ? 11 : 12) + 2, 0);
    const uint32_t length = static_cast<uint32_t>(f.size() - 9);
    f[0] = 0x55;
    f[1] = 0xAB;
    f[2] = push ? fpd::e4::kPushFrameType : 0;
    f[4] = 0x55;
    f[5] = static_cast<uint8_t>(length >> 8);
    f[6] = static_cast<uint8_t>(length);
    f[7] = 2;
    if (push) {
        f[9] = data[2];
        std::copy(data + 3, data + size, f.begin() + 10);
    } else {
        f[9] = data[1];
        f[10] = data[2];
        std::copy(data + 3, data + size, f.begin() + 12);
    }
    f[f.size() - 1] = 0xAA;
    d->OnData(f.data(), static_cast<uint32_t>(f.size()));
    int result = 0;
    d->CheckAck(data[2], result);
    if (!push && data[2] == fpd::e4::E4CMD_MANAGE_FILE) {
        const uint8_t *p = data + 3;
        const int index = payload > 0 ? p[0] % 4 : 0;
        std::string date;
        fpd::HwDefectTemplateDate(p, payload, index, date);
        fpd::HwTemplateListXml(p, payload);
        d->BuildHWCalibrationFileListXml(p, payload);
        d->GetHwDefectTemplateTime(index);
    }
    return 0;
}
