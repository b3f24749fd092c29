// The diagnosis page's part of the application style sheet.
#include "Tools/DarkStyle.h"

namespace DarkStyle {

// Returns the constant rules for the diagnosis page: its frame and tool bar, the thumbnails, the
// column that holds them and the date chooser of that column. A class selector matches the whole
// class name or a base class, not a prefix, so DiagnoseInterface, DiagnoseInterfaceView,
// DiagnoseInterfacePreview and DiagnoseInterfacePreChoice each need their own rules. State is
// shown through Qt's pseudo-states such as hover and disabled and through the selected property,
// which the thumbnail code has to set. The pictures come from the :/diagnose and :/setting
// resource prefixes, so both must be built into the program.
QString diagnoseStyleSheet()
{
    // An object name outweighs any number of states. For pushButton_date under the pointer, the
    // general QPushButton:hover rule asks for the accent background, but the rule with the name
    // keeps it transparent, and the button's own hover rule just swaps the picture. On a
    // thumbnail, hover sets the background and selected sets the border, so both can show
    // together. The > before widget_view limits that rule to direct children, which keeps it off
    // widgets of the same name deeper down. A combo box's drop-down list is a separate view and
    // needs its QAbstractItemView rule. Check box indicators name one picture for each of the two
    // states.
    return QStringLiteral(R"QSS(
/* Diagnosis page */
DiagnoseInterface QWidget#widget_diagnose { border-left: 5px solid rgb(38,41,48); }
DiagnoseInterface QWidget#widget_tool { background: rgb(22,24,28); border-left: 5px solid rgb(38,41,48); }
DiagnoseInterface QWidget#widget_diagnose_processing { background: rgb(38,41,48); }
DiagnoseInterfaceView, DiagnoseInterfaceView > QWidget#widget_view { background: rgb(22,24,28); }
/* Diagnosis tool bar */
DiagnoseTool QWidget#widget QPushButton { border: none; background: transparent; color: rgb(164,177,196); font-size: 14px; }
DiagnoseTool QWidget#widget QPushButton:disabled { color: rgb(90,97,110); }
DiagnoseTool QPushButton#pushButton_clearImage, DiagnoseTool QPushButton#pushButton_pacs {
    border: 1px solid rgb(60,66,77); border-radius: 6px;
}
DiagnoseTool QPushButton#pushButton_clearImage:hover, DiagnoseTool QPushButton#pushButton_pacs:hover {
    background: rgb(0,206,180); color: black;
}
DiagnoseTool QWidget#widget_2 QPushButton { background: rgb(22,24,28); border: 1px solid rgb(46,50,58); border-radius: 6px; }
DiagnoseTool QWidget#widget_2 QPushButton:hover { background: rgb(60,66,77); }
DiagnoseTool QComboBox#comboBox_image_state {
    border: 1px solid rgb(46,50,58); border-radius: 6px; background: transparent; color: rgb(164,177,196); padding-left: 6px;
}
DiagnoseTool QComboBox#comboBox_image_state QAbstractItemView {
    background: rgb(22,24,28); color: rgb(164,177,196); selection-background-color: rgb(60,66,77);
}
DiagnoseTool QPushButton#pushButton_diagnose_AI { border-image: url(:/diagnose/images/diagnose/aipub.png); }
DiagnoseTool QPushButton#pushButton_diagnose_AI:hover { border-image: url(:/diagnose/images/diagnose/aipub-hover.png); }
DiagnoseTool QPushButton#pushButton_diagnose_back { border-image: url(:/diagnose/images/diagnose/syb.png); }
DiagnoseTool QPushButton#pushButton_diagnose_back:hover { border-image: url(:/diagnose/images/diagnose/syb-hover.png); }
DiagnoseTool QPushButton#pushButton_diagnose_up { border-image: url(:/diagnose/images/diagnose/xyb.png); }
DiagnoseTool QPushButton#pushButton_diagnose_up:hover { border-image: url(:/diagnose/images/diagnose/xyb-hover.png); }
DiagnoseTool QPushButton#pushButton_diagnose_delete { border-image: url(:/diagnose/images/diagnose/delete.png); }
DiagnoseTool QPushButton#pushButton_diagnose_delete:hover { border-image: url(:/diagnose/images/diagnose/delete-hover.png); }
DiagnoseTool QPushButton#pushButton_diagnose_print { border-image: url(:/diagnose/images/diagnose/print.png); }
DiagnoseTool QPushButton#pushButton_diagnose_print:hover { border-image: url(:/diagnose/images/diagnose/print-hover.png); }
DiagnoseTool QPushButton#pushButton_diagnose_export { border-image: url(:/diagnose/images/diagnose/export.png); }
DiagnoseTool QPushButton#pushButton_diagnose_export:hover { border-image: url(:/diagnose/images/diagnose/export-hover.png); }
DiagnoseTool QPushButton#pushButton_diagnose_information { border-image: url(:/diagnose/images/diagnose/info.png); }
DiagnoseTool QPushButton#pushButton_diagnose_information:hover { border-image: url(:/diagnose/images/diagnose/info-hover.png); }
/* Diagnosis thumbnails */
DiagnosePreview QWidget#widget { background: rgb(64,65,66); }
DiagnosePreview QWidget#widget:hover { background: rgb(128,128,128); }
DiagnosePreview QWidget#widget[selected="true"] { border: 1px solid rgb(0,206,180); }
DiagnosePreview QLabel#label_dose { border: none; }
DiagnosePreview QLabel#label_preview { border: none; background: transparent; }
DiagnosePreview QLabel#label_imageTime { color: rgb(164,177,196); background: transparent; font-size: 12px; }
DiagnosePreview QPushButton#pushButton_information { border: none; background: transparent; border-image: url(:/diagnose/images/diagnose/25.png); }
DiagnosePreview QPushButton#pushButton_information:hover { border-image: url(:/diagnose/images/diagnose/29.png); }
DiagnosePreview QPushButton#pushButton_delete { border: none; background: transparent; border-image: url(:/diagnose/images/diagnose/24.png); }
DiagnosePreview QPushButton#pushButton_delete:hover { border-image: url(:/diagnose/images/diagnose/28.png); }
DiagnosePreview QCheckBox#checkBox::indicator { width: 15px; height: 15px; }
DiagnosePreview QCheckBox#checkBox::indicator:unchecked { image: url(:/setting/images/setting/checkbox_uncheked.png); }
DiagnosePreview QCheckBox#checkBox::indicator:checked { image: url(:/setting/images/setting/checkbox_checked.png); }
DiagnosePreview QWidget#widget_tooth QLabel { color: rgb(109,180,255); font-size: 15px; background: transparent; }
/* Diagnosis thumbnail column and its filter chooser */
DiagnoseInterfacePreview { background: rgb(22,24,28); }
DiagnoseInterfacePreview QScrollArea { background: rgb(22,24,28); border: none; }
DiagnoseInterfacePreview QWidget#scrollAreaWidgetContents { background: rgb(22,24,28); }
DiagnoseInterfacePreview QPushButton {
    color: rgb(164,177,196); background: rgb(22,24,28); border: 1px solid rgb(60,66,77); border-radius: 6px; padding: 0 6px;
}
DiagnoseInterfacePreview QPushButton:hover { background: rgb(0,206,180); color: black; }
DiagnoseInterfacePreview QPushButton:disabled { color: rgb(90,97,110); }
DiagnoseInterfacePreview QPushButton#pushButton_date { border: none; background: transparent; border-image: url(:/diagnose/images/diagnose/filter.png); }
DiagnoseInterfacePreview QPushButton#pushButton_date:hover { border-image: url(:/diagnose/images/diagnose/filter-hover.png); }
DiagnoseInterfacePreview QComboBox#comboBox_filter {
    color: rgb(164,177,196); background: transparent; border: 1px solid rgb(60,66,77); border-radius: 6px; padding-left: 6px;
}
DiagnoseInterfacePreview QComboBox#comboBox_filter QAbstractItemView {
    background: rgb(22,24,28); color: rgb(164,177,196); selection-background-color: rgb(60,66,77);
}
DiagnoseInterfacePreview QCheckBox#checkBox_select::indicator { width: 15px; height: 15px; }
DiagnoseInterfacePreview QCheckBox#checkBox_select::indicator:unchecked { image: url(:/setting/images/setting/checkbox_uncheked.png); }
DiagnoseInterfacePreview QCheckBox#checkBox_select::indicator:checked { image: url(:/setting/images/setting/checkbox_checked.png); }
DiagnoseInterfacePreChoice { background: rgb(38,41,48); border: 1px solid rgb(60,66,77); }
DiagnoseInterfacePreChoice QLabel { color: rgb(164,177,196); background: transparent; }
DiagnoseInterfacePreChoice QPushButton {
    color: rgb(164,177,196); background: rgb(22,24,28); border: 1px solid rgb(60,66,77); border-radius: 6px; padding: 0 8px;
}
DiagnoseInterfacePreChoice QPushButton:hover { background: rgb(0,206,180); color: black; }
DiagnoseInterfacePreChoice QDateEdit {
    color: rgb(164,177,196); background: rgb(22,24,28); border: 1px solid rgb(60,66,77); border-radius: 6px; padding-left: 6px;
}
)QSS");
}

}  // namespace DarkStyle
