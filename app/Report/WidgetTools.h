#pragma once
// Small helpers of the report editor's widgets.
#include <functional>

class QAbstractButton;
class QKeyEvent;
class QLayout;
class QTextEdit;

// Keeps a text box at most limit characters long by deleting characters at its end.
void cutTextEditToLimit(QTextEdit *edit, int limit);

// Takes every item out of a layout: widgets are detached from their parents (not destroyed),
// nested layouts are emptied the same way, the items are deleted.
void emptyLayout(QLayout *layout);

// The keys of a frameless dialog: Return or Enter (no modifier but the keypad's) press accept
// while it is enabled, Escape cancels. False when the key is none of these and goes on.
bool answerDialogKey(QKeyEvent *event, const QAbstractButton *accept, const std::function<void()> &onAccept,
                     const std::function<void()> &onCancel);
