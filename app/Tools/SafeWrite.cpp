#include "Tools/SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace SafeWrite {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SafeWrite", text);
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A file descriptor as a QIODevice whose first failure sticks: once a write has failed every
// later write fails too, so the outcome cannot be lost between a failed and a later good write.
class CheckedFile : public QIODevice
{
public:
    explicit CheckedFile(int fd) : fd_(fd) { open(QIODevice::WriteOnly); }
    ~CheckedFile() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool failed() const { return code_ != 0; }
    QString reason() const { return systemReason(code_); }

    // Writes what is buffered, syncs and closes; false with the reason on any failure.
    bool finish()
    {
        flushBuffer();
        // Devices and pipes cannot be synced; a real failure of the sync (EIO) counts.
        if (code_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
            code_ = errno;
        if (::close(fd_) != 0 && code_ == 0 && errno != EINTR)
            code_ = errno;
        fd_ = -1;
        QIODevice::close();
        return code_ == 0;
    }

    bool seek(qint64 pos) override
    {
        flushBuffer();
        if (code_ != 0 || ::lseek(fd_, pos, SEEK_SET) < 0) {
            if (code_ == 0)
                code_ = errno;
            return false;
        }
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        if (code_ != 0)
            return -1;
        buffer_.append(data, int(len));
        if (buffer_.size() >= kChunk)
            flushBuffer();
        return code_ != 0 ? -1 : len;
    }

private:
    static constexpr int kChunk = 1 << 16;

    void flushBuffer()
    {
        const char *p = buffer_.constData();
        qint64 left = buffer_.size();
        while (code_ == 0 && left > 0) {
            const ssize_t n = ::write(fd_, p, size_t(left));
            if (n < 0) {
                if (errno != EINTR)
                    code_ = errno;
                continue;
            }
            if (n == 0) {
                code_ = EIO;
                break;
            }
            p += n;
            left -= n;
        }
        buffer_.clear();
    }

    int fd_ = -1;
    int code_ = 0;
    QByteArray buffer_;
};

struct Target {
    QString path;         // where the result ends up (a link to a regular file resolved)
    bool inPlace = false; // a device, pipe or socket: written directly
    bool exists = false;
    mode_t mode = 0;
};

bool inspect(const QString &target, Target &t, QString *error)
{
    if (target.isEmpty()) {
        *error = tr("No file name was given");
        return false;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = tr("%1 is a folder").arg(target);
            return false;
        }
        t.exists = true;
        t.mode = st.st_mode & 07777;
        t.inPlace = !S_ISREG(st.st_mode);
        t.path = t.inPlace ? target : QFileInfo(target).canonicalFilePath();
        return true;
    }
    const int code = errno;
    if (code != ENOENT) {
        *error = systemReason(code);
        return false;
    }
    const QFileInfo info(target);
    if (!QFileInfo(info.absolutePath()).isDir()) {
        *error = tr("The folder %1 does not exist").arg(info.absolutePath());
        return false;
    }
    t.path = info.absoluteFilePath();
    return true;
}

// A new, empty file beside the target, with the target's suffix; -1 with the reason on failure.
int createBeside(const Target &t, QString &temp, QString *error)
{
    const QFileInfo info(t.path);
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    int code = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A target whose name is as long as a name may be still gets a temporary name that fits.
        const QString tail = "." + QString::number(QRandomGenerator::global()->generate(), 16) + ".part" + suffix;
        const int room = kNameBytes - 1 - QFile::encodeName(tail).size();
        temp = info.absolutePath() + "/." + fileNamePart(info.completeBaseName(), std::max(0, room)) + tail;
        const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (t.exists)
                ::fchmod(fd, t.mode);
            return fd;
        }
        code = errno;
        if (code != EEXIST)
            break;
    }
    *error = systemReason(code);
    return -1;
}

bool fail(QString *error, const QString &reason, const QString &fallback)
{
    if (error)
        *error = reason.isEmpty() ? fallback : reason;
    return false;
}

// The temporary file takes the target's name when it was written whole; otherwise it goes.
bool settle(const QString &temp, const Target &t, bool written, const QString &reason, QString *error)
{
    if (!written) {
        QFile::remove(temp);
        return fail(error, reason, tr("The file could not be written"));
    }
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(t.path).constData()) != 0) {
        const QString why = systemReason(errno);
        QFile::remove(temp);
        return fail(error, why, QString());
    }
    return true;
}

// Runs the writer on the checked file and finishes it; the reason of the first failure.
bool runOn(CheckedFile &file, const DeviceWriter &write, QString &reason)
{
    QString own;
    const bool wrote = write(file, &own);
    const bool finished = file.finish();
    if (file.failed())
        reason = file.reason();
    else if (!wrote)
        reason = own;
    return wrote && finished;
}

}  // namespace

bool toDevice(const QString &target, const DeviceWriter &write, QString *error)
{
    Target t;
    QString reason;
    if (!inspect(target, t, &reason))
        return fail(error, reason, QString());
    if (t.inPlace) {
        const int fd = ::open(QFile::encodeName(t.path).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(error, systemReason(errno), QString());
        CheckedFile file(fd);
        if (!runOn(file, write, reason))
            return fail(error, reason, tr("The file could not be written"));
        return true;
    }
    QString temp;
    const int fd = createBeside(t, temp, &reason);
    if (fd < 0)
        return fail(error, reason, QString());
    bool ok;
    {
        CheckedFile file(fd);
        ok = runOn(file, write, reason);
    }
    return settle(temp, t, ok, reason, error);
}

bool byPath(const QString &target, const PathWriter &write, QString *error)
{
    Target t;
    QString reason;
    if (!inspect(target, t, &reason))
        return fail(error, reason, QString());
    if (t.inPlace) {
        // Made in a scratch folder, then copied into the device with every write checked.
        QTemporaryDir scratch;
        if (!scratch.isValid())
            return fail(error, scratch.errorString(), QString());
        const QString suffix = QFileInfo(t.path).suffix();
        const QString made = scratch.filePath(suffix.isEmpty() ? "export" : "export." + suffix);
        QString own;
        if (!write(made, &own))
            return fail(error, own, tr("The file could not be written"));
        QFile source(made);
        if (!source.open(QIODevice::ReadOnly))
            return fail(error, source.errorString(), QString());
        return toDevice(t.path,
                        [&source](QIODevice &out, QString *) {
                            while (!source.atEnd()) {
                                const QByteArray chunk = source.read(1 << 16);
                                if (chunk.isEmpty() || out.write(chunk) != chunk.size())
                                    return false;
                            }
                            return true;
                        },
                        error);
    }
    QString temp;
    const int reserved = createBeside(t, temp, &reason);
    if (reserved < 0)
        return fail(error, reason, QString());
    ::close(reserved);
    QString own;
    bool ok = write(temp, &own);
    if (!ok)
        reason = own;
    if (ok) {
        // What the writer left must be whole on disk: not empty, synced and closed cleanly.
        const int fd = ::open(QFile::encodeName(temp).constData(), O_RDWR | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            ok = false;
            reason = systemReason(errno);
        } else if (st.st_size == 0) {
            ok = false;
        } else if (::fsync(fd) != 0) {
            ok = false;
            reason = systemReason(errno);
        }
        if (fd >= 0 && ::close(fd) != 0 && ok) {
            ok = false;
            reason = systemReason(errno);
        }
        if (t.exists)
            ::chmod(QFile::encodeName(temp).constData(), t.mode);
    }
    return settle(temp, t, ok, reason, error);
}

QString fileNamePart(const QString &text, int maxBytes)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    if (maxBytes < 0 || QFile::encodeName(out).size() <= maxBytes)
        return out;
    // Whole characters only (a letter with its marks, both halves of a pair), as many as fit.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, out);
    int end = 0;
    for (int next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        if (QFile::encodeName(out.left(next)).size() > maxBytes)
            break;
        end = next;
    }
    return out.left(end);
}

QString boundedFileName(const QString &part, const QString &tail, int extra)
{
    const int room = kNameBytes - QFile::encodeName(tail).size() - extra;
    return fileNamePart(part, std::max(0, room)) + tail;
}

}  // namespace SafeWrite
