#pragma once
// The program's own widget classes used by its forms in place of the standard ones.
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QWidget>

class QStandardItemModel;

// The patient list's table: accepts a dragged image ("moveImage") from a drag that started in
// this program and asks to move it to the patient under the drop point.
class HVKQTableView : public QTableView
{
    Q_OBJECT

public:
    explicit HVKQTableView(QWidget *parent = nullptr);

    static constexpr int kPatientIdColumn = 5;

signals:
    void SendMoveImage(QString srcPatientId, QString dstPatientId, QString imageId);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    static bool acceptsDrag(const QDropEvent *event);
    void highlightRow(int row);
};

// A stacked widget that announces every resize.
class HVKQStackedWidget : public QStackedWidget
{
    Q_OBJECT

public:
    explicit HVKQStackedWidget(QWidget *parent = nullptr);

signals:
    void SendresizeEvent();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// A date edit that announces a press of the left mouse button, then handles it as usual.
class HVKQDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit HVKQDateEdit(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// A combo box that announces a press of the left mouse button, then handles it as usual.
class NewQComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit NewQComboBox(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

class HVKQLabelClick : public QWidget
{
    Q_OBJECT

public:
    explicit HVKQLabelClick(QWidget *parent = nullptr);

signals:
    void SendDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class HVKQLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit HVKQLineEdit(QWidget *parent = nullptr);

signals:
    void SendSort(int column, Qt::SortOrder order);
};

class HVKQTextEdit : public QWidget
{
    Q_OBJECT

public:
    explicit HVKQTextEdit(QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
};
