// A host that exits with a detector open. argv: work folder, then "open" (the object is left
// open), "holder" (a holder made before the library's statics destroys it after they are gone)
// or "thread" (another thread exits while this one keeps calling the object).
// The object's machine ticks every millisecond and writes the machines' log on every tick, so its
// thread is busy as exit runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <chrono>

#include "TestDetector.h"
#include "fpd/core/DriverExports.h"

std::atomic<int> TestDetector::initAttributesResult{0};
std::atomic<int> TestDetector::initFsmResult{0};

namespace {

class TickingDetector : public TestDetector {
public:
    int InitFsm() override {
        static const fpd::FsmTransEntry rows[] = {
            {0, fpd::FSM_MSG_ANY, &TickingDetector::noteTick, 0},
            {fpd::FSM_TABLE_END, 0, nullptr, 0},
        };
        static const fpd::FsmTransTable table{u"TickTable", rows};
        fsm_.reset(new fpd::CFsm);
        if (!fsm_->Init(new fpd::FsmData, u"TICK_FSM", u"tick", nullptr, &table, this, 0, 1, 16, 5, 5000)) return -1;
        fsmJob_.reset(new fpd::CJob(u"tick", &fpd::CFsm::Run, fsm_.get(), 0, 0, 0));
        return fsmJob_->Start() ? 0 : -1;
    }

private:
    static int noteTick(fpd::FsmData *) {
        fpd::CFsmManager::GetInstance().PushLog(u"tick", fpd::GetTickCount32(), 0, u"tick");
        return 0;
    }
};

struct Holder {
    fpd::IDetector *object = nullptr;
    ~Holder() { fpd::DestroyDetectorObjT<TickingDetector>(object); }
};
// Made before every other static of the program, so destroyed after all of them.
__attribute__((init_priority(101))) Holder g_holder;

}  // namespace

// Where an object left open is kept (outside the unnamed namespace: never optimised away).
fpd::IDetector *volatile g_leftOpen = nullptr;

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    const std::string work = std::string(argv[1]) + "/";
    setenv("QUILLON_MODULE_PATH", CORE_TEST_PEER_DIR, 1);
    std::ofstream(work + "config.ini") << "[System]\nCfg_ConnImp=TestConnection\nCfg_CaliImp=TestCalibration\n"
                                          "Cfg_LogLevel=0\n";
    fpd::IDetector *object = fpd::CreateDetectorObjT<TickingDetector>(work.c_str(), nullptr, 1, fpd::kAuthorityOem);
    if (!object) return 3;
    // The machine has ticked before the program ends.
    for (int i = 0; i < 5000; ++i) {
        bool ticked = false;
        for (const fpd::FsmLogEntry &e : fpd::CFsmManager::GetInstance().LogEntries()) ticked |= e.text == u"tick";
        if (ticked) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (std::strcmp(argv[2], "thread") == 0) {
        g_leftOpen = object;
        std::thread([] {
            std::puts("exiting");
            std::fflush(stdout);
            std::exit(0);
        }).detach();
        // Calls in flight as exit runs, and after the object was ended.
        for (;;) {
            fpd::AttrValue value{};
            object->GetAttr(0, &value);
            int count = 0;
            object->GetCmdCount(&count);
            object->Invoke(-1, nullptr, 0);
        }
    }
    if (std::strcmp(argv[2], "holder") == 0)
        g_holder.object = object;
    else
        g_leftOpen = object;
    std::puts("exiting");
    return 0;
}
