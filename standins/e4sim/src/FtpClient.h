#pragma once
// The panel's FTP client: one file per session, binary, passive mode, loopback servers only.
#include <cstdint>
#include <string>
#include <vector>

namespace e4sim {

struct FtpTarget {
    uint32_t address = 0;  // IPv4, first part in the high byte
    uint16_t port = 0;
    std::string user, password;
};

// What went wrong, as the panel reports it in byte 0 of a 0xC3 answer.
enum FtpFailure : uint8_t {
    kFtpOk = 0,
    kFtpLoginFailed = 1,  // no connection, or the server refused the login
    kFtpDirError = 2,
    kFtpUploadFailed = 4,
    kFtpDownloadFailed = 5,
};

FtpFailure FtpGet(const FtpTarget &target, const std::string &path, std::vector<uint8_t> &bytes);
FtpFailure FtpPut(const FtpTarget &target, const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace e4sim
