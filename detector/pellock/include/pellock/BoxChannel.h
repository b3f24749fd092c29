#pragma once
// The request and answer half of the control-box manager: sends a request with the
// sequence rule, keeps arriving packets in a ring of ten and waits for the answer to the
// last request, mapping the box's status to an SDK code and reading the ROM record.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "fpd/SafeRingQueue.h"
#include "fpd/Utils.h"
#include "pellock/BoxConnection.h"
#include "pellock/BoxProtocol.h"

namespace pellock {

class CBoxChannel : public IBoxConnDataSink {
public:
    enum LogLevel { kLogDebug, kLogInfo };

    CBoxChannel() = default;
    virtual ~CBoxChannel() = default;

    void SetConnection(IBoxConnection *connection) { connection_ = connection; }
    IBoxConnection *Connection() const { return connection_; }
    // Ends waits early (checked at least every 10 ms).
    void SetInterruptCheck(std::function<bool()> check) { interrupted_ = std::move(check); }

    bool SendCmd(CE4Request &request);
    bool SendDiscovery();
    void OnData(const uint8_t *packet, int packetLength, const char *sourceIp) override;
    bool WaitResponse(uint8_t command, int *error, uint32_t timeoutMs);
    int ParseBroadcastRom(const CE4Response &answer, uint8_t *rom);
    int ParseRom(const CE4Response &answer, uint8_t *rom);
    void ClearResponses() { ring_.Clear(); }

    uint8_t SeqNo() const { return seqNo_; }
    void SetSeqNo(uint8_t seq) { seqNo_ = seq; }
    const uint8_t *ReadRom() const { return readRom_; }
    uint8_t LastCommand() const { return lastCommand_; }

protected:
    virtual void LogLine(LogLevel, const std::string &) {}
    // The field lines of a ROM record for the log.
    virtual std::string RomFieldLines(const uint8_t *, bool /*readAnswer*/) { return std::string(); }

    uint8_t readRom_[kRomSize] = {};

private:
    IBoxConnection *connection_ = nullptr;
    fpd::CSafeRingQueue<fpd::CDataBlock, 10> ring_;
    std::function<bool()> interrupted_;
    uint8_t seqNo_ = 0;
    uint8_t lastCommand_ = 0;
    CE4Request lastRequest_;
};

}  // namespace pellock
