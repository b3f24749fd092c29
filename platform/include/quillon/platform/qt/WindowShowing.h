#pragma once
// A window's showing, for answers that come later: thisShowing(window) is true while the window
// lives and has not been closed or hidden (a minimise does not count) since the call; a window
// shown again is a new showing.
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quillon::platform {

namespace detail {

class ShowingCount : public QObject {
public:
    explicit ShowingCount(QWidget *window) : QObject(window) { window->installEventFilter(this); }
    int ended = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Hide && !event->spontaneous())
            ++ended;
        return false;
    }
};

}  // namespace detail

inline std::function<bool()> thisShowing(QWidget *window)
{
    static const char *const name = "quillon-showing";
    auto *count = window->findChild<detail::ShowingCount *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    if (!count) {
        count = new detail::ShowingCount(window);
        count->setObjectName(QString::fromLatin1(name));
    }
    const QPointer<QWidget> alive(window);
    const QPointer<detail::ShowingCount> counted(count);
    const int ended = count->ended;
    return [alive, counted, ended] { return alive && counted && counted->ended == ended; };
}

}  // namespace quillon::platform
