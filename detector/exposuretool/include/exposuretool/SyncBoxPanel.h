#pragma once
// The syncbox page's decisions: the box object, the 500 ms poll, the tube ready time and the
// binding, each one SDK call; the widget shows the resulting control state and status text.
#include <string>
#include <vector>

class CLog;

namespace exposuretool {

class CTobrinBinding;

struct SyncBoxControls {
    bool create = true, destroy = false, write = false, readyTime = false, newTime = false, bound = false,
         list = false, bind = false;
    std::string stateText;        // "ready", "busy", "unknow" or empty
    int stateColour = 1;          // 0 ready, 1 unknown, 2 busy
    std::string readyTimeText;    // the box's tube ready time
    std::string boundText;        // the bound detector's name
    int listSelection = -1;
    bool polling = false;
};

struct SyncBoxDetector {
    std::string name;
    int id = 0;
};

class SyncBoxPanel {
public:
    static constexpr int kPollMs = 500;

    SyncBoxPanel(CTobrinBinding *const &binding, CLog *log = nullptr) : binding_(binding), log_(log) {}

    // The main window's list: one entry while a detector is connected (0), else empty (-1).
    int SetDetectors(const std::vector<SyncBoxDetector> &list, bool connected);
    // The names the drop list shows (empty names are kept but not shown).
    std::vector<std::string> ShownNames() const;

    // Each returns the status text to show, empty for none.
    std::string Create(bool objectExists);
    std::string Destroy();
    std::string WriteTubeReadyTime(const std::string &text);
    std::string Bind(const std::string &chosenName);
    void Poll(bool connected);
    void Close();

    const SyncBoxControls &Controls() const { return c_; }
    int BoxId() const { return box_; }

private:
    bool Loaded() const;
    void RefreshBinding();
    void ClearAfterDestroy();

    CTobrinBinding *const &binding_;
    CLog *log_;
    SyncBoxControls c_;
    int box_ = 0;
    int boundId_ = 0;
    std::string boundName_;
    std::vector<SyncBoxDetector> detectors_;
};

}  // namespace exposuretool
