#include "Landing/ShellMessage.h"

#include <QCoreApplication>

#include "Mask/CustomizeQMessageBox.h"

namespace ShellMessage {

namespace {
Watcher &watcher()
{
    static Watcher w;
    return w;
}
}  // namespace

void setWatcher(Watcher w) { watcher() = std::move(w); }

namespace {
int shown = 0;
}

int shownCount() { return shown; }

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    ++shown;
    if (watcher())
        return watcher()(icon, title, text);
    // Every box of the program has the program's own look: a question when No is offered,
    // otherwise a notice with one OK button.
    const bool question = buttons.testFlag(QMessageBox::No);
    CustomizeQMessageBox box(parent, title, text, question ? 1 : 0, QString(), TCPCLI_OPEN);
    if (!question)
        box.setConfirmText(QCoreApplication::translate("MainInterface", "OK"));
    else if (defaultButton == QMessageBox::No)
        box.setNoDefault();
    QMessageBox::StandardButton answer = question ? QMessageBox::No : QMessageBox::Ok;
    QObject::connect(&box, &CustomizeQMessageBox::SendResult, [&answer](QString result, QString, TCPCliSendCommand) {
        answer = result == "Yes" ? QMessageBox::Yes : QMessageBox::No;
    });
    box.exec();
    return answer;
}

}  // namespace ShellMessage
