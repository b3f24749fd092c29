#pragma once
// What the adult and the child tooth chart share: a selected flag per tooth, the toggle of a
// tooth on the press of its button, relabelling in a tooth code, selecting the teeth of a tooth
// location string, its shown text, disabling the teeth and the layout of the tooth columns by
// width. A chart's form and its per-tooth press slots stay with the chart itself.
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <vector>

class ToothChartBase : public QWidget {
    Q_OBJECT

public:
    void setToothCode(QString code);
    QString getToothText(QString toothLocation);
    void disableAllButtons();

signals:
    void SendPressed(QString patientType, QString toothId);
    void SendPatientTypeClicked(QString patientType);

public slots:
    void ReceiveToothCode(QString code);
    void ReceiveToothLocation(QString toothLocation);

protected:
    // Label of a tooth in a tooth code (ToothNumbering::adultLabel or childLabel).
    using LabelOf = QString (*)(const QString &toothId, const QString &code);

    // What one chart is: its patient type, the style sheet of its tooth buttons, its tooth ids
    // and their labels.
    struct Teeth {
        QString patientType;
        QString buttonStyle;
        QStringList ids;
        LabelOf label;
    };

    // Where the widgets of a chart go for a width w: column k (1-based) moves by k * a with
    // a = (w - 500) / columns; label_2 stands at w - label2Inset above width 500, else at label2X.
    struct Layout {
        std::vector<int> positions;  // tooth position of each column
        std::vector<int> upperX;     // x of the upper tooth of each column at width 500
        std::vector<int> lowerX;     // x of the lower tooth of each column at width 500
        bool lowerLabelOnUpperX;     // the lower number label follows the upper tooth, else the lower one
        int label2Inset;
        int label2X;
    };

    ToothChartBase(Teeth teeth, QWidget *parent);

    // Puts the unselected picture on every tooth; called once the form is built.
    void showTeethUnselected();
    // Toggles a tooth and reports it with the chart's patient type.
    void pressTooth(const QString &toothId);
    void layoutTeeth(int width, const Layout &layout);

private:
    static int flagIndex(const QString &toothId);

    Teeth m_teeth;
    // Index n (1..16) for "u"+n, 16+n for "d"+n.
    QVector<bool> m_selected;
};
