#pragma once
// The report page.
#include <QWidget>
#include "Records/Doctor.h"

class Patients;
class Service;

class ReportInterface : public QWidget
{
    Q_OBJECT
public:
    ReportInterface(Service *service, Patients *patients, Doctor doctor, QWidget *parent = nullptr);

signals:
    void SendDeletePageEnable(bool enable);

public slots:
    void ReceiveRefreshReport();
    void ReceiveInitReportInterface();
    void ReceivePrint(QString patientId);
    void ReceiveUser(Doctor doctor);
    void ReceiveHorizontal();
    void ReceiveVertical();
    void ReceivePrintPreview();
    void ReceivePrint();
    void ReceiveExport();
    void ReceiveNewReport();
    void ReceiveNewPage();
    void ReceiveDeletePage();
    void ReceiveSetting();
    void ReceiveRefresh();
    void ReceiveOpenReport();
    void ReceiveSaveReport();

private:
    Service *service_;
    Patients *patients_;
    Doctor doctor_;
};
