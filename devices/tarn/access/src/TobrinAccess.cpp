/*
 * Loads the detector library at run time, keeps one detector handle and turns the library's
 * event-driven tasks into calls that wait for a result. A command goes out through invokeAndWait,
 * and its end comes back through the event callback into onTaskEvent, which stores the result and
 * wakes the waiter under eventMutex_. The same events keep the exposure signs, the link state and
 * a counter on which other code can wait. create must come before commands, and teardown destroys
 * the detector before it unloads the library.
 */
#include "TobrinAccess.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>

#include "quillon/platform/LibraryLookup.h"
#include "quillon/platform/Paths.h"

namespace {

// The library's callback carries no object pointer, so TarnSession::coreCallback finds the access
// object here. The one made last is current.
std::atomic<TobrinAccess *> currentAccess{nullptr};

constexpr int CmdStartAcq = 1004;
constexpr int EvtTaskSucceeded = 4, EvtTaskFailed = 5, EvtTaskCanceled = 6, EvtAutoTaskStarted = 7;
constexpr int EvtImage = 1001, EvtImageLost = 1003;

long long steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Folder of the library this code is in.
std::string ownFolder()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void *>(&ownFolder), &info) == 0 || !info.dli_fname)
        return std::string();
    const std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

TobrinAccess::TobrinAccess(std::string libraryName) : libraryName_(std::move(libraryName))
{
    currentAccess = this;
}

TobrinAccess::~TobrinAccess()
{
    teardown();
    TobrinAccess *self = this;
    // Clears the pointer only if it still names this object; a newer one stays current.
    currentAccess.compare_exchange_strong(self, nullptr);
}

TobrinAccess *TobrinAccess::current()
{
    return currentAccess;
}

// Can be called again after a failure: an open module is kept and just the empty slots are looked
// up. loaded_ becomes true only once all seven functions are found, so code that checks it may
// call any of them.
int TobrinAccess::load()
{
    if (!module_) {
        const std::string folder = quillon::platform::runtimeLibraryFolder(libraryName_, {ownFolder()});
        if (folder.empty())
            return LibraryMissing;
        module_ = ::dlopen((folder + quillon::platform::runtimeLibraryName(libraryName_)).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_)
            return LibraryMissing;
    }
    // Looked up in this order; the first missing name ends the load.
    const auto find = [this](const char *name, auto &slot) {
        if (slot)
            return true;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(module_, name));
        return slot != nullptr;
    };
    if (!find("Create", create_) || !find("Destroy", destroy_) || !find("GetAttr", getAttr_)
        || !find("SetAttr", setAttr_) || !find("Invoke", invoke_) || !find("Abort", abort_)
        || !find("GetErrInfo", getErrInfo_))
        return LibraryMissing;
    loaded_ = true;
    return 0;
}

int TobrinAccess::create(const std::string &workDir, TobrinEventCallback callback)
{
    if (!loaded_ && load() != 0)
        return LibraryMissing;
    // These are reset before the call, so that events of the new detector are not wiped
    // afterwards. stopping_ is not reset: a stopped object stays stopped.
    linkLost_ = false;
    acquiring_ = false;
    promisedCorrection_ = 0;  // a new detector object sets its own option at its connection
    formerCorrection_ = NoChange;
    return create_(workDir.c_str(), callback, &handle_);
}

// A handle of 0 means no detector, so a second call does nothing.
int TobrinAccess::destroy()
{
    if (handle_ > 0 && destroy_) {
        destroy_(handle_);
        handle_ = 0;
    }
    return 0;
}

void TobrinAccess::unload()
{
    if (module_) {
        ::dlclose(module_);
        module_ = nullptr;
    }
    loaded_ = false;
    // The pointers lead into unmapped code after dlclose. They must be null, as load keeps a slot
    // that is already filled.
    create_ = nullptr;
    destroy_ = nullptr;
    getAttr_ = nullptr;
    setAttr_ = nullptr;
    invoke_ = nullptr;
    abort_ = nullptr;
    getErrInfo_ = nullptr;
}

// The order matters, since destroy needs the function pointer that unload clears. Calling it twice
// does no harm, which happens when the destructor follows an explicit teardown.
void TobrinAccess::teardown()
{
    destroy();
    unload();
}

// A failed read zeroes the whole buffer. A number fills just the first 4 bytes and an unknown type
// writes nothing, so callers pass a zeroed buffer.
void TobrinAccess::getAttr(int attr, char destination[512])
{
    fpd::AttrValue value {};
    const int result = loaded_ ? getAttr_(handle_, attr, &value) : NotLoaded;
    if (result != 0) {
        std::memset(destination, 0, 512);
        return;
    }
    switch (value.type) {
    case fpd::kValueInt: std::memcpy(destination, &value.intValue, 4); break;
    case fpd::kValueFloat: std::memcpy(destination, &value.floatValue, 4); break;
    case fpd::kValueText: std::memcpy(destination, value.text, 512); break;
    default: break;
    }
}

// A failed read gives 0 and cannot be told from a true 0. A float attribute comes back as its raw
// bits, not converted.
int TobrinAccess::getAttrInt(int attr)
{
    char buffer[512] = {};
    getAttr(attr, buffer);
    int value = 0;
    std::memcpy(&value, buffer, 4);
    return value;
}

std::string TobrinAccess::getAttrText(int attr)
{
    char buffer[512] = {};
    getAttr(attr, buffer);
    // The length is bounded, as a text that fills all 512 bytes has no terminator.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

int TobrinAccess::setAttrInt(int attr, int value)
{
    if (!loaded_)
        return NotLoaded;
    fpd::AttrValue record {};
    record.type = fpd::kValueInt;
    record.intValue = value;
    return setAttr_(handle_, attr, &record);
}

void TobrinAccess::resetEvent()
{
    std::lock_guard<std::mutex> lock(eventMutex_);
    signalled_ = false;
}

// Does not wait: the value returned is the library's answer to the request, not the outcome of the
// task.
int TobrinAccess::invoke(int command)
{
    if (!loaded_)
        return NotLoaded;
    resetEvent();
    pendingCommand_ = command;
    return invoke_(handle_, command, nullptr, 0);
}

// Commands go one at a time under waitMutex_. A library answer other than 1 is returned at once; 1
// means that an end event is awaited. NoTaskResult stands for a timeout or a stop.
int TobrinAccess::invokeAndWait(int command, int parameterCount, int p1, int p2, int timeoutMs)
{
    std::lock_guard<std::mutex> serial(waitMutex_);
    if (!loaded_)
        return NotLoaded;
    resetEvent();
    // Once the link broke, only a connect or a disconnect goes to the panel: anything else would
    // wait out the driver's own waits for a panel that is gone.
    if (stopping_ && command != CmdDisconnect)
        return NoTaskResult;
    if (command == CmdConnect)
        linkLost_ = false;
    else if (linkLost_ && command != CmdDisconnect)
        return LinkLost;
    // Set before the command goes out, because its end event may arrive before invoke_ returns;
    // the wait below then finds signalled_ already true.
    pendingCommand_ = command;
    fpd::CmdParam params[2] {};
    const int values[2] = {p1, p2};
    if (parameterCount > 2)
        parameterCount = 2;
    for (int i = 0; i < parameterCount; ++i) {
        params[i].kind = fpd::kParamValue;
        params[i].value.type = fpd::kValueInt;
        params[i].value.intValue = values[i];
    }
    const int result = invoke_(handle_, command, parameterCount > 0 ? params : nullptr, parameterCount);
    if (result != 1)
        return result;
    std::unique_lock<std::mutex> lock(eventMutex_);
    // A stop ends the wait for any command but a disconnect. If the end event is there as well,
    // its result is still returned.
    const auto ended = [this, command] { return signalled_ || (stopping_ && command != CmdDisconnect); };
    if (!eventSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended) || !signalled_)
        return NoTaskResult;
    signalled_ = false;
    return signalledResult_;
}

void TobrinAccess::stopWaiting()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between its
        // check and its sleep.
        std::lock_guard<std::mutex> lock(eventMutex_);
        stopping_ = true;
    }
    eventSignal_.notify_all();
}

// Take this count before reading the driver's state, then hand it to waitForDriverEvent. If it was
// 7 and an event makes it 8 in between, the wait returns at once.
unsigned long long TobrinAccess::driverEvents()
{
    std::lock_guard<std::mutex> lock(eventMutex_);
    return driverEvents_;
}

void TobrinAccess::waitForDriverEvent(unsigned long long seen, int ms)
{
    std::unique_lock<std::mutex> lock(eventMutex_);
    eventSignal_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return driverEvents_ != seen || stopping_; });
}

// Stays true for ExposureSettleMs after the last sign, while the driver may still be busy with the
// exposure.
bool TobrinAccess::exposureHolds() const
{
    return acquiring_ || steadyMs() - lastExposureSignMs_ < ExposureSettleMs;
}

// First updates the exposure signs, then counts the event for waitForDriverEvent, and last hands a
// task's end to the waiter in invokeAndWait.
void TobrinAccess::onTaskEvent(int event, int param1, int param2)
{
    // The driver tells a broken link at once; the task it was doing ends only after the driver's
    // own waits for the panel, seconds later. The waited task ends now, failed.
    const bool linkLost = event == 3 && param1 == LinkLost;
    const bool acquisition = param1 == CmdStartAcq;
    if (event == EvtAutoTaskStarted && acquisition) {
        acquiring_ = true;
        lastExposureSignMs_ = steadyMs();
    } else if (event == EvtImage || event == EvtImageLost
               || ((event == EvtTaskSucceeded || event == EvtTaskFailed || event == EvtTaskCanceled) && acquisition)) {
        acquiring_ = false;
        lastExposureSignMs_ = steadyMs();
        if (event == EvtImage)
            lastImageMs_ = lastExposureSignMs_.load();
        else if (event == EvtImageLost || (event == EvtTaskFailed && param2 == NoTaskResult))
            lastImageLostMs_ = lastExposureSignMs_.load();
    } else if (event == EvtTaskCanceled && param1 == pendingCommand_) {
        lastExposureSignMs_ = steadyMs();  // an exposure's acquisition takes the task's place
    } else if (linkLost) {
        acquiring_ = false;
    }
    const bool taskEnd = event == EvtTaskSucceeded || event == EvtTaskFailed || event == EvtTaskCanceled;
    if (taskEnd || linkLost || event == EvtAutoTaskStarted || event == EvtImage || event == EvtImageLost) {
        {
            std::lock_guard<std::mutex> lock(eventMutex_);
            ++driverEvents_;
        }
        eventSignal_.notify_all();
    }
    if (!taskEnd && !linkLost)
        return;
    // Set before the waiter wakes, so a caller that gets LinkLost also finds the flag set. It
    // holds until the next connect or create.
    if (linkLost)
        linkLost_ = true;
    const int result = linkLost ? LinkLost : event == EvtTaskSucceeded ? 0 : event == EvtTaskFailed ? param2 : TaskCanceled;
    // The end of a different command is counted above but not handed over. A lost link ends
    // whichever command is waiting.
    if (linkLost || param1 == pendingCommand_) {
        {
            // Another task's end event that comes before the waiter wakes does not change this one's.
            std::lock_guard<std::mutex> lock(eventMutex_);
            signalled_ = true;
            signalledResult_ = result;
        }
        eventSignal_.notify_all();
    }
}

// Empty while the library is not loaded; tarn::resultReason then shows the bare code.
std::string TobrinAccess::errorText(int code)
{
    if (!getErrInfo_)
        return std::string();
    fpd::ErrInfo info {};
    getErrInfo_(code, &info);
    return std::string(info.text, strnlen(info.text, sizeof info.text));
}
