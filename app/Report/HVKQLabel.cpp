/*
 * Runs a report cell that shows one picture with an optional text line below it. A drop only
 * reports the image id by signal; the picture itself comes in through setImage. showPicture does
 * the drawing for both setImage and the invert command, and mat_ holds what is shown while kept_
 * holds the picture to go back to. Line type and colours pass through ReceiveAttributeData,
 * whether they come from the property dialog or from setCellStyle. The label heights depend on the
 * cell height, so they are worked out again after a resize.
 */
#include "Report/HVKQLabel.h"

#include <brixImage.h>

#include <QAction>
#include <QCursor>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>

#include "Report/AttributeImage.h"
#include "Report/BoxLine.h"
#include "Tools/MyLogger.h"
#include "Tools/SafeWrite.h"
#include "ui_HVKQLabel.h"

const char *const HVKQLabel::kMimeFormat = "MyImageId";

HVKQLabel::HVKQLabel(QWidget *parent) : QLabel(parent), ui(new Ui::HVKQLabel)
{
    ui->setupUi(this);
    showPlaceholder();
}

AttributeImage *HVKQLabel::propertyDialog() const
{
    return dialog_.data();
}

QLabel *HVKQLabel::textLabel() const
{
    return ui->label_text;
}

void HVKQLabel::setTextPixelSize(int pixels)
{
    QFont font = ui->label_text->font();
    if (font.pixelSize() == pixels)
        return;
    font.setPixelSize(pixels);
    ui->label_text->setFont(font);
    // The line keeps its height of 31 unless its text needs more.
    const int height = std::max(31, QFontMetrics(font).height() + 4);
    // Equal minimum and maximum fix the height. ReceiveImageTextLocation reads the minimum, so it
    // has to run after these lines.
    ui->label_text->setMinimumHeight(height);
    ui->label_text->setMaximumHeight(height);
    ReceiveImageTextLocation(location_);
}

QRect HVKQLabel::pictureRect() const
{
    const QPixmap shown = ui->label_image->pixmap(Qt::ReturnByValue);
    if (!hasImage_ || shown.isNull())
        return QRect();
    const QRect area = ui->label_image->contentsRect();
    // Converts device pixels to layout units: a 400 pixel wide pixmap with ratio 2 takes 200. In
    // an area 300 wide it then starts 50 from the left edge.
    const QSize size = shown.size() / shown.devicePixelRatio();
    const QRect inLabel(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                        size.width(), size.height());
    return inLabel.translated(ui->label_image->pos());
}

HVKQLabel::~HVKQLabel()
{
    delete ui;
}

void HVKQLabel::showPlaceholder()
{
    setDeletedLook(false);
    ui->label_image->setAlignment(Qt::AlignLeft);
    ui->label_image->setText(tr("Drag in the picture from the left"));
}

void HVKQLabel::setDeletedLook(bool deleted)
{
    deleted_ = deleted;
    ui->label_image->setProperty("deleted", deleted);
    // Qt does not apply style-sheet rules again when a property changes, so the style is removed
    // and set anew.
    ui->label_image->style()->unpolish(ui->label_image);
    ui->label_image->style()->polish(ui->label_image);
}

void HVKQLabel::showDeleted(const QString &text)
{
    // Comes first because clearImage switches the deleted look off again.
    clearImage();
    setDeletedLook(true);
    ui->label_image->setAlignment(Qt::AlignCenter);
    ui->label_image->setText(text);
}

void HVKQLabel::setImage(cv::Mat mat)
{
    // A new picture starts uninverted: the next Invert never brings back an older picture.
    inverted_ = false;
    kept_ = cv::Mat();
    showPicture(mat);
}

// Leaves inverted_ and kept_ alone, so the invert command can draw through it without losing its
// way back. mat_ shares its pixels with the caller's matrix, as copying a cv::Mat copies only the
// header.
void HVKQLabel::showPicture(cv::Mat mat)
{
    setDeletedLook(false);
    ui->label_image->setMat(mat);
    ui->label_image->clear();
    ReceiveImageTextLocation(location_);
    mat_ = mat;
    ui->label_image->showMat();
    hasImage_ = true;
}

// The full text is kept apart from the shown one, which may be shorter.
void HVKQLabel::setImageText(const QString &fullText, const QString &shownText)
{
    imageText_ = fullText;
    ui->label_text->setAlignment(Qt::AlignCenter);
    ui->label_text->setText(shownText);
}

// Empties the cell without a signal, unlike deleteClicked, and keeps the line type and colours.
void HVKQLabel::clearImage()
{
    setDeletedLook(false);
    ui->label_image->clear();
    imageText_.clear();
    ui->label_text->setAlignment(Qt::AlignCenter);
    ui->label_text->setText(QString());
    mat_ = cv::Mat();
    kept_ = cv::Mat();
    inverted_ = false;
    ui->label_image->setMat(mat_);
    hasImage_ = false;
}

void HVKQLabel::cellStyle(int &lineType, QColor &lineColor, QColor &background) const
{
    lineType = lineType_;
    lineColor = lineColor_;
    background = background_;
}

void HVKQLabel::borderSpec(int &width, QColor &lineColor, QColor &background, QString &style) const
{
    BoxLine::border(lineType_, style, width);
    lineColor = lineColor_;
    background = background_;
}

// Goes through the dialog's slot, so SendAttributeData is emitted here too.
void HVKQLabel::setCellStyle(int lineType, QColor lineColor, QColor background)
{
    ReceiveAttributeData(lineType, lineColor, background);
}

bool HVKQLabel::saveImage(const QString &path)
{
    if (!hasImage_ || mat_.empty())
        return false;
    std::vector<uchar> png;
    try {
        // Encodes the picture as shown, so an inverted one is saved inverted. An OpenCV exception
        // counts as a plain failure, and nothing is written then.
        if (!cv::imencode(".png", mat_, png))
            return false;
    } catch (const cv::Exception &) {
        return false;
    }
    return SafeWrite::bytes(path, QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size())));
}

void HVKQLabel::on_HVKQLabel_customContextMenuRequested(const QPoint &)
{
    QMenu menu(this);
    QAction *property = menu.addAction(tr("Property"));
    property->setStatusTip(tr("Property"));
    connect(property, &QAction::triggered, this, &HVKQLabel::propertyClicked);
    QAction *remove = menu.addAction(tr("Delete"));
    connect(remove, &QAction::triggered, this, &HVKQLabel::deleteClicked);
    QAction *invert = menu.addAction(tr("Invert"));
    invert->setStatusTip(tr("Invert"));
    connect(invert, &QAction::triggered, this, &HVKQLabel::ReversedPhaseClicked);
    // exec blocks until the menu closes, so the menu and its actions can live on the stack.
    menu.exec(QCursor::pos());
}

void HVKQLabel::deleteClicked()
{
    ui->label_image->clear();
    ui->label_text->clear();
    imageText_.clear();
    mat_ = cv::Mat();
    kept_ = cv::Mat();
    inverted_ = false;
    ui->label_image->setMat(mat_);
    hasImage_ = false;
    // Sent once the cell is already empty, so a receiver that asks for the picture finds none.
    emit SendDeleteClicked();
    showPlaceholder();
}

void HVKQLabel::ReversedPhaseClicked()
{
    if (!hasImage_ || mat_.empty())
        return;
    // Second click on a four-channel picture: the kept one is shown again instead of being
    // computed.
    if (inverted_) {
        inverted_ = false;
        // The local header holds on to the pixels while kept_ is emptied.
        cv::Mat kept = kept_;
        kept_ = cv::Mat();
        showPicture(kept);
        return;
    }
    cv::Mat picture = mat_;
    if (picture.channels() == 4) {
        // The conversion below drops the alpha channel, which inverting again could not bring
        // back, so the picture is kept. Pictures with other channel counts skip this, and each
        // click inverts what is shown.
        kept_ = picture;
        cv::Mat bgr;
        cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
        picture = bgr;
        inverted_ = true;
    }
    showPicture(brix_Reserse(picture));
}

void HVKQLabel::ReceiveImageTextLocation(QString location)
{
    location_ = location;
    if (location == "1") {
        ui->label_text->show();
        ui->label_image->setMinimumHeight(height() - ui->label_text->minimumHeight() - 2);
    } else {
        ui->label_text->hide();
        ui->label_image->setMinimumHeight(height() - 10);
    }
}

void HVKQLabel::propertyClicked()
{
    MyLogger::log_qInfo("HVKQLabel.cpp", "propertyClicked << start", QVariant());
    // Removes the dialog of an earlier click, so a cell has at most one.
    delete dialog_;
    dialog_ = new AttributeImage(this);
    connect(this, &HVKQLabel::SendInitAttribute, dialog_.data(), &AttributeImage::ReceiveInitAttribute);
    connect(dialog_.data(), &AttributeImage::SendAttributeData, this, &HVKQLabel::ReceiveAttributeData);
    dialog_->show();
    // Must follow the connect calls, because the signal fills the new dialog with the cell's
    // present values.
    emit SendInitAttribute(lineType_, lineColor_, background_);
    MyLogger::log_qInfo("HVKQLabel.cpp", "propertyClicked << end", QVariant());
}

void HVKQLabel::ReceiveAttributeData(int lineType, QColor lineColor, QColor background)
{
    if (lineType != lineType_)
        lineType_ = lineType;
    if (lineColor != lineColor_)
        lineColor_ = lineColor;
    if (background != background_)
        background_ = background;
    // Emitted even when no value changed, so receivers must cope with a repeat.
    emit SendAttributeData();
}

void HVKQLabel::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    emit SendHVKQLabelClicked();
}

void HVKQLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // The minimum height of the picture comes from the cell's height, so the stored location is
    // applied again.
    ReceiveImageTextLocation(location_);
}

bool HVKQLabel::acceptsDrag(const QDropEvent *event)
{
    // Qt names a source only for drags that started in this program; another application's
    // drag has none, whatever it carries.
    return event->source() != nullptr && event->mimeData()->hasFormat(kMimeFormat);
}

void HVKQLabel::dragEnterEvent(QDragEnterEvent *event)
{
    // Without acceptance here Qt sends the cell no move or drop events for this drag.
    if (acceptsDrag(event))
        event->acceptProposedAction();
}

void HVKQLabel::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrag(event))
        event->acceptProposedAction();
}

void HVKQLabel::dropEvent(QDropEvent *event)
{
    if (!acceptsDrag(event))
        return;
    event->acceptProposedAction();
    QByteArray data = event->mimeData()->data(kMimeFormat);
    // The id is read as a QString in QDataStream format, so the drag source has to write it the
    // same way.
    QDataStream stream(&data, QIODevice::ReadOnly);
    QString imageId;
    stream >> imageId;
    emit SendImageId(imageId);
}
