/*
 * Builds a fixed-width dialog that shows a folder of pictures as scrolling pages. The constructor
 * only sets up the empty scroll area and its flow layout, so loadPages has to be called to fill
 * it. That call picks the folder from the global language list, language index and data root as
 * they stand then, and passes each entry through addPage to setLabelImage. Calling it again
 * appends the pages a second time.
 */
#include "HVKWidget/CalibrationHelp.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Global/Global.h"
#include "quillon/widgets/FlowLayout.h"

namespace {
const char kScrollStyle[] =
    "QScrollBar:vertical{width:8px;background:transparent;padding-top:9px;padding-bottom:9px;}"
    "QScrollBar::handle:vertical{background:rgba(165,175,194,0.4);border-radius:4px;min-height:20px;}"
    "QScrollBar::handle:vertical:hover{background:rgba(165,175,194,50%);}"
    "QScrollBar::sub-line:vertical{height:9px;border-image:url(:/patient/images/patient/scroll_up.png);}"
    "QScrollBar::sub-line:vertical:hover{border-image:url(:/patient/images/patient/scroll_up_hover.png);}"
    "QScrollBar::add-line:vertical{height:9px;border-image:url(:/patient/images/patient/scroll_down.png);}"
    "QScrollBar::add-line:vertical:hover{border-image:url(:/patient/images/patient/scroll_down_hover.png);}";
}  // namespace

CalibrationHelp::CalibrationHelp(QWidget *parent) : QDialog(parent)
{
    setObjectName("CalibrationHelp");
    resize(650, 674);
    setMinimumSize(650, 674);
    setMaximumSize(650, QWIDGETSIZE_MAX);
    setWindowTitle(tr("Calibration Help"));
    setStyleSheet(kScrollStyle);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setContentsMargins(0, 2, 0, 0);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName("scrollArea");
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(QString("QScrollArea{background:white;border:none;}") + kScrollStyle);
    scrollArea_widget = new QWidget();
    scrollArea_widget->setObjectName("scrollArea_widget");
    scrollArea_widget->setGeometry(0, 0, 650, 672);
    scrollArea_widget->setStyleSheet("QWidget#scrollArea_widget{background:white;}");
    scrollArea->setWidget(scrollArea_widget);
    verticalLayout->addWidget(scrollArea);

    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    layout = new FlowLayout(scrollArea_widget, -1, -1, -1);
    scrollArea_widget->setLayout(layout);
}

QString CalibrationHelp::pagesFolder()
{
    const QStringList languages = Global::languageList();
    const int index = Global::languageIndex();
    // An index outside the list, or any index with an empty list, gives an empty code and so the
    // EN folder.
    const QString code = index >= 0 && index < languages.size() ? languages[index] : QString();
    const QString root = Global::dataRoot().isEmpty() ? QDir::currentPath() : Global::dataRoot();
    return root + (code == "CH" ? "/images/Manual_Cal/CH" : "/images/Manual_Cal/EN");
}

void CalibrationHelp::loadPages()
{
    // A missing folder leaves the dialog empty and tells nobody.
    const QDir folder(pagesFolder());
    if (!folder.exists())
        return;
    // Names are compared as text, so "10.png" comes before "2.png". Subfolders are listed too.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                       QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries)
        addPage(entry.absoluteFilePath());
}

void CalibrationHelp::setLabelImage(QLabel *label, const QString &path)
{
    // A path that is no readable picture leaves the label blank, but addPage still gives it a
    // place in the layout.
    if (!label || !QFileInfo(path).isFile())
        return;
    const QPixmap picture(path);
    if (picture.isNull())
        return;
    // A 1300 x 672 picture on a 650 x 672 label becomes 650 x 336, centred. The label needs its
    // final size before this.
    label->setPixmap(picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignCenter);
}

void CalibrationHelp::addPage(const QString &path)
{
    auto *label = new QLabel(scrollArea_widget);
    label->setObjectName(QFileInfo(path).fileName());
    // Takes the content widget's size at the time of the call; pages already added keep theirs
    // when the dialog is resized.
    label->setFixedSize(scrollArea_widget->width(), scrollArea_widget->height());
    setLabelImage(label, path);
    layout->addWidget(label);
}
