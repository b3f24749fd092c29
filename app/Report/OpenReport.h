#pragma once
// The open dialog of the report editor: the current patient's stored reports as covers (picture,
// date, name, comment). A click selects a cover; a double click, Open or the cover's menu opens
// it (once per dialog); the menu deletes it after a question.
#include <QList>
#include <QString>
#include <QWidget>
#include <vector>

#include "Report/ReportRecord.h"

class FramelessHelper;
class PatientPageFetch;
class Patients;
class QLayout;
class QVBoxLayout;
class Service;
namespace Ui {
class OpenReport;
class OpenReportCover;
}

class OpenReportCover : public QWidget
{
    Q_OBJECT
public:
    OpenReportCover(Service *service, QWidget *parent = nullptr);
    ~OpenReportCover() override;

    QString reportId() const { return reportId_; }
    void setSelected(bool selected);
    bool isSelected() const;

signals:
    void SendClicked(QString reportId);
    void SendOpen(QString reportId);
    void SendDelete(QString reportId);

public slots:
    void ReceiveInitReportCoverToOpen(QString objectName, QString reportId, QString coverPath, QString name,
                                      QString time, QString comment);
    void on_OpenReportCover_customContextMenuRequested(const QPoint &pos);
    void openClicked();
    void deleteClicked();
    void on_textEdit_comment_textChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    Ui::OpenReportCover *ui;
    Service *service_;
    QString reportId_;
    int commentLimit_ = 100;
};

class OpenReport : public QWidget
{
    Q_OBJECT
public:
    OpenReport(Service *service, Patients *patients, QString patientId, QWidget *parent = nullptr);
    ~OpenReport() override;

    QList<OpenReportCover *> covers() const { return covers_; }
    QString selectedId() const { return selectedId_; }
    // The list or a delete is on its way to or from the data server.
    bool loading() const;

protected:
    void showEvent(QShowEvent *event) override;
    // Return opens the selected report, Escape is Cancel.
    void keyPressEvent(QKeyEvent *event) override;

signals:
    void SendInitReportCoverToOpen(QString objectName, QString reportId, QString coverPath, QString name,
                                   QString time, QString comment);
    void SendOpenReportId(QString reportId);
    void SendDeleteReport(QString reportId);

public slots:
    void on_pushButton_open_clicked();
    void on_pushButton_close_clicked();
    void on_pushButton_cancel_clicked();
    void ReceiveClicked(QString reportId);
    void ReceiveOpen(QString reportId);
    void ReceiveDelete(QString reportId);

private:
    void GetSavedReportData();
    void Delete(QString reportId);
    void deleteAllitemsOfLayout();
    void addCover(const Report &report, bool first);
    void openSelected();
    PatientPageFetch *fetcher();

    Ui::OpenReport *ui;
    FramelessHelper *helper_ = nullptr;
    Service *service_;
    Patients *patients_;
    QString patientId_;
    QString selectedId_;
    QList<OpenReportCover *> covers_;
    std::vector<Report> reports_;
    QVBoxLayout *coverLayout_ = nullptr;
    bool mayOpen_ = true;
    bool deleteAsked_ = false;  // the delete question is open
    bool tellNoServer_ = false;  // there is no data server: said once the dialog is shown
    PatientPageFetch *fetch_ = nullptr;
};
