#include "Tools/DarkStyle.h"

#include <QApplication>

namespace DarkStyle {

QString styleSheet()
{
    return QStringLiteral(R"QSS(
CustomizeQMessageBox, DeviceState, AcqImage, AboutSoftware { background-color: rgb(38,41,48); }
AcqImageState { background-color: rgb(22,24,28); border: none; }
AcqImageState QLabel { color: rgb(164,177,196); font-size: 14px; }
AcqImageState QProgressBar { color: rgb(164,177,196); }
QWidget#widget_title { background-color: rgb(22,24,28); }
QWidget#widget_title QLabel { background: transparent; color: rgb(164,177,196); }
QWidget#widget_title QPushButton { border: none; background: transparent; }
QWidget#widget_title QPushButton:hover { background-color: rgb(38,41,48); }
QWidget#widget_report { background-color: rgb(38,41,48); }
QWidget#widget_report QLabel { background: transparent; color: rgb(164,177,196); }
QWidget#widget_button { background-color: rgb(38,41,48); }
QWidget#widget_button QPushButton {
    background: transparent; border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196);
}
QWidget#widget_button QPushButton:hover {
    background-color: rgb(0,206,180); border: 1px solid rgb(164,177,196); color: black;
}
CustomizeQMessageBox QPushButton, AboutSoftware QPushButton {
    border-radius: 4px; border: 1px solid rgb(60,66,77);
}
CustomizeQMessageBox QPushButton:hover, AboutSoftware QPushButton:hover {
    background-color: rgb(0,206,180); color: black;
}
AboutSoftware QLabel { color: rgb(164,177,196); }
DiagnoseAnnotation { background-color: rgb(38,41,48); }
DiagnoseAnnotation QLabel { color: rgb(164,177,196); background: transparent; }
DiagnoseAnnotation QToolButton { border: none; background: transparent; }
DiagnoseAnnotation QWidget#widget { background-color: rgb(38,41,48); border-radius: 4px; border: 0px solid rgb(0,187,239); }
DiagnoseAnnotation QWidget#widget[checked="true"] { border: 1px solid rgb(0,187,239); }
)QSS");
}

void apply(QApplication &app)
{
    app.setStyleSheet(styleSheet());
}

}  // namespace DarkStyle
