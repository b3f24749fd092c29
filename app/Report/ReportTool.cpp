#include "Report/ReportTool.h"

ReportTool::ReportTool(Service *service, Patients *patients, QWidget *parent)
    : QWidget(parent), service_(service), patients_(patients)
{
    setObjectName("ReportTool");
}

void ReportTool::ReceiveDeletePageEnable(bool) {}
