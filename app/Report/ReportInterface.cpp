#include "Report/ReportInterface.h"

ReportInterface::ReportInterface(Service *service, Patients *patients, Doctor doctor, QWidget *parent)
    : QWidget(parent), service_(service), patients_(patients), doctor_(doctor)
{
    setObjectName("ReportInterface");
}

void ReportInterface::ReceiveRefreshReport() {}
void ReportInterface::ReceiveInitReportInterface() {}
void ReportInterface::ReceivePrint(QString) {}
void ReportInterface::ReceiveUser(Doctor) {}
void ReportInterface::ReceiveHorizontal() {}
void ReportInterface::ReceiveVertical() {}
void ReportInterface::ReceivePrintPreview() {}
void ReportInterface::ReceivePrint() {}
void ReportInterface::ReceiveExport() {}
void ReportInterface::ReceiveNewReport() {}
void ReportInterface::ReceiveNewPage() {}
void ReportInterface::ReceiveDeletePage() {}
void ReportInterface::ReceiveSetting() {}
void ReportInterface::ReceiveRefresh() {}
void ReportInterface::ReceiveOpenReport() {}
void ReportInterface::ReceiveSaveReport() {}
