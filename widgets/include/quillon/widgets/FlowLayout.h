#pragma once
// A layout that places its items left to right and wraps to a new row when the next item would
// cross the right edge; its height follows the available width. Shared by the main program and
// the AI client.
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

    // Where a row ends. PastLastColumn (the default): an item wraps when it would cross the last
    // pixel column. AtLastColumn: it wraps already when it would reach that column.
    enum class Wrap { PastLastColumn, AtLastColumn };
    void setWrap(Wrap wrap) { wrap_ = wrap; }
    Wrap wrap() const { return wrap_; }

private:
    int arrange(const QRect &rect, bool testOnly) const;
    int styleGap(QStyle::PixelMetric metric) const;

    QList<QLayoutItem *> items;
    int hSpace;
    int vSpace;
    Wrap wrap_ = Wrap::PastLastColumn;
};
