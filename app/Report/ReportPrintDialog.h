#pragma once
// The report's print dialog: the printers the print system answered with (asked on a worker
// before), or a PDF file; the copies and their collation; every page, a range, or a page list for
// the queue; last page first. Nothing in it asks the scheduler: Print only checks what was typed.
#include <QDialog>
#include <QStringList>

#include "Report/PrintingQueue.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class ReportPrintDialog : public QDialog
{
    Q_OBJECT
public:
    // preferred: the queue chosen as the dialog opens (the first when empty or not listed).
    ReportPrintDialog(const QStringList &printers, const QString &preferred, int pageCount, QWidget *parent = nullptr);
    PrintQueue::Choice choice() const;
    // Closes the dialog only when what was typed holds; otherwise says why and stays.
    void accept() override;

private:
    void printerChosen();
    void tell(const QString &title, const QString &text);

    int pageCount_;
    QComboBox *printers_;
    QLineEdit *file_;
    QSpinBox *copies_;
    QCheckBox *collate_;
    QCheckBox *reverse_;
    QRadioButton *all_;
    QRadioButton *range_;
    QSpinBox *from_;
    QSpinBox *to_;
    QRadioButton *list_;
    QLineEdit *pageList_;
};
