#pragma once
// One save of settings the user changed: it takes the outcome of each store the save makes and,
// when one could not be stored, tells the user once, with the system's reason ("The setting could
// not be saved: No space left on device"). The caller then shows the stored values again.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "Tools/BackgroundWrite.h"

class SettingSave
{
public:
    // A save with a parent never waits on the disk: its stores are handed to the background
    // writers and it is answered on the main thread once they have put them down (answer(), or at
    // its end); a save made within one is part of it. A save without one (at the program's end)
    // hands them, and those of any save made within it, to the writers, told to no one.
    explicit SettingSave(QWidget *parent);
    ~SettingSave();
    SettingSave(const SettingSave &) = delete;
    SettingSave &operator=(const SettingSave &) = delete;

    // The result of one setter of the settings store, whose reason is SettingStore::lastError().
    // A guarded setter that only made its missing file (false with no reason) is no failure.
    // Returns stored.
    bool take(bool stored);
    // A store outside the settings store that failed for that reason.
    void fail(const QString &reason);

    bool failed() const { return failures_ > 0; }
    // How many stores have failed so far (a page tells its own failures by the count before it).
    int failures() const { return failures_; }
    QString reason() const { return reason_; }

    // True when no store failed as it was handed over. The box of a failure comes with the answer.
    bool tell();

    // Settings put down in the background that the disk did not take are told in this box over
    // the window the user is in, through the main loop (once per file until it is written again).
    static void installFailureBox();

    // True when the outcome of this save comes later, through answer() (every save with a parent).
    bool answered() const { return !quiet_; }
    // For an answered save: what shows the stored values again should the save fail.
    void onFailure(std::function<void()> revert);
    // For an answered save: work that follows the stored values rather than the window, run once
    // every store is down, also when the parent went meanwhile.
    void afterStored(std::function<void()> work);
    // For an answered save: work that follows the stored values, run once every store is done and
    // one failed, also when the parent went meanwhile (before the reverts).
    void afterFailed(std::function<void()> work);
    // Ends an answered save (a save within one: nothing). busy is disabled until the writers answer;
    // then, on a failure, the reverts run, the box is told over the parent (over the window the user
    // is in when the parent went) and then(false); otherwise then(true). Neither the reverts nor
    // then run once the parent is gone. An answered save not ended is answered as it goes.
    void answer(std::function<void(bool stored)> then = {}, QWidget *busy = nullptr);

    // The box itself, for a caller with one store of its own.
    static void tell(QWidget *parent, const QString &reason);
    static QString text(const QString &reason);

private:
    QPointer<QWidget> parent_;
    QString reason_;
    int failures_ = 0;
    bool quiet_ = false;
    BackgroundWrite::TicketPtr ticket_;  // of the outermost answered save
    SettingSave *outer_ = nullptr;       // the answered save this one is within
    std::vector<std::function<void()>> reverts_;
    std::vector<std::function<void()>> afters_;
    std::vector<std::function<void()>> afterFailures_;
};

// The data server's address and its MAC are one pair, in two files: both are handed to save, and
// should either not be stored, the one that was is put back as it was, so the MAC never names
// another server than the stored address (the MAC's rediscovery would move the program there).
void storeServerAddress(SettingSave &save, const QString &ip, const QString &port, const QString &mac);
