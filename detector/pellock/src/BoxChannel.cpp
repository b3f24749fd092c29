#include "pellock/BoxChannel.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace pellock {

namespace {

std::string hex2(const char *fmt, unsigned a, unsigned b = 0) {
    char line[96];
    std::snprintf(line, sizeof line, fmt, a, b);
    return line;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

bool CBoxChannel::SendCmd(CE4Request &request) {
    if (!connection_ || !connection_->IsOpen()) {
        LogLine(kLogDebug, "PellockE4::Connection is Break");
        return false;
    }
    const uint8_t command = request.Cmd.Get();
    if (command != kCmdDownload) LogLine(kLogDebug, hex2("PellockE4::SendCmd(0x%02X)", command));
    request.SeqNo.Set(seqNo_);
    const uint32_t start = fpd::GetTickCount32();
    const uint16_t length = request.Encode();
    if (length == 0) return false;
    seqNo_ = NextSeqNo(seqNo_);
    connection_->ClearReceiveBuffer();
    const uint8_t *bytes = request.Data.Get();
    int sent = 0;
    while (fpd::GetTickElapsed(start) <= 100) {
        sent += connection_->Send(bytes + sent, length - sent);
        if (sent >= length) {
            lastRequest_ = request;
            lastCommand_ = command;
            return true;
        }
        sleepMs(1);
    }
    return false;
}

bool CBoxChannel::SendDiscovery() {
    if (!connection_) return false;
    lastCommand_ = kCmdDiscovery;
    return connection_->Broadcast(kDiscoveryFrame, sizeof kDiscoveryFrame) == static_cast<int>(sizeof kDiscoveryFrame);
}

void CBoxChannel::OnData(const uint8_t *packet, int packetLength, const char *) {
    if (!packet || packetLength <= 0) return;
    ring_.Push(fpd::CDataBlock(packet, static_cast<uint32_t>(packetLength)));  // a full ring drops it
}

bool CBoxChannel::WaitResponse(uint8_t command, int *error, uint32_t timeoutMs) {
    *error = kErrTimeout;
    const uint32_t start = fpd::GetTickCount32();
    for (;;) {
        bool found = false;
        for (int i = 0; !found && i < ring_.Capacity(); ++i) {
            const std::optional<fpd::CDataBlock> copy = ring_.At(i);
            if (!copy) break;
            const fpd::CDataBlock &block = *copy;
            const CE4Response answer(block.data, static_cast<uint16_t>(block.length));
            if (answer.Cmd() != command) continue;
            found = true;
            *error = kErrNone;
            const uint8_t status = answer.Status();
            if (status == 0x80) {
                if (command == kCmdDiscovery) {
                    *error = ParseBroadcastRom(answer, readRom_);
                } else if (command == kCmdRom) {
                    CE4Response reader(answer);
                    uint8_t sub = 0, result = 0;
                    if (!reader.ReadByte(sub)) {
                        *error = kErrInvalidPacket;  // too short for its leading bytes
                    } else if (sub == 0x0D) {
                        if (!reader.ReadByte(result)) *error = kErrInvalidPacket;
                        else *error = result == 0 ? ParseRom(answer, readRom_) : kErrBox;
                    }
                }
            } else {
                *error = ErrorOfStatus(status);
                if (status == 0x85) seqNo_ = 2;
                if (status == 0x86) seqNo_ = answer.SeqNo();
            }
            if (!(status == 0x80 && command == kCmdDownload))
                LogLine(kLogDebug, hex2("PellockE4::Pellock response ACK[0x%02X], Cmd[0x%02X]", status, command));
        }
        if (found) return true;
        if (fpd::GetTickElapsed(start) >= timeoutMs) return false;
        if (interrupted_ && interrupted_()) return false;
        sleepMs(10);
    }
}

int CBoxChannel::ParseBroadcastRom(const CE4Response &answer, uint8_t *rom) {
    uint16_t pos = 0;
    if (!ReadRomPayload(answer, pos, rom)) {
        LogLine(kLogDebug, "PellockE4::GET Pellock BC Rom Settings failed, invalid parameters!");
        return kErrInvalidPacket;
    }
    LogLine(kLogInfo, "PellockE4::ReadBC Pellock Parameters: " + RomFieldLines(rom, false));
    return kErrNone;
}

int CBoxChannel::ParseRom(const CE4Response &answer, uint8_t *rom) {
    CE4Response reader(answer);
    uint8_t skip = 0;
    bool ok = reader.ReadByte(skip) && reader.ReadByte(skip);
    uint8_t record[kRomSize] = {};
    uint16_t pos = reader.ReadPosition();
    ok = ok && ReadRomPayload(answer, pos, record);
    std::memset(rom, 0, kRomSize);
    if (!ok) {
        LogLine(kLogDebug, "PellockE4::GET Pellock Rom Settings failed, invalid parameters!");
        return kErrInvalidPacket;
    }
    std::memcpy(rom, record, kRomSize);
    LogLine(kLogInfo, "PellockE4::Read Pellock Parameters: " + RomFieldLines(rom, true));
    return kErrNone;
}

}  // namespace pellock
