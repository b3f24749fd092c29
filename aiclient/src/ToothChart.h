/*
 * Declares the widgets that display teeth and pass user actions upward as signals carrying a tooth
 * number. ToothGroupWidget owns the ToothWidget cells and relays their signals, CurrentToothWidget
 * follows one tooth at a time, and ToothList sorts findings into groups by kind. None of them
 * takes a store object as a parameter: the code behind them asks the shared ToothProblemStore.
 */
#pragma once
// The tooth chart, the current-tooth card and the tooth list of the report panel.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "ProblemList.h"

class QHBoxLayout;

class ToothWidget : public QWidget
{
    Q_OBJECT
public:
    ToothWidget(QWidget *parent, int number, bool numberAbove, const QPixmap &picture);
    int number() const { return m_number; }
    bool hovered() const { return m_hovered; }
    void updateIcon();
    // Resource path of the picture shown now.
    QString iconPath() const { return m_iconPath; }

signals:
    void toothEnter(int number);
    void toothLeave();
    void hideHover();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showPicture(const QPixmap &picture);

    int m_number;
    bool m_hovered = false;
    QColor m_frameColor{162, 150, 217};
    QPointer<QLabel> m_imageLabel;
    QLabel *m_numberLabel;
    // Set by updateIcon() and empty before its first call.
    QString m_iconPath;
};

class ToothGroupWidget : public QWidget
{
    Q_OBJECT
public:
    // The new widget has two empty rows. One of the two build functions has to be called to get
    // cells.
    explicit ToothGroupWidget(QWidget *parent);
    void buildConstantChart();
    void buildMilkChart();
    void refreshIcons();
    // Collected from the two rows at each call, so there is no second list to keep in step.
    QList<ToothWidget *> cells() const;

signals:
    void toothEnter(int number);
    void toothLeave();
    void hideHover();

public slots:
    void onUpdateIcon(int n);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void buildChart(int kind);

    QPointer<QHBoxLayout> m_upper;
    QPointer<QHBoxLayout> m_lower;
};

class CurrentToothWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CurrentToothWidget(QWidget *parent);
    QLabel *numberLabel() const { return m_numberLabel; }
    ProblemListWidget *problemList() const { return m_problemList; }

signals:
    void updateProblem(int number);
    void hideHover();

public slots:
    void onToothEnter(int number);
    void onToothLeave();
    // Has an effect just when n is the tooth last passed to onToothEnter().
    void onUpdateProblem(int n);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    QColor m_background{46, 50, 58};
    QPointer<QLabel> m_numberLabel;
    QPointer<ProblemListWidget> m_problemList;
};

class ToothList : public QWidget
{
    Q_OBJECT
public:
    ToothList(QWidget *parent, const ToothFindingsList &findings);
    // Accepts 0 to 2 and returns null for other values.
    GroupDropDownWidget *groupOfKind(int kind) const;
    void resetGroups(const ToothFindingsList &findings);

signals:
    void updateProblem(int n);
    void hideHover();

public slots:
    void onUpdateProblem(int n);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    // Indexed by kind: 0 for constant teeth, 1 for milk teeth, 2 for the rest.
    QPointer<GroupDropDownWidget> m_groups[3];
};
