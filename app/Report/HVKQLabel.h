#pragma once
// The image cell of a report page: takes one stored image by drag and drop ("MyImageId"),
// shows it with an optional information line, has its own box line and background, and offers
// Property, Delete and Invert.
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <opencv2/core.hpp>

class AttributeImage;
class QDropEvent;
namespace Ui {
class HVKQLabel;
}

class HVKQLabel : public QLabel
{
    Q_OBJECT
public:
    explicit HVKQLabel(QWidget *parent = nullptr);
    ~HVKQLabel() override;

    void setImage(cv::Mat mat);
    void setImageText(const QString &fullText, const QString &shownText);
    void clearImage();
    // The cell's picture is gone from the server (deleted on another workstation): the cell shows
    // no picture and says so with text until another picture comes or the cell is emptied.
    void showDeleted(const QString &text);
    bool deletedShown() const { return deleted_; }
    QString imageText() const { return imageText_; }
    bool hasImage() const { return hasImage_; }
    cv::Mat image() const { return mat_; }
    void cellStyle(int &lineType, QColor &lineColor, QColor &background) const;
    void borderSpec(int &width, QColor &lineColor, QColor &background, QString &style) const;
    void setCellStyle(int lineType, QColor lineColor, QColor background);
    // Writes the picture to path (type by extension); nothing for an empty cell.
    // The picture as a PNG file, whole or not there.
    bool saveImage(const QString &path);
    AttributeImage *propertyDialog() const;
    // The label of the information line, and the pixel size of its text (its height follows).
    QLabel *textLabel() const;
    void setTextPixelSize(int pixels);
    // Where the picture is shown, in the cell's coordinates; empty when there is none.
    QRect pictureRect() const;
    // A drag this cell takes: one that started in this program and carries an image id.
    static bool acceptsDrag(const QDropEvent *event);

    static const char *const kMimeFormat;  // "MyImageId"

signals:
    void SendImageId(QString imageId);
    void SendHVKQLabelClicked();
    void SendInitAttribute(int lineType, QColor lineColor, QColor background);
    void SendAttributeData();
    void SendDeleteClicked();

public slots:
    void on_HVKQLabel_customContextMenuRequested(const QPoint &pos);
    void deleteClicked();
    void ReversedPhaseClicked();
    void ReceiveImageTextLocation(QString location);
    void propertyClicked();
    void ReceiveAttributeData(int lineType, QColor lineColor, QColor background);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showPlaceholder();
    void showPicture(cv::Mat mat);
    void setDeletedLook(bool deleted);

    Ui::HVKQLabel *ui;
    bool hasImage_ = false;
    bool deleted_ = false;
    bool inverted_ = false;
    cv::Mat mat_;
    cv::Mat kept_;
    QString location_;
    QString imageText_;
    int lineType_ = 1;
    QColor lineColor_ = QColor(0, 255, 0);
    QColor background_ = Qt::white;
    QPointer<AttributeImage> dialog_;
};
