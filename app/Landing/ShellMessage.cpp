#include "Landing/ShellMessage.h"

#include <QAbstractButton>
#include <QCoreApplication>

namespace ShellMessage {

namespace {
Watcher &watcher()
{
    static Watcher w;
    return w;
}
}  // namespace

void setWatcher(Watcher w) { watcher() = std::move(w); }

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons)
{
    if (watcher())
        return watcher()(icon, title, text);
    QMessageBox box(icon, title, text, buttons, parent);
    if (auto *b = box.button(QMessageBox::Yes))
        b->setText(QCoreApplication::translate("MainInterface", "Yes"));
    if (auto *b = box.button(QMessageBox::No))
        b->setText(QCoreApplication::translate("MainInterface", "No"));
    box.setWindowModality(Qt::WindowModal);
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace ShellMessage
