#pragma once
// Files that exist under their name only when whole. The bytes go to a new file beside the target;
// every write, the sync and the close are checked, and only then does the new file take the
// target's name in one rename, so a reader finds the older file or the new one, never a part. On
// any failure the new file goes, an existing target stays byte for byte and the system's reason is
// kept. A target that is a device, a pipe or a socket is written in place with the same checks,
// since it cannot be replaced. A link to a file is followed: the file it names is replaced, the
// link stays; a replaced file keeps its permissions.
//
// Libraries that write a file only by path (through stdio, whose last buffer's failure at close
// they may drop) are not trusted with the target: writeWholeFileThrough lets them write a scratch
// file, reads it back whole through a check of the format, and puts the bytes down here.
#include "quillon/platform/Export.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillon::platform {

class QUILLON_PLATFORM_EXPORT WholeFile {
public:
    // Why the file is not written.
    enum class Problem {
        NoProblem,
        NoName,    // the target is empty
        IsFolder,  // the target is a folder
        NoFolder,  // the target's folder does not exist
        System,    // a system call failed: code() and reason() tell why
        Refused,   // the caller's own failure (refuse)
    };

    explicit WholeFile(std::string target);
    ~WholeFile();  // a file neither committed nor abandoned is abandoned
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // The permissions of the file when the target does not exist yet (before open; by default
    // those a new file gets). A replaced file keeps its own.
    void setNewFileMode(unsigned mode) { newMode_ = int(mode & 07777); }
    // Makes the new file beside the target (or opens a device in place).
    bool open();
    // Appends; the first failure sticks, so every later write fails as well.
    bool write(const void *data, std::size_t size);
    bool write(const std::string &bytes) { return write(bytes.data(), bytes.size()); }
    // Writes out what is buffered, syncs, closes and gives the new file the target's name.
    bool commit();
    // Drops the new file; the target stays as it was.
    void abandon();
    // The caller's own failure; it is the reason unless a system failure came first.
    void refuse(const std::string &reason);

    bool failed() const { return problem_ != Problem::NoProblem; }
    Problem problem() const { return problem_; }
    int code() const { return code_; }  // errno of a system failure, 0 otherwise
    std::string reason() const;         // the system's text, the caller's, or what the problem says
    const std::string &target() const { return target_; }
    // True once open() found a device, pipe or socket, which is written in place.
    bool inPlace() const { return inPlace_; }
    // The target's folder (for Problem::NoFolder).
    std::string folder() const;

private:
    bool fail(Problem problem, int code);
    void flushBuffer();

    std::string target_;
    std::string temp_;
    std::string refused_;
    std::string buffer_;
    int fd_ = -1;
    int newMode_ = -1;
    bool inPlace_ = false;
    bool done_ = false;
    Problem problem_ = Problem::NoProblem;
    int code_ = 0;
};

// data whole under target, or target as it was; the reason in *reason on failure.
QUILLON_PLATFORM_EXPORT bool writeWholeFile(const std::string &target, const void *data, std::size_t size,
                                            std::string *reason = nullptr);
QUILLON_PLATFORM_EXPORT bool writeWholeFile(const std::string &target, const std::string &bytes,
                                            std::string *reason = nullptr);

// For a library that writes only by path: write makes the file at the scratch path it is given
// (beside the target, with the target's suffix); its bytes are read back and must pass check (the
// format read back whole), then go down through writeWholeFile. The scratch file never stays.
using PathWriter = std::function<bool(const std::string &path)>;
using BytesCheck = std::function<bool(const std::string &bytes)>;
QUILLON_PLATFORM_EXPORT bool writeWholeFileThrough(const std::string &target, const PathWriter &write,
                                                   const BytesCheck &check, std::string *reason = nullptr);

// The whole of source put down under target as writeWholeFile does (a new target gets the
// source's permissions); false when source cannot be read whole or target not written.
QUILLON_PLATFORM_EXPORT bool copyWholeFile(const std::string &source, const std::string &target,
                                           std::string *reason = nullptr);

// The whole content of path into *bytes; false with the reason when it cannot be read.
QUILLON_PLATFORM_EXPORT bool readWholeFile(const std::string &path, std::string *bytes, std::string *reason = nullptr);

// Why path cannot be written as a file of that many bytes now, in the system's words: for path
// itself when it is a file that may not be written, else for a scratch file of that size written
// and synced in its folder (the nearest one there is) and removed again; "" when both take it.
// For writers that say only that they failed.
QUILLON_PLATFORM_EXPORT std::string writeRefusal(const std::string &path, std::uint64_t bytes);

// Appends bytes to path (made when missing) whole or not at all: a write the disk takes only in
// part is cut back, so the file never ends in half a record. For logs and journals whose lines
// later runs read.
QUILLON_PLATFORM_EXPORT bool appendWhole(const std::string &path, const std::string &bytes,
                                         std::string *reason = nullptr);

}  // namespace quillon::platform
