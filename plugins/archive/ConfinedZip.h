#pragma once
// Unpacking a zip archive confined to one folder (libzip).
#include <QString>

// Unpacks every entry of the zip archive at archivePath below destination. Entries with an
// absolute name, a ".." component or a target outside destination refuse the whole archive
// before anything is written; with refuseLinks, so do symbolic-link entries. Folder entries
// create folders. On failure error holds the text to show.
bool extractZipConfined(const QString &archivePath, const QString &destination, QString &error,
                        bool refuseLinks = false);
