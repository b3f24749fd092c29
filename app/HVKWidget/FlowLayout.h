#pragma once
// A layout that places its items left to right and wraps to a new row when the next item would
// cross the right edge; its height follows the available width.
#include <QLayout>
#include <QList>
#include <QStyle>

class FlowLayout : public QLayout
{
public:
    // margin -1 leaves the margins to the style; a negative spacing lets the style decide.
    explicit FlowLayout(QWidget *parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect &rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    int horizontalGap() const;
    int verticalGap() const;

private:
    int arrange(const QRect &rect, bool testOnly) const;
    int styleGap(QStyle::PixelMetric metric) const;

    QList<QLayoutItem *> items;
    int hSpace;
    int vSpace;
};
