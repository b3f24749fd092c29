// The panel's FTP client: the control dialogue, passive data connections, RETR and STOR.
#include "FtpClient.h"

#include "SimSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace e4sim {

namespace {

constexpr int kTimeoutSeconds = 10;

bool loopback(uint32_t address) { return (address >> 24) == 127; }

// Gives a connected socket that the caller must close, or -1. Control and data connections both
// pass through here, so an address named in a PASV reply gets the same loopback check.
int connectTo(uint32_t address, uint16_t port) {
    if (!loopback(address)) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Limits each blocking receive and send, so a silent server turns into a failure instead of a
    // hang.
    timeval tv{kTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One control connection; replies are read line by line.
class Session {
public:
    ~Session() {
        if (fd_ >= 0) {
            command("QUIT");
            ::close(fd_);
        }
    }
    bool open(uint32_t address, uint16_t port) {
        fd_ = connectTo(address, port);
        return fd_ >= 0 && reply() == 220;
    }
    // The reply code of one command (0 when the connection failed); the text in last().
    int command(const std::string &line) {
        const std::string out = line + "\r\n";
        return sendAll(fd_, out.data(), out.size()) ? reply() : 0;
    }
    // Gives 0 when no line of at least three characters arrives. For a multi-line reply such as
    // "230-Hello" up to "230 Done", last_ keeps the first line.
    int reply() {
        std::string first = readLine();
        if (first.size() < 3) return 0;
        last_ = first;
        // A multi-line reply ends with the line that repeats the code and a space.
        if (first.size() > 3 && first[3] == '-')
            for (std::string l = readLine(); !l.empty(); l = readLine())
                if (l.compare(0, 3, first, 0, 3) == 0 && l.size() > 3 && l[3] == ' ') break;
        return std::atoi(first.substr(0, 3).c_str());
    }
    const std::string &last() const { return last_; }
    // PASV: the data connection the server opened, -1 when none.
    int passive() {
        if (command("PASV") != 227) return -1;
        unsigned h[4], p[2];
        const size_t open = last_.find('(');
        if (open == std::string::npos ||
            std::sscanf(last_.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6)
            return -1;
        // "(127,0,0,1,195,80)" gives 0x7F000001 and port 195 * 256 + 80 = 50000.
        const uint32_t address = h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3];
        return connectTo(address, static_cast<uint16_t>(p[0] << 8 | p[1]));
    }

private:
    // Takes one byte at a time, so nothing after the line break is consumed and no buffer is
    // carried over. A line cut off by a close or timeout is dropped and comes back empty.
    std::string readLine() {
        std::string line;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1) {
            if (c == '\n') return line;
            if (c != '\r') line += c;
        }
        return std::string();
    }
    int fd_ = -1;
    std::string last_;
};

// Texts from the wire go into command lines: a line break would start another command.
bool oneLine(const std::string &text) { return text.find_first_of("\r\n") == std::string::npos; }

// A 230 straight after USER skips the password. Binary type is part of the login, since text mode
// could alter line ends in the file.
FtpFailure login(Session &s, const FtpTarget &t) {
    if (!oneLine(t.user) || !oneLine(t.password) || !s.open(t.address, t.port)) return kFtpLoginFailed;
    int code = s.command("USER " + t.user);
    if (code == 331) code = s.command("PASS " + t.password);
    if (code != 230) return kFtpLoginFailed;
    return s.command("TYPE I") == 200 ? kFtpOk : kFtpLoginFailed;
}

}  // namespace

FtpFailure FtpGet(const FtpTarget &target, const std::string &path, std::vector<uint8_t> &bytes) {
    if (!oneLine(path)) return kFtpDirError;
    Session s;
    if (const FtpFailure f = login(s, target)) return f;
    // The data connection must exist before RETR, because the server sends the file over it.
    const int data = s.passive();
    if (data < 0) return kFtpDownloadFailed;
    const int code = s.command("RETR " + path);
    if (code != 150 && code != 125) {
        ::close(data);
        return code == 550 ? kFtpDirError : kFtpDownloadFailed;
    }
    // The caller's bytes stay as they were until the server accepts the transfer; a later failure
    // can leave a partial file in them.
    bytes.clear();
    uint8_t chunk[16384];
    ssize_t n;
    while ((n = ::recv(data, chunk, sizeof chunk, 0)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    ::close(data);
    // Zero means the server closed the data connection in order, a negative value an error or
    // timeout. The 226 is the second reply to the same RETR, so it is read without sending a
    // command.
    return n == 0 && s.reply() == 226 ? kFtpOk : kFtpDownloadFailed;
}

FtpFailure FtpPut(const FtpTarget &target, const std::string &path, const std::vector<uint8_t> &bytes) {
    if (!oneLine(path)) return kFtpDirError;
    Session s;
    if (const FtpFailure f = login(s, target)) return f;
    const int data = s.passive();
    if (data < 0) return kFtpUploadFailed;
    const int code = s.command("STOR " + path);
    if (code != 150 && code != 125) {
        ::close(data);
        return kFtpUploadFailed;
    }
    const bool sent = sendAll(data, bytes.data(), bytes.size());
    ::close(data);
    // The data socket is closed before this wait, as its close is what marks the end of the file
    // for the server.
    return sent && s.reply() == 226 ? kFtpOk : kFtpUploadFailed;
}

}  // namespace e4sim
