#include "Tools/DarkStyle.h"

#include <QApplication>

namespace DarkStyle {

QString styleSheet()
{
    return QStringLiteral(R"QSS(
CustomizeQMessageBox, DeviceState, AcqImage, AboutSoftware, BatchProgress { background-color: rgb(38,41,48); }
BatchProgress QLabel { color: rgb(164,177,196); font-size: 14px; }
BatchProgress QProgressBar { color: rgb(164,177,196); }
BatchProgress QWidget#widget_button QPushButton:disabled { color: rgb(90,96,107); }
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
/* A full-mouth layout window whose series is on its way to the server */
QLabel#label_fullMouthPending { background-color: rgb(22,24,28); color: rgb(164,177,196); font-size: 16px; border: 1px solid rgb(60,66,77); border-radius: 8px; }
DiagnoseAnnotation QToolButton { border: none; background: transparent; }
DiagnoseAnnotation QWidget#widget { background-color: rgb(38,41,48); border-radius: 4px; border: 0px solid rgb(0,187,239); }
DiagnoseAnnotation QWidget#widget[checked="true"] { border: 1px solid rgb(0,187,239); }
/* Common controls on the dark background */
QRadioButton::indicator, QCheckBox::indicator {
    width: 12px; height: 12px; border: 1px solid rgb(164,177,196); background-color: rgb(38,41,48);
}
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator { border-radius: 2px; }
/* The checked mark keeps the empty box's outer size (12 + 2 x 1 = 8 + 2 x 3): a larger one cuts the text. */
QRadioButton::indicator:checked, QCheckBox::indicator:checked {
    width: 8px; height: 8px; background-color: rgb(0,206,180); border: 3px solid rgb(38,41,48); outline: none;
}
QRadioButton::indicator:disabled, QCheckBox::indicator:disabled { border-color: rgb(90,96,107); }
QComboBox QAbstractItemView {
    background-color: rgb(38,41,48); color: rgb(164,177,196); border: 1px solid rgb(60,66,77);
    selection-background-color: rgb(0,206,180); selection-color: black;
}
QToolTip { background-color: rgb(38,41,48); color: rgb(164,177,196); border: 1px solid rgb(60,66,77); }
QLabel#label_image[notice="true"] { border-image: url(:/images/diagnose/qmessagebox_0.png); }
QLabel#label_image[notice="false"] { border-image: url(:/images/diagnose/qmessagebox_1.png); }
/* Report page: white paper with black texts; the cells draw their own borders and backgrounds */
ReportPage { background-color: white; }
ReportPage IconQLabel { color: black; background: transparent; }
HVKQLabel QLabel#label_image { color: rgb(127,127,127); background: transparent; }
HVKQLabel QLabel#label_text { color: black; background: transparent; }
/* Cell property dialogs */
Attribute, AttributeImage, Attribute QWidget#widget_cover, AttributeImage QWidget#widget_cover,
Attribute QWidget#widget_property, AttributeImage QWidget#widget_property, Attribute QWidget#widget_text,
Attribute QWidget#widget_line, AttributeImage QWidget#widget_line { background-color: rgb(38,41,48); }
Attribute QWidget#widget_title, AttributeImage QWidget#widget_title { background-color: rgb(22,24,28); }
Attribute QLabel, AttributeImage QLabel { background: transparent; color: rgb(164,177,196); }
Attribute QComboBox, AttributeImage QComboBox {
    background: transparent; border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196); padding-left: 6px;
}
Attribute QComboBox::drop-down, AttributeImage QComboBox::drop-down { border: none; }
Attribute QWidget#widget_button, AttributeImage QWidget#widget_button { background-color: rgb(38,41,48); }
Attribute QWidget#widget_button QPushButton, AttributeImage QWidget#widget_button QPushButton {
    background: transparent; border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196);
}
Attribute QWidget#widget_button QPushButton:hover, AttributeImage QWidget#widget_button QPushButton:hover {
    background-color: rgb(0,206,180); border: 1px solid rgb(164,177,196); color: black;
}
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
Landing QCheckBox::indicator:checked { width: 13px; height: 13px; background-color: rgb(0,206,180); border: 1px solid rgb(0,206,180); }
Landing QLineEdit { border: none; background: transparent; color: rgb(164,177,196); font-size: 14px; }
Landing QComboBox { border: none; background: transparent; color: rgb(164,177,196); font-size: 14px; }
Landing QComboBox QLineEdit { background: transparent; }
Landing QPushButton { border: none; background: transparent; color: rgb(164,177,196); }
Landing QPushButton#pushButton_landing { background-color: rgb(0,206,180); border-radius: 4px; color: white; font-size: 14px; }
Landing QPushButton#pushButton_landing:hover { background-color: rgba(0,206,180,200); }
Landing QPushButton#pushButton_landing:disabled { background-color: rgb(38,41,48); color: rgb(90,96,107); }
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
/* PatientInterface */
PatientInterface { background-color: rgb(22,24,28); }
PatientInterface QWidget#widget_patient_information { border: none; background-color: rgb(30,32,38); }
PatientInterface QWidget#widget { background-color: rgb(22,24,28); }
PatientInterface QPushButton#pushButton_patient_preview, PatientInterface QPushButton#pushButton_patient_acquisition {
    color: rgb(164,177,196); font-size: 18px; font-weight: bold; background-color: rgb(38,41,48);
    border: none; border-bottom: 2px solid transparent;
}
PatientInterface QPushButton#pushButton_patient_preview:checked, PatientInterface QPushButton#pushButton_patient_preview:hover,
PatientInterface QPushButton#pushButton_patient_acquisition:checked, PatientInterface QPushButton#pushButton_patient_acquisition:hover {
    color: rgb(0,206,180); border-bottom: 2px solid rgb(0,206,180);
}
PatientInterfaceInformation QLabel { color: rgb(164,177,196); background: transparent; }
PatientInterfaceInformation QLabel#label_head_portrait { border: 1px solid rgb(60,66,77); background-color: rgb(38,41,48); }
PatientInterfaceInformation QLineEdit, PatientInterfaceInformation QComboBox { background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 4px; color: rgb(164,177,196); padding-left: 4px; }
PatientInterfaceInformation QPushButton { background-color: rgb(46,50,58); border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196); }
PatientInterfaceInformation QPushButton:hover { background-color: rgb(0,206,180); color: black; }
PatientInterfaceInformation QPushButton#pushButton_clear, PatientInterfaceInformation QPushButton#pushButton_search { border: none; background: transparent; }
PatientInterfaceInformation QWidget#widget_sort QPushButton { background: rgb(22,24,28); border: none; border-radius: 0; color: rgb(164,177,196); }
PatientInterfaceInformation QWidget#widget_sort QPushButton[sortLook="down"] {
    background: rgb(22,24,28) url(:/patient/images/patient/arrow_down.png) no-repeat top center;
}
PatientInterfaceInformation QWidget#widget_sort QPushButton[sortLook="up"] {
    background: rgb(22,24,28) url(:/patient/images/patient/arrow_up.png) no-repeat top center;
}
PatientInterfaceInformation QTableView { background-color: rgb(38,41,48); color: rgb(164,177,196); border: none; selection-background-color: rgb(22,24,28); selection-color: rgb(0,206,180); }
PatientInterfaceInformation QLabel#loadingLabel { background: transparent; }
PatientInterfaceInformation QScrollBar:vertical { background: rgb(30,32,38); width: 10px; margin: 0; }
PatientInterfaceInformation QScrollBar::handle:vertical { background: rgb(60,66,77); min-height: 24px; border-radius: 4px; }
PatientInterfaceInformation QScrollBar::handle:vertical:hover { background: rgb(0,206,180); }
PatientInterfaceInformation QScrollBar::add-line:vertical, PatientInterfaceInformation QScrollBar::sub-line:vertical { height: 0; }
PatientInterfaceInformation QScrollBar::add-page:vertical, PatientInterfaceInformation QScrollBar::sub-page:vertical { background: none; }
PatientTool QPushButton { border: 2px outset transparent; color: rgb(165,176,194); font-size: 22px; font-weight: bold; background: transparent; }
PatientTool QPushButton#pushButton_create_patient { border-image: url(:/patient/images/patient/1.png); }
PatientTool QPushButton#pushButton_create_patient:hover { border-image: url(:/patient/images/patient/7.png); background-color: rgb(22,24,28); }
PatientTool QPushButton#pushButton_delete_patient { border-image: url(:/patient/images/patient/2.png); }
PatientTool QPushButton#pushButton_delete_patient:hover { border-image: url(:/patient/images/patient/8.png); background-color: rgb(22,24,28); }
PatientTool QPushButton#pushButton_change_patient { border-image: url(:/patient/images/patient/3.png); }
PatientTool QPushButton#pushButton_change_patient:hover { border-image: url(:/patient/images/patient/9.png); background-color: rgb(22,24,28); }
/* PatientInformation */
PatientInformation { background-color: rgb(22,24,28); border: 2px solid rgb(128,128,128); }
PatientInformation QLabel { color: rgb(164,177,196); background: transparent; font-size: 14px; }
PatientInformation QLabel#label_head_portrait { border: 1px solid rgb(60,66,77); background-color: rgb(38,41,48); }
PatientInformation QLineEdit, PatientInformation QComboBox, PatientInformation QDateEdit, PatientInformation QTextEdit {
    background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 4px; color: rgb(164,177,196); padding-left: 4px;
}
PatientInformation QLineEdit:disabled, PatientInformation QComboBox:disabled, PatientInformation QDateEdit:disabled, PatientInformation QTextEdit:disabled { color: rgb(130,140,156); }
PatientInformation QRadioButton { color: rgb(164,177,196); background: transparent; }
PatientInformation QPushButton { background-color: rgb(46,50,58); border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196); }
PatientInformation QPushButton:hover { background-color: rgb(0,206,180); color: black; }
PatientInformation QPushButton#pushButton_change_face { border: none; background: transparent; }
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
gainCalibration, gainCalibration QWidget { color: rgb(164,177,196); background-color: rgb(22,24,28); }
gainCalibration QPushButton { border-radius: 4px; border: 1px solid rgb(60,66,77); }
gainCalibration QPushButton:hover { background-color: rgb(0,206,180); color: black; }
gainCalibration QLineEdit { font-size: 14px; border-radius: 8px; background: transparent; border: 1px solid rgb(60,66,77); }
/* PatientInterfacePreview */
PatientInterfacePreview, PatientInterfacePreview QScrollArea, PatientInterfacePreview QWidget#scrollArea_widget,
PatientInterfacePreview PatientPreview { background-color: rgb(22,24,28); border: none; }
PatientInterfacePreview QLabel, PatientInterfacePreview QCheckBox { color: rgb(164,177,196); background: transparent; }
PatientInterfacePreview QCheckBox:disabled, PatientInterfacePreview QDateEdit:disabled { color: rgb(90,96,107); }
PatientInterfacePreview QComboBox, PatientInterfacePreview QDateEdit {
    background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77); border-radius: 4px; color: rgb(164,177,196);
    padding-left: 4px;
}
PatientInterfacePreview QPushButton, PatientInterfacePreview QToolButton {
    background-color: rgb(46,50,58); border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196);
    padding: 3px 10px;
}
PatientInterfacePreview QPushButton:hover, PatientInterfacePreview QToolButton:hover { background-color: rgb(0,206,180); color: black; }
PatientInterfacePreview QPushButton:disabled, PatientInterfacePreview QToolButton:disabled { color: rgb(90,96,107); }
/* Export */
Export { background-color: rgb(22,24,28); }
Export QLabel { color: rgb(164,177,196); background: transparent; font-size: 14px; }
Export QLabel#label_title { font-size: 20px; color: rgb(164,177,196); }
Export QToolButton#toolButton_close {
    border-image: url(:/patient/images/patient/clear.png); background-color: rgb(46,50,58); border: none;
}
Export QToolButton#toolButton_close:hover { background-color: rgb(38,41,48); }
Export QPushButton#pushButton_export_path {
    border-image: url(:/setting/images/setting/select.png); background: transparent; border: none;
}
Export QLineEdit, Export QComboBox {
    font-size: 14px; color: rgb(164,177,196); background-color: rgb(38,41,48); border: 1px solid rgb(60,66,77);
    border-radius: 4px;
}
Export QComboBox QAbstractItemView {
    color: rgb(164,177,196); background-color: rgb(38,41,48); selection-background-color: rgb(0,206,180);
    selection-color: black;
}
Export QToolButton#toolButton_ok, Export QToolButton#toolButton_cancel {
    border-radius: 8px; font-size: 14px; border: 1px solid rgb(60,66,77); color: rgb(164,177,196);
    background: transparent;
}
Export QToolButton#toolButton_ok:hover, Export QToolButton#toolButton_cancel:hover {
    background-color: rgb(0,206,180); color: black;
}
PatientPreview QLabel#label_preview { border-radius: 10px; border: 1px solid rgb(38,41,48); }
PatientPreview QLabel#label_preview:hover { border: 1px solid rgb(0,206,180); }
PatientPreview QLabel#label_preview[selected="true"] { border: 1px solid rgb(0,206,180); }
PatientPreview QLabel#label_imagetime { font-family: "微软雅黑"; color: rgb(164,177,196); font-size: 12px; }
PatientPreview QWidget#widget_tooth { background: transparent; }
PatientPreview QWidget#widget_tooth QLabel { color: rgb(109,180,255); font-size: 15px; background: transparent; }
PatientPreview QFrame#line, PatientPreview QFrame#line_2 { background: white; }
PatientPreview QCheckBox#checkBox_select::indicator { width: 20px; height: 20px; border: none; background: transparent;
    image: url(:/setting/images/setting/checkbox_uncheked.png); }
PatientPreview QCheckBox#checkBox_select::indicator:checked { image: url(:/setting/images/setting/checkbox_checked.png); }
/* Acquisition thumbnails, view and panels */
PatientCollectionPreview QWidget#widget { border: 1px solid rgb(60,66,77); border-radius: 6px; }
PatientCollectionPreview QWidget#widget[selected="true"] { border: 1px solid rgb(0,206,180); }
PatientCollectionPreview QLabel#label_dose { border: none; }
PatientCollectionPreview QLabel#label_preview { border: none; color: rgb(164,177,196); background: rgb(22,24,28); }
PatientCollectionPreview QLabel#label_preview[look="expose"] { background: rgb(2,129,2); }
PatientCollectionPreview QLabel#label_preview[look="collecting"] { background: rgb(255,255,2); }
PatientCollectionPreview QLabel#label_imagetime { color: rgb(164,177,196); font-size: 12px; }
PatientCollectionPreview QPushButton#pushButton_delete { border: none; background: transparent; }
PatientView { background: rgb(22,24,28); }
PatientView QWidget#widget_tooth { background: transparent; }
PatientView QWidget#widget_tooth QLabel { color: rgb(109,180,255); font-size: 15px; background: transparent; }
PatientView QFrame#line, PatientView QFrame#line_2 { background: white; }
FileImport, Synchronize { background: rgb(46,50,58); border: none; }
FileImport QLabel, Synchronize QLabel { color: rgb(164,177,196); }
FileImport QDateTimeEdit#dateEdit_Acq, Synchronize QDateTimeEdit#dateEdit_Acq {
    border-radius: 6px; color: rgb(164,177,196); background: rgb(46,50,58); border: none;
}
Synchronize QComboBox { color: rgb(164,177,196); background: rgb(38,41,48); border: 1px solid rgb(60,66,77); }
/* The dialog that gives synchronised or imported pictures their patients */
kovoSynchronization { background: rgb(46,50,58); }
kovoSynchronization QWidget#widget_title, kovoSynchronization QWidget#widget_button { background: rgb(38,41,48); }
kovoSynchronization QLabel#label { color: rgb(230,230,230); font-size: 15px; }
kovoSynchronization QScrollArea#scrollArea, kovoSynchronization QWidget#scrollAreaWidgetContents { background: rgb(46,50,58); border: none; }
kovoSynchronization QPushButton#pushButton_close { border: none; background: transparent; }
kovoSynchronization QWidget#widget_button QPushButton:disabled { color: rgb(90,96,107); }
kovoSynchronization Synchronize { background: rgb(22,24,28); border: 0px solid rgb(230,230,230); border-radius: 8px; }
kovoSynchronization Synchronize[chosen="true"] { border: 1px solid rgb(0,206,180); }
/* Per-view bar of the diagnosis image views */
DiagnoseViewTool QWidget#widget { border: none; background: rgba(22,24,28,0.5); }
DiagnoseViewTool QWidget#widget_tooth { background: transparent; }
DiagnoseViewTool QWidget#widget_tooth QLabel { color: rgb(109,180,255); font-size: 15px; background: transparent; }
DiagnoseViewTool QPushButton#pushButton_information { border: none; background: transparent; }
DiagnoseViewTool QPushButton#pushButton_information[look="maximise"] { border-image: url(:/MainInterface/images/mainInterface/1.png); }
DiagnoseViewTool QPushButton#pushButton_information[look="restore"] { border-image: url(:/MainInterface/images/mainInterface/max-n.png); }
DiagnoseViewTool QPushButton#pushButton_close { border: none; background: transparent; border-image: url(:/diagnose/images/diagnose/15.png); }
)QSS") + settingsStyleSheet() + reportStyleSheet() + acquisitionStyleSheet() +
           diagnoseViewStyleSheet() + diagnoseStyleSheet();
}

void apply(QApplication &app)
{
    app.setStyleSheet(styleSheet());
}

}  // namespace DarkStyle
