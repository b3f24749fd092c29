#include "Report/ReportInterface.h"

ReportInterface::ReportInterface(Service *service, Patients *patients, Doctor doctor, QWidget *parent)
    : ShellPage(parent), service_(service), patients_(patients), doctor_(doctor)
{
    setObjectName("ReportInterface");
}

void ReportInterface::ReceiveRefreshReport() { note("ReceiveRefreshReport"); }
void ReportInterface::ReceiveInitReportInterface() { note("ReceiveInitReportInterface"); }
void ReportInterface::ReceivePrint(QString patientId) { note("ReceivePrint", {patientId}); }
void ReportInterface::ReceiveUser(Doctor doctor) { note("ReceiveUser", {doctor.name, doctor.userType}); }
void ReportInterface::ReceiveHorizontal() { note("ReceiveHorizontal"); }
void ReportInterface::ReceiveVertical() { note("ReceiveVertical"); }
void ReportInterface::ReceivePrintPreview() { note("ReceivePrintPreview"); }
void ReportInterface::ReceivePrint() { note("ReceivePrint"); }
void ReportInterface::ReceiveExport() { note("ReceiveExport"); }
void ReportInterface::ReceiveNewReport() { note("ReceiveNewReport"); }
void ReportInterface::ReceiveNewPage() { note("ReceiveNewPage"); }
void ReportInterface::ReceiveDeletePage() { note("ReceiveDeletePage"); }
void ReportInterface::ReceiveSetting() { note("ReceiveSetting"); }
void ReportInterface::ReceiveRefresh() { note("ReceiveRefresh"); }
void ReportInterface::ReceiveOpenReport() { note("ReceiveOpenReport"); }
void ReportInterface::ReceiveSaveReport() { note("ReceiveSaveReport"); }
