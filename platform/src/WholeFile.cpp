#include "quillon/platform/WholeFile.h"

#include "quillon/platform/Utf8Cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace quillon::platform {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr std::size_t kNameBytes = 255;

std::string systemText(int code)
{
    return std::strerror(code);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isFolder(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string randomTag()
{
    static thread_local std::mt19937 engine{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string tag;
    for (unsigned v = engine(), i = 0; i < 8; ++i, v >>= 4)
        tag += digits[v & 0xF];
    return tag;
}

// A scratch name beside target: hidden, with the target's suffix, short enough for one name.
std::string besideName(const std::string &target)
{
    const std::string name = nameOf(target);
    const std::size_t dot = name.rfind('.');
    const std::string suffix = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string tail = "." + randomTag() + ".part" + utf8Cut(suffix, 32);
    const std::size_t room = kNameBytes - 1 > tail.size() ? kNameBytes - 1 - tail.size() : 0;
    return folderOf(target) + "/." + utf8Cut(base, room) + tail;
}

}  // namespace

WholeFile::WholeFile(std::string target) : target_(std::move(target)) {}

WholeFile::~WholeFile()
{
    if (!done_)
        abandon();
}

// The first failure is kept, but a system failure outranks the caller's own, which it often causes.
bool WholeFile::fail(Problem problem, int code)
{
    if (problem_ == Problem::NoProblem || (problem_ == Problem::Refused && problem == Problem::System)) {
        problem_ = problem;
        code_ = code;
    }
    return false;
}

std::string WholeFile::folder() const
{
    return folderOf(target_);
}

std::string WholeFile::reason() const
{
    switch (problem_) {
    case Problem::NoProblem: return std::string();
    case Problem::NoName: return "No file name was given";
    case Problem::IsFolder: return target_ + " is a folder";
    case Problem::NoFolder: return "The folder " + folder() + " does not exist";
    case Problem::Refused: return refused_.empty() ? std::string("The file could not be written") : refused_;
    case Problem::System: break;
    }
    return systemText(code_);
}

void WholeFile::refuse(const std::string &reason)
{
    if (problem_ == Problem::NoProblem) {
        problem_ = Problem::Refused;
        refused_ = reason;
    }
}

bool WholeFile::open()
{
    if (fd_ >= 0 || done_)
        return fd_ >= 0;
    if (target_.empty())
        return fail(Problem::NoName, 0);
    struct stat st {};
    bool exists = false;
    mode_t mode = 0;
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(Problem::IsFolder, 0);
        exists = true;
        mode = st.st_mode & 07777;
        inPlace_ = !S_ISREG(st.st_mode);
        if (!inPlace_) {
            if (char *real = ::realpath(target_.c_str(), nullptr)) {
                target_ = real;
                std::free(real);
            }
        }
    } else if (errno != ENOENT) {
        return fail(Problem::System, errno);
    } else if (!isFolder(folderOf(target_))) {
        return fail(Problem::NoFolder, 0);
    }
    if (inPlace_) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        return fd_ >= 0 || fail(Problem::System, errno);
    }
    int code = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp_ = besideName(target_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            if (exists)
                ::fchmod(fd_, mode);
            else if (newMode_ >= 0)
                ::fchmod(fd_, mode_t(newMode_));
            return true;
        }
        code = errno;
        if (code != EEXIST)
            break;
    }
    temp_.clear();
    return fail(Problem::System, code);
}

void WholeFile::flushBuffer()
{
    const char *p = buffer_.data();
    std::size_t left = buffer_.size();
    while (!failed() && left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno != EINTR)
                fail(Problem::System, errno);
            continue;
        }
        if (n == 0) {
            fail(Problem::System, EIO);
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    buffer_.clear();
}

bool WholeFile::write(const void *data, std::size_t size)
{
    if (fd_ < 0 && !open())
        return false;
    if (failed())
        return false;
    buffer_.append(static_cast<const char *>(data), size);
    if (buffer_.size() >= kChunk)
        flushBuffer();
    return !failed();
}

bool WholeFile::commit()
{
    if (done_)
        return !failed();
    if (fd_ < 0 && !failed())
        open();
    if (fd_ >= 0) {
        flushBuffer();
        // Devices and pipes cannot be synced; a real failure of the sync (EIO) counts.
        if (!failed() && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
            fail(Problem::System, errno);
        if (::close(fd_) != 0 && errno != EINTR)
            fail(Problem::System, errno);
        fd_ = -1;
    }
    done_ = true;
    if (!inPlace_ && !temp_.empty()) {
        if (!failed() && ::rename(temp_.c_str(), target_.c_str()) != 0)
            fail(Problem::System, errno);
        if (failed())
            ::unlink(temp_.c_str());
    }
    return !failed();
}

void WholeFile::abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!inPlace_ && !temp_.empty() && !done_)
        ::unlink(temp_.c_str());
    buffer_.clear();
    if (!done_ && problem_ == Problem::NoProblem) {
        problem_ = Problem::Refused;
    }
    done_ = true;
}

bool writeWholeFile(const std::string &target, const void *data, std::size_t size, std::string *reason)
{
    WholeFile file(target);
    const bool ok = file.open() && file.write(data, size) && file.commit();
    if (!ok) {
        file.abandon();
        if (reason)
            *reason = file.reason();
    }
    return ok;
}

bool writeWholeFile(const std::string &target, const std::string &bytes, std::string *reason)
{
    return writeWholeFile(target, bytes.data(), bytes.size(), reason);
}

bool readWholeFile(const std::string &path, std::string *bytes, std::string *reason)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (reason)
            *reason = systemText(errno);
        return false;
    }
    std::string content;
    char chunk[kChunk];
    int code = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            code = errno;
            break;
        }
        if (n == 0)
            break;
        content.append(chunk, std::size_t(n));
    }
    ::close(fd);
    if (code != 0) {
        if (reason)
            *reason = systemText(code);
        return false;
    }
    if (bytes)
        *bytes = std::move(content);
    return true;
}

bool copyWholeFile(const std::string &source, const std::string &target, std::string *reason)
{
    std::string bytes;
    struct stat st {};
    if (!readWholeFile(source, &bytes, reason))
        return false;
    WholeFile file(target);
    if (::stat(source.c_str(), &st) == 0)
        file.setNewFileMode(st.st_mode);
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (!ok) {
        file.abandon();
        if (reason)
            *reason = file.reason();
    }
    return ok;
}

bool writeWholeFileThrough(const std::string &target, const PathWriter &write, const BytesCheck &check,
                           std::string *reason)
{
    WholeFile probe(target);
    if (!probe.open()) {
        if (reason)
            *reason = probe.reason();
        return false;
    }
    // The scratch file lies beside the target under a name of its own, so the target's name is
    // never written by the library; a device's scratch file lies in the temporary folder.
    std::string scratch;
    if (probe.inPlace()) {
        const char *tmp = std::getenv("TMPDIR");
        scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + nameOf(besideName(probe.target())).substr(1);
    } else {
        scratch = besideName(probe.target());
    }
    probe.abandon();
    bool ok = write && write(scratch);
    std::string bytes;
    std::string why;
    if (ok)
        ok = readWholeFile(scratch, &bytes, &why);
    ::unlink(scratch.c_str());
    if (ok && (bytes.empty() || (check && !check(bytes)))) {
        ok = false;
        why = "The file was not written whole";
    }
    if (!ok) {
        if (reason)
            *reason = why.empty() ? std::string("The file could not be written") : why;
        return false;
    }
    return writeWholeFile(target, bytes, reason);
}

bool appendWhole(const std::string &path, const std::string &bytes, std::string *reason)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (reason)
            *reason = systemText(errno);
        return false;
    }
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    int code = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (code != 0 && before >= 0 && S_ISREG(st.st_mode))
        (void)::ftruncate(fd, before);  // no half record stays behind
    if (::close(fd) != 0 && code == 0 && errno != EINTR)
        code = errno;
    if (code != 0 && reason)
        *reason = systemText(code);
    return code == 0;
}

std::string writeRefusal(const std::string &path, std::uint64_t bytes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return systemText(EISDIR);
        if (S_ISREG(st.st_mode)) {
            // Opened for appending and closed unwritten: nothing of the file changes.
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0)
                return systemText(errno);
            ::close(fd);
        }
    }
    // The nearest folder there is: writers make the missing ones.
    std::string folder = folderOf(path);
    while (!isFolder(folder) && folder != "/" && folder != ".")
        folder = folderOf(folder);
    int fd = -1;
    std::string probe;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        probe = folder + "/." + utf8Cut(nameOf(path), 200) + "." + randomTag() + ".room";
        fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return systemText(errno);
    }
    if (fd < 0)
        return systemText(EEXIST);
    const std::string block(std::size_t(std::min<std::uint64_t>(std::max<std::uint64_t>(bytes, 1), kChunk)), ' ');
    int code = 0;
    for (std::uint64_t left = std::max<std::uint64_t>(bytes, 1); left > 0 && code == 0;) {
        const ssize_t n = ::write(fd, block.data(), std::size_t(std::min<std::uint64_t>(left, block.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            code = n < 0 ? errno : EIO;
        else
            left -= std::uint64_t(n);
    }
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0 && errno != EINTR)
        code = errno;
    ::unlink(probe.c_str());
    return code == 0 ? std::string() : systemText(code);
}

}  // namespace quillon::platform
