/*
 * Trims long text, empties layouts and turns a dialog's keys into its accept and cancel actions,
 * keeping no state between calls.
 */
#include "Report/WidgetTools.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLayout>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

void cutTextEditToLimit(QTextEdit *edit, int limit)
{
    const int length = edit->toPlainText().length();
    if (length <= limit)
        return;
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, length - limit);
    cursor.removeSelectedText();
    edit->setTextCursor(cursor);
}

void emptyLayout(QLayout *layout)
{
    // takeAt moves the remaining items down, so index 0 serves until the layout is empty.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->setParent(nullptr);
        else if (QLayout *inner = item->layout())
            emptyLayout(inner);
        delete item;
    }
}

bool answerDialogKey(QKeyEvent *event, const QAbstractButton *accept, const std::function<void()> &onAccept,
                     const std::function<void()> &onCancel)
{
    // Shift+Return, for one, is left to the caller, while Enter on the keypad passes.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        onCancel();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A disabled button still uses up the key, so the caller does not pass it on.
        if (accept->isEnabled())
            onAccept();
        return true;
    default:
        return false;
    }
}
