// The driver as hosts reach it: the SDK core loads it by name from a work folder.
#include <dlfcn.h>

#include "PanelFixture.h"
#include "fpd/HostApi.h"

using namespace fpd;

namespace {

struct Core {
    void *module = dlopen((std::string(QUILLON_TEST_BIN_DIR) + "/Tobrin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    template <class F> F bind(const char *name) { return module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr; }
};

void ignoreEvent(int, int, int, const char *, int, int, int, void *) {}

}  // namespace

class TobrinDriverTest : public PanelFixture {};

TEST_F(TobrinDriverTest, CoreCreatesTheDetectorFromItsWorkFolder) {
    static Core core;
    ASSERT_TRUE(core.module) << dlerror();
    auto create = core.bind<TobrinCreateFn>("Create");
    auto destroy = core.bind<TobrinDestroyFn>("Destroy");
    auto getAttr = core.bind<TobrinGetAttrFn>("GetAttr");
    ASSERT_TRUE(create && destroy && getAttr);
    setenv("QUILLON_MODULE_PATH", PANEL_TEST_PEER_DIR ":" PANEL_CONNECTION_DIR, 1);
    std::ofstream(work / "config.ini") << "[System]\nCfg_DetectorImp=PanelDriver\nCfg_ConnImp=FpdConnection\n"
                                          "Cfg_CaliImp=PassCalibration\nCfg_ProductNo=146\nCfg_LogLevel=0\n";
    int handle = 0;
    ASSERT_EQ(create(work.string().c_str(), &ignoreEvent, &handle), 0);
    AttrValue v{};
    ASSERT_TRUE(WaitUntil([&] { return getAttr(handle, kAttrFsmState, &v) == 0 && v.intValue == 7; }));
    struct Case {
        int id, value;
    };
    for (const Case &c : {Case{kAttrRemotePort, 27888}, Case{kAttrState, 0}, Case{kAttrConnState, 0},
                          Case{kAttrWidth, 1300}, Case{kAttrHeight, 1800}}) {
        ASSERT_EQ(getAttr(handle, c.id, &v), 0) << c.id;
        EXPECT_EQ(v.intValue, c.value) << c.id;
    }
    destroy(handle);
}
