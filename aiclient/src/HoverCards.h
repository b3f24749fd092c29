#pragma once
// The small floating windows over the film: the class label under the mouse, the tooth card,
// the problem menu and the note card. The cards read and change the tooth problem store.
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

class QComboBox;
class QLabel;
class QTextEdit;
class ProblemListWidget;

// Names the finding class under the mouse.
class HoverLabel : public QWidget
{
    Q_OBJECT
public:
    HoverLabel();
    void setText(const QString &text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
};

// Small rimmed button with either a picture pair or a text.
class HoverWidgetButton : public QPushButton
{
    Q_OBJECT
public:
    HoverWidgetButton(QWidget *parent, const QString &normalImage, const QString &hoverImage, const QString &text);
    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_hovered = false;
    QString m_text;
    QPixmap m_normal;
    QPixmap m_hover;
};

// "Unidentified Tooth: n" button of the tooth card.
class ToothButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ToothButton(QWidget *parent);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// Common look of the three cards: a dark rounded card with an arrow towards the clicked point.
class HoverCard : public QWidget
{
    Q_OBJECT
public:
    HoverCard(QWidget *parent, int tooth);
    bool leftOfPoint() const { return m_leftOfPoint; }
    void setLeftOfPoint(bool left);
    int tooth() const { return m_tooth; }
    ProblemListWidget *chips() const { return m_chips; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Adjusts the size 100 ms later and repaints 200 ms later.
    void refitSoon();
    // A scroll area in the card's colour holding the chip list (and a stretch).
    QWidget *chipArea(int chipWidth, bool inRow);

    int m_tooth;
    bool m_leftOfPoint = false;
    ProblemListWidget *m_chips = nullptr;
};

class HoverWidget : public HoverCard
{
    Q_OBJECT
public:
    explicit HoverWidget(QWidget *parent);
    void setTooth(int pos);
    void fillToothPositions();
    void updateProblems(int tooth);

    QComboBox *toothList() const { return m_toothList; }
    QLabel *fdiLabel() const { return m_fdiLabel; }
    ToothButton *toothButton() const { return m_toothButton; }
    HoverWidgetButton *menuButton() const { return m_menuButton; }
    HoverWidgetButton *noteButton() const { return m_noteButton; }

signals:
    void labelCloseClicked(QString labelName);
    void menuWidgetClicked();
    void noteWidgetClicked();
    void setToothPosition(int pos);
    void updateProblem(int tooth);

public slots:
    void onSelectIndex(QString index);

private:
    QComboBox *m_toothList;
    QLabel *m_fdiLabel;
    ToothButton *m_toothButton;
    HoverWidgetButton *m_menuButton;
    HoverWidgetButton *m_noteButton;
};

// Problems that can still be added to the tooth.
class HoverMenu : public HoverCard
{
    Q_OBJECT
public:
    explicit HoverMenu(QWidget *parent);
    void updateMenu(int tooth);

signals:
    void labelClicked(QString labelName);

public slots:
    void onLabelClicked(QString labelName);
};

// The tooth's own labels and a box to add one.
class HoverNote : public HoverCard
{
    Q_OBJECT
public:
    explicit HoverNote(QWidget *parent);
    QTextEdit *textBox() const { return m_text; }
    HoverWidgetButton *markButton() const { return m_mark; }

signals:
    void labelCloseClicked(QString labelName);
    void markButtonClicked();

public slots:
    void onMarkClicked();
    void updateHoverNote(int toothPos);

private:
    QTextEdit *m_text;
    HoverWidgetButton *m_mark;
};
