#pragma once
// The one way to the SDK core Tobrin: loads it by name, owns the detector handle and turns its
// asynchronous commands into waits for the task result.
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>

#include "fpd/HostApi.h"

class TobrinAccess
{
public:
    static constexpr int NotLoaded = 6;
    static constexpr int LibraryMissing = 9;
    // A task that ended without its answers: the driver's own task time-out (the error its
    // failed-task event carries), or the end of a wait for the task's end.
    static constexpr int NoTaskResult = 22;
    // The driver ended the waited task for another (its "task been canceled" event), as an
    // exposure's own acquisition does to a task still running.
    static constexpr int TaskCanceled = -4;
    // The error event's code of a broken link to the panel; a waited task ends with it, and so
    // does every command but a connect or a disconnect until a connect is asked.
    static constexpr int LinkLost = 30;
    static constexpr int CmdConnect = 2, CmdDisconnect = 3;
    static constexpr int ExposureSettleMs = 3000;

    explicit TobrinAccess(std::string libraryName = "Tobrin");
    ~TobrinAccess();
    TobrinAccess(const TobrinAccess &) = delete;
    TobrinAccess &operator=(const TobrinAccess &) = delete;

    // The process-wide instance (the last one made that still exists), or null.
    static TobrinAccess *current();

    int load();
    int create(const std::string &workDir, TobrinEventCallback callback);
    int destroy();
    void unload();
    void teardown();

    void getAttr(int attr, char destination[512]);
    int getAttrInt(int attr);
    std::string getAttrText(int attr);
    int setAttrInt(int attr, int value);
    int invoke(int command);
    int invokeAndWait(int command, int parameterCount, int p1, int p2, int timeoutMs);
    int invokeAndWait(int command, int timeoutMs) { return invokeAndWait(command, 0, 0, 0, timeoutMs); }
    void onTaskEvent(int event, int param1, int param2);
    std::string errorText(int code);

    bool loaded() const { return loaded_; }
    // The driver reported the broken link and no connect was asked since.
    bool linkLost() const { return linkLost_; }
    // An exposure the sensor found itself holds the driver: its acquisition runs (from the start
    // the driver tells, event 7 for Cmd_StartAcq, to its image, its loss or its task's end), or
    // its last sign (those, or a waited task it took the place of) is less than ExposureSettleMs
    // old, while the driver finishes the exposure's images. The driver refuses commands meanwhile.
    bool exposureHolds() const;
    // The panel went silent after the steady-clock time sinceMs: the image of an exposure it
    // announced did not come (the driver gave it up, or the acquisition's wait for it ended), and no
    // image came after it.
    bool imageSilentSince(long long sinceMs) const
    {
        const long long lost = lastImageLostMs_;
        return lost >= sinceMs && lost > lastImageMs_;
    }
    int handle() const { return handle_; }
    // The correction option whose stages (offset, gain, defect) every image delivered as corrected
    // must have had: the one last set, or while one is being set, the new one; then an image
    // corrected as the sensor stood before the change (formerCorrection) is taken too.
    int promisedCorrection() const { return promisedCorrection_; }
    void setPromisedCorrection(int option) { promisedCorrection_ = option; }
    static constexpr int NoChange = -1;
    int formerCorrection() const { return formerCorrection_; }
    void setFormerCorrection(int option) { formerCorrection_ = option; }
    // The time (steady clock, ms) by which a command the sensor's exposures hold off gives up, set
    // for a setting of several commands (tarn::HoldOffBound); 0: none set.
    long long holdOffEndMs() const { return holdOffEndMs_; }
    void setHoldOffEndMs(long long ms) { holdOffEndMs_ = ms; }
    // When that bound's setting began (steady clock, ms).
    long long holdOffBeganMs() const { return holdOffBeganMs_; }
    void setHoldOffBeganMs(long long ms) { holdOffBeganMs_ = ms; }
    // The owner is ending: every wait but a disconnect's ends at once (NoTaskResult) and no
    // command but a disconnect is sent any more.
    void stopWaiting();
    bool stopping() const { return stopping_; }
    // The driver's events that end or begin work so far (task ends, exposures, images, a lost link);
    // waitForDriverEvent returns once there are more than seen, the owner stops, or ms passed.
    unsigned long long driverEvents();
    void waitForDriverEvent(unsigned long long seen, int ms);

private:
    void resetEvent();

    std::string libraryName_;
    bool loaded_ = false;
    void *module_ = nullptr;
    TobrinCreateFn create_ = nullptr;
    TobrinDestroyFn destroy_ = nullptr;
    TobrinGetAttrFn getAttr_ = nullptr;
    TobrinSetAttrFn setAttr_ = nullptr;
    TobrinInvokeFn invoke_ = nullptr;
    TobrinAbortFn abort_ = nullptr;
    TobrinGetErrInfoFn getErrInfo_ = nullptr;
    int handle_ = 0;

    // The auto-reset task event.
    std::mutex eventMutex_;
    std::condition_variable eventSignal_;
    bool signalled_ = false;
    unsigned long long driverEvents_ = 0;  // under eventMutex_, told by eventSignal_
    // The result of the pending command's own end event, taken when it signals.
    int signalledResult_ = 0;
    // Held across a whole wait: one waited command at a time.
    std::mutex waitMutex_;
    std::atomic<int> pendingCommand_{0};
    std::atomic<bool> linkLost_{false};
    std::atomic<bool> acquiring_{false};
    std::atomic<int> promisedCorrection_{0};
    std::atomic<int> formerCorrection_{NoChange};
    std::atomic<long long> holdOffEndMs_{0}, holdOffBeganMs_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<long long> lastExposureSignMs_{std::numeric_limits<long long>::min() / 2};  // steady clock ms
    std::atomic<long long> lastImageMs_{0}, lastImageLostMs_{0};
};
