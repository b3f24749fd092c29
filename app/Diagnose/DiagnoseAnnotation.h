#pragma once
// One length ("L") or angle ("A") measurement listed beside an image: type icon, colour swatch,
// value with unit, a colour button and a delete button. Tells its owner when it is selected,
// recoloured or to be deleted, and hands its data back as a record of seven strings.
#include <QColor>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>
#include <vector>

class QLabel;
class QToolButton;

// The stored fields of a measurement: a copy that a worker thread may send while the item lives on.
struct MeasureFields {
    QString id;
    QString type;
    QColor color;
    QVector<QPoint> points;
    double value = 0;
    QString unit;
    int order = 0;
    QString processingId;
};

class DiagnoseAnnotation : public QWidget
{
    Q_OBJECT

public:
    DiagnoseAnnotation(QString id, QVector<QPoint> points, QString type, int order, double value,
                       QString unit, QColor color, QWidget *parent = nullptr);

    void setValue(double value, QString unit);
    void setChecked(bool checked);
    bool isChecked() const { return checked; }
    bool isValueUpdated() const { return valueUpdated; }
    // The owner shows the value anew at its next drawing.
    void clearValueShown() { valueUpdated = false; }
    // id, type, colour "r_g_b", value, unit, order, points "x_y+x_y+".
    std::vector<QString> getRecord() const;
    MeasureFields fields() const { return {id, type, color, points, value, unit, order, processingId}; }
    QString valueText() const;

    QString id;
    QString type;
    QColor color;
    QVector<QPoint> points;
    double value = 0;
    QString unit;
    int order = 0;
    QString processingId;  // set by the owner; the item never reads it

signals:
    void SendClicked(QString id);
    void SendOperation(QString guid, QString type);

public slots:
    void on_toolButton_setting_clicked();
    void on_toolButton_delete_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // The colour choice; returns an invalid colour when cancelled.
    virtual QColor chooseColor(const QColor &initial);

private:
    void select();
    void applySelectedLook(bool selected);
    void showColor();
    void showValue();

    QWidget *frame = nullptr;
    QLabel *label_type = nullptr;
    QLabel *label_color = nullptr;
    QLabel *label_value = nullptr;
    QToolButton *toolButton_setting = nullptr;
    QToolButton *toolButton_delete = nullptr;
    bool checked = false;
    bool valueUpdated = false;
};
