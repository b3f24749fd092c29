#pragma once
// Keeps a text box at most limit characters long by deleting characters at its end.
class QTextEdit;

void cutTextEditToLimit(QTextEdit *edit, int limit);
