// The diagnosis image views' part of the application style sheet.
#include "Tools/DarkStyle.h"

namespace DarkStyle {

QString diagnoseViewStyleSheet()
{
    return QStringLiteral(R"QSS(
/* Diagnosis image views: the clicked one is framed; rulers and cursor read-outs */
DiagnoseView { qproperty-rulerColor: rgb(255,255,168); qproperty-readoutColor: rgb(0,186,240); }
DiagnoseView QWidget#widget_view { border: none; }
DiagnoseView[clicked="true"] QWidget#widget_view { border: 1px solid rgb(0,206,180); }
DiagnoseView QLabel#label { background: transparent; }
)QSS");
}

}  // namespace DarkStyle
