#pragma once
// Unpacking a zip archive confined to one folder and bounded in size (libzip).
#include <QString>
#include <QtGlobal>

// The kinds of archive the programs unpack; each has its own bounds and names itself in the texts.
enum class ArchiveKind { UpdateArchive, CorrectionPackage };

// Bounds of one unpacking. The sizes the archive's headers declare are checked against them before
// anything is written, and no entry is written beyond its declared size, so an archive never
// unpacks to more than maxTotalBytes.
struct ZipLimits {
    quint64 maxEntries = 0;
    quint64 maxEntryBytes = 0;   // unpacked size of one entry
    quint64 maxTotalBytes = 0;   // unpacked size of all entries together
    // All entries together unpack to at most maxRatio times the archive file's size, unless they
    // stay within ratioFreeBytes (a single defect map packs a thousandfold).
    quint64 maxRatio = 0;
    quint64 ratioFreeBytes = 0;
};

// The bounds of each kind (the figures and their reasons beside their definitions).
ZipLimits zipLimits(ArchiveKind kind);

// Unpacks every entry of the zip archive at archivePath below destination. Entries with an
// absolute name, a ".." component or a target outside destination, and archives beyond the
// kind's bounds, are refused whole before anything is written; with refuseLinks, so are
// symbolic-link entries. An entry that holds more or less than its header declares ends the
// unpacking with false; what was written by then stays, so callers unpack into a staging copy.
// Folder entries create folders. On failure error holds the text to show, naming the kind.
bool extractZipConfined(const QString &archivePath, const QString &destination, ArchiveKind kind, QString &error,
                        bool refuseLinks = false);
// The same with bounds of the caller's own (tests).
bool extractZipConfined(const QString &archivePath, const QString &destination, ArchiveKind kind,
                        const ZipLimits &limits, QString &error, bool refuseLinks = false);
