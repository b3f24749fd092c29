#pragma once
// The film view's floating tool bar: eight icon buttons, each click one signal. The bar counts
// the quarter turns and swaps the two mirror signals while the film stands at 90 or 270 degrees.
#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class ToolBarButton : public QPushButton
{
    Q_OBJECT
public:
    ToolBarButton(QWidget *parent, const QString &normalImage, const QString &secondImage, const QString &toolTip);

    bool isPressedDown() const { return m_pressed; }
    bool isHovered() const { return m_hovered; }
    QColor background() const { return m_background; }
    // The picture the next paint draws.
    const QPixmap &currentImage() const;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    bool m_hovered = false;
    int m_radius = 15;
    QColor m_background{255, 255, 255, 0};
    QPixmap m_normal;
    QPixmap m_second;
};

class ToolBarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ToolBarWidget(QWidget *parent);

    int rotationAngle() const { return m_angle; }

signals:
    void leftTurn();
    void rightTurn();
    void verticalMirror();
    void horizontalMirror();
    void enlarge();
    void shrink();
    void reset();
    void download();
    void hideHover();

public slots:
    void onClickLeftTurn();
    void onClickRightTurn();
    void onClickVerticalMirror();
    void onClickHorizontalMirror();
    void onClickEnlarge();
    void onClickShrink();
    void onClickReset();
    void onClickDownload();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 25;
    QColor m_background{46, 50, 58};
    int m_angle = 0;
};
