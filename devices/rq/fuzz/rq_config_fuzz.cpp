// NimbreFeature.xml together with DetectorCfg.ini: the input is split at the first NUL byte
// into the XML text and the INI text.
#include "Config.h"
#include "Frames.h"
#include "ImageProcess.h"

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace rq;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Made once per process and reused by later inputs, so runs share one folder.
    static const std::string dir = [] {
        char tmpl[] = "/tmp/rqfuzzXXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::size_t cut = text.find('\0');
    // "ab\0cd" gives cut 2, xml "ab" and ini "cd". Without a NUL the whole input is XML; the npos
    // test matters because npos + 1 wraps to 0 and would copy it all into ini too.
    const std::string xml = text.substr(0, cut), ini = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    for (const auto &[name, body] : {std::pair{dir + "/NimbreFeature.xml", xml}, std::pair{dir + "/DetectorCfg.ini", ini}}) {
        // "wb" truncates, so no bytes of a longer earlier input remain.
        if (std::FILE *f = std::fopen(name.c_str(), "wb")) {
            std::fwrite(body.data(), 1, body.size(), f);
            std::fclose(f);
        }
    }
    DetectorConfig cfg;
    cfg.Load(dir + "/DetectorCfg.ini");
    (void)cfg.Check();
    (void)ParseCmdHex(cfg.cmd);
    ImageProConfig pc;
    pc.Load(dir + "/NimbreFeature.xml");
    // Load must leave no empty step; the trap makes one show up as a crash.
    for (const auto &step : pc.postSteps)
        if (step.empty())
            __builtin_trap();
    return 0;
}
