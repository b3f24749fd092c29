#pragma once
// A circular progress widget: a ring, pie or line whose arc grows clockwise from a start angle
// in proportion to the value within the range, with a formatted caption in the middle.
#include <QColor>
#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

class QPainter;

class QRoundProgressBar : public QWidget
{
    Q_OBJECT

public:
    enum StyleKind { StyleRing = 0, StylePie = 1, StyleLine = 2 };
    using ColorStops = QVector<QPair<double, QColor>>;

    explicit QRoundProgressBar(QWidget *parent = nullptr);

    double minimum() const { return min; }
    double maximum() const { return max; }
    double value() const { return val; }
    double startAngle() const { return start; }
    int styleKind() const { return kind; }
    double rimWidth() const { return rim; }
    double arcWidth() const { return arc; }
    QString textFormat() const { return m_format; }
    int textDecimals() const { return decimals; }
    int captionParts() const { return parts; }
    bool isBrushStale() const { return brushStale; }
    // The sweep of the arc in degrees for the current value.
    double sweep() const;

    void setStyleKind(int kind);
    void setStartAngle(double angle);
    void setRimWidth(double width);
    void setArcWidth(double width);
    void setArcColors(const ColorStops &stops);
    void setTextFormat(const QString &format);
    void resetFormat();
    void setTextDecimals(int count);
    void refreshArcBrush();

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    virtual QString captionFor(double value) const;
    // Pixel size of the caption font for an inner disc of the given diameter.
    int captionPixelSize(double innerDiameter) const;

public slots:
    void setRange(double min, double max);
    void setMinimum(double min);
    void setMaximum(double max);
    void setValue(double val);
    void setValue(int val);

protected:
    void paintEvent(QPaintEvent *event) override;

    virtual void paintBackdrop(QPainter &p, const QRectF &rect);
    virtual void paintRing(QPainter &p, const QRectF &rect);
    virtual void paintArc(QPainter &p, const QRectF &rect, double value, double sweepDegrees);
    virtual void innerArea(const QRectF &outer, double outerDiameter, QRectF &inner, double &innerDiameter);
    virtual void paintInnerDisc(QPainter &p, const QRectF &inner);
    virtual void paintCaption(QPainter &p, const QRectF &inner, double innerDiameter, double value);
    virtual void onTextFormatChanged();

private:
    double min = 0;
    double max = 100;
    double val = 25;
    double start = 90;
    int kind = StyleRing;
    double rim = 1;
    double arc = 1;
    ColorStops colors;
    bool brushStale = false;
    QString m_format = "%p%";
    int decimals = 1;
    int parts = 2;
};
