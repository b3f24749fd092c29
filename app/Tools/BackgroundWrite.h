#pragma once
// Small files the GUI thread keeps (settings, the remembered logins) written without waiting on
// the disk. The caller hands the new content over and goes on; one writer per file, on a thread of
// its own, puts it down: a new file made exclusively beside the target, written, synced, renamed
// over the target, and the folder synced, so a cut at any point leaves the old file or the new one
// whole. Content handed over again before it is written supersedes the older. Until a write is
// done, readers of this process read the newest content handed over (pendingValue, pendingBytes).
//
// Settings are handed as values, not whole files: the writer takes the settings class's lock of
// the file, reads what is on disk and sets the values on it, so another program's change to other
// keys of the same file stays. A write that fails keeps the old file; its handed content is dropped
// (readers read the disk again) and the failure handler is told, once until that file is written
// again.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

#include <quillon/platform/qt/StoredSettings.h>

namespace BackgroundWrite {

// The writes of one save the user waits to hear about: each write handed over with it counts until
// the writer has put it down or failed, and the save is answered once all are done.
struct Ticket;
using TicketPtr = std::shared_ptr<Ticket>;
TicketPtr newTicket();
// Called on the main thread once every write of ticket is done, with the first failure's reason
// (empty when all were stored). Such a failure is told by done, not by the failure handler.
void whenDone(const TicketPtr &ticket, std::function<void(const QString &reason)> done);

void settings(const QString &path, const QVector<quillon::platform::SettingValue> &values,
              const TicketPtr &ticket = {});
void bytes(const QString &path, const QByteArray &content);

// A change of a whole file's content: what it holds now (empty when missing) to what it holds after.
// It may be given content that holds it already (a reader's view), so it must be idempotent.
using Change = std::function<QByteArray(const QByteArray &now)>;
// The change made under lock (a lock file held also by other programs changing path), on what is
// on disk when it is written; a failure is only logged, never told to the user.
void change(const QString &path, Change change, const QString &lock);
// content (what is on disk) with the changes handed over for path and not yet written.
QByteArray withChanges(const QString &path, const std::function<QByteArray()> &onDisk);

// True when content for path is handed over and not yet written.
bool pending(const QString &path);
// True when content for path is handed over or the file is on disk. Asked in that order: a write
// ends by putting the file in place before it lets go of what was handed over, so a file written
// for the first time meanwhile is seen one way or the other.
bool handedOrOnDisk(const QString &path);
// The newest value handed over for key ("Group/key") of path and not yet written.
bool pendingValue(const QString &path, const QString &key, QVariant *value);
// The newest whole content handed over for path and not yet written.
bool pendingBytes(const QString &path, QByteArray *content);

// The settings class keeps one parse of each file for the whole process, tagged with the size and
// time it reads after the content: a file put in place between the two would leave the old parse
// under the new file's tag, taken as current until the file changes again. A settings object of
// path made here has read it while no writer of this process put a file in place.
std::unique_ptr<QSettings> readSettings(const QString &path);

// Called on the main thread with the file and the system's reason ("No space left on device").
using FailureHandler = std::function<void(const QString &path, const QString &reason)>;
void setFailureHandler(FailureHandler handler);

// Waits until every write handed over so far is done, at most boundMs. False when one was not
// done by then; *failures gets "file: reason" of every write that failed since the last call.
bool waitAll(int boundMs, QStringList *failures = nullptr);

// How long the program's end waits for its writers, all its waits together.
constexpr int kEndBoundMs = 20000;
// The wait of the program's end: until every write handed over is done, at most boundMs from the
// first such wait (a later one, as the application goes, waits only for what is left of that
// bound). The writers that joined the end are waited for within the same bound. What was not
// stored is said on the standard error and in the log, each once. False when a write was still
// going on at the bound.
bool waitAtEnd(int boundMs = kEndBoundMs);
// Another writer of the program (the picture writer) that the end waits for within its one bound:
// wait(ms) waits at most ms for it and says what it leaves; false when it was not done.
void joinEnd(std::function<bool(int ms)> wait);

// Waits until nothing handed over for path is left to write (for a write of its own that must
// follow them).
void waitFile(const QString &path);

// For tests: called on the writer's thread as it starts to put a file down. Returns once no call of
// an earlier hook is still running (never call it from a hook).
void setWritingHook(std::function<void(const QString &path)> hook);
// For tests: called on the writer's thread when a file is ready to go in place and a reader of
// this process holds it off (readSettings); the file goes in place once the reader is done.
void setPlacingHook(std::function<void(const QString &path)> hook);

}  // namespace BackgroundWrite
