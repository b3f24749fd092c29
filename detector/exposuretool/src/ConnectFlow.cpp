#include "exposuretool/ConnectFlow.h"

#include <chrono>
#include <thread>

#include "exposuretool/ServiceToolApp.h"
#include "fpd/IniParser.h"
#include "fpd/Log.h"
#include "quillon/platform/Paths.h"

namespace exposuretool {

namespace {

constexpr int kCfgProductNo = 2;
constexpr int kCfgDelay = 501;
constexpr int kAttrPitch = 1005;
constexpr int kAttrGate = 1021;
constexpr int kAttrDummyTop = 1009, kAttrDummyBottom = 1010, kAttrDummyLeft = 1011, kAttrDummyRight = 1012;
constexpr int kAttrTreviKind = 2114;
constexpr int kAttrWorkDir = 5001;
constexpr int kAttrState = 5002;
constexpr int kAttrWidth = 5007, kAttrHeight = 5008;
constexpr int kAttrAuthority = 5011;
constexpr int kAttrCells = 5706;
constexpr int kAuthoritySensitivity = 0x4000;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ShowStatus(CServiceToolApp &app, const std::string &text, ConnectOutcome &out) {
    app.SetStatus(text);
    app.Post(kMsgStatus);
    out.statusPosted = true;
}

void ScanTrampoline(const fpd::ScanRecord *record) {
    if (CServiceToolApp *app = CServiceToolApp::Instance())
        app->found.OnScanRecord(record, uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count()));
}

void ReadDetectorConfig(CTobrinBinding &binding, CServiceToolApp &app, ConnectOutcome &out) {
    fpd::CIniParser ini;
    if (!ini.Load(DetectorConfigPath(binding))) return;
    out.configLoaded = true;
    int regions = 0;
    if (ini.GetInt("ZorbParamsSetting", "RegionSelection", regions))
        out.regionMode = regions == 3 ? RegionMode::Three : regions == 5 ? RegionMode::Five : RegionMode::None;
    int scan = 0;
    out.scanModeFound = ini.GetInt("ZorbParamsSetting", "ScanMode", scan);
    app.scanMode = out.scanModeFound && scan == 1 ? 1 : 0;
}

}  // namespace

std::string DetectorConfigPath(CTobrinBinding &binding) {
    std::string dir = binding.GetAttrText(kAttrWorkDir);
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return quillon::platform::mapDrivePath(dir + "iDetectorConfig.ini");
}

ConnectOutcome ConnectDetector(CServiceToolApp &app, const BindList &bind, const std::string &label,
                               const std::string &currentDir, const std::array<bool, 5> &cellsBefore,
                               const ConnectTiming &timing) {
    ConnectOutcome out;
    out.cells = cellsBefore;
    if (!app.binding && MakeBinding(app.log, &ScanTrampoline, app.binding) != 0) return out;
    CTobrinBinding &binding = *app.binding;

    app.found.Clear();
    binding.scanOnce(0);
    Sleep(timing.scanWaitMs);

    if (ResolveWorkDir(bind, label, currentDir, out.workDir) == BindResult::Invalid) {
        if (app.log) app.log->info(u"Invalid Bind.txt");
        out.invalidBind = true;
        return out;
    }
    if (app.log) app.log->info(u"Start to connect detector object, work_dir = '%s'", out.workDir);
    int result = binding.CreateObject(quillon::platform::mapDrivePath(out.workDir), &CServiceToolApp::SdkCallback);
    if (result != 0) {
        ShowStatus(app, binding.ErrorText(result), out);
        return out;
    }
    result = binding.InvokeAndWait(kCmdConnect, timing.connectWaitMs);
    if (result == 0) {
        app.productNumber = binding.GetAttrInt(kCfgProductNo);
        app.treviKind = binding.GetAttrInt(kAttrTreviKind);
        // The ready state must follow within the bound, else the connect counts as timed out.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing.readyWaitMs);
        while (binding.GetAttrInt(kAttrState) != 1) {
            if (std::chrono::steady_clock::now() >= until) {
                result = kErrWaitTimeout;
                break;
            }
            Sleep(50);
        }
    }
    if (result != 0) {
        binding.DestroyObject();
        Sleep(timing.pauseMs);
        ShowStatus(app, binding.ErrorText(result), out);
        return out;
    }

    app.dummyLeft = binding.GetAttrInt(kAttrDummyLeft);
    app.dummyRight = binding.GetAttrInt(kAttrDummyRight);
    app.dummyTop = binding.GetAttrInt(kAttrDummyTop);
    app.dummyBottom = binding.GetAttrInt(kAttrDummyBottom);
    if (app.log)
        app.log->info(u"Product Dummy(Left:%d, Top:%d, Right:%d, Bottom:%d)", app.dummyLeft, app.dummyTop,
                      app.dummyRight, app.dummyBottom);
    out.templateMode = app.productNumber == 174 && app.treviKind == 3;
    out.gridShown = app.treviKind == 9 || out.templateMode;
    if (out.gridShown) {
        GeometryInput in;
        in.product = app.productNumber;
        in.width = binding.GetAttrInt(kAttrWidth);
        in.height = binding.GetAttrInt(kAttrHeight);
        in.pitch = binding.GetAttrInt(kAttrPitch);
        in.gate = binding.GetAttrInt(kAttrGate);
        in.cell = binding.GetAttrInt(kAttrGate + 1);
        in.top = binding.GetAttrInt(kAttrGate + 2);
        in.bottom = binding.GetAttrInt(kAttrGate + 3);
        in.gridShown = true;
        app.cells.SetupGeometry(in);
    }
    app.Post(kMsgRelayoutRegions);
    app.connectedProduct = label;
    app.connectionState = 1;
    ShowStatus(app, "Connection established sucessfully", out);
    out.connected = true;

    ReadDetectorConfig(binding, app, out);
    const int cells = binding.GetAttrInt(kAttrCells);
    for (int i = 0; i < 5; ++i)
        if ((cells >> i) & 1) out.cells[i] = true;
    out.delay = binding.GetAttrInt(kCfgDelay);
    out.sensitivityShown = (binding.GetAttrInt(kAttrAuthority) & kAuthoritySensitivity) != 0;
    return out;
}

bool DisconnectDetector(CServiceToolApp &app, const ConnectTiming &timing) {
    if (!app.binding) return false;
    const int result = app.binding->InvokeAndWait(kCmdDisconnect, 10000);
    if (result != 0) {
        app.SetStatus(app.binding->ErrorText(result));
        app.Post(kMsgStatus);
        return false;
    }
    app.connectedProduct.clear();
    app.binding->DestroyObject();
    Sleep(timing.pauseMs);
    app.connectionState = 0;
    app.SetStatus("Connection closed");
    app.Post(kMsgStatus);
    app.Post(kMsgDisconnected);
    return true;
}

}  // namespace exposuretool
