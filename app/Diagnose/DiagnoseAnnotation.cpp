#include "Diagnose/DiagnoseAnnotation.h"

#include <QColorDialog>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QVariant>

#include "Tools/QTools.h"

DiagnoseAnnotation::DiagnoseAnnotation(QString idText, QVector<QPoint> pts, QString typeText,
                                       int orderNumber, double measured, QString unitText,
                                       QColor colour, QWidget *parent)
    : QWidget(parent), id(idText), type(typeText), color(colour), points(pts), value(measured),
      unit(unitText), order(orderNumber)
{
    setObjectName("DiagnoseAnnotation");
    setWindowTitle("Form");
    resize(182, 32);
    setMinimumSize(182, 32);
    setMaximumSize(182, 32);
    frame = new QWidget(this);
    frame->setObjectName("widget");
    frame->setGeometry(0, 1, 182, 30);
    label_type = new QLabel(frame);
    label_type->setObjectName("label_type");
    label_type->setGeometry(1, 1, 28, 28);
    label_type->setAlignment(Qt::AlignCenter);
    label_color = new QLabel(frame);
    label_color->setObjectName("label_color");
    label_color->setGeometry(31, 5, 22, 22);
    label_color->setAlignment(Qt::AlignCenter);
    label_value = new QLabel("9.8mm", frame);
    label_value->setObjectName("label_value");
    label_value->setGeometry(56, 1, 60, 28);
    toolButton_setting = new QToolButton(frame);
    toolButton_setting->setObjectName("toolButton_setting");
    toolButton_setting->setGeometry(118, 0, 28, 28);
    toolButton_setting->setIcon(QIcon(":/report/images/report/setting.png"));
    toolButton_setting->setIconSize(QSize(24, 24));
    toolButton_delete = new QToolButton(frame);
    toolButton_delete->setObjectName("toolButton_delete");
    toolButton_delete->setGeometry(149, 0, 28, 28);
    toolButton_delete->setIcon(QIcon(":/report/images/report/delete.png"));
    toolButton_delete->setIconSize(QSize(24, 24));
    QMetaObject::connectSlotsByName(this);

    setObjectName(id);
    const QString icon = type == "L" ? ":/diagnose/images/diagnose/4.png"
                         : type == "A" ? ":/diagnose/images/diagnose/46.png" : QString();
    if (!icon.isEmpty()) {
        const QPixmap picture(icon);
        if (!picture.isNull())
            label_type->setPixmap(picture.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    showColor();
    showValue();
    applySelectedLook(false);
    checked = false;
    valueUpdated = false;
}

void DiagnoseAnnotation::showColor()
{
    label_color->setStyleSheet(QString("QLabel#label_color{background:rgb(%1,%2,%3);border-radius:8px;"
                                       "color:rgb(164,177,196);}")
                                   .arg(color.red())
                                   .arg(color.green())
                                   .arg(color.blue()));
}

void DiagnoseAnnotation::showValue()
{
    if (type == "L")
        label_value->setText(QString::number(value, 'g', 6) + unit);
    else if (type == "A")
        label_value->setText(QString::number(value, 'g', 6) + QString::fromUtf8("\u00B0"));
}

QString DiagnoseAnnotation::valueText() const
{
    return label_value->text();
}

void DiagnoseAnnotation::applySelectedLook(bool selected)
{
    // The look of both states is in the application's style sheet.
    frame->setProperty("checked", selected);
    frame->style()->unpolish(frame);
    frame->style()->polish(frame);
}

void DiagnoseAnnotation::setValue(double measured, QString unitText)
{
    value = measured;
    unit = unitText;
    showValue();
    valueUpdated = true;
}

void DiagnoseAnnotation::setChecked(bool on)
{
    applySelectedLook(on);
    checked = on;
    if (on)
        emit SendClicked(id);
}

void DiagnoseAnnotation::select()
{
    if (checked)
        return;
    applySelectedLook(true);
    emit SendClicked(id);
    checked = true;
}

void DiagnoseAnnotation::mousePressEvent(QMouseEvent *)
{
    select();
}

QColor DiagnoseAnnotation::chooseColor(const QColor &initial)
{
    return QColorDialog::getColor(initial, this, tr("Choose Color"));
}

void DiagnoseAnnotation::on_toolButton_setting_clicked()
{
    select();
    const QColor chosen = chooseColor(color);
    if (chosen.isValid()) {
        color = chosen;
        showColor();
    }
    emit SendOperation(id, "update");
}

void DiagnoseAnnotation::on_toolButton_delete_clicked()
{
    select();
    emit SendOperation(id, "delete");
}

std::vector<QString> DiagnoseAnnotation::getRecord() const
{
    QString pointText;
    for (const QPoint &p : points)
        pointText += QString::number(p.x()) + "_" + QString::number(p.y()) + "+";
    return {id, type, QTools::colorToString(color, "RGB"), QString::number(value, 'g', 6), unit,
            QString::number(order), pointText};
}
