#include "exposuretool/ServiceToolApp.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdio>

#include "exposuretool/NameTables.h"
#include "fpd/Log.h"

namespace exposuretool {

namespace {
constexpr int kAttrState = 5002;
constexpr int kAttrConnectionKind = 2124;
constexpr int kEvtTaskCanceled = 6;
}  // namespace

CServiceToolApp *CServiceToolApp::instance_ = nullptr;

PageSwitch DecidePageSwitch(Page page, int connectionState, bool correctionOpen) {
    const bool needsConnection = page != Page::Connection && page != Page::SyncBox;
    if (correctionOpen && page != Page::Diagnosis) return PageSwitch::Refuse;
    if (needsConnection && connectionState == 0) return PageSwitch::Ignore;
    return PageSwitch::Show;
}

std::string StatusLine(const boost::posix_time::ptime &time, const std::string &text) {
    const auto date = time.date();
    const auto day = time.time_of_day();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d/%d/%d %02d:%02d:%02d:", int(date.year()), int(date.month()),
                  int(date.day()), int(day.hours()), int(day.minutes()), int(day.seconds()));
    return stamp + text;
}

CServiceToolApp::CServiceToolApp(CLog *logger) : log(logger) {
    BuildNameTables();
    kit.Load();  // the tool runs on without the kit
    instance_ = this;
}

CServiceToolApp::~CServiceToolApp() {
    if (instance_ == this) instance_ = nullptr;
}

void CServiceToolApp::SdkCallback(int detector, int event, int level, const char *text, int param, int code,
                                  int length, void *data) {
    if (CServiceToolApp *app = instance_) app->OnSdkEvent(detector, event, level, text, param, code, length, data);
}

void CServiceToolApp::SetStatus(const std::string &text) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_ = text;
}

std::string CServiceToolApp::Status() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return status_;
}

void CServiceToolApp::Post(int message, int wparam) {
    if (post_) post_(message, wparam);
}

void CServiceToolApp::LinkWatch() {
    if (connectionState == 0 || !binding) return;
    if (binding->GetAttrInt(kAttrState) == 0 && connectionState == 1) {
        connectionState = 2;
        SetStatus("Device is break");
        Post(kMsgStatus);
    }
}

void CServiceToolApp::OnSdkEvent(int detector, int event, int, const char *, int param, int code, int length,
                                 const void *data) {
    if (binding) binding->OnTaskResult(event, param, code);
    if (log) {
        if (event == kEvtTaskSucceeded || event == kEvtTaskCanceled) {
            log->info(u"Detector[%d] receive event[%d]:%s, command[%d]:%s", detector, event, EventName(event), param,
                      CommandName(param));
        } else if (event == kEvtTaskFailed) {
            const std::string text = binding ? binding->ErrorText(code) : std::string();
            log->info(u"Detector[%d] receive event[%d]:%s, command[%d]:%s, errcode[%d]:%s", detector, event,
                      EventName(event), param, CommandName(param), code, text);
        } else {
            log->info(u"Detector[%d] receive event[%d]:%s", detector, event, EventName(event));
        }
    }
    const bool connectionPage = hooks_.connectionPageExists && hooks_.connectionPageExists();
    switch (event) {
    case kEvtTaskSucceeded:
        if (param == kCmdConnect) {
            int lost = 2;
            if (connectionState.compare_exchange_strong(lost, 1)) {
                SetStatus("Connection recovery");
                Post(kMsgStatus);
            }
            if (binding) {
                const int kind = binding->GetAttrInt(kAttrConnectionKind);
                dynamicFactor = (kind == 17 || kind == 26) ? 1 : 0;
            }
        } else if (param == kCmdSetZorbActiveRegions && connectionPage) {
            SetStatus("Set Finished!");
            Post(kMsgStatus);
        }
        if (hooks_.factorEvent) hooks_.factorEvent(event, param, length, data);
        if (hooks_.diagnosisEvent) hooks_.diagnosisEvent(event, param, length, data);
        break;
    case kEvtTaskFailed:
        if (param == kCmdSetZorbActiveRegions && connectionPage) {
            SetStatus("Set Failed!");
            Post(kMsgStatus);
        }
        if (hooks_.diagnosisEvent) hooks_.diagnosisEvent(event, param, length, data);
        break;
    case 1001:
        if (hooks_.diagnosisEvent) hooks_.diagnosisEvent(event, param, length, data);
        break;
    case 1004:
        SetStatus("Expose Prohibit");
        Post(kMsgStatus);
        break;
    case 1005:
        SetStatus("Expose Enable");
        Post(kMsgStatus);
        break;
    case 1008:
        SetStatus("Offset Amassing Time");
        Post(kMsgStatus);
        break;
    case 2017:
        if (!cells.ApplyReceivedCells(static_cast<const uint8_t *>(data), length, param)) break;
        Post(kMsgAngle, param);
        break;
    case 2019: {
        SetStatus("Receive request data.");
        const auto *bytes = static_cast<const uint8_t *>(data);
        const struct {
            const std::function<bool()> &visible;
            const std::function<void(int, const uint8_t *, int)> &handler;
        } pages[] = {{hooks_.factorVisible, hooks_.factorRequestData},
                     {hooks_.diagnosisVisible, hooks_.diagnosisRequestData},
                     {hooks_.connectionVisible, hooks_.connectionRequestData}};
        for (const auto &p : pages) {
            if (!p.visible || !p.visible()) continue;
            Post(kMsgStatus);
            if (p.handler) p.handler(param, bytes, length);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace exposuretool
