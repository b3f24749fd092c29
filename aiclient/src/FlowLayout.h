/*
 * Declares a Qt layout that reports height for width, so a parent can ask how tall the rows become
 * before giving it a geometry.
 */
#pragma once
// Places items left to right in their preferred sizes, starting a new row at the right edge.
#include <QLayout>
#include <QList>
#include <QStyle>

class FlowLayout : public QLayout
{
public:
    // A spacing of -1 means "not set" and is looked up when laying out.
    FlowLayout(QWidget *parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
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

    int horizontalSpacing() const;
    int verticalSpacing() const;

private:
    // With testOnly the items are measured but not moved, so heightForWidth() has no side effects.
    int layoutItems(const QRect &rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric metric) const;

    // Owned by the layout and deleted in its destructor.
    QList<QLayoutItem *> m_items;
    int m_hSpace;
    int m_vSpace;
};
