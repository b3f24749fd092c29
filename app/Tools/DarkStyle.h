#pragma once
// The one dark look of every dialog and widget of the main program, applied once to the
// application: backgrounds rgb(22,24,28) and rgb(38,41,48), text rgb(164,177,196), borders
// rgb(60,66,77), accent rgb(0,206,180) with black text under the pointer.
#include <QString>

class QApplication;

namespace DarkStyle {
QString styleSheet();
// The settings window's share, part of styleSheet().
QString settingsStyleSheet();
// The report editor's share, part of styleSheet().
QString reportStyleSheet();
// The acquisition page's share, part of styleSheet().
QString acquisitionStyleSheet();
// The diagnosis image views' and processing panel's share, part of styleSheet().
QString diagnoseViewStyleSheet();
// The diagnosis page's share, part of styleSheet().
QString diagnoseStyleSheet();
void apply(QApplication &app);
}  // namespace DarkStyle
