#pragma once
// The report tool bar.
#include <QWidget>

class Patients;
class Service;

class ReportTool : public QWidget
{
    Q_OBJECT
public:
    ReportTool(Service *service, Patients *patients, QWidget *parent = nullptr);

signals:
    void SendHorizontal();
    void SendVertical();
    void SendPrintPreview();
    void SendPrint();
    void SendExport();
    void SendNewReport();
    void SendNewPage();
    void SendDeletePage();
    void SendSetting();
    void SendRefreshReport();
    void SendOpenReport();
    void SendSaveReport();

public slots:
    void ReceiveDeletePageEnable(bool enable);

private:
    Service *service_;
    Patients *patients_;
};
