#pragma once
// Unpacking an update archive and swapping it into the AI client's folder.
#include <QString>
#include <functional>

// Unpacks every entry of the zip archive at archivePath below destination. Entries with
// an absolute name, a ".." component or a target outside destination refuse the whole
// archive before anything is written. Folder entries create folders. On failure error
// holds the text to show.
bool extractUpdateArchive(const QString &archivePath, const QString &destination, QString &error);

// Installs an update into clientFolder (a link is resolved once; the real folder is
// updated): copies the client to a staging folder beside it, unpacks the archive over the
// copy, and only when that succeeded calls beforeSwap (which stops the running client) and
// exchanges the two folders in one step. A failure, or the end of the process at any point,
// leaves the client folder whole.
bool installUpdateArchive(const QString &archivePath, const QString &clientFolder, QString &error,
                          const std::function<void()> &beforeSwap);
