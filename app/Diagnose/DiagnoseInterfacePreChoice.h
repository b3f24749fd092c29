#pragma once
// The popup of the diagnosis thumbnail list for three of its filters: a date range (proposed from
// the patient's record and images), the image source and the analysis grade. It hides itself
// when another window becomes active.
#include <QDate>
#include <QPair>
#include <QString>
#include <QWidget>

class DiagnoseInfo;
class Patient;
class QCalendarWidget;

namespace Ui {
class DiagnoseInterfacePreChoice;
}

class DiagnoseInterfacePreChoice : public QWidget
{
    Q_OBJECT

public:
    explicit DiagnoseInterfacePreChoice(DiagnoseInfo *model, QWidget *parent = nullptr);
    ~DiagnoseInterfacePreChoice() override;

    // The proposed range ("yyyy-MM-dd") for a patient: from the record's creation date to today,
    // widened by every image time that can be read.
    static QPair<QString, QString> proposedRange(const Patient &patient, const QDate &today);

    void setPatient(Patient *p);
    // "date", "source" or "analysis"; other names change nothing.
    void showPage(const QString &name);

signals:
    void SendData(QString first, QString second);

public slots:
    void ReceiveClickedStart();
    void ReceiveClickedEnd();
    void setDataSlotStart();
    void setDataSlotEnd();
    void on_pushButton_noAnalysis_clicked();
    void on_pushButton_excellent_clicked();
    void on_pushButton_acceptable_clicked();
    void on_pushButton_unacceptable_clicked();
    void on_pushButton_TWAIN_clicked();
    void on_pushButton_Kovo4K_clicked();
    void on_pushButton_sersor_clicked();
    void on_pushButton_fileImport_clicked();
    void on_pushButton_ostra_clicked();

protected:
    bool event(QEvent *event) override;

private:
    bool hasPatient() const;
    void coupleLimits();
    void sendRange();

    Ui::DiagnoseInterfacePreChoice *ui;
    QCalendarWidget *startCalendar;
    QCalendarWidget *endCalendar;
    Patient *patient = nullptr;
};
