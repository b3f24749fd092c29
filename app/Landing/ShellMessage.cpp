#include "Landing/ShellMessage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <memory>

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

void ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
         QMessageBox::StandardButtons buttons, std::function<void(QMessageBox::StandardButton)> then,
         QMessageBox::StandardButton defaultButton)
{
    ++shown;
    const QPointer<QWidget> owner(parent);
    if (watcher()) {
        const QMessageBox::StandardButton answer = watcher()(icon, title, text);
        if (then)
            QTimer::singleShot(0, parent ? static_cast<QObject *>(parent) : QCoreApplication::instance(),
                               [then, answer] { then(answer); });
        return;
    }
    const bool question = buttons.testFlag(QMessageBox::No);
    auto *box = new CustomizeQMessageBox(parent, title, text, question ? 1 : 0, QString(), TCPCLI_OPEN);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!question)
        box->setConfirmText(QCoreApplication::translate("MainInterface", "OK"));
    else if (defaultButton == QMessageBox::No)
        box->setNoDefault();
    auto answer = std::make_shared<QMessageBox::StandardButton>(question ? QMessageBox::No : QMessageBox::Ok);
    QObject::connect(box, &CustomizeQMessageBox::SendResult, box, [answer, question](QString result, QString, TCPCliSendCommand) {
        if (question)
            *answer = result == "Yes" ? QMessageBox::Yes : QMessageBox::No;
    });
    // Once: a close after the answer finishes the box a second time.
    auto done = std::make_shared<bool>(false);
    QObject::connect(box, &QDialog::finished, box, [owner, hadOwner = parent != nullptr, answer, done, then] {
        if (*done)
            return;
        *done = true;
        if (then && (owner || !hadOwner))
            QTimer::singleShot(0, QCoreApplication::instance(), [owner, hadOwner, answer, then] {
                if (owner || !hadOwner)
                    then(*answer);
            });
    });
    box->open();
}

}  // namespace ShellMessage
