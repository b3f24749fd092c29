/*
 * Puts whole files in place through WholeFile and turns failures into translated reasons. toDevice
 * and bytes each open a WholeFile, fill it and hand it to finish, which commits it or abandons it
 * and fetches the reason; copy reads its source and then goes through bytes. One table of system
 * errors serves both systemReason overloads, looked up by number or by text. The remaining
 * functions prepare the place for a file: folder makes the directories, while fileNamePart and
 * boundedFileName shape a name that fits.
 */
#include "Tools/SafeWrite.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <cstring>

#include <quillon/platform/WholeFile.h>

namespace SafeWrite {

namespace {

using quillon::platform::WholeFile;

// The context has to equal the one in the QT_TRANSLATE_NOOP entries, or the table's texts would
// not find their translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("SafeWrite", text);
}

struct SystemText {
    int code;
    const char *text;
};

// The failures of files and disks a user meets, worded as the system words them in English.
const SystemText kSystemTexts[] = {
    {ENOSPC, QT_TRANSLATE_NOOP("SafeWrite", "No space left on device")},
    {EDQUOT, QT_TRANSLATE_NOOP("SafeWrite", "Disk quota exceeded")},
    {EROFS, QT_TRANSLATE_NOOP("SafeWrite", "Read-only file system")},
    {EACCES, QT_TRANSLATE_NOOP("SafeWrite", "Permission denied")},
    {EPERM, QT_TRANSLATE_NOOP("SafeWrite", "Operation not permitted")},
    {ENOENT, QT_TRANSLATE_NOOP("SafeWrite", "No such file or directory")},
    {ENOTDIR, QT_TRANSLATE_NOOP("SafeWrite", "Not a directory")},
    {EISDIR, QT_TRANSLATE_NOOP("SafeWrite", "Is a directory")},
    {EIO, QT_TRANSLATE_NOOP("SafeWrite", "Input/output error")},
    {EFBIG, QT_TRANSLATE_NOOP("SafeWrite", "File too large")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("SafeWrite", "File name too long")},
    {EMFILE, QT_TRANSLATE_NOOP("SafeWrite", "Too many open files")},
    {ENOMEM, QT_TRANSLATE_NOOP("SafeWrite", "Cannot allocate memory")},
};

// The reason of a failed file in the program's words; the system's own text otherwise.
QString reasonOf(const WholeFile &file, const QString &target)
{
    switch (file.problem()) {
    case WholeFile::Problem::NoProblem: return QString();
    case WholeFile::Problem::NoName: return tr("No file name was given");
    case WholeFile::Problem::IsFolder: return tr("%1 is a folder").arg(target);
    case WholeFile::Problem::NoFolder: return tr("The folder %1 does not exist").arg(QFileInfo(target).absolutePath());
    case WholeFile::Problem::Refused:
    case WholeFile::Problem::System: break;
    }
    // The number is preferred to the text because it finds the table entry whatever language the
    // system words its errors in.
    if (file.problem() == WholeFile::Problem::System && file.code() != 0)
        return systemReason(file.code());
    const QString text = systemReason(QString::fromLocal8Bit(file.reason().c_str()));
    return text.isEmpty() ? tr("The file could not be written") : text;
}

// The new file as a QIODevice for writers that stream (a PDF writer, an image writer).
class Device : public QIODevice
{
public:
    explicit Device(WholeFile &file) : file_(file) { QIODevice::open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Answers with the full length or -1, never a partial count, so a streaming writer sees a
    // failed write at once.
    qint64 writeData(const char *data, qint64 len) override
    {
        return file_.write(data, std::size_t(len)) ? len : -1;
    }

private:
    WholeFile &file_;
};

// Also called after a failed open, so it counts on commit() returning false then. The reason is
// read after abandon(), which must therefore leave problem() and code() intact.
bool finish(WholeFile &file, const QString &target, QString *error)
{
    if (file.commit())
        return true;
    file.abandon();
    if (error)
        *error = reasonOf(file, target);
    return false;
}

}  // namespace

bool folder(const QString &path, QString *error)
{
    const QString whole = QFileInfo(path).absoluteFilePath();
    const QStringList parts = whole.split('/', Qt::SkipEmptyParts);
    QString at;
    for (const QString &part : parts) {
        at += '/' + part;
        const QByteArray name = QFile::encodeName(at);
        struct stat st {};
        // Folders already there are passed over without mkdir, which could answer with another
        // error than EEXIST, for example on a read-only file system.
        if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // EEXIST is let through since another process may have made the folder since the stat. If
        // the name belongs to something else, the next mkdir or the final isDir check fails.
        if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST) {
            if (error)
                *error = systemReason(errno);
            return false;
        }
    }
    if (QFileInfo(whole).isDir())
        return true;
    if (error)
        *error = tr("%1 is not a folder").arg(whole);
    return false;
}

QString systemReason(int code)
{
    for (const SystemText &known : kSystemTexts)
        if (known.code == code)
            return tr(known.text);
    return QString::fromLocal8Bit(std::strerror(code));
}

QString systemReason(const QString &text)
{
    // Compares with both the English wording and strerror's, as the text may have been produced
    // under another locale.
    for (const SystemText &known : kSystemTexts)
        if (text == QLatin1String(known.text) || text == QString::fromLocal8Bit(std::strerror(known.code)))
            return tr(known.text);
    return text;
}

bool toDevice(const QString &target, const DeviceWriter &write, QString *error)
{
    WholeFile file(QFile::encodeName(target).toStdString());
    if (!file.open())
        return finish(file, target, error);
    QString own;
    bool wrote;
    {
        // The block ends the device, which only borrows file, before the file is refused or
        // committed.
        Device device(file);
        wrote = write(device, &own);
        device.close();
    }
    if (!wrote)
        file.refuse(own.isEmpty() ? tr("The file could not be written").toStdString() : own.toLocal8Bit().toStdString());
    return finish(file, target, error);
}

bool bytes(const QString &target, const QByteArray &content, QString *error)
{
    WholeFile file(QFile::encodeName(target).toStdString());
    if (file.open())
        file.write(content.constData(), std::size_t(content.size()));
    return finish(file, target, error);
}

bool copy(const QString &source, const QString &target, QString *error)
{
    // The source is held in memory in full before the target is opened, so an unreadable source
    // never touches the target.
    std::string content;
    std::string why;
    if (!quillon::platform::readWholeFile(QFile::encodeName(source).toStdString(), &content, &why)) {
        if (error)
            *error = systemReason(QString::fromLocal8Bit(why.c_str()));
        return false;
    }
    return bytes(target, QByteArray::fromStdString(content), error);
}

QString fileNamePart(const QString &text, int maxBytes)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    // A negative maxBytes means no limit, while 0 cuts any text to nothing.
    if (maxBytes < 0 || QFile::encodeName(out).size() <= maxBytes)
        return out;
    // Whole characters only (a letter with its marks, both halves of a pair), as many as fit.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, out);
    // Holds the last boundary that still fits. With UTF-8 names, "aéb" and maxBytes 3, the
    // prefixes take 1, 3 and 4 bytes, so "aé" is kept.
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
    // Without the floor of 0, a tail that uses up the room would give a negative limit, which
    // fileNamePart takes as none. A 7-byte tail with extra 4 leaves 244 bytes for the part.
    return fileNamePart(part, std::max(0, room)) + tail;
}

}  // namespace SafeWrite
