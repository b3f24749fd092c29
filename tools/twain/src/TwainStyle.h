#pragma once
// The program's one style sheet: the drop-down lists, the main window, the trigger panel and
// the first-run dialog, keyed by object names.
#include <QString>

class QApplication;

namespace TwainStyle {
QString styleSheet();
// Font and sheet of the application.
void apply(QApplication &app);
// Registers the program's pictures (called by every window that shows them).
void initResources();
}  // namespace TwainStyle
