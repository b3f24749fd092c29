#pragma once
// The state every page of the tool shares, the page-switch rules, the status line, the link
// watch and the SDK event callback with its dispatch. No widgets: the main window posts what
// this asks it to post and shows what it says.
#include <atomic>
#include <boost/date_time/posix_time/ptime.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "exposuretool/FoundList.h"
#include "exposuretool/ImageBuffer.h"
#include "exposuretool/TobrinBinding.h"
#include "exposuretool/TreviCells.h"

class CLog;

namespace exposuretool {

// Posted messages of the main window (their numbers are the event types).
enum ToolMessage : int {
    kMsgStatus = 1037,
    kMsgDisconnected = 1039,
    kMsgRequestData = 1040,
    kMsgShowPage = 1041,
    kMsgRelayoutRegions = 1042,
    kMsgDiagnosis = 1044,
    kMsgAngle = 1124,
};

enum class Page { Connection, Wireless, Config, Diagnosis, Factor, SyncBox };
enum class PageSwitch { Show, Ignore, Refuse };

// Whether a page button shows its page: pages that need a connection ignore the press in state
// 0; every page but Diagnosis is refused while a correction run is open.
PageSwitch DecidePageSwitch(Page page, int connectionState, bool correctionOpen);

// "year/month/day hh:mm:ss:" followed by the text.
std::string StatusLine(const boost::posix_time::ptime &time, const std::string &text);

// The pages' part in the event dispatch; all of them run on the SDK thread.
struct PageHooks {
    std::function<bool()> connectionPageExists;
    // Visible pages that take request data (event 2019): factor, diagnosis, connection.
    std::function<bool()> factorVisible, diagnosisVisible, connectionVisible;
    std::function<void(int code, const uint8_t *data, int length)> factorRequestData, diagnosisRequestData,
        connectionRequestData;
    std::function<void(int event, int command, int length, const void *data)> factorEvent, diagnosisEvent;
};

class CServiceToolApp {
public:
    explicit CServiceToolApp(CLog *log = nullptr);
    ~CServiceToolApp();

    static CServiceToolApp *Instance() { return instance_; }
    // The SDK's event callback; routes to the one application object.
    static void SdkCallback(int detector, int event, int level, const char *text, int param, int code, int length,
                            void *data);

    void OnSdkEvent(int detector, int event, int level, const char *text, int param, int code, int length,
                    const void *data);
    // Timer 1000: the link watch.
    void LinkWatch();

    void SetStatus(const std::string &text);
    std::string Status() const;

    void SetPoster(std::function<void(int message, int wparam)> post) { post_ = std::move(post); }
    void SetHooks(PageHooks hooks) { hooks_ = std::move(hooks); }
    void Post(int message, int wparam = 0);

    CLog *log = nullptr;
    std::unique_ptr<CTobrinBinding> binding;
    QuenbyKit kit;
    TreviCells cells{&kit};
    FoundList found;
    std::string connectedProduct;
    bool wifiRead = false;
    std::atomic<int> connectionState{0};
    int dummyLeft = 0, dummyRight = 0, dummyTop = 0, dummyBottom = 0;
    std::atomic<uint8_t> dynamicFactor{0};
    std::atomic<bool> correctionOpen{false};
    int treviKind = 0;
    int scanMode = 0;
    int productNumber = 0;
    uint16_t fullScale = 65535;
    ImageBuffer preview;
    int rowPadding = 0;

private:
    static CServiceToolApp *instance_;
    mutable std::mutex statusMutex_;
    std::string status_;
    std::function<void(int, int)> post_;
    PageHooks hooks_;
};

}  // namespace exposuretool
