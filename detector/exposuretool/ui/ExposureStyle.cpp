#include "ExposureStyle.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QStyle>

#include "exposuretool/ImageBuffer.h"

// The pictures live in a static library: registered explicitly, as nothing else links them in.
static void RegisterExposureResources() { Q_INIT_RESOURCE(exposuretool); }

namespace exposuretool {

void InitExposureResources() {
    static const bool done = (RegisterExposureResources(), true);
    (void)done;
}

namespace {
std::function<void(const QString &)> &Sink() {
    static std::function<void(const QString &)> sink;
    return sink;
}
}  // namespace

QString ExposureStyleSheet() {
    return QStringLiteral(
        "QDialog, QWidget#CDlgConnection, QWidget#CDlgWireless, QWidget#CDlgConfig, QWidget#CDlgSyncBox,"
        " QWidget#CDlgRegionSel { background-color: rgb(240,240,240); color: black; }"
        "QLabel, QCheckBox, QRadioButton, QGroupBox { color: black; }"
        "QLineEdit, QComboBox { background-color: white; color: black; border: 1px solid rgb(122,122,122);"
        " padding: 1px 3px; }"
        "QLineEdit:disabled, QLineEdit:read-only, QComboBox:disabled { background-color: rgb(228,228,228);"
        " color: rgb(90,90,90); }"
        "QComboBox QAbstractItemView { background-color: white; color: black;"
        " selection-background-color: rgb(0,120,215); selection-color: white; }"
        "QGroupBox { border: 1px solid rgb(180,180,180); margin-top: 8px; padding-top: 4px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
        "QPushButton { background-color: rgb(225,225,225); color: black; border: 1px solid rgb(173,173,173);"
        " padding: 2px 6px; }"
        "QPushButton:hover { background-color: rgb(229,241,251); border-color: rgb(0,120,215); }"
        "QPushButton:pressed { background-color: rgb(204,228,247); }"
        "QPushButton:disabled { color: rgb(131,131,131); background-color: rgb(204,204,204); }"
        "QPushButton:default { border: 2px solid rgb(0,120,215); }"
        // Page and mode buttons: grey, blue while disabled (the page shown), sunken while pressed.
        "QPushButton[pageButton=\"true\"] { background-color: rgb(200,200,200); color: black;"
        " border: 2px outset rgb(236,236,236); }"
        "QPushButton[pageButton=\"true\"]:pressed { border-style: inset; }"
        "QPushButton[pageButton=\"true\"]:disabled { background-color: rgb(100,100,255); color: black; }"
        // Region cells: light blue and sunken when selected, white and raised otherwise.
        "QPushButton[cellButton=\"true\"] { background-color: white; color: black;"
        " border: 2px outset rgb(220,220,220); }"
        "QPushButton[cellButton=\"true\"]:checked { background-color: rgb(173,216,230);"
        " border-style: inset; }"
        "QFrame#idc_1027 { border: 1px solid rgb(160,160,160); }"
        "QLabel#idc_1028 { border: 1px solid rgb(160,160,160); background-color: white; }"
        // Syncbox state colours.
        "QLabel#idc_1092[syncState=\"0\"] { color: rgb(0,255,0); background-color: rgb(64,64,64); }"
        "QLabel#idc_1092[syncState=\"1\"] { color: rgb(255,0,0); background-color: rgb(64,64,64); }"
        "QLabel#idc_1092[syncState=\"2\"] { color: rgb(255,165,0); background-color: rgb(64,64,64); }"
        // The region view's drawing colours.
        "exposuretool--CRegionViewDlg { qproperty-backColor: white; qproperty-gridPen: rgb(229,255,211);"
        " qproperty-selectedFill: rgb(173,216,230); qproperty-clearFill: rgb(82,82,82);"
        " qproperty-clearDrag: rgb(255,182,193); qproperty-halfLine: rgb(255,150,0); }"
        // The preview's drawing colours.
        "exposuretool--CPreviewDlg { qproperty-backColor: black; qproperty-framePen: rgb(255,150,0);"
        " qproperty-textColor: white; qproperty-textOutline: black; }"
        // The diagnosis page's info box; the per-kV table's selected row.
        "exposuretool--CDlgDiagnosis { qproperty-infoFill: rgb(200,200,200); qproperty-infoText: rgb(100,100,100); }"
        "QTableWidget#idc_1047 { background-color: white; color: black; gridline-color: rgb(160,160,160);"
        " selection-background-color: rgb(49,106,197); selection-color: white; }"
        "QMessageBox { background-color: rgb(240,240,240); }"
        "QMessageBox QLabel { color: black; }");
}

void ApplyExposureStyle(QApplication &app) {
    InitExposureResources();
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    app.setFont(font);
    app.setStyleSheet(ExposureStyleSheet());
    SetAllocFailureHandler(
        [](const std::string &text, const std::string &) { ShowMessage(nullptr, QString::fromStdString(text)); });
}

void ShowMessage(QWidget *parent, const QString &text) {
    if (Sink()) {
        Sink()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("toolMessage"));
    box.exec();
}

void SetMessageSink(std::function<void(const QString &)> sink) { Sink() = std::move(sink); }

void Repolish(QWidget *widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace exposuretool
