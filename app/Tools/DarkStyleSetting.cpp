// The settings window's part of the application style sheet.
#include "Tools/DarkStyle.h"

namespace DarkStyle {

// Gives back one constant text with nothing substituted into it. Each selector starts with a
// window class, so a rule stays within that window's widgets; renaming a class or a widget's
// object name drops its styling without an error. SettingInterface > QWidget#widget > QPushButton
// needs direct children, so a menu button moved into a nested container would lose its look. The
// blocks at the end do not hold everything for XRaySource: its radio indicators and separator
// lines are styled in the selector lists shared with the settings pages, so a change there reaches
// that dialog too.
QString settingsStyleSheet()
{
    // Inside the raw string, quotes need no escaping and the text runs to the closing )QSS" mark;
    // notes in it must use the style sheet's own comment form, since a double slash would become
    // part of the sheet. An object name outranks a plain type, so label_title gets 16px although
    // SettingInterfaceProcessing QLabel says 14px. Between equal selectors the later wins: a
    // checked menu button under the mouse matches both :hover and :checked, and keeps the left
    // stripe because :checked sets no border. Rules on outcome read a dynamic property, so a label
    // must be repolished after that property changes.
    return QStringLiteral(R"QSS(
/* Settings window */
SettingInterface > QWidget#widget { background-color: rgb(38,41,48); }
SettingInterface > QWidget#widget > QPushButton {
    border: none; background: transparent; color: rgb(164,177,196); font-size: 16px; text-align: left; padding-left: 10px;
}
SettingInterface > QWidget#widget > QPushButton:hover {
    background-color: rgb(22,24,28); color: rgb(0,206,180); border-left: 2px solid rgb(0,206,180);
}
SettingInterface > QWidget#widget > QPushButton:checked { background-color: rgb(22,24,28); color: rgb(0,206,180); }
SettingInterface > QWidget#widget_setting { background-color: rgb(22,24,28); }
SettingInterfaceBasic, SettingInterfaceIp, SettingInterfaceDevice, SettingInterfaceProcessing, ClinicManagement,
SettingInterfaceDICOM, StaffManagement { background-color: rgb(22,24,28); }
SettingInterfaceBasic QLabel, SettingInterfaceBasic QCheckBox, SettingInterfaceIp QLabel, SettingInterfaceIp QRadioButton,
SettingInterfaceProcessing QLabel, SettingInterfaceProcessing QCheckBox, ClinicManagement QLabel, ClinicManagement QRadioButton,
SettingInterfaceDICOM QLabel, SettingInterfaceDICOM QRadioButton, StaffManagement QLabel {
    color: rgb(164,177,196); font-size: 14px; background: transparent;
}
SettingInterfaceDevice QLabel { color: rgb(164,177,196); font-size: 16px; background: transparent; }
SettingInterfaceProcessing QLabel#label_title, ClinicManagement QLabel#label, ClinicManagement QLabel#label_7,
SettingInterfaceDICOM QLabel[objectName^="label_title"], SettingInterfaceIp QLabel#label_5, SettingInterfaceIp QLabel#label_6 {
    font-size: 16px;
}
SettingInterfaceBasic QLineEdit, SettingInterfaceBasic QComboBox, SettingInterfaceIp QLineEdit, SettingInterfaceDevice QComboBox,
SettingInterfaceDevice QSpinBox, SettingInterfaceProcessing QComboBox {
    color: rgb(164,177,196); font-size: 14px; background: transparent; border: 1px solid rgb(60,66,77); border-radius: 8px;
    padding-left: 4px;
}
SettingInterfaceIp QLineEdit:disabled, SettingInterfaceBasic QComboBox:disabled, SettingInterfaceDevice QComboBox:disabled {
    color: rgb(90,96,107);
}
ClinicManagement QLineEdit, ClinicManagement QTextEdit, ClinicManagement QFontComboBox, ClinicManagement QLabel#label_Icon,
SettingInterfaceDICOM QLineEdit, StaffManagement QLineEdit {
    background-color: rgb(38,41,48); color: rgb(164,177,196); border: none; border-radius: 8px; padding-left: 3px;
}
ClinicManagement QPushButton#pushButton_openImage { border: none; background: transparent; }
SettingInterfaceBasic QPushButton#pushButton, SettingInterfaceBasic QPushButton#pushButton_restart {
    border: 1px solid rgb(66,66,77); border-radius: 6px; background: transparent; color: rgb(164,177,196); font-size: 14px;
}
SettingInterfaceBasic QPushButton#pushButton:hover, SettingInterfaceBasic QPushButton#pushButton_restart:hover {
    background-color: rgb(0,206,180); color: black;
}
SettingInterfaceBasic QPushButton#pushButton_image_path, SettingInterfaceBasic QPushButton#pushButton_data_path {
    border: none; border-image: url(:/setting/images/setting/select.png);
}
SettingInterfaceBasic QPushButton#pushButton_image_path:hover, SettingInterfaceBasic QPushButton#pushButton_data_path:hover {
    border-image: url(:/setting/images/setting/select_hover.png);
}
SettingInterfaceIp QPushButton, SettingInterfaceDevice QPushButton, SettingInterfaceProcessing QPushButton,
SettingInterfaceDICOM QPushButton {
    background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 6px; color: rgb(164,177,196); font-size: 14px;
}
SettingInterfaceIp QPushButton:hover, SettingInterfaceDevice QPushButton:hover, SettingInterfaceProcessing QPushButton:hover,
SettingInterfaceDICOM QPushButton:hover { background-color: rgb(0,206,180); color: black; }
SettingInterfaceIp QPushButton:disabled, SettingInterfaceDevice QPushButton:disabled { color: rgb(90,96,107); }
SettingInterfaceIp QLabel#label_return { background-color: rgb(38,41,48); border-radius: 8px; padding-left: 5px; }
SettingInterfaceIp QLabel#label_return[outcome="success"] { color: rgb(0,206,180); }
SettingInterfaceDevice QLabel#label_out { background-color: rgb(38,41,48); border: none; border-radius: 8px; padding-left: 3px; }
SettingInterfaceDevice QLabel#label_out[outcome="success"] { color: rgb(0,206,180); }
SettingInterfaceDevice QLabel#label_out[outcome="failure"] { color: red; }
SettingInterfaceDevice QTabWidget::pane { border: none; }
SettingInterfaceDevice QWidget#tab_sensor, SettingInterfaceDevice QWidget#tab_kp { background-color: rgb(22,24,28); }
SettingInterfaceIp QRadioButton::indicator, SettingInterfaceDICOM QRadioButton::indicator, ClinicManagement QRadioButton::indicator,
XRaySource QRadioButton::indicator {
    width: 18px; height: 18px; border: none; background: transparent; image: url(:/setting/images/setting/radio_unchecked.png);
}
SettingInterfaceIp QRadioButton::indicator:checked, SettingInterfaceDICOM QRadioButton::indicator:checked,
ClinicManagement QRadioButton::indicator:checked, XRaySource QRadioButton::indicator:checked {
    width: 18px; height: 18px; border: none; background: transparent; image: url(:/setting/images/setting/radio_checked.png);
}
SettingInterfaceProcessing QCheckBox::indicator { width: 16px; height: 16px; }
SettingInterfaceProcessing QCheckBox::indicator:checked { width: 12px; height: 12px; }
SettingInterfaceProcessing QToolButton#toolButton_measure {
    border: none; background: transparent; border-image: url(:/report/images/report/setting.png);
}
SettingInterfaceProcessing QToolButton#toolButton_measure:hover { background-color: rgb(38,41,48); }
SettingInterfaceProcessing QFrame[frameShape="4"], SettingInterfaceDICOM QFrame[frameShape="4"], ClinicManagement QFrame[frameShape="4"],
SettingInterfaceIp QFrame[frameShape="4"], XRaySource QFrame[frameShape="4"] {
    color: rgb(60,66,77); background-color: rgb(60,66,77); border: none; max-height: 1px;
}
StaffManagement QWidget#widget { background-color: rgb(22,24,28); }
StaffManagement QPushButton#pushButton_search {
    background: transparent; border: 1px solid rgb(38,41,48); border-radius: 6px; color: rgb(164,177,196);
}
StaffManagement QPushButton#pushButton_search:hover { background-color: rgb(0,206,180); color: black; }
StaffManagement QPushButton#pushButton_addStaff { border: none; border-image: url(:/patient/images/patient/1.png); }
StaffManagement QPushButton#pushButton_addStaff:hover { border-image: url(:/patient/images/patient/7.png); }
StaffManagement QPushButton#pushButton_deleteStaff { border: none; border-image: url(:/patient/images/patient/2.png); }
StaffManagement QPushButton#pushButton_deleteStaff:hover { border-image: url(:/patient/images/patient/8.png); }
StaffManagement QPushButton#pushButton_modifyStaff { border: none; border-image: url(:/patient/images/patient/3.png); }
StaffManagement QPushButton#pushButton_modifyStaff:hover { border-image: url(:/patient/images/patient/9.png); }
StaffManagement QTableView {
    background-color: rgb(38,41,48); color: rgb(164,177,196); font-size: 13px; gridline-color: #C07010; border: none;
    selection-background-color: rgb(22,24,28); selection-color: rgb(0,206,180);
}
StaffManagement QHeaderView::section { background-color: rgb(22,24,28); color: rgb(164,177,196); border: none; }
StaffManagement QScrollBar:vertical { width: 8px; background: transparent; }
StaffManagement QScrollBar::handle:vertical { background: rgba(164,177,196,120); border-radius: 4px; }
StaffManagement QScrollBar::sub-line:vertical { border-image: url(:/patient/images/patient/scroll_up.png); }
StaffManagement QScrollBar::sub-line:vertical:hover { border-image: url(:/patient/images/patient/scroll_up_hover.png); }
StaffManagement QScrollBar::add-line:vertical { border-image: url(:/patient/images/patient/scroll_down.png); }
StaffManagement QScrollBar::add-line:vertical:hover { border-image: url(:/patient/images/patient/scroll_down_hover.png); }
/* X-ray source dialog */
XRaySource QWidget#widget_body { background-color: rgb(38,41,48); }
XRaySource QLabel, XRaySource QRadioButton { color: rgb(164,177,196); background: transparent; }
XRaySource QRadioButton { font-size: 14px; }
XRaySource QWidget#widget_button { background-color: rgb(22,24,28); }
/* KP calibration dialog */
Correction, Correction QWidget#widget_title, Correction QGroupBox, Correction QWidget#widget_3 { background-color: white; }
Correction QWidget#widget_title QLabel { color: black; font-size: 14px; }
Correction QLabel, Correction QGroupBox { color: rgb(38,45,87); font-size: 14px; background: transparent; }
Correction QLabel[objectName^="label_img"] { font-size: 24px; border: 1px solid rgb(220,223,230); }
Correction QPushButton {
    background-color: white; border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(38,45,87); min-height: 26px;
}
Correction QPushButton:hover { background-color: rgb(255,117,85); color: white; border: none; }
Correction QPushButton#pushButton_close, Correction QWidget#widget_title QPushButton#pushButton_close {
    border: none; background: transparent;
}
Correction QPushButton:disabled { color: rgb(160,165,175); }
)QSS");
}

}  // namespace DarkStyle
