/*
 * Drives a TWAIN source from loading the manager library to taking its images. The states are
 * climbed in order (initTwain, openSource, enableSource) and left in reverse by CloseDS and
 * CloseDSM, with flags recording how far it got. Requests go through callTwain, which keeps the
 * last return code for callers that need more than success or failure. Once the source is enabled,
 * window messages passed to processSourceMessage start the transfer loop, which hands each picture
 * to CopyImage and reports failures and closing through the on... methods.
 */
#include "Twain/CTwain.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <cstring>

#include "Tools/MyLogger.h"
#include "quillon/platform/GlobalMemory.h"
#include "quillon/platform/LibraryLookup.h"
#include "quillon/platform/Paths.h"

namespace {
const char *const kSource = "CTwain.cpp";

// Clears the whole field and copies at most one byte less than it holds, so the text always ends
// in a NUL.
void copyText(TW_STR32 &to, const char *text)
{
    std::memset(to, 0, sizeof(TW_STR32));
    std::strncpy(to, text, sizeof(TW_STR32) - 1);
}
}  // namespace

const char *const CTwain::managerLibraryName = "TWAIN_32.DLL";

CTwain::CTwain(TW_HANDLE window)
{
    if (window != nullptr)
        initTwain(window);
}

CTwain::~CTwain()
{
    // Closes an open source too, without calling onSourceClosed.
    CloseDSM();
}

void CTwain::getIdentity()
{
    appId = TW_IDENTITY {};
    appId.Id = 0;
    appId.Version.MajorNum = 3;
    appId.Version.MinorNum = 8;
    appId.Version.Language = TWLG_ENGLISH_USA;
    appId.Version.Country = TWCY_USA;
    copyText(appId.Version.Info, "3.8");
    appId.ProtocolMajor = 1;
    appId.ProtocolMinor = 8;
    // A TWAIN 2 manager hands its memory entry points only to an application that says it is one.
    appId.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    copyText(appId.Manufacturer, "Quillon");
    copyText(appId.ProductFamily, "Generic");
    copyText(appId.ProductName, "Quillon");
}

// True means that the library and its entry point are loaded. Whether the manager opened is held
// in dsmOpen, which the source methods test for themselves.
bool CTwain::initTwain(TW_HANDLE parentWindow)
{
    if (library != nullptr)
        return true;
    appId = TW_IDENTITY {};
    if (parentWindow == nullptr)
        return false;

    const std::string file = quillon::platform::runtimeLibraryName(managerLibraryName);
    // applicationDirPath needs an application object, so the program's folder is offered only when
    // there is one.
    std::vector<std::string> fallback;
    if (QCoreApplication::instance() != nullptr)
        fallback.push_back(QCoreApplication::applicationDirPath().toStdString());
    const std::string folder = quillon::platform::runtimeLibraryFolder(file, fallback);
    if (folder.empty()) {
        MyLogger::log_qWarning(kSource, "no TWAIN manager", QString::fromStdString(file));
        return false;
    }
    // The two parts are joined as they are, so the folder must end in its separator.
    library = ::dlopen((folder + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        MyLogger::log_qWarning(kSource, "cannot load the TWAIN manager", QString::fromLocal8Bit(::dlerror()));
        return false;
    }
    entry = reinterpret_cast<DSMENTRYPROC>(::dlsym(library, "DSM_Entry"));
    if (entry == nullptr) {
        // Resets library as well, so a later initTwain tries again instead of returning early.
        unloadLibrary();
        return false;
    }
    getIdentity();
    window = parentWindow;
    dsmOpen = callTwain(&appId, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window);
    if (dsmOpen) {
        TW_ENTRYPOINT points {};
        points.Size = sizeof(TW_ENTRYPOINT);
        // Taken only when all four functions are there, so that a handle is never allocated by the
        // manager and freed by the platform, or the reverse.
        if (callTwain(&appId, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &points) && points.DSM_MemAllocate != nullptr &&
            points.DSM_MemFree != nullptr && points.DSM_MemLock != nullptr && points.DSM_MemUnlock != nullptr)
            memory = points;
    }
    return true;
}

void CTwain::unloadLibrary()
{
    if (library != nullptr)
        ::dlclose(library);
    // These pointers lead into the unloaded library. With memory cleared, the mem... methods fall
    // back to the platform's functions.
    library = nullptr;
    entry = nullptr;
    memory = TW_ENTRYPOINT {};
}

// Only TWRC_SUCCESS gives true. Codes such as TWRC_XFERDONE, TWRC_CHECKSTATUS or TWRC_DSEVENT give
// false, and their callers read lastReturn instead.
bool CTwain::callTwain(TW_IDENTITY *origin, TW_IDENTITY *destination, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data)
{
    if (entry == nullptr) {
        lastReturn = TWRC_FAILURE;
        return false;
    }
    lastReturn = entry(origin, destination, group, dat, msg, data);
    if (lastReturn != TWRC_SUCCESS) {
        lastStatus = TW_STATUS {};
        // Asked through entry directly, so that lastReturn keeps the code of the request itself.
        entry(origin, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &lastStatus);
    }
    return lastReturn == TWRC_SUCCESS;
}

bool CTwain::userSelectSource()
{
    if (!dsmOpen)
        return false;
    // Loads the default first, so the selection dialog can start from it. A cancelled dialog
    // counts as nothing selected.
    callTwain(&appId, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &sourceId);
    dsSelected = callTwain(&appId, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &sourceId);
    return dsSelected;
}

bool CTwain::openSource(const TW_IDENTITY *source)
{
    if (source != nullptr)
        sourceId = *source;
    if (dsmOpen) {
        if (!dsSelected)
            callTwain(&appId, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &sourceId);
        dsOpen = callTwain(&appId, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sourceId);
    }
    return library != nullptr && dsmOpen && dsOpen;
}

// The answer steers transferImages for each image before it is fetched; this one takes them all.
int CTwain::shouldTransfer(const TW_IMAGEINFO &)
{
    return TransferImage;
}

bool CTwain::canClose()
{
    return true;
}

// The argument is true for a transfer that was cancelled and false for one that failed.
void CTwain::onTransferFailed(bool)
{
}

void CTwain::onSourceClosed()
{
}

TW_HANDLE CTwain::memAllocate(std::size_t size)
{
    // The manager's function takes a 32-bit size, to which a larger one would be cut.
    if (size > 0xffffffffu)
        return nullptr;
    return memory.DSM_MemAllocate != nullptr ? memory.DSM_MemAllocate(static_cast<TW_UINT32>(size))
                                             : quillon::platform::globalAlloc(size);
}

// Null is accepted, which lets callers free without testing. A handle must be freed before
// unloadLibrary, which changes the allocator used here.
void CTwain::memFree(TW_HANDLE handle)
{
    if (handle == nullptr)
        return;
    if (memory.DSM_MemFree != nullptr)
        memory.DSM_MemFree(handle);
    else
        quillon::platform::globalFree(handle);
}

void *CTwain::memLock(TW_HANDLE handle)
{
    if (handle == nullptr)
        return nullptr;
    return memory.DSM_MemLock != nullptr ? memory.DSM_MemLock(handle) : quillon::platform::globalLock(handle);
}

void CTwain::memUnlock(TW_HANDLE handle)
{
    if (handle == nullptr)
        return;
    if (memory.DSM_MemUnlock != nullptr)
        memory.DSM_MemUnlock(handle);
    else
        quillon::platform::globalUnlock(handle);
}

std::size_t CTwain::memSize(TW_HANDLE handle)
{
    return quillon::platform::globalSize(handle);
}

bool CTwain::setCapability(TW_UINT16 cap, TW_UINT16 value, bool sign)
{
    if (!dsmOpen || !dsOpen)
        return false;
    TW_CAPABILITY capability {cap, TWON_ONEVALUE, memAllocate(sizeof(TW_ONEVALUE))};
    auto *one = static_cast<TW_ONEVALUE *>(memLock(capability.hContainer));
    // Covers a failed allocation too, since memLock gives null for a null handle.
    if (one == nullptr) {
        memFree(capability.hContainer);
        return false;
    }
    one->ItemType = sign ? TWTY_INT16 : TWTY_UINT16;
    // A signed value is widened with its sign: 0xFFFF is stored as 0xFFFFFFFF (-1) when signed and
    // as 0x0000FFFF (65535) when not.
    one->Item = sign ? static_cast<TW_UINT32>(static_cast<TW_INT32>(static_cast<TW_INT16>(value))) : value;
    // Unlocked before the call, as the source locks the container itself. It stays the
    // application's to free, whatever the answer.
    memUnlock(capability.hContainer);
    const bool ok = callTwain(&appId, &sourceId, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    memFree(capability.hContainer);
    return ok;
}

bool CTwain::getCapability(TW_UINT16 cap, TW_UINT32 &value)
{
    if (!dsmOpen || !dsOpen)
        return false;
    // The source chooses and allocates the container. Only a single value is read; for another
    // kind the result is false and value stays untouched, but the container is still freed.
    TW_CAPABILITY capability {cap, TWON_DONTCARE16, nullptr};
    if (!callTwain(&appId, &sourceId, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability))
        return false;
    bool ok = false;
    if (capability.ConType == TWON_ONEVALUE && memSize(capability.hContainer) >= sizeof(TW_ONEVALUE)) {
        if (auto *one = static_cast<TW_ONEVALUE *>(memLock(capability.hContainer))) {
            value = one->Item;
            ok = true;
            memUnlock(capability.hContainer);
        }
    }
    memFree(capability.hContainer);
    return ok;
}

bool CTwain::setImageCount(TW_INT16 count)
{
    TW_INT16 set = count;
    if (!setCapability(CAP_XFERCOUNT, static_cast<TW_UINT16>(count), true)) {
        // TWRC_CHECKSTATUS says the source settled on another value. That one is read back and
        // set: when 5 are asked for and 1 is reported, images becomes 1.
        if (lastReturn != TWRC_CHECKSTATUS)
            return false;
        TW_UINT32 reported = 0;
        if (!getCapability(CAP_XFERCOUNT, reported))
            return false;
        if (!setCapability(CAP_XFERCOUNT, static_cast<TW_UINT16>(reported), false))
            return false;
        set = static_cast<TW_INT16>(reported);
    }
    images = set;
    return true;
}

bool CTwain::enableSource()
{
    if (dsOpen && !dsEnabled) {
        // Kept as a member because disableSource passes the same structure again.
        ui = TW_USERINTERFACE {};
        ui.ShowUI = 1;
        ui.hParent = window;
        if (callTwain(&appId, &sourceId, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui)) {
            dsEnabled = true;
            modal = ui.ModalUI != 0;
        } else {
            dsEnabled = false;
            modal = true;
        }
    }
    return dsEnabled;
}

// True also when the source was not enabled. If the source refuses, dsEnabled stays set.
bool CTwain::disableSource()
{
    if (dsEnabled && callTwain(&appId, &sourceId, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui))
        dsEnabled = false;
    return !dsEnabled;
}

bool CTwain::processSourceMessage(TwainWindowMessage &msg)
{
    // A receiver of a picture or a failure that runs an event loop (a message box) hands no
    // message to the source in the middle of its transfers.
    if (!dsEnabled || transferring)
        return false;
    TW_EVENT event {&msg, MSG_NULL};
    callTwain(&appId, &sourceId, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    // Saved now, because the transfers and CloseDS below make calls that overwrite lastReturn.
    const TW_UINT16 rc = lastReturn;
    if (rc == TWRC_NOTDSEVENT)
        return false;
    if (event.TWMessage == MSG_XFERREADY) {
        transfersPending = true;
        transferImages();
    }
    else if (event.TWMessage == MSG_CLOSEDSREQ && canClose()) {
        // Closed first, so onSourceClosed already finds the source closed.
        CloseDS();
        onSourceClosed();
    }
    return rc == TWRC_DSEVENT;
}

void CTwain::transferImages()
{
    transferring = true;
    // Tested on each round, since a receiver may have closed the source meanwhile.
    while (dsEnabled) {
        TW_IMAGEINFO info {};
        if (!getImageInfo(info))
            break;
        const int choice = shouldTransfer(info);
        if (choice == TransferAbort) {
            cancelTransfer();
            break;
        }
        if (choice == TransferSkip) {
            // An image that is skipped must still be ended before the source offers the next.
            if (!endTransfer() || pending == 0)
                break;
            continue;
        }
        if (!getImage(info))
            break;
    }
    // Transfers the loop left (an image it could not ask about, an end the source refused) are
    // cancelled, so the source is back where an acquisition can leave or start it again.
    if (transfersPending)
        cancelTransfer();
    transferring = false;
}

bool CTwain::getImageInfo(TW_IMAGEINFO &info)
{
    return callTwain(&appId, &sourceId, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
}

bool CTwain::getImage(const TW_IMAGEINFO &info)
{
    TW_HANDLE dib = nullptr;
    // The result is ignored because a finished transfer answers TWRC_XFERDONE, which callTwain
    // reports as false.
    callTwain(&appId, &sourceId, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    const TW_UINT16 rc = lastReturn;
    if (rc != TWRC_XFERDONE && rc != TWRC_CANCEL) {
        // The source keeps the image: the pending transfers are cancelled.
        MyLogger::log_qWarning(kSource, "native transfer failed", static_cast<int>(rc));
        memFree(dib);
        // Cancelled before the report, so the receiver is called after the source was told to drop
        // its images.
        cancelTransfer();
        onTransferFailed(false);
        return false;
    }
    // The handle is freed right after this call, so CopyImage must copy whatever it wants to keep.
    if (rc == TWRC_XFERDONE)
        CopyImage(dib, info);
    memFree(dib);
    if (rc == TWRC_CANCEL) {
        MyLogger::log_qWarning(kSource, "native transfer cancelled", "");
        onTransferFailed(true);
    }
    // The transfer ends; every further pending image is taken in turn.
    return endTransfer() && pending != 0;
}

bool CTwain::endTransfer()
{
    TW_PENDINGXFERS transfers {};
    const bool ok = callTwain(&appId, &sourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &transfers);
    // Count is what remains: for three images it is 2, 1, then 0, which ends the loop. A refusal
    // also gives 0 but leaves transfersPending set, so transferImages cancels the rest.
    pending = ok ? transfers.Count : 0;
    if (ok)
        transfersPending = pending != 0;
    return ok;
}

void CTwain::cancelTransfer()
{
    TW_PENDINGXFERS transfers {};
    if (callTwain(&appId, &sourceId, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &transfers))
        transfersPending = false;
}

void CTwain::CloseDS()
{
    MyLogger::log_qWarning(kSource, "CloseDS(1) !", "");
    if (dsmOpen && dsOpen) {
        if (dsEnabled)
            disableSource();
        callTwain(&appId, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId);
        // Cleared whatever the source answered. dsSelected stays, so the next openSource uses the
        // same sourceId.
        dsOpen = false;
        dsEnabled = false;
        transfersPending = false;
    }
}

void CTwain::CloseDSM()
{
    if (library == nullptr)
        return;
    MyLogger::log_qWarning(kSource, "CloseDSM(1) !", "");
    if (dsmOpen) {
        // The source goes before the manager, and the manager before the library whose code both
        // calls run through.
        CloseDS();
        callTwain(&appId, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
    }
    dsmOpen = false;
    unloadLibrary();
}
