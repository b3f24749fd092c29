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

SettingSave::SettingSave(QWidget *parent, Mode mode) : parent_(parent), waited_(parent != nullptr)
{
    if (waited_)
        SettingIni::beginWaitedWrites();
    else
        SettingIni::beginQuietWrites();
    if (!waited_)
        return;
    if (t_answering) {
        outer_ = t_answering;
    } else if (mode == Answered) {
        ticket_ = BackgroundWrite::newTicket();
        SettingIni::setAnsweredWrites(ticket_);
        t_answering = this;
    }
}

SettingSave::~SettingSave()
{
    if (ticket_)
        answer();
    if (waited_)
        SettingIni::endWaitedWrites();
    else
        SettingIni::endQuietWrites();
}

void SettingSave::onFailure(std::function<void()> revert)
{
    if (outer_)
        outer_->onFailure(std::move(revert));
    else
        reverts_.push_back(std::move(revert));
}

void SettingSave::answer(std::function<void(bool stored)> then, QWidget *busy)
{
    if (!ticket_)
        return;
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
    BackgroundWrite::whenDone(ticket, [parent, control, early, reverts, then](const QString &written) {
        if (control)
            control->setEnabled(true);
        const QString reason = early.isEmpty() ? written : early;
        if (reason.isEmpty()) {
            if (parent && then)
                then(true);
            return;
        }
        if (!parent) {
            ShellMessage::tell(QApplication::activeWindow(), QMessageBox::Warning,
                               QCoreApplication::translate("SettingSave", "Tips"), text(reason));
            return;
        }
        for (const auto &revert : reverts)
            revert();
        ShellMessage::tell(parent, QMessageBox::Warning, QCoreApplication::translate("SettingSave", "Tips"), text(reason));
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
    if (reason_.isEmpty())
        reason_ = reason;
    ++failures_;
}

bool SettingSave::tell()
{
    if (!failed())
        return true;
    if (!told_) {
        told_ = true;
        tell(parent_, reason_);
    }
    return false;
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
