#pragma once
// Small helpers of the report editor's widgets.
class QLayout;
class QTextEdit;

// Keeps a text box at most limit characters long by deleting characters at its end.
void cutTextEditToLimit(QTextEdit *edit, int limit);

// Takes every item out of a layout: widgets are detached from their parents (not destroyed),
// nested layouts are emptied the same way, the items are deleted.
void emptyLayout(QLayout *layout);
