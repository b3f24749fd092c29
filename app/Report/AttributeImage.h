/*
 * Declares a dialog that is filled through ReceiveInitAttribute, keeps the two chosen colours as
 * members and reports them with the line type when OK is clicked.
 */
#pragma once
// The image cell's property dialog: box line type, box line colour and box background.
#include <QColor>
#include <QWidget>

class FramelessHelper;
class QPushButton;
namespace Ui {
class AttributeImage;
}

class AttributeImage : public QWidget
{
    Q_OBJECT
public:
    explicit AttributeImage(QWidget *parent = nullptr);
    ~AttributeImage() override;

    static void showColor(QPushButton *button, const QColor &color);
    void chooseColor(QPushButton *button, QColor &color);

signals:
    // Emitted from the OK slot only; cancel and close just close the window.
    void SendAttributeData(int lineType, QColor lineColor, QColor background);

public slots:
    void on_pushButton_boxLineColor_clicked();
    void on_pushButton_boxBackgroundColor_clicked();
    void on_pushButton_close_clicked();
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void ReceiveInitAttribute(int lineType, QColor lineColor, QColor background);

private:
    Ui::AttributeImage *ui;
    FramelessHelper *helper_ = nullptr;
    // Stands until ReceiveInitAttribute brings a valid colour or the user picks one.
    QColor lineColor_ = QColor(0, 255, 0);
    QColor background_ = Qt::white;
};
