// The two cell property dialogs.
#include <QColorDialog>
#include <QPushButton>

#include "Report/Attribute.h"
#include "Report/AttributeImage.h"
#include "Tools/FramelessHelper.h"
#include "ui_Attribute.h"
#include "ui_AttributeImage.h"

// Q_INIT_RESOURCE must not be used inside a namespace, so this stays a plain static function
// outside the unnamed one.
static int registerReportPictures()
{
    Q_INIT_RESOURCE(report);
    return 0;
}
// The initialiser registers the pictures once during start-up. Both constructors mention the
// variable, which keeps it counted as used.
static const int reportPictures = registerReportPictures();

namespace {

// Only red, green and blue go into the style; the alpha value is dropped. QColor(0, 255, 0) gives
// rgb(0,255,0).
void paintColorButton(QPushButton *button, const QColor &color)
{
    // The chosen colour is the button's content, so it is set on the button itself.
    button->setStyleSheet(QString("background:rgb(%1,%2,%3);border-radius:8px;border:1px solid rgb(164,177,196);")
                              .arg(color.red())
                              .arg(color.green())
                              .arg(color.blue()));
}

void pickColor(QWidget *dialog, QPushButton *button, QColor &color)
{
    const QColor chosen = QColorDialog::getColor(color, dialog, QObject::tr("Choose Color"));
    // Cancelling yields an invalid colour, and then neither the button nor the caller's colour
    // changes. Otherwise both change together, so the button shows what OK will send.
    if (!chosen.isValid())
        return;
    paintColorButton(button, chosen);
    color = chosen;
}

// A template because the two generated form classes share no base. A form used here needs a
// widget_title and a comboBox_boxLineType.
template <typename Form>
void setUpDialog(QWidget *dialog, Form *ui, FramelessHelper *&helper)
{
    // Has to come first: it creates the widgets that the lines below use.
    ui->setupUi(dialog);
    // Qt::Dialog makes the widget a window of its own even when it has a parent. Changing the
    // flags hides a visible widget, so this belongs before show().
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowModality(Qt::WindowModal);
    // Without this attribute a QWidget subclass does not paint the background from its style
    // sheet.
    dialog->setAttribute(Qt::WA_StyledBackground);
    helper = FramelessHelper::attachDialog(dialog, ui->widget_title->height(), dialog);
    ui->comboBox_boxLineType->setCurrentIndex(0);
}
}  // namespace

// ---- Attribute ------------------------------------------------------------------------------

Attribute::Attribute(QWidget *parent) : QWidget(parent), ui(new Ui::Attribute)
{
    (void)reportPictures;
    setUpDialog(this, ui, helper_);
    ui->comboBox_textsize->setCurrentIndex(0);
    ui->comboBox_textAlign->setCurrentIndex(0);
    // The hidden list keeps its index, so OK still sends an alignment: "Left", unless
    // ReceiveInitAttribute has set another.
    ui->label_3->hide();
    ui->comboBox_textAlign->hide();
    ui->comboBox_boxLineType->setIconSize(QSize(90, 20));
    ui->comboBox_boxLineType->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    // The buttons start with the member defaults black, green and white, so they match what OK
    // would send if nothing is changed.
    showColor(ui->pushButton_textColor, textColor_);
    showColor(ui->pushButton_boxLineColor, lineColor_);
    showColor(ui->pushButton_boxBackgroundColor, background_);
}

Attribute::~Attribute()
{
    delete ui;
}

void Attribute::showColor(QPushButton *button, const QColor &color)
{
    paintColorButton(button, color);
}

void Attribute::chooseColor(QPushButton *button, QColor &color)
{
    pickColor(this, button, color);
}

void Attribute::on_pushButton_close_clicked()
{
    close();
}

void Attribute::on_pushButton_textColor_clicked()
{
    chooseColor(ui->pushButton_textColor, textColor_);
}

void Attribute::on_pushButton_boxLineColor_clicked()
{
    chooseColor(ui->pushButton_boxLineColor, lineColor_);
}

void Attribute::on_pushButton_boxBackgroundColor_clicked()
{
    chooseColor(ui->pushButton_boxBackgroundColor, background_);
}

void Attribute::on_pushButton_ok_clicked()
{
    // The order must match the list's entries and the indexes set in ReceiveInitAttribute. With no
    // entry selected the index is -1 and an empty text is sent.
    static const char *const kAlign[] = {"Left", "Middle", "Right"};
    const int index = ui->comboBox_textAlign->currentIndex();
    const QString alignment = index >= 0 && index < 3 ? QString(kAlign[index]) : QString();
    emit SendAttributeData(ui->comboBox_textsize->currentText(), alignment, textColor_,
                           ui->comboBox_boxLineType->currentIndex(), lineColor_, background_);
    close();
}

void Attribute::on_pushButton_cancel_clicked()
{
    close();
}

// Takes over only values that carry something: an empty text, line type 0 or an invalid colour
// leaves that setting as it is.
void Attribute::ReceiveInitAttribute(QString size, QString alignment, QColor textColor, int lineType,
                                     QColor lineColor, QColor background)
{
    if (!size.isEmpty()) {
        // findText gives -1 for a size the list does not offer, and the selection then stays.
        const int index = ui->comboBox_textsize->findText(size);
        if (index >= 0)
            ui->comboBox_textsize->setCurrentIndex(index);
    }
    // Any text other than "Middle" or "Right" selects entry 0.
    if (!alignment.isEmpty())
        ui->comboBox_textAlign->setCurrentIndex(alignment == "Middle" ? 1 : alignment == "Right" ? 2 : 0);
    if (lineType != 0)
        ui->comboBox_boxLineType->setCurrentIndex(lineType);
    if (textColor.isValid()) {
        textColor_ = textColor;
        showColor(ui->pushButton_textColor, textColor_);
    }
    if (lineColor.isValid()) {
        lineColor_ = lineColor;
        showColor(ui->pushButton_boxLineColor, lineColor_);
    }
    if (background.isValid()) {
        background_ = background;
        showColor(ui->pushButton_boxBackgroundColor, background_);
    }
}

// ---- AttributeImage -------------------------------------------------------------------------

AttributeImage::AttributeImage(QWidget *parent) : QWidget(parent), ui(new Ui::AttributeImage)
{
    (void)reportPictures;
    setUpDialog(this, ui, helper_);
    ui->comboBox_boxLineType->setIconSize(QSize(120, 120));
    showColor(ui->pushButton_boxLineColor, lineColor_);
    showColor(ui->pushButton_boxBackgroundColor, background_);
}

AttributeImage::~AttributeImage()
{
    delete ui;
}

void AttributeImage::showColor(QPushButton *button, const QColor &color)
{
    paintColorButton(button, color);
}

void AttributeImage::chooseColor(QPushButton *button, QColor &color)
{
    pickColor(this, button, color);
}

void AttributeImage::on_pushButton_boxLineColor_clicked()
{
    chooseColor(ui->pushButton_boxLineColor, lineColor_);
}

void AttributeImage::on_pushButton_boxBackgroundColor_clicked()
{
    chooseColor(ui->pushButton_boxBackgroundColor, background_);
}

void AttributeImage::on_pushButton_close_clicked()
{
    close();
}

// The line type travels as the list index, so the list's entries must keep the order of the
// BoxLine types.
void AttributeImage::on_pushButton_ok_clicked()
{
    emit SendAttributeData(ui->comboBox_boxLineType->currentIndex(), lineColor_, background_);
    close();
}

void AttributeImage::on_pushButton_cancel_clicked()
{
    close();
}

void AttributeImage::ReceiveInitAttribute(int lineType, QColor lineColor, QColor background)
{
    // A new dialog already stands at entry 0, so type 0 needs no call.
    if (lineType != 0)
        ui->comboBox_boxLineType->setCurrentIndex(lineType);
    if (lineColor.isValid()) {
        lineColor_ = lineColor;
        showColor(ui->pushButton_boxLineColor, lineColor_);
    }
    // Member and button are set together, so a later OK sends the colour that is shown.
    if (background.isValid()) {
        background_ = background;
        showColor(ui->pushButton_boxBackgroundColor, background_);
    }
}
