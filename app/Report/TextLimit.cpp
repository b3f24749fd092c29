/*
 * Cuts surplus characters off the end of a text box: with a limit of 100, a text of 105 loses its
 * last five.
 */
#include "Report/TextLimit.h"

#include <QTextCursor>
#include <QTextEdit>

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
