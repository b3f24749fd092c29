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
/* Common controls on the dark background */
QRadioButton::indicator, QCheckBox::indicator {
    width: 12px; height: 12px; border: 1px solid rgb(164,177,196); background-color: rgb(38,41,48);
}
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator { border-radius: 2px; }
QRadioButton::indicator:checked, QCheckBox::indicator:checked {
    background-color: rgb(0,206,180); border: 3px solid rgb(38,41,48); outline: none;
}
QRadioButton::indicator:disabled, QCheckBox::indicator:disabled { border-color: rgb(90,96,107); }
QComboBox QAbstractItemView {
    background-color: rgb(38,41,48); color: rgb(164,177,196); border: 1px solid rgb(60,66,77);
    selection-background-color: rgb(0,206,180); selection-color: black;
}
QToolTip { background-color: rgb(38,41,48); color: rgb(164,177,196); border: 1px solid rgb(60,66,77); }
QLabel#label_image[notice="true"] { border-image: url(:/images/diagnose/qmessagebox_0.png); }
QLabel#label_image[notice="false"] { border-image: url(:/images/diagnose/qmessagebox_1.png); }
DeviceState QLabel#label_image { border-image: url(:/images/diagnose/qmessagebox_0.png); }
CustomizeQMessageBox QPushButton:disabled { color: rgb(90,96,107); }
AboutSoftware QPushButton { background-color: rgb(38,41,48); color: rgb(164,177,196); min-height: 21px; }
AboutSoftware QLabel#label_logo {
    background-color: rgb(38,41,48); background-position: left center; background-repeat: no-repeat; border: none;
    border-left: 10px solid transparent;
}
AboutSoftware QLabel#label_logo[logo="quillon"] { background-image: url(:/MainInterface/images/mainInterface/LOGO.png); }
AboutSoftware QLabel#label_logo[logo="sorel"] { background-image: url(:/images/Logo/Sorel-canada.png); }
AboutSoftware QLabel#label_logo[logo="kelvar"] { background-image: url(:/images/Logo/logo_3_1.png); }
/* Landing */
Landing QWidget#page_landling, Landing QWidget#page_cancel, Landing QWidget#widget_page, Landing QWidget#widget_Advertisement { background-color: rgb(10,11,13); }
Landing QLabel, Landing QCheckBox { color: rgb(164,177,196); font-size: 13px; background: transparent; }
Landing QLabel#label_welcome { font-size: 20px; }
Landing QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid rgb(60,66,77); border-radius: 2px; background-color: rgb(38,41,48); }
Landing QCheckBox::indicator:checked { background-color: rgb(0,206,180); border-color: rgb(0,206,180); }
Landing QLineEdit { border: none; background: transparent; color: rgb(164,177,196); font-size: 14px; }
Landing QComboBox { border: none; background: transparent; color: rgb(164,177,196); font-size: 14px; }
Landing QComboBox QLineEdit { background: transparent; }
Landing QPushButton { border: none; background: transparent; color: rgb(164,177,196); }
Landing QPushButton#pushButton_landing { background-color: rgb(0,206,180); border-radius: 4px; color: white; font-size: 14px; }
Landing QPushButton#pushButton_landing:hover { background-color: rgba(0,206,180,200); }
Landing QPushButton#pushButton_signup, Landing QPushButton#pushButton_retrieve { color: rgb(0,206,180); }
Landing QFrame[frameShape="4"] { color: rgb(60,66,77); background-color: rgb(60,66,77); border: none; }
Landing QToolButton { border: none; background: transparent; }
/* RegisteredAdministrator */
RegisteredAdministrator { background-color: rgb(22,24,28); border: 1px solid rgb(60,66,77); }
RegisteredAdministrator QWidget#widget_title, RegisteredAdministrator QWidget#widget_button { background-color: rgb(38,41,48); }
RegisteredAdministrator QLabel, RegisteredAdministrator QRadioButton, RegisteredAdministrator QCheckBox { color: rgb(164,177,196); background: transparent; font-size: 13px; }
RegisteredAdministrator QLineEdit, RegisteredAdministrator QComboBox { background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 4px; color: rgb(164,177,196); padding-left: 4px; }
RegisteredAdministrator QPushButton { background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 6px; color: rgb(164,177,196); }
RegisteredAdministrator QPushButton:hover { background-color: rgb(0,206,180); color: black; }
RegisteredAdministrator QPushButton#pushButton_close, RegisteredAdministrator QPushButton#pushButton_hidepasswork { border: none; background: transparent; }
/* KeepSecretPrivacyAgreement, ResetPassword */
KeepSecretPrivacyAgreement, ResetPassword { background-color: rgb(22,24,28); }
KeepSecretPrivacyAgreement QWidget#widget_title, ResetPassword QWidget#widget_title { background-color: rgb(38,41,48); }
KeepSecretPrivacyAgreement QLabel, KeepSecretPrivacyAgreement QRadioButton, ResetPassword QLabel, ResetPassword QRadioButton { color: rgb(164,177,196); background: transparent; font-size: 13px; }
KeepSecretPrivacyAgreement QLineEdit, KeepSecretPrivacyAgreement QComboBox, ResetPassword QLineEdit, ResetPassword QComboBox { background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 4px; color: rgb(164,177,196); padding-left: 4px; }
KeepSecretPrivacyAgreement QLineEdit:disabled, KeepSecretPrivacyAgreement QComboBox:disabled, ResetPassword QLineEdit:disabled, ResetPassword QComboBox:disabled { color: rgb(90,96,107); }
KeepSecretPrivacyAgreement QPushButton, ResetPassword QPushButton { background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 6px; color: rgb(164,177,196); }
KeepSecretPrivacyAgreement QPushButton:hover, ResetPassword QPushButton:hover { background-color: rgb(0,206,180); color: black; }
KeepSecretPrivacyAgreement QPushButton#pushButton_close, ResetPassword QPushButton#pushButton_close { border: none; background: transparent; }
/* PrivacyAgreement */
PrivacyAgreement { background-color: rgb(31,40,48); color: rgb(167,178,198); }
PrivacyAgreement QWidget#widget_title, PrivacyAgreement QWidget#widget { background-color: rgb(46,50,58); }
PrivacyAgreement QLabel#label { color: rgb(164,177,196); font-size: 14px; background: transparent; }
PrivacyAgreement QTextEdit { background-color: rgb(46,50,58); border-radius: 8px; color: rgb(167,178,198); }
PrivacyAgreement QScrollBar:vertical { width: 8px; background: transparent; }
PrivacyAgreement QRadioButton { color: rgb(164,177,196); font-size: 14px; background: transparent; }
PrivacyAgreement QPushButton#pushButton_ok { background-color: rgb(46,50,58); border: 1px solid rgb(60,66,77); border-radius: 6px; color: rgb(164,177,196); }
PrivacyAgreement QPushButton#pushButton_ok:hover { background-color: rgb(0,206,180); color: black; }
PrivacyAgreement QPushButton#pushButton_close { border: none; background: transparent; }
PrivacyAgreement QPushButton#pushButton_close:hover { background-color: rgb(38,40,48); }
/* SearchPatients */
SearchPatients { background-color: rgb(22,24,28); }
SearchPatients QLabel { color: rgb(164,177,196); background: transparent; }
SearchPatients QLineEdit, SearchPatients QComboBox { background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 4px; color: rgb(164,177,196); padding-left: 4px; }
SearchPatients QPushButton { background-color: rgb(46,50,58); border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196); }
SearchPatients QPushButton:hover { background-color: rgb(0,206,180); color: black; }
SearchPatients QPushButton#pushButton_clear { border: none; background: transparent; }
SearchPatients QWidget#widget_head QPushButton { background: rgb(22,24,28); border: none; border-radius: 0; }
SearchPatients QWidget#widget_head QPushButton#pushButton_logDate {
    background-image: url(:/patient/images/patient/arrow_down.png); background-position: top center; background-repeat: no-repeat;
}
SearchPatients QTableView { background-color: rgb(38,41,48); color: rgb(164,177,196); border: none; selection-background-color: rgb(22,24,28); }
SearchPatients QToolButton { border: none; background: transparent; }
/* MainInterface */
MainInterface { background-color: rgb(22,24,28); }
MainInterface QWidget#widget_title { background-color: rgb(38,41,48); }
MainInterface QWidget#widget_maininterface_tool, MainInterface QWidget#widget_tool { background-color: rgb(30,32,38); }
MainInterface QWidget#widget_maininterface_interface { background-color: rgb(22,24,28); }
MainInterface QWidget#widget_5 { background-color: rgb(15,16,20); }
MainInterface QWidget#widget_5 QLabel { color: rgb(164,177,196); font-size: 12px; }
MainInterface QPushButton#pushButton_patient, MainInterface QPushButton#pushButton_diagnose, MainInterface QPushButton#pushButton_report, MainInterface QPushButton#pushButton_setting { border: none; background: transparent; color: rgb(165,176,194); font-size: 20px; font-weight: bold; }
MainInterface QPushButton#pushButton_patient:checked, MainInterface QPushButton#pushButton_diagnose:checked, MainInterface QPushButton#pushButton_report:checked, MainInterface QPushButton#pushButton_setting:checked { color: rgb(0,206,180); background-color: rgb(22,24,28); }
MainInterface QPushButton#pushButton_patient:hover, MainInterface QPushButton#pushButton_diagnose:hover, MainInterface QPushButton#pushButton_report:hover, MainInterface QPushButton#pushButton_setting:hover { color: rgb(0,206,180); }
MainInterface QPushButton#pushButton_help, MainInterface QPushButton#pushButton_min, MainInterface QPushButton#pushButton_max, MainInterface QPushButton#pushButton_close { border: none; background: transparent; }
MainInterface QPushButton#pushButton_help:hover, MainInterface QPushButton#pushButton_min:hover, MainInterface QPushButton#pushButton_max:hover, MainInterface QPushButton#pushButton_close:hover { background-color: rgb(22,24,28); }
MainInterface QPushButton#pushButton_help::menu-indicator { image: none; }
MainInterface QMenu { background-color: rgb(38,41,48); color: rgb(164,177,196); border: 1px solid rgb(60,66,77); }
MainInterface QMenu::item:selected { background-color: rgb(0,206,180); color: black; }

/* The panels of the frameless security dialog paint their own background. */
KeepSecretPrivacyAgreement QWidget#widget, KeepSecretPrivacyAgreement QWidget#widget_2,
KeepSecretPrivacyAgreement QWidget#widget_button { background-color: rgb(22,24,28); }
/* Configur_IP */
Configur_IP { background-color: rgb(22,24,28); }
Configur_IP QLabel { background: transparent; color: rgb(164,177,196); font-size: 14px; }
Configur_IP QLabel#label_return { background-color: rgb(38,41,48); border-radius: 8px; padding-left: 5px; }
Configur_IP QLabel#label_return[result=""] { background: transparent; }
Configur_IP QLabel#label_return[result="failed"] { color: rgb(255,90,90); }
Configur_IP QLabel#label_return[result="ok"] { color: rgb(0,230,120); }
Configur_IP QPushButton {
    background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 6px; color: rgb(164,177,196);
}
Configur_IP QPushButton:hover { background-color: rgb(0,206,180); color: black; }
Configur_IP QLineEdit {
    background-color: rgb(38,41,48); border: none; border-radius: 8px; color: rgb(164,177,196); padding-left: 6px;
}
/* SearchIP */
SearchIP { background-color: rgb(22,24,28); }
SearchIP QLabel { background: transparent; color: rgb(164,177,196); font-size: 14px; }
SearchIP QPushButton {
    border: 1px solid rgb(60,66,77); background-color: rgb(38,41,48); border-radius: 6px; color: rgb(164,177,196);
    font-size: 14px;
}
SearchIP QPushButton:hover { background-color: rgb(0,206,180); color: black; }
SearchIP QToolButton { background-color: rgb(46,50,58); border: none; }
SearchIP QToolButton:hover { background-color: rgb(38,41,48); }
SearchIP QListView {
    background-color: rgb(38,41,48); color: rgb(164,177,196); border: 1px solid rgb(60,66,77);
    selection-background-color: rgb(0,206,180); selection-color: black;
}
/* ServiceDisconnect */
ServiceDisconnect { background-color: rgb(22,24,28); }
ServiceDisconnect QLabel { color: rgb(164,177,196); background: transparent; }
ServiceDisconnect QLabel#label_title { font-size: 20px; }
ServiceDisconnect QPushButton#pushButton_restart {
    border: 1px solid rgb(60,66,77); border-radius: 8px; background: transparent; color: rgb(164,177,196);
}
ServiceDisconnect QPushButton#pushButton_restart:hover { background-color: rgb(0,206,180); color: black; }
ServiceDisconnect QPushButton#pushButton_restart:disabled { color: rgb(90,96,107); }
ServiceDisconnect QToolButton#toolButton_close {
    border-image: url(:/patient/images/patient/clear.png); background-color: rgb(46,50,58); border: none;
}
ServiceDisconnect QToolButton#toolButton_close:hover { background-color: rgb(38,41,48); }
)QSS") + settingsStyleSheet();
}

void apply(QApplication &app)
{
    app.setStyleSheet(styleSheet());
}

}  // namespace DarkStyle
