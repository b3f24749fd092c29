// The diagnosis image views' and the processing panel's part of the application style sheet.
#include "Tools/DarkStyle.h"

namespace DarkStyle {

// Returns the constant rules for the image views and the processing panel beside them. Besides
// painting, it hands two colours to code: the qproperty- entries make Qt write rulerColor and
// readoutColor on each DiagnoseView, which therefore has to declare them as Qt properties that
// accept a colour. Qt does this when it polishes the widget, so values set earlier in code are
// overwritten. The rest is driven by properties the widgets set on themselves: clicked on a view,
// and on and sectionHeader on panel buttons. The selectors compare text, so a bool true matches
// "true", while an integer 1 reads as "1" and does not.
QString diagnoseViewStyleSheet()
{
    // The clicked property sits on the view but the frame is drawn on its child widget_view, so
    // the child must be restyled too when the value flips. Buttons with an on state and a hover
    // picture use the same file for both, as with 66.png for pushButton_applyColormap, so such a
    // button looks the same on or hovered; the HD buttons change for on alone. Some files serve
    // two buttons: contrast.png and contourEnhancement.png each appear twice, so replacing one
    // changes both. The closing disabled rule weighs the same as the sectionHeader rule and wins
    // by coming later, so a disabled header loses its fill.
    return QStringLiteral(R"QSS(
/* Diagnosis image views: the clicked one is framed; rulers and cursor read-outs */
DiagnoseView {
    background-color: rgb(22,24,28); qproperty-rulerColor: rgb(255,255,168); qproperty-readoutColor: rgb(0,186,240);
}
DiagnoseView QWidget#widget_view { border: none; }
DiagnoseView[clicked="true"] QWidget#widget_view { border: 1px solid rgb(0,206,180); }
DiagnoseView QLabel#label { background: transparent; }
DiagnoseViewTool QLabel#label_deleted { color: rgb(255,96,96); background: transparent; font-weight: bold; }
/* Processing panel */
DiagnoseInterfaceProcessing { background-color: rgb(30,32,38); }
DiagnoseInterfaceProcessing QScrollArea { border: none; background: transparent; }
DiagnoseInterfaceProcessing QWidget#scrollAreaWidgetContents_processing { background-color: rgb(30,32,38); }
DiagnoseInterfaceProcessing QWidget#scrollAreaWidgetContents { background-color: rgb(38,41,48); }
DiagnoseInterfaceProcessing QPushButton[sectionHeader="true"] {
    color: rgb(0,206,180); background-color: rgb(38,41,48); border: none; border-radius: 4px;
    text-align: left; padding: 6px 8px; font-weight: bold;
}
DiagnoseInterfaceProcessing QLabel { color: rgb(164,177,196); background: transparent; }
DiagnoseInterfaceProcessing QLabel#label_histogram { background-color: rgb(22,24,28); border: 1px solid rgb(60,66,77); }
DiagnoseInterfaceProcessing QComboBox, DiagnoseInterfaceProcessing QDoubleSpinBox {
    color: rgb(164,177,196); background: rgb(46,50,58); border: 1px solid rgb(60,66,77); border-radius: 4px; padding: 2px 4px;
}
DiagnoseInterfaceProcessing QComboBox:disabled, DiagnoseInterfaceProcessing QDoubleSpinBox:disabled { color: rgb(90,98,112); }
DiagnoseInterfaceProcessing QPushButton#pushButton_applyColormap { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/pseudoColor.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_applyColormap:hover { border-image: url(:/setting/images/setting/tools/66.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_applyColormap[on="true"] { border-image: url(:/setting/images/setting/tools/66.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_reversal { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/reversal.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_reversal:hover { border-image: url(:/setting/images/setting/tools/69.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_reversal[on="true"] { border-image: url(:/setting/images/setting/tools/69.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_magnifier { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/magnifyingLens.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_magnifier:hover { border-image: url(:/setting/images/setting/tools/63.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_magnifier[on="true"] { border-image: url(:/setting/images/setting/tools/63.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_flashlight { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/flashLamp.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_flashlight:hover { border-image: url(:/setting/images/setting/tools/60.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_flashlight[on="true"] { border-image: url(:/setting/images/setting/tools/60.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_HD { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/hd1.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_HD[on="true"] { border-image: url(:/setting/images/setting/tools/hd1_hover.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_HD2 { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/hd2.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_HD2[on="true"] { border-image: url(:/setting/images/setting/tools/hd2_hover.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_HD3 { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/hd3.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_HD3[on="true"] { border-image: url(:/setting/images/setting/tools/hd3_hover.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_mul_line { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/lineMeasure.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_mul_line:hover { border-image: url(:/setting/images/setting/tools/45.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_mul_line[on="true"] { border-image: url(:/setting/images/setting/tools/45.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_mul_angle { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/angleMeasure.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_mul_angle:hover { border-image: url(:/setting/images/setting/tools/48.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_mul_angle[on="true"] { border-image: url(:/setting/images/setting/tools/48.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_reference { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/hideDisplayMeasurement.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_reference:hover { border-image: url(:/setting/images/setting/tools/57.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_reference[on="true"] { border-image: url(:/setting/images/setting/tools/57.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_delete_measurement { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/deleteMeasurement.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_original_zoom { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/zoomingTo100.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_original_zoom:hover { border-image: url(:/setting/images/setting/tools/zoomingTo100_hover.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_self_adaption { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/adaptToWindow.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_self_adaption:hover { border-image: url(:/setting/images/setting/tools/adaptToWindow_hover.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_turn_left { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/forwarRotation.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_turn_right { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/ReverseRotation.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_right2left { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/leftright.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_up2down { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/updown.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_full_screen { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/fullScreen.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_luminance { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/brightness.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_contrast { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/contrast.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_gamma { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/gamma.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_emboss { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/embossment.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_enhanceEdge { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/contourEnhancement.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_AUTOCONTRAST { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/contrast.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_AUTOSHARPEN { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/contourEnhancement.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_ZI_davuvivid { border: none; background: transparent; border-image: url(:/setting/images/setting/tools/smartDiagnosis.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_calibration { border: none; background: transparent; border-image: url(:/diagnose/images/diagnose/calibration.png); }
DiagnoseInterfaceProcessing QPushButton#pushButton_calibration:hover { border-image: url(:/diagnose/images/diagnose/calibration-hover.png); }
DiagnoseInterfaceProcessing QPushButton:disabled { background: transparent; }
)QSS");
}

}  // namespace DarkStyle
