/*
 * Declares a text editor that keeps its style as plain values beside the widget, because the
 * property dialog and the owner exchange them as a set. SendInitAttribute carries them to the
 * dialog, ReceiveAttributeData brings them back, and SendAttributeData, without arguments, tells
 * the owner to fetch them with textCellStyle().
 */
#pragma once
// A self-contained text cell: its own property dialog, context menu and an input length limit.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QTextEdit>

class Attribute;

class HVKTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit HVKTextEdit(QWidget *parent = nullptr);

    // A new limit does not cut text already present; it takes effect at the next text change.
    void setMaxLength(int length) { maxLength_ = length; }
    void textCellStyle(QString &size, QString &alignment, QColor &textColor, int &lineType, QColor &lineColor,
                       QColor &background) const;
    Attribute *propertyDialog() const;

signals:
    void SendHVKTextEditClicked();
    void SendInitAttribute(QString size, QString alignment, QColor textColor, int lineType, QColor lineColor,
                           QColor background);
    void SendAttributeData();

public slots:
    void on_HVKTextEdit_customContextMenuRequested(const QPoint &pos);
    void AttributeClicked();
    void deleteClicked();
    void ReceiveAttributeData(QString size, QString alignment, QColor textColor, int lineType, QColor lineColor,
                              QColor background);
    void CheckInputText();
    void slot_selectionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applySize();
    void applyAlignment();

    QString size_ = "11";
    QString alignment_ = "Left";
    QColor textColor_ = Qt::black;
    int lineType_ = 1;
    QColor lineColor_ = QColor(0, 255, 0);
    QColor background_ = Qt::white;
    // Becomes null by itself when the dialog is destroyed, so propertyDialog() returns no dangling
    // pointer.
    QPointer<Attribute> dialog_;
    int maxLength_ = 300;
    bool checking_ = false;
};
