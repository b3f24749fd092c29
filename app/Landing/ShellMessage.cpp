#include "Landing/ShellMessage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <deque>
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
QMessageBox::StandardButton watched(QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton escapeButton)
{
    const QMessageBox::StandardButton answer = watcher()(icon, title, text);
    if (answer != QMessageBox::Cancel || buttons.testFlag(QMessageBox::Cancel))
        return answer;
    return buttons.testFlag(QMessageBox::No) ? escapeButton : QMessageBox::Ok;
}

// Escape and the close button close the box unanswered; the caller's escape answer stands then.
QMessageBox::StandardButton unanswered(bool question, QMessageBox::StandardButton escapeButton)
{
    return question ? escapeButton : QMessageBox::Ok;
}
}  // namespace

namespace {
int shown = 0;
}

int shownCount() { return shown; }

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    return show(parent, icon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                 QMessageBox::StandardButton escapeButton)
{
    ++shown;
    if (watcher())
        return watched(icon, title, text, buttons, escapeButton);
    // Every box of the program has the program's own look: a question when No is offered,
    // otherwise a notice with one OK button.
    const bool question = buttons.testFlag(QMessageBox::No);
    CustomizeQMessageBox box(parent, title, text, question ? 1 : 0, QString(), TCPCLI_OPEN);
    if (!question)
        box.setConfirmText(QCoreApplication::translate("MainInterface", "OK"));
    else
        box.setDefaultButton(defaultButton);
    box.setCloseAsEscape();
    QMessageBox::StandardButton answer = unanswered(question, escapeButton);
    QObject::connect(&box, &CustomizeQMessageBox::SendResult, [&answer](QString result, QString, TCPCliSendCommand) {
        answer = result == "Yes" ? QMessageBox::Yes : QMessageBox::No;
    });
    box.exec();
    return answer;
}

namespace {
// Boxes answered by the main loop are shown one at a time, in the order asked: two window-modal
// boxes over one window block each other, and the keys reach neither.
struct BoxQueue {
    bool open = false;
    std::deque<std::function<bool()>> waiting;  // each shows its box; false when its window went
};
BoxQueue &boxQueue()
{
    static BoxQueue queue;
    return queue;
}

void showNextBox()
{
    BoxQueue &queue = boxQueue();
    queue.open = false;
    while (!queue.waiting.empty()) {
        const std::function<bool()> next = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        if (next()) {
            queue.open = true;
            return;
        }
    }
}
}  // namespace

void ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
         QMessageBox::StandardButtons buttons, std::function<void(QMessageBox::StandardButton)> then,
         QMessageBox::StandardButton defaultButton, QMessageBox::StandardButton escapeButton)
{
    ++shown;
    const QPointer<QWidget> owner(parent);
    if (watcher()) {
        const QMessageBox::StandardButton answer = watched(icon, title, text, buttons, escapeButton);
        if (then)
            QTimer::singleShot(0, parent ? static_cast<QObject *>(parent) : QCoreApplication::instance(),
                               [then, answer] { then(answer); });
        return;
    }
    const bool hadOwner = parent != nullptr;
    auto open = [owner, hadOwner, title, text, buttons, then, defaultButton, escapeButton]() -> bool {
        if (hadOwner && !owner)
            return false;
        const bool question = buttons.testFlag(QMessageBox::No);
        auto *box = new CustomizeQMessageBox(owner, title, text, question ? 1 : 0, QString(), TCPCLI_OPEN);
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (!question)
            box->setConfirmText(QCoreApplication::translate("MainInterface", "OK"));
        else
            box->setDefaultButton(defaultButton);
        box->setCloseAsEscape();
        auto answer = std::make_shared<QMessageBox::StandardButton>(unanswered(question, escapeButton));
        QObject::connect(box, &CustomizeQMessageBox::SendResult, box,
                         [answer, question](QString result, QString, TCPCliSendCommand) {
                             if (question)
                                 *answer = result == "Yes" ? QMessageBox::Yes : QMessageBox::No;
                         });
        // Once: a close after the answer finishes the box a second time. The next box comes after.
        auto done = std::make_shared<bool>(false);
        QObject::connect(box, &QDialog::finished, box, [owner, hadOwner, answer, done, then] {
            if (*done)
                return;
            *done = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [owner, hadOwner, answer, then] {
                if (then && (owner || !hadOwner))
                    then(*answer);
                showNextBox();
            });
        });
        // A box whose window goes unanswered lets the next one come.
        QObject::connect(box, &QObject::destroyed, QCoreApplication::instance(), [done] {
            if (*done)
                return;
            *done = true;
            QTimer::singleShot(0, QCoreApplication::instance(), showNextBox);
        });
        box->open();
        return true;
    };
    BoxQueue &queue = boxQueue();
    if (queue.open) {
        queue.waiting.push_back(std::move(open));
        return;
    }
    queue.open = open();
}

}  // namespace ShellMessage
