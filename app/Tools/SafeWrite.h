#pragma once
// The program's one road for the files a user or the program relies on: success means the whole
// file is on disk. The bytes go to a new file beside the target; every write, the sync and the
// close are checked, and only then does it take the target's name (the platform's WholeFile). On
// any failure nothing of it stays, an existing target stays as it was and the reason (the system's,
// "No space left on device") is handed back. A target that is a device or a pipe is written in
// place, with the same checks, since it cannot be replaced. No library is left to write a target
// by path: pictures and DICOM files are made in memory and put down here.
#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace SafeWrite {

// The writer fills the open device and answers whether it succeeded (a painter's end(), an image
// writer's write()); it may set the reason of its own failure.
using DeviceWriter = std::function<bool(QIODevice &out, QString *error)>;

bool toDevice(const QString &target, const DeviceWriter &write, QString *error = nullptr);
// bytes as the whole content of target.
bool bytes(const QString &target, const QByteArray &bytes, QString *error = nullptr);
// The whole of source as the content of target; false when source cannot be read whole.
bool copy(const QString &source, const QString &target, QString *error = nullptr);

// The folder and every missing folder above it; false with the system's reason (the file system
// read-only, full) when one could not be made.
bool folder(const QString &path, QString *error = nullptr);

// The reason of a failed system call (its errno) in the interface's language: the common ones of
// files and disks in the program's words ("No space left on device"), any other in the system's.
QString systemReason(int code);
// A reason handed back as the system's text: in the program's words when it is one of those.
QString systemReason(const QString &text);

// The most bytes a file name may hold on the common file systems.
constexpr int kNameBytes = 255;

// The text with every character that cannot stand in a file name on the common file systems
// (path separators, \ : * ? " < > |, control characters) replaced by "_", and, when maxBytes is
// given, cut at a character boundary to at most that many bytes of the file-name encoding.
QString fileNamePart(const QString &text, int maxBytes = -1);
// A proposed file name: part (as fileNamePart gives it) cut so that it and the tail (a stamp and
// a suffix, kept whole), with room for extra more bytes, fit in one file name.
QString boundedFileName(const QString &part, const QString &tail, int extra = 0);

}  // namespace SafeWrite
