#pragma once
// The panel driver's configuration file "config.ini": every configuration item (group 1)
// of the attribute catalogue is a key named by the attribute in the section named by it.
// Items read from the file or changed afterwards are written back by a save job.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "fpd/IniParser.h"
#include "fpd/Threads.h"
#include "fpd/catalog/Events.h"
#include "fpd/catalog/Managers.h"

class CLog;

namespace fpd {

class CConfigManager {
public:
    static constexpr std::chrono::milliseconds kSaveInterval{60000};

    CConfigManager();
    CConfigManager(const CConfigManager &) = delete;
    CConfigManager &operator=(const CConfigManager &) = delete;
    virtual ~CConfigManager();

    // -1 for an empty path or no attribute manager, Load's result when it fails, else 0:
    // the change listener is registered and the save job started.
    int Init(const WString &path, CAttrManager *attrs);
    virtual int Load() = 0;
    virtual int Save() = 0;

    void OnAttributeChanged(int32_t eventId, CEventArgs *args);
    // The save job's body: saves when something changed since the last successful save.
    void RunSaveCheck();
    void SetSaveInterval(std::chrono::milliseconds interval) { job_.SetInterval(uint32_t(interval.count())); }
    uint32_t ChangeCount() const { return changeCount_; }
    uint32_t SavedCount() const { return savedCount_; }

protected:
    // Stops the save job, saves pending changes once more and removes the listener.
    void shutdown();

    CAttrManager *attrs_ = nullptr;
    WString path_;
    std::atomic<uint32_t> changeCount_{0};
    std::atomic<uint32_t> savedCount_{0};

private:
    CEventHandlerT<CConfigManager> listener_;
    bool listening_ = false;
    std::mutex saveLock_;
    CSimpleJobT<CConfigManager> job_{this, &CConfigManager::RunSaveCheck};
};

class CFpdConfigManager : public CConfigManager {
public:
    CFpdConfigManager() = default;
    ~CFpdConfigManager() override;
    int Load() override;
    int Save() override;
    const CIniParser &Parser() const { return parser_; }
    // The log that names a stored value Load does not take (none: nothing is logged).
    void SetLog(CLog *log) { log_ = log; }

private:
    // A text setting as Load read it; keepStored: while the value stays the same, the file
    // keeps its stored text (false for a password stored unprotected).
    struct ReadText {
        WString value;
        bool keepStored = true;
    };
    CIniParser parser_;
    std::map<const CAttr *, ReadText> asRead_;
    CLog *log_ = nullptr;
};

// config.ini keeps the FTP passwords protected: "enc1:" and base64 of AES-256-GCM
// {12-byte nonce, cipher text, 16-byte tag} under a per-user key kept in
// "$XDG_CONFIG_HOME/quillon/detector-secret.key" (else "~/.config/quillon/..."), mode 0600.
// A password that does not decrypt reads as "" and stays in the file as stored until it is
// set anew.
std::string ProtectSecret(const std::string &plain);
// The plain text of a protected value; a value without the prefix is returned as it is; a
// value that does not decrypt (another key, no key) gives "". A key file that holds no key
// of 32 bytes is an error: it is left as it is and nothing is protected or recovered.
std::string UnprotectSecret(const std::string &stored);
bool IsProtectedSecret(const std::string &stored);

}  // namespace fpd
