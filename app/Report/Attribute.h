#pragma once
// The text cell's property dialog: text size, text colour, box line type, box line colour and
// box background (the alignment list exists but stays hidden). OK sends the values; Cancel and
// close send nothing.
#include <QColor>
#include <QString>
#include <QWidget>

class FramelessHelper;
class QPushButton;
namespace Ui {
class Attribute;
}

class Attribute : public QWidget
{
    Q_OBJECT
public:
    explicit Attribute(QWidget *parent = nullptr);
    ~Attribute() override;

    // Paints a colour button with the colour; lets the user choose one (kept when cancelled).
    static void showColor(QPushButton *button, const QColor &color);
    void chooseColor(QPushButton *button, QColor &color);

signals:
    void SendAttributeData(QString size, QString alignment, QColor textColor, int lineType, QColor lineColor,
                           QColor background);

public slots:
    void on_pushButton_close_clicked();
    void on_pushButton_textColor_clicked();
    void on_pushButton_boxLineColor_clicked();
    void on_pushButton_boxBackgroundColor_clicked();
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void ReceiveInitAttribute(QString size, QString alignment, QColor textColor, int lineType, QColor lineColor,
                              QColor background);

private:
    Ui::Attribute *ui;
    FramelessHelper *helper_ = nullptr;
    QColor textColor_ = Qt::black;
    QColor lineColor_ = QColor(0, 255, 0);
    QColor background_ = Qt::white;
};
