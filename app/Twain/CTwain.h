#pragma once
// The TWAIN state keeper of the application side: it loads the data source manager at run time,
// talks to it through its single entry point and walks a source through opening, enabling,
// native transfers and closing. Memory blocks come from the manager's memory entry points; their
// size is read through the platform's global memory layer, which the manager's blocks use.
#include <cstddef>
#include <string>

#include "quillon/platform/TwainTypes.h"

// A window message handed to an enabled source. Linux has no window messages: the client passes
// an empty one on a timer so the source can report its events.
struct TwainWindowMessage
{
    TW_HANDLE window = nullptr;
    TW_UINT32 message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class CTwain
{
public:
    // What shouldTransfer answers.
    enum TransferChoice { TransferSkip = 0, TransferImage = 1, TransferAbort = 2 };

    // The manager's library as the program names it; the platform turns it into the file name.
    static const char *const managerLibraryName;

    explicit CTwain(TW_HANDLE window = nullptr);
    virtual ~CTwain();

    virtual void getIdentity();
    virtual bool userSelectSource();
    virtual bool openSource(const TW_IDENTITY *source = nullptr);
    virtual int shouldTransfer(const TW_IMAGEINFO &info);
    virtual bool disableSource();
    virtual bool canClose();
    virtual void CopyImage(TW_HANDLE dib, const TW_IMAGEINFO &info) = 0;
    // A native transfer that brought no image: failed, or cancelled at the source.
    virtual void onTransferFailed(bool cancelled);
    // The source was closed at its own request (its window closed by the user).
    virtual void onSourceClosed();

    bool initTwain(TW_HANDLE window);
    bool callTwain(TW_IDENTITY *origin, TW_IDENTITY *destination, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF data);
    bool setCapability(TW_UINT16 cap, TW_UINT16 value, bool sign);
    bool getCapability(TW_UINT16 cap, TW_UINT32 &value);
    bool setImageCount(TW_INT16 count);
    bool enableSource();
    void transferImages();
    bool getImageInfo(TW_IMAGEINFO &info);
    // One native transfer and its end; true while more images are pending.
    bool getImage(const TW_IMAGEINFO &info);
    bool endTransfer();
    void cancelTransfer();
    void CloseDS();
    void CloseDSM();

    bool isLoaded() const { return library != nullptr && entry != nullptr; }
    bool managerOpen() const { return dsmOpen; }
    bool sourceOpen() const { return dsOpen; }
    bool sourceEnabled() const { return dsEnabled; }
    bool sourceSelected() const { return dsSelected; }
    bool modalUI() const { return modal; }
    TW_UINT16 returnCode() const { return lastReturn; }
    TW_STATUS status() const { return lastStatus; }
    TW_INT16 imageCount() const { return images; }
    const TW_IDENTITY &appIdentity() const { return appId; }
    const TW_IDENTITY &sourceIdentity() const { return sourceId; }
    // Count the last MSG_ENDXFER reported.
    TW_UINT16 pendingCount() const { return pending; }
    // A transfer-ready notice came and its transfers are neither ended nor cancelled.
    bool transferPending() const { return transfersPending; }

protected:
    // Hands one window message to the enabled source; true when the source took it.
    bool processSourceMessage(TwainWindowMessage &msg);
    void setCurrentSource(const TW_IDENTITY &source) { sourceId = source; }
    TW_IDENTITY *applicationIdentity() { return &appId; }
    void clearSourceSelected() { dsSelected = false; }
    void setSourceSelected() { dsSelected = true; }

    // Memory through the manager's entry points (the platform layer when it gives none).
    TW_HANDLE memAllocate(std::size_t size);
    void memFree(TW_HANDLE handle);
    void *memLock(TW_HANDLE handle);
    void memUnlock(TW_HANDLE handle);
    static std::size_t memSize(TW_HANDLE handle);

    TW_HANDLE window = nullptr;

private:
    void unloadLibrary();

    void *library = nullptr;
    DSMENTRYPROC entry = nullptr;
    TW_ENTRYPOINT memory {};
    TW_IDENTITY appId {};
    TW_IDENTITY sourceId {};
    TW_STATUS lastStatus {};
    TW_UINT16 lastReturn = TWRC_SUCCESS;
    bool dsSelected = false;
    bool dsmOpen = false;
    bool dsOpen = false;
    bool dsEnabled = false;
    bool modal = true;
    TW_USERINTERFACE ui {};
    TW_INT16 images = -1;
    TW_UINT16 pending = 0;
    bool transfersPending = false;
    bool transferring = false;
};
