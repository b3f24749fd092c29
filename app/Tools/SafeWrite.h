#pragma once
// Writes an export so that success means the whole file is on disk. The bytes go to a temporary
// file beside the target; every write, the flush, the sync and the close are checked, and only
// then is the temporary file renamed over the target. On any failure the temporary file is
// removed, an existing target stays as it was, no file appears under the target name and the
// reason is handed back. A target that is a device or a pipe is written in place, with the same
// checks, since it cannot be replaced.
#include <QString>
#include <functional>

class QIODevice;

namespace SafeWrite {

// The writer fills the open device and answers whether it succeeded (a painter's end(), an image
// writer's write()); it may set the reason of its own failure.
using DeviceWriter = std::function<bool(QIODevice &out, QString *error)>;
// The writer makes the file at the path it is given, which has the target's suffix.
using PathWriter = std::function<bool(const QString &path, QString *error)>;

bool toDevice(const QString &target, const DeviceWriter &write, QString *error = nullptr);
bool byPath(const QString &target, const PathWriter &write, QString *error = nullptr);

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
