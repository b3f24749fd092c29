#pragma once
// Files a window puts down for the user (a picture handed to another program, kept images saved
// to a folder, a correction copied onto a stick), written on a thread of their own so that a slow
// disk (a network share, a stalled stick) never holds the window. Writes run one after another in
// the order handed over. Each answer comes back on the GUI thread, unless its context has gone by
// then; a write goes on when its context goes. The program's end waits for what was handed over
// within its one bound, shared with the settings writers (BackgroundWrite::waitAtEnd), and says
// what it could not wait for.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace PictureWrite {

// The work runs on the writer's thread and touches nothing the GUI thread changes meanwhile; it
// answers whether everything was written, with the reason of a failure.
using Work = std::function<bool(QString *reason)>;
using Done = std::function<void(bool written, const QString &reason)>;

// Writes of one lane run one after another; the lanes run beside each other, so that the offline
// store's own files never wait behind a file put on a stalled stick. PageEnd carries the data
// server saves a page left unstarted when it ended (the work asks the server, not the disk).
enum class Lane { Files, OfflineStore, PageEnd };

void run(QObject *context, Work work, Done done, Lane lane = Lane::Files);
// With what it is: a work that fails, or is still going when the program's end stops waiting,
// is said on the standard error and in the log, once ("not stored at the end: what: reason").
// The saves of PageEnd are all named so; its other work is not said.
void run(QObject *context, Work work, Done done, Lane lane, const QString &what);
// bytes as the whole content of path (SafeWrite).
void bytes(QObject *context, const QString &path, const QByteArray &bytes, Done done);

// Says once on the standard error and in the log that what was not stored at the end, and why.
void sayNotStored(const QString &what, const QString &reason);

// Writes handed over and not yet answered or dropped.
int pending();
// Waits until every write handed over so far is done, at most boundMs; false when one was not.
bool waitAll(int boundMs);

// For tests: called on the writer's thread before each write (of every lane, or of one). Returns
// once no call of an earlier hook is still running (never call it from a hook).
void setWritingHook(std::function<void()> hook);
void setWritingHook(Lane lane, std::function<void()> hook);

}  // namespace PictureWrite
