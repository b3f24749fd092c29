/*
 * An application-wide event filter that swallows a wheel event when its receiver is, or lies
 * inside, a spin box, combo box or date edit of the same window.
 */
#include "HVKWidget/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QWidget>

WheelGuard::WheelGuard(QObject *parent) : QObject(parent) {}

void WheelGuard::install(QCoreApplication *app)
{
    // The guard is a direct child of the application, so this search finds an earlier one and no
    // second filter is stacked.
    if (!app || app->findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new WheelGuard(app));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    // The wheel may first reach an inner part (the line edit of a spin box).
    for (auto *w = static_cast<QWidget *>(watched); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w) ||
            qobject_cast<QDateTimeEdit *>(w))
            return true;
    }
    return false;
}
