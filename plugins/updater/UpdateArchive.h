#pragma once
// Unpacking an update archive and swapping it into the AI client's folder.
#include <QString>
#include <QtGlobal>
#include <functional>

// Unpacks every entry of the zip archive at archivePath below destination. Entries with
// an absolute name, a ".." component or a target outside destination refuse the whole
// archive before anything is written. Folder entries create folders. On failure error
// holds the text to show.
bool extractUpdateArchive(const QString &archivePath, const QString &destination, QString &error);

// The folder beside the client folder (a link is resolved once) that holds one update while it
// is made: the downloaded archive and the copy of the client it is unpacked over. Whatever a run
// leaves there (it may be ended at any point) the next run removes.
QString updateStagingFolder(const QString &clientFolder);
void removeUpdateStaging(const QString &clientFolder);

// The most bytes an update archive may have: what unpacks within the update archive's bounds,
// with the headers of its most entries.
qint64 maxUpdateArchiveBytes();

// Installs an update into clientFolder (a link is resolved once; the real folder is
// updated): copies the client into the staging folder, unpacks the archive over the copy,
// checks that the copy's "plugin.json" holds expectedVersion, and only when all that succeeded
// calls beforeSwap (which stops the running client) and exchanges the two folders in one step.
// A failure, or the end of the process at any point, leaves the client folder whole.
bool installUpdateArchive(const QString &archivePath, const QString &clientFolder, const QString &expectedVersion,
                          QString &error, const std::function<void()> &beforeSwap);
