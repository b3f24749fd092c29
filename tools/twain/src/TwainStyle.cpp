#include "TwainStyle.h"

#include <QApplication>
#include <QFont>

QString TwainStyle::styleSheet()
{
    return QStringLiteral(
        "QComboBox QAbstractItemView {            outline: 1px solid rgb(18,47,73);            color: rgb(164,177,196);"
        "            background-color: rgb(22,24,28);            selection-background-color: rgb(18,47,73);            }"
        "QWidget#Widget, QWidget#Widget QWidget { background-color: rgb(27,29,34); color: rgb(165,176,194); }"
        "QWidget#Widget QWidget#widget_title, QWidget#widget_title QWidget { background-color: rgb(22,24,28); }"
        "QWidget#Widget QFrame#line_calibration, QWidget#Widget QFrame#line_device"
        " { color: rgb(32,36,45); background-color: rgb(32,36,45); max-height: 1px; border: none; }"
        "QWidget#Widget QPushButton { border: none; }"
        "QWidget#Widget QPushButton#pushButton_softMode, QWidget#Widget QPushButton#pushButton_softModeImg"
        " { border: 1px solid rgb(60,66,77); padding: 4px; }"
        "QWidget#Widget QLabel#label_image { background-color: rgb(22,24,28); }"
        "QWidget#setTrigger, QWidget#setTrigger QWidget { background-color: rgb(56,60,71); color: rgb(165,176,194); }"
        "QWidget#setTrigger QComboBox { border: 1px solid rgb(32,36,45); background-color: rgb(22,24,28);"
        " color: rgb(164,177,196); }"
        "QWidget#setTrigger QPushButton { border: none; }"
        "QDialog#DialogXRaySource, QDialog#DialogXRaySource QWidget"
        " { background-color: rgb(27,29,34); color: rgb(165,176,194); }"
        "QDialog#DialogXRaySource QPushButton { border: 1px solid rgb(60,66,77); padding: 4px 16px; }"
        "QDialog#DialogXRaySource QPushButton:hover { background-color: rgb(18,47,73); }");
}

void TwainStyle::apply(QApplication &app)
{
    QFont font("Microsoft YaHei", 10);
    font.setPixelSize(13);
    app.setFont(font);
    app.setStyleSheet(styleSheet());
}

// The pictures live in this static library: registered explicitly, as nothing else links them in.
static void registerTwainResources()
{
    Q_INIT_RESOURCE(twain);
}

void TwainStyle::initResources()
{
    static const bool done = (registerTwainResources(), true);
    (void)done;
}
