/*
 * Shows tooth findings as nested widgets, from a whole group down to a single chip. A
 * GroupDropDownWidget points to a title and a GroupContentWidget. The content keeps one ToothRow
 * for each tooth it lists, and a row points to the ProblemListWidget that lays out the chips of
 * that tooth. User actions travel the other way as signals, which carry only a tooth number or the
 * text of a chip. Receivers therefore look up anything else they need by that number or text.
 */
#pragma once
// Problem chips of one tooth and the grouped tooth table of the report panel.
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "ToothProblemStore.h"

// Forward declarations are enough because only pointers to these classes are held here; code that
// calls into them needs their full headers.
class FlowLayout;
class QGridLayout;

// The text as a chip shows it: a line feed after every 24th character when more follow.
QString wrappedProblemText(const QString &text);

class ProblemWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ProblemWidget(const QString &text);
    // Reads the stored string and not the label, so a caller does not depend on how the label
    // breaks the text into lines.
    QString text() const { return m_text; }
    QLabel *label() const { return m_label; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_hovered = false;
    QLabel *m_label;
};

class CloseIconWidget : public QWidget
{
    Q_OBJECT
public:
    CloseIconWidget(int toothNumber, const QString &text, bool removable, QWidget *parent);
    // The chip keeps no copy of its own; the face holds the one text that belongs to this chip.
    QString text() const { return m_face->text(); }
    int toothNumber() const { return m_toothNumber; }
    // Changes the stored number only; the chip is neither repainted nor laid out again.
    void setToothNumber(int number) { m_toothNumber = number; }
    bool removable() const { return m_removable; }
    bool overCloseMark() const { return m_overCloseMark; }
    ProblemWidget *face() const { return m_face; }
    QRect closeMarkRect() const;

signals:
    // Carries the text and no index, so a receiver cannot tell two chips with equal text apart
    // from the argument alone.
    void closeIconClicked(QString content);
    void problemWidgetClicked(QString content);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ProblemWidget *m_face;
    int m_toothNumber;
    bool m_removable;
    bool m_overCloseMark = false;
    bool m_hovered = false;
};

class ProblemListWidget : public QWidget
{
    Q_OBJECT
public:
    ProblemListWidget(int toothNumber, const QStringList &problems, bool removable, QWidget *parent = nullptr);
    // One removable flag covers the whole list; chips of one call cannot differ in it.
    void setProblems(const QStringList &problems, bool removable);
    void setToothNumber(int number);
    int toothNumber() const { return m_toothNumber; }
    // The chips in layout order.
    QList<CloseIconWidget *> chips() const;
    QSize sizeHint() const override;

signals:
    void updateProblem(int n);
    void problemWidgetClicked(QString content);
    void closeIconClicked(QString content);

public slots:
    void onCloseIconClicked(QString content);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void addChip(const QString &text, bool removable);

    FlowLayout *m_layout;
    int m_toothNumber;
};

// Despite the name this is a plain QWidget around a label, not a QComboBox, so the combo box
// functions are not available on it.
class ComboBoxWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ComboBoxWidget(QWidget *parent);
    QLabel *label() const { return m_label; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QLabel *m_label;
};

class GroupTitleWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GroupTitleWidget(QWidget *parent);
    QLabel *titleLabel() const { return m_titleLabel; }

signals:
    void hideHover();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_titleLabel;
    QLabel *m_iconLabel;
};

// The three pointers turn null by themselves when their widgets are destroyed, so test them before
// use.
struct ToothRow {
    QPointer<ProblemListWidget> problems;
    QPointer<QLabel> picture;
    QPointer<ComboBoxWidget> cell;
    int number = 0;
    // Compares widget identity and number, not the findings shown. Two rows with the same number
    // whose widgets are all gone compare equal. QList searches and removals by value rely on this
    // operator.
    bool operator==(const ToothRow &other) const
    {
        return problems == other.problems && picture == other.picture && cell == other.cell && number == other.number;
    }
};

class GroupContentWidget : public QWidget
{
    Q_OBJECT
public:
    // The most rows one group builds; teeth past it are counted under the rows and take the
    // place of rows that go.
    static constexpr int MaxRows = 100;

    GroupContentWidget(const QList<ToothFindings> &records, int kind, QWidget *parent);
    void addTooth(int number, bool onlyIfAbsent);
    // A row or a place among the teeth past the rows.
    bool hasTooth(int number) const;
    // Teeth of the group past its rows, in the order given.
    const QList<int> &unlistedTeeth() const { return m_unlisted; }
    // The line under the rows that says how many teeth are not listed; hidden when none.
    QLabel *unlistedNote() const { return m_unlistedNote; }
    void removeTooth(int number);
    void resetTeeth(const QList<ToothFindings> &records);
    const QList<ToothRow> &rows() const { return m_rows; }
    int gridItemCount() const;
    int kind() const { return m_kind; }
    QList<QLabel *> headerLabels() const { return m_headers; }

signals:
    void updateProblem(int n);
    void hideHover();

public slots:
    void onUpdateProblem(int n);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void dropRowWidgets(const ToothRow &row);
    void addRow(int number);
    void addTeeth(const QList<ToothFindings> &records);
    void fillFreedRows();
    void updateUnlistedNote();

    // A copy by value: later changes to the caller's list do not show up here.
    QList<ToothFindings> m_records;
    int m_kind;
    QList<ToothRow> m_rows;
    // With 130 teeth in a group, 100 get rows and 30 wait here. When a row goes, one of the
    // waiting teeth takes the free place, which leaves 29.
    QList<int> m_unlisted;
    // A set answers membership quickly but has no order, while the list keeps the order; a change
    // to one needs the same change to the other.
    QSet<int> m_unlistedSet;
    QGridLayout *m_grid;
    QLabel *m_unlistedNote;
    QList<QLabel *> m_headers;
};

class GroupDropDownWidget : public QWidget
{
    Q_OBJECT
public:
    GroupDropDownWidget(const QList<ToothFindings> &records, int kind, QWidget *parent);
    void setTitle(const QString &title);
    void addTooth(int number, bool onlyIfAbsent);
    void resetTeeth(const QList<ToothFindings> &records);
    bool hasTooth(int number) const;
    bool isEmpty() const;
    GroupContentWidget *content() const { return m_content; }
    GroupTitleWidget *title() const { return m_title; }

signals:
    void updateProblem(int number);
    void hideHover();

public slots:
    void onUpdateProblem(int n);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void createContent(const QList<ToothFindings> &records);

    QPointer<GroupTitleWidget> m_title;
    QPointer<GroupContentWidget> m_content;
    // Kept because createContent receives only the records, while the GroupContentWidget
    // constructor also needs the kind.
    int m_kind;
};
