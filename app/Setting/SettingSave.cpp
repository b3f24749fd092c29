/*
 * Gathers the outcome of several setting writes and reports it once the background writers are
 * done. The outermost save with a parent holds the ticket and registers itself in t_answering; a
 * save with a parent made meanwhile on the same thread finds it there and passes its failures and
 * callbacks up. A save without a parent only brackets its writes as quiet. Because construction
 * and destruction switch this state on and off, saves have to end in the reverse order of their
 * creation.
 */
#include "Setting/SettingSave.h"

#include <QApplication>
#include <QCoreApplication>

#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Setting/SettingStoreIni.h"
#include "Tools/BackgroundWrite.h"

namespace {
thread_local SettingSave *t_answering = nullptr;  // the outermost answered save under way
}

SettingSave::SettingSave(QWidget *parent) : parent_(parent), quiet_(parent == nullptr)
{
    if (quiet_) {
        SettingIni::beginQuietWrites();
        return;
    }
    if (t_answering) {
        // A plain pointer, so the outer save has to outlive this one, as nested scopes ensure.
        outer_ = t_answering;
        return;
    }
    ticket_ = BackgroundWrite::newTicket();
    SettingIni::setAnsweredWrites(ticket_);
    t_answering = this;
}

SettingSave::~SettingSave()
{
    // answer() clears the ticket, so a save that was ended explicitly is not answered a second
    // time.
    if (ticket_)
        answer();
    if (quiet_)
        SettingIni::endQuietWrites();
}

void SettingSave::onFailure(std::function<void()> revert)
{
    if (outer_)
        outer_->onFailure(std::move(revert));
    else
        reverts_.push_back(std::move(revert));
}

void SettingSave::afterStored(std::function<void()> work)
{
    if (outer_)
        outer_->afterStored(std::move(work));
    else
        afters_.push_back(std::move(work));
}

void SettingSave::afterFailed(std::function<void()> work)
{
    if (outer_)
        outer_->afterFailed(std::move(work));
    else
        afterFailures_.push_back(std::move(work));
}

void SettingSave::answer(std::function<void(bool stored)> then, QWidget *busy)
{
    if (!ticket_)
        return;
    // The ticket, the thread's registration and the callbacks are all taken off the object before
    // whenDone. The save may be destroyed before the writers finish, so the lambda holds only
    // copies and QPointers, which turn null when their widget is deleted.
    const BackgroundWrite::TicketPtr ticket = std::move(ticket_);
    ticket_ = nullptr;
    SettingIni::setAnsweredWrites(nullptr);
    t_answering = nullptr;
    QPointer<QWidget> parent = parent_;
    QPointer<QWidget> control = busy;
    if (control)
        control->setEnabled(false);
    const QString early = reason_;  // a store that failed as it was handed over
    auto reverts = std::move(reverts_);
    reverts_.clear();
    auto afters = std::move(afters_);
    afters_.clear();
    auto afterFailures = std::move(afterFailures_);
    afterFailures_.clear();
    BackgroundWrite::whenDone(ticket, [parent, control, early, reverts, afters, afterFailures,
                                       then](const QString &written) {
        if (control)
            control->setEnabled(true);
        // A failure at hand-over wins over the writers' result: even if they report nothing, a
        // non-empty early reason makes the whole save a failure.
        const QString reason = early.isEmpty() ? written : early;
        if (reason.isEmpty()) {
            for (const auto &work : afters)
                work();
            if (parent && then)
                then(true);
            return;
        }
        // These run before the reverts, so a revert that reads the store comes after whatever they
        // put back.
        for (const auto &work : afterFailures)
            work();
        if (!parent) {
            ShellMessage::tell(QApplication::activeWindow(), QMessageBox::Warning,
                               QCoreApplication::translate("SettingSave", "Tips"), text(reason));
            return;
        }
        for (const auto &revert : reverts)
            revert();
        // Over the window the save was made in while it is shown, else over the one the user is in.
        QWidget *over = parent->isVisible() ? parent.data() : QApplication::activeWindow();
        ShellMessage::tell(over, QMessageBox::Warning, QCoreApplication::translate("SettingSave", "Tips"), text(reason));
        if (parent && then)
            then(false);
    });
}

bool SettingSave::take(bool stored)
{
    if (!stored)
        fail(SettingStore::lastError());
    return stored;
}

void SettingSave::fail(const QString &reason)
{
    if (reason.isEmpty())
        return;
    // The first reason is kept while the count goes on: "A" followed by "B" leaves reason_ at "A"
    // and failures_ at 2.
    if (reason_.isEmpty())
        reason_ = reason;
    ++failures_;
    if (outer_)
        outer_->fail(reason);
}

bool SettingSave::tell()
{
    return !failed();
}

QString SettingSave::text(const QString &reason)
{
    return QCoreApplication::translate("SettingSave", "The setting could not be saved: %1").arg(reason);
}

void SettingSave::tell(QWidget *parent, const QString &reason)
{
    ShellMessage::warning(parent, QCoreApplication::translate("SettingSave", "Tips"), text(reason));
}

void SettingSave::installFailureBox()
{
    BackgroundWrite::setFailureHandler([](const QString &, const QString &reason) {
        ShellMessage::tell(QApplication::activeWindow(), QMessageBox::Warning,
                           QCoreApplication::translate("SettingSave", "Tips"), text(reason));
    });
}

void storeServerAddress(SettingSave &save, const QString &ip, const QString &port, const QString &mac)
{
    SettingStore store;
    const QStringList address{ip, port};
    // The old pair has to be read before the updates, as it is what a failed save goes back to.
    const QStringList oldAddress = store.GetIpAddress_Port();
    const QString oldMac = store.GetMacAddressSetting();
    save.take(store.UpdateIpAddress_Port(ip, port));
    save.take(store.UpdateMacAddressSetting(mac));
    save.afterFailed([address, oldAddress, mac, oldMac] {
        // Every write of the save is done: what is read now is the disk's.
        SettingStore now;
        // Without a parent the save is quiet, so putting a value back brings up no second box.
        SettingSave undo(nullptr);
        // A value is put back only if this save changed it and the store still holds the new one.
        // If the address was stored and the MAC was not, the MAC read here is not the new one and
        // stays, while the address returns to the old one.
        if (mac != oldMac && now.GetMacAddressSetting() == mac)
            now.UpdateMacAddressSetting(oldMac);
        if (address != oldAddress && oldAddress.size() >= 2 && now.GetIpAddress_Port() == address)
            now.UpdateIpAddress_Port(oldAddress.at(0), oldAddress.at(1));
    });
}
