// The acquisition page's part of the application style sheet.
#include "Tools/DarkStyle.h"

namespace DarkStyle {

// Returns fixed style sheet text for the acquisition page. It takes no input and keeps no state,
// so it can be called at any time and gives the same text. Each selector, including every part of
// a comma list, begins with PatientInterfaceAcquisition, so the rules reach that widget and its
// descendants and leave other pages alone. The text takes effect once it is part of a sheet that
// Qt applies. Qt then matches it by class name, object name and property value, so renaming a
// class or an object such as widget_collect_image drops its styling without any compile error.
QString acquisitionStyleSheet()
{
    // Order matters inside the text. The rule shared by QDoubleSpinBox and QLineEdit sets a 4px
    // radius, and the QDoubleSpinBox rule after it has equal weight, so the later one wins: spin
    // boxes get 8px and a transparent background, line edits keep 4px. Swapping the two would undo
    // that. The zeroValue rule changes just the border colour and relies on the shared rule for
    // width and style. Qt doesn't re-evaluate property selectors by itself, so code that changes
    // zeroValue must have the widget restyled. The arrow buttons use image, which is drawn over
    // the background, so the hover colour still shows behind them.
    return QStringLiteral(R"QSS(
/* Acquisition page */
PatientInterfaceAcquisition { background-color: rgb(22,24,28); }
PatientInterfaceAcquisition QWidget#widget_5, PatientInterfaceAcquisition QWidget#widget_4,
PatientInterfaceAcquisition QWidget#widget_3 { background-color: rgb(22,24,28); border: 1px solid rgb(38,41,48); }
PatientInterfaceAcquisition QWidget#widget_6, PatientInterfaceAcquisition QWidget#widget,
PatientInterfaceAcquisition QWidget#widget_tools, PatientInterfaceAcquisition QWidget#widget_progressBar { border: none; }
PatientInterfaceAcquisition QLabel { color: rgb(164,177,196); font-size: 12px; background: transparent; border: none; }
PatientInterfaceAcquisition QLabel#label_4 { color: rgb(0,206,180); }
PatientInterfaceAcquisition QPushButton, PatientInterfaceAcquisition QComboBox {
    border: 1px solid rgb(46,50,58); border-radius: 8px; color: rgb(164,177,196); font-size: 12px;
    background-color: rgb(22,24,28);
}
PatientInterfaceAcquisition QPushButton:hover { background-color: rgb(0,206,180); color: black; }
PatientInterfaceAcquisition QPushButton#pushButton_left { image: url(:/patient/images/patient/left.png); }
PatientInterfaceAcquisition QPushButton#pushButton_right { image: url(:/patient/images/patient/right.png); }
PatientInterfaceAcquisition QDoubleSpinBox, PatientInterfaceAcquisition QLineEdit {
    border: 1px solid rgb(46,50,58); border-radius: 4px; color: rgb(164,177,196); background-color: rgb(22,24,28);
}
PatientInterfaceAcquisition QDoubleSpinBox {
    border-radius: 8px; background-color: transparent; font-size: 12px;
}
PatientInterfaceAcquisition QDoubleSpinBox[zeroValue="true"] { border-color: rgb(0,206,180); }
PatientInterfaceAcquisition QTableView {
    border: 1px solid rgb(38,41,48); color: rgb(164,177,196); background-color: rgb(22,24,28);
    selection-background-color: rgb(0,206,180); selection-color: black;
}
PatientInterfaceAcquisition QWidget#widget_collect_image { background-color: rgb(22,24,28); }
PatientInterfaceAcquisition PatientView#labelAcqImage { background-color: rgb(15,16,20); }
PatientInterfaceAcquisition QScrollArea#scrollArea_zoom_image { border: 1px solid rgb(38,41,48); background-color: rgb(22,24,28); }
PatientInterfaceAcquisition QWidget#scrollAreaWidgetContents_collect_image { background-color: rgb(22,24,28); }
PatientInterfaceAcquisition QProgressBar#progressBar_PACS { border: none; background-color: rgb(38,41,48); }
PatientInterfaceAcquisition QProgressBar#progressBar_PACS::chunk { background-color: rgb(0,206,180); }
)QSS");
}

}  // namespace DarkStyle
