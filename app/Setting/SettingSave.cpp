#include "Setting/SettingSave.h"

#include <QApplication>
#include <QCoreApplication>

#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Setting/SettingStoreIni.h"
#include "Tools/BackgroundWrite.h"

SettingSave::SettingSave(QWidget *parent) : parent_(parent), waited_(parent != nullptr)
{
    if (waited_)
        SettingIni::beginWaitedWrites();
    else
        SettingIni::beginQuietWrites();
}

SettingSave::~SettingSave()
{
    if (waited_)
        SettingIni::endWaitedWrites();
    else
        SettingIni::endQuietWrites();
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
