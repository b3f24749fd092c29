// The report editor's part of the application style sheet.
#include "Tools/DarkStyle.h"

namespace DarkStyle {

// Returns the constant rules for the report side of the program: image cells, tool bar, editor,
// save and open dialogs, print and export progress, and settings. Most selectors start from a
// class of this program, but the progress window is a plain QProgressDialog, so it is picked out
// by the object name reportProgress. Code that creates it must set that name, and other progress
// dialogs stay untouched. The widgets report their state through the properties deleted, empty and
// selected, which must hold the text "true" or a bool true to match, and a change after the first
// styling shows once the widget is restyled.
QString reportStyleSheet()
{
    // The block that fills the dialogs must stay ahead of the label and text edit rules.
    // SaveReportCover QWidget also matches labels and weighs the same as SaveReportCover QLabel,
    // so the later rule decides; moved to the end, the fill would paint over the transparent
    // labels. label_cover still gets its light background because an object name outweighs both.
    // An unselected OpenReportCover has a 0px border, and selected raises it to 1px in the accent
    // colour. In the settings, the 22px top margin of a group box leaves a strip above its frame,
    // and subcontrol-origin: margin places the 16px title there instead of over the contents.
    return QStringLiteral(R"QSS(
/* Report image cell whose picture was deleted on another workstation */
HVKQLabel QLabel#label_image[deleted="true"] { color: rgb(200,40,40); font-weight: bold; }
/* Report tool bar */
ReportTool { background-color: rgb(30,32,38); }
ReportTool QPushButton { border: none; background: transparent; }
ReportTool QPushButton:disabled { background-color: rgb(22,24,28); border-radius: 6px; }
ReportTool QPushButton#pushButton_newReport { border-image: url(:/report/images/report/newReport.png); }
ReportTool QPushButton#pushButton_newReport:hover { border-image: url(://report/images/report/newReport-hover.png); }
ReportTool QPushButton#pushButton_newPage { border-image: url(:/report/images/report/newPage.png); }
ReportTool QPushButton#pushButton_newPage:hover { border-image: url(://report/images/report/newPage-hover.png); }
ReportTool QPushButton#pushButton_delete { border-image: url(:/report/images/report/delete.png); }
ReportTool QPushButton#pushButton_delete:hover { border-image: url(://report/images/report/delete-hover.png); }
ReportTool QPushButton#pushButton_horizontal { border-image: url(:/report/images/report/horizion.png); }
ReportTool QPushButton#pushButton_horizontal:hover { border-image: url(://report/images/report/horizion-hover.png); }
ReportTool QPushButton#pushButton_vertical { border-image: url(:/report/images/report/vertical.png); }
ReportTool QPushButton#pushButton_vertical:hover { border-image: url(://report/images/report/vertical-hover.png); }
ReportTool QPushButton#pushButton_preview { border-image: url(:/report/images/report/preview.png); }
ReportTool QPushButton#pushButton_preview:hover { border-image: url(://report/images/report/preview-hover.png); }
ReportTool QPushButton#pushButton_print { border-image: url(:/report/images/report/print.png); }
ReportTool QPushButton#pushButton_print:hover { border-image: url(://report/images/report/print-hover.png); }
ReportTool QPushButton#pushButton_setting { border-image: url(:/report/images/report/setting.png); }
ReportTool QPushButton#pushButton_setting:hover { border-image: url(://report/images/report/setting-hover.png); }
ReportTool QPushButton#pushButton_pdf { border-image: url(:/report/images/report/exportPdf.png); }
ReportTool QPushButton#pushButton_pdf:hover { border-image: url(://report/images/report/exportPdf-hover.png); }
ReportTool QPushButton#pushButton_openReport { border-image: url(:/report/images/report/saveReport.png); }
ReportTool QPushButton#pushButton_openReport:hover { border-image: url(://report/images/report/saveReport-hover.png); }
ReportTool QPushButton#pushButton_saveReport { border-image: url(:/report/images/report/3.png); }
ReportTool QPushButton#pushButton_saveReport:hover { border-image: url(://report/images/report/1.png); }
ReportTool QLineEdit, ReportTool QComboBox {
    color: rgb(164,177,196); font-size: 14px; border-radius: 8px; background: transparent; border: 1px solid rgb(60,66,77);
    padding-left: 6px;
}
ReportTool QComboBox::drop-down { border: none; }
/* Report editor */
ReportInterface QScrollArea#scrollArea_preview, ReportInterface QWidget#scrollAreaWidgetContents_preview { background-color: rgb(22,24,28); }
ReportInterface > QWidget#widget { background-color: rgb(38,41,48); border-left: 5px solid rgb(38,41,48); }
ReportInterface HVKQScrollArea, ReportInterface QWidget#scrollAreaWidgetContents { background-color: rgb(38,41,48); }
ReportInterface QWidget#widget_pageTurning, ReportInterface QWidget#widget_2 { background-color: rgb(38,41,48); }
ReportInterface QWidget#widget_2 QLabel { color: rgb(164,177,196); font-size: 14px; background: transparent; }
ReportInterface QToolButton#toolButton_Previous { border: none; background: transparent; border-image: url(:/report/images/report/prePage.png); }
ReportInterface QToolButton#toolButton_Previous:hover { border-image: url(:/report/images/report/10.png); }
ReportInterface QToolButton#toolButton_next { border: none; background: transparent; border-image: url(:/report/images/report/nextPage.png); }
ReportInterface QToolButton#toolButton_next:hover { border-image: url(:/report/images/report/11.png); }
ReportInterface QToolButton:disabled { background-color: rgb(22,24,28); border-radius: 6px; }
/* Save and open dialogs */
SaveReport, SaveReport QWidget#widget_cover, SaveReportCover, SaveReportCover QWidget, SaveReport QWidget#widget_button,
OpenReport, OpenReport QWidget#widget_report, OpenReport QScrollArea#scrollArea, OpenReport QWidget#scrollAreaWidgetContents,
OpenReport QWidget#widget_button { background-color: rgb(46,50,58); }
SaveReport QWidget#widget_title, OpenReport QWidget#widget_title { background-color: rgb(22,24,28); }
SaveReport QLabel, SaveReportCover QLabel, OpenReport QLabel, OpenReportCover QLabel {
    color: rgb(164,177,196); font-size: 14px; background: transparent;
}
SaveReportCover QLabel#label_cover { background-color: rgb(242,242,242); }
SaveReportCover QLineEdit#lineEdit_name {
    border: 1px solid rgb(60,66,77); background: transparent; border-radius: 8px; color: rgb(164,177,196);
}
SaveReportCover QLineEdit#lineEdit_name[empty="true"] { border: 2px solid red; padding: 2px 4px; }
SaveReportCover QLineEdit#lineEdit_name:disabled { color: rgb(110,118,130); }
SaveReportCover QTextEdit, OpenReportCover QTextEdit, OpenReportCover QLineEdit {
    border: 1px solid rgb(60,66,77); background: transparent; border-radius: 8px; color: rgb(164,177,196);
}
SaveReport QWidget#widget_button QPushButton, OpenReport QWidget#widget_button QPushButton {
    background: transparent; border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196);
}
SaveReport QWidget#widget_button QPushButton:hover, OpenReport QWidget#widget_button QPushButton:hover {
    background-color: rgb(0,206,180); color: black;
}
OpenReportCover { background: rgb(22,24,28); border: 0px solid rgb(230,230,230); border-radius: 8px; }
OpenReportCover[selected="true"] { border: 1px solid rgb(0,206,180); }
OpenReportCover QWidget#widget_information { background: transparent; }
OpenReportCover QWidget#widget_pix { background-color: rgb(242,242,242); }
OpenReportCover QMenu { background-color: rgb(38,41,48); color: rgb(164,177,196); border: 1px solid rgb(60,66,77); }
OpenReportCover QMenu::item:selected { background-color: rgb(0,206,180); color: black; }
/* Progress of printing and PDF export */
QProgressDialog#reportProgress { background-color: rgb(46,50,58); border: 1px solid rgb(60,66,77); }
QProgressDialog#reportProgress QLabel { color: rgb(164,177,196); font-size: 14px; background: transparent; }
QProgressDialog#reportProgress QProgressBar {
    border: 1px solid rgb(60,66,77); border-radius: 4px; background-color: rgb(22,24,28); color: rgb(164,177,196);
    text-align: center;
}
QProgressDialog#reportProgress QProgressBar::chunk { background-color: rgb(0,206,180); }
QProgressDialog#reportProgress QPushButton {
    background: transparent; border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196);
    padding: 4px 16px;
}
QProgressDialog#reportProgress QPushButton:hover { background-color: rgb(0,206,180); color: black; }
/* Report settings dialog */
ReportSetting { background-color: rgb(21,24,28); }
ReportSetting QLabel#label { color: rgb(164,177,196); font-size: 18px; background: transparent; }
ReportSetting QGroupBox {
    background-color: rgb(46,50,58); color: rgb(164,177,196); font-size: 16px; border: none; border-radius: 6px;
    margin-top: 22px; padding-top: 6px;
}
ReportSetting QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; }
ReportSetting QCheckBox, ReportSetting QRadioButton { color: rgb(164,177,196); font-size: 14px; background: transparent; }
ReportSetting QRadioButton::indicator, ReportSetting QCheckBox::indicator { width: 16px; height: 16px; }
ReportSetting QRadioButton::indicator:checked {
    width: 16px; height: 16px; border: none; background: transparent; image: url(:/setting/images/setting/radio_checked.png);
}
ReportSetting QCheckBox::indicator:checked {
    width: 16px; height: 16px; border: none; background: transparent; image: url(:/setting/images/setting/checkbox_checked.png);
}
ReportSetting QPushButton {
    background: transparent; border: 1px solid rgb(60,66,77); border-radius: 8px; color: rgb(164,177,196);
}
ReportSetting QPushButton:hover { background-color: rgb(0,206,180); color: black; }
)QSS");
}

}  // namespace DarkStyle
