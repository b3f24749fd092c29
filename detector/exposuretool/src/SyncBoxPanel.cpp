#include "exposuretool/SyncBoxPanel.h"

#include <cerrno>
#include <cstdlib>

#include "exposuretool/TobrinBinding.h"
#include "fpd/Log.h"

namespace exposuretool {

bool SyncBoxPanel::Loaded() const { return binding_ && binding_->IsLoaded(); }

int SyncBoxPanel::SetDetectors(const std::vector<SyncBoxDetector> &list, bool connected) {
    detectors_.clear();
    if (!connected) return -1;
    detectors_ = list;
    return 0;
}

std::vector<std::string> SyncBoxPanel::ShownNames() const {
    std::vector<std::string> names;
    for (const auto &d : detectors_)
        if (!d.name.empty()) names.push_back(d.name);
    return names;
}

std::string SyncBoxPanel::Create(bool objectExists) {
    if (!objectExists) return "Please connect first!";
    int box = 0;
    if (!Loaded() || binding_->syncBoxCreate(0, &box) != 0) return "Syncbox connect failed!";
    box_ = box;
    if (log_) log_->info(u"SyncBox ID %d", box_);
    c_.listSelection = 0;
    c_.polling = true;
    return "Syncbox connect successfully!";
}

void SyncBoxPanel::ClearAfterDestroy() {
    c_.polling = false;
    c_.newTime = c_.list = c_.write = c_.bind = false;
    c_.create = true;
    c_.destroy = false;
    c_.stateText.clear();
    c_.readyTimeText.clear();
    c_.boundText.clear();
    c_.listSelection = -1;
    boundName_.clear();
}

std::string SyncBoxPanel::Destroy() {
    if (!Loaded() || binding_->syncBoxDestroy(box_) != 0) return "Syncbox disconnect failed!";
    if (log_) log_->info(u"SyncBox Destroy");
    ClearAfterDestroy();
    return "Syncbox disconnect successfully!";
}

void SyncBoxPanel::Close() {
    if (Loaded() && binding_->syncBoxDestroy(box_) == 0) {
        if (log_) log_->info(u"SyncBox Destroy");
        ClearAfterDestroy();
    }
}

std::string SyncBoxPanel::WriteTubeReadyTime(const std::string &text) {
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || value < 0 || value > 10000)
        return "The tube ready time is error, the value is 0 ~ 10000ms!";
    if (!Loaded() || binding_->syncBoxSetTubeReadyTime(box_, int(value)) != 0) return "Syncbox write failed!";
    return std::string();
}

std::string SyncBoxPanel::Bind(const std::string &chosenName) {
    std::string status;
    for (const auto &d : detectors_) {
        if (d.name != chosenName) continue;
        if (!Loaded() || binding_->syncBoxBind(box_, d.id) != 0) {
            status = "Detector bind failed!";
            continue;
        }
        boundName_ = d.name;
        c_.bind = false;
        status = "Detector bind successfully!";
    }
    return status;
}

void SyncBoxPanel::RefreshBinding() {
    if (detectors_.empty()) {
        c_.bind = c_.list = false;
        c_.boundText.clear();
        c_.listSelection = -1;
        return;
    }
    c_.listSelection = 0;
    c_.bind = c_.list = true;
    int bound = 0;
    if (Loaded()) binding_->syncBoxGetBind(box_, &bound);
    boundId_ = bound;
    c_.boundText = bound > 0 ? boundName_ : std::string();
}

void SyncBoxPanel::Poll(bool connected) {
    int state = 0;
    if (Loaded()) binding_->syncBoxGetState(box_, &state);
    c_.destroy = true;
    if (state == 2) {
        c_.stateText = "busy", c_.stateColour = 2;
        c_.list = c_.bind = c_.newTime = c_.write = c_.create = false;
        return;
    }
    if (state == 1) {
        c_.stateText = "ready", c_.stateColour = 0;
        c_.newTime = c_.write = true;
        c_.create = false;
        int ms = 0;
        if (Loaded()) binding_->syncBoxGetTubeReadyTime(box_, &ms);
        c_.readyTimeText = std::to_string(ms);
    } else {
        c_.stateText = "unknow", c_.stateColour = 1;
        c_.list = c_.bind = connected;
        c_.newTime = c_.write = c_.create = false;
    }
    RefreshBinding();
}

}  // namespace exposuretool
