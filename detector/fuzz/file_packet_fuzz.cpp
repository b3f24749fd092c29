// Step and data packets of any content into a file transfer whose work folder is a scratch
// folder: the transfer must never write outside "<scratch>/upload/".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fpd/e4/E4FileTransfer.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the transfer's owner, with fixed answers and a work folder of this process's own.
// Each input drives one new transfer through a series of operations, so state from one packet
// carries over to the next. After every operation the transfer's local path is checked against the
// upload folder, and a path outside it aborts the run.
struct ScratchOwner : fpd::e4::IE4FileTransferOwner {
    std::string work;
    // Reports every byte as sent, so a response never fails for want of a connection.
    int32_t SendFileBytes(const uint8_t *, uint32_t count) override { return static_cast<int32_t>(count); }
    int32_t FileTimeoutPerMB() const override { return 1000; }
    int32_t ImageChannelState() const override { return 4; }
    std::string WorkFolder() const override { return work; }
    std::string ConfigSerial() const override { return "SN0001"; }
    std::string UploadDestination() const override { return std::string(); }
    void FileLog(int, const fpd::WString &) override {}
};

ScratchOwner &owner() {
    static ScratchOwner o = [] {
        ScratchOwner s;
        // The process id keeps parallel runs out of each other's folders.
        const fs::path dir = fs::temp_directory_path() / ("file-packet-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        s.work = dir.string() + "/";
        return s;
    }();
    return o;
}

void checkConfined(const fpd::e4::CE4FileTransfer &t) {
    const std::string local = t.LocalPath();
    // With no local path there is nothing to confine.
    if (local.empty()) return;
    const std::string root = owner().work + "upload/";
    // The prefix alone is not enough, since "upload/../x" also begins with it; so a parent step
    // anywhere in the path is refused too.
    if (local.compare(0, root.size(), root) != 0 || local.find("/../") != std::string::npos) std::abort();
}

}  // namespace

// A series of operations: byte k selects one (0 step packet, 1 data packet, 2 response,
// 3 reset) and the following bytes fill its packet head.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fpd::e4::CE4FileTransfer transfer(owner());
    std::vector<uint8_t> step(fpd::e4::kFileStepPacketSize), packet(fpd::e4::kFileDataPacketSize);
    size_t pos = 0;
    while (pos < size) {
        const uint8_t op = data[pos++] & 3;
        // The step packet must be at least 300 bytes long and the data packet at least 16, or the
        // copies below would overrun them.
        const size_t take = std::min<size_t>(size - pos, op == 0 ? 300 : 16);
        switch (op) {
        case 0:
            // Cleared first, so that a short piece does not keep bytes of an earlier packet.
            std::fill(step.begin(), step.end(), 0);
            std::memcpy(step.data(), data + pos, take);
            transfer.HandleStepPacket(step.data(), static_cast<uint32_t>(step.size()));
            break;
        case 1:
            std::fill(packet.begin(), packet.begin() + 16, 0);
            std::memcpy(packet.data(), data + pos, take);
            transfer.WritePacket(packet.data(), static_cast<uint32_t>(packet.size()));
            break;
        case 2: transfer.SendResponse(); break;
        default: transfer.Reset(); break;
        }
        // Responses and resets use up only their selector byte: the bytes 2, 3 are two operations.
        pos += op <= 1 ? take : 0;
        checkConfined(transfer);
    }
    transfer.Reset();
    return 0;
}
