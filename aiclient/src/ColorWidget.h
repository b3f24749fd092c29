/*
 * Declares the pop-up, its title bar and its swatches. The swatches know nothing of one another:
 * they only signal a click, and ColorWidget moves the mark between them.
 */
#pragma once
// Frameless pop-up of round colour swatches under the title "Colors".
#include <QColor>
#include <QLabel>
#include <QList>
#include <QWidget>

class QGridLayout;

class ColorItemWidget : public QWidget
{
    Q_OBJECT
public:
    ColorItemWidget(const QColor &color, int index, bool marked, QWidget *parent);
    QColor color() const { return m_color; }
    bool isMarked() const { return m_marked; }
    // Does not repaint; the caller follows it with update(), as setChecked and clearChecked do.
    void setMarked(bool marked) { m_marked = marked; }

signals:
    void itemClicked(int idx);
    void colorChanged(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_color;
    // Place in the colour list, sent with itemClicked. setChecked looks the swatch up in m_items
    // by it, so the list must keep the order in which the swatches were made.
    int m_index;
    bool m_marked;
};

class ColorTitleWidget : public QWidget
{
    Q_OBJECT
public:
    ColorTitleWidget(const QString &text, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QLabel *m_label;
};

class ColorWidget : public QWidget
{
    Q_OBJECT
public:
    ColorWidget(const QStringList &colors, const QString &current, int columns, QWidget *parent);
    void clearChecked();
    const QList<ColorItemWidget *> &items() const { return m_items; }
    QGridLayout *grid() const { return m_grid; }

signals:
    void colorChanged(QColor color);

public slots:
    void setChecked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The swatches are children of the pop-up, which deletes them; the list only refers to them.
    QList<ColorItemWidget *> m_items;
    QGridLayout *m_grid;
    int m_checked = 0;
};
