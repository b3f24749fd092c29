/*
 * Declares the widgets of a side panel that has a top part with three switches and two buttons,
 * and a bottom part with a check box and a slider row per finding class. ParameSettingSidebar
 * holds both parts and hands them out through topWidget() and bottomWidget(). Most signals here
 * carry no state: a receiver learns that something changed and then reads the current value back
 * from the widget concerned. The small control classes override the mouse, hover or paint handlers
 * of their Qt base classes.
 */
#pragma once
// The display-settings side bar: switches, re-analysis, and the legend of finding classes.
#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

// ColorWidget and NotesForUsers appear here just as pointers, so code that calls through picker()
// or noteButton() has to include their own headers.
class ColorWidget;
class NotesForUsers;
class QVBoxLayout;

class CheckBox : public QCheckBox
{
    Q_OBJECT
public:
    CheckBox(QWidget *parent, const QString &text);

protected:
    // The QEvent parameter is the Qt 5 signature. Qt 6 passes a QEnterEvent, so with override
    // these declarations would no longer compile there.
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

class Slider : public QSlider
{
    Q_OBJECT
public:
    Slider(QWidget *parent, const QColor &fill);
    void setFillColor(const QColor &color);
    QColor fillColor() const { return m_fill; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_handleRadius = 10;
    int m_grooveHeight = 6;
    // Has no default here, and a default QColor is invalid, so the constructor has to take its
    // colour from the fill argument.
    QColor m_fill;
    QColor m_groove{26, 26, 26};
};

class ColorPushButton : public QPushButton
{
    Q_OBJECT
public:
    ColorPushButton(QWidget *parent, const QColor &color);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    ColorWidget *picker() const { return m_picker; }
    // Returns a reference, so the list behind it has to outlive the call.
    static const QStringList &pickerColors();

signals:
    void colorChanged(QColor color);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placePicker();

    int m_radius = 10;
    QColor m_color;
    // Has no initialiser: the constructor must set it before picker() or an event handler reads
    // it.
    ColorWidget *m_picker;
};

class SliderWidget : public QWidget
{
    Q_OBJECT
public:
    SliderWidget(QWidget *parent, const QColor &color, int findingClass);
    int findingClass() const { return m_class; }
    Slider *slider() const { return m_slider; }
    ColorPushButton *colorButton() const { return m_colorButton; }

signals:
    void sliderValueChange(int value);

public slots:
    // Takes the same int as QSlider::valueChanged, so the slider can be connected to it directly.
    void onValueChange(int value);
    // Takes the same QColor as ColorPushButton::colorChanged.
    void onColorChange(QColor color);

private:
    // No setter is declared: a row belongs to the class it was constructed with.
    int m_class;
    Slider *m_slider;
    ColorPushButton *m_colorButton;
};

class IconTextPushButton : public QPushButton
{
    Q_OBJECT
public:
    IconTextPushButton(QWidget *parent, const QString &normalIcon, const QString &hoverIcon, const QString &text);
    QLabel *textLabel() const { return m_textLabel; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setTextColor(const QColor &color);

    int m_radius = 10;
    bool m_hovered = false;
    QPixmap m_normalIcon;
    QPixmap m_hoverIcon;
    QString m_text;
    QColor m_face{46, 50, 58};
    QColor m_hoverColor{0, 206, 180};
    QColor m_textColor{165, 176, 194};
    QLabel *m_iconLabel;
    QLabel *m_textLabel;
};

class TopWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TopWidget(QWidget *parent);
    CheckBox *labelBox() const { return m_label; }
    CheckBox *structureBox() const { return m_structure; }
    CheckBox *outlineBox() const { return m_outline; }
    IconTextPushButton *reAnalyzeButton() const { return m_reAnalyze; }
    IconTextPushButton *originalButton() const { return m_original; }
    void resetSwitches();

signals:
    void clickReAnalyze();
    // The three switch signals do not say whether the box is on. The receiver reads that from
    // labelBox(), structureBox() or outlineBox().
    void clickShowAllAnnotation();
    void clickShowStructure();
    void clickShowOutLine();
    void clickShowOriginImage();
    void hideHover();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 10;
    QColor m_background{38, 41, 48};
    CheckBox *m_label;
    CheckBox *m_structure;
    CheckBox *m_outline;
    bool m_rememberLabels = false;
    IconTextPushButton *m_reAnalyze;
    IconTextPushButton *m_original;
};

class BottomWidget : public QWidget
{
    Q_OBJECT
public:
    BottomWidget(QWidget *parent, const QList<int> &classes);
    void setClassList(const QList<int> &classes);
    // QMap keeps its keys sorted, so iterating the result follows the alphabetical order of the
    // names, not the order of the class list.
    QMap<QString, QColor> legendColors() const;
    // Row widgets of a class 2..14, null outside.
    CheckBox *checkBoxOf(int findingClass) const;
    SliderWidget *sliderOf(int findingClass) const;
    void hideRows();
    NotesForUsers *noteButton() const { return m_note; }

signals:
    // Neither map signal names the class that changed. A receiver goes through checkBoxOf() and
    // sliderOf() again, and has to allow for null there.
    void visibleMapChange();
    void alphaMapChange();
    void hideHover();

public slots:
    void onClickNote();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 10;
    QColor m_background{38, 41, 48};
    QList<CheckBox *> m_checkBoxes;
    QList<SliderWidget *> m_sliders;
    QVBoxLayout *m_rows;
    // Starts as null, so noteButton() can return null until a button has been assigned.
    NotesForUsers *m_note = nullptr;
};

class ParameSettingSidebar : public QWidget
{
    Q_OBJECT
public:
    ParameSettingSidebar(QWidget *parent, const QList<int> &classes);
    void resetParameters();
    void updateClassList(const QList<int> &classes);
    TopWidget *topWidget() const { return m_top; }
    BottomWidget *bottomWidget() const { return m_bottom; }

signals:
    // The sidebar's own signals let outside code connect to one object instead of to the two
    // parts.
    void reAnalyze();
    void annotationVisibleChange();
    void outlineVisibleChange();
    void structureVisibleChange();
    void originVisibleChange();
    void visibleMapChange();
    void alphaMapChange();
    void hideHover();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    TopWidget *m_top;
    BottomWidget *m_bottom;
};
