#pragma once
// The report tool bar: the editor's command buttons (refused while no patient is current), the
// paper size and the text size of the report pages ([ReportSetting] PageSize and FontSize).
#include <QString>
#include <QWidget>

class Patients;
class Service;
namespace Ui {
class ReportTool;
}

class ReportTool : public QWidget
{
    Q_OBJECT
public:
    ReportTool(Service *service, Patients *patients, QWidget *parent = nullptr);
    ~ReportTool() override;

    // The text size a paper size index sets.
    static QString fontSizeOfPageSize(int index);

signals:
    void SendHorizontal();
    void SendVertical();
    void SendPrintPreview();
    void SendPrint();
    void SendNewReport();
    void SendNewPage();
    void SendDeletePage();
    void SendSetting();
    void SendOpenReport();
    void SendSaveReport();
    void SendExport();
    void SendRefreshReport();

public slots:
    void on_pushButton_newReport_clicked();
    void on_pushButton_newPage_clicked();
    void on_pushButton_delete_clicked();
    void on_pushButton_preview_clicked();
    void on_pushButton_print_clicked();
    void on_pushButton_horizontal_clicked();
    void on_pushButton_vertical_clicked();
    void on_pushButton_setting_clicked();
    void ReceiveDeletePageEnable(bool enable);
    // The print and preview icons take no click and show themselves busy while printing is busy.
    void ReceivePrintBusy(bool busy);
    void on_pushButton_openReport_clicked();
    void on_pushButton_saveReport_clicked();
    void on_pushButton_pdf_clicked();
    void on_lineEdit_fontSize_editingFinished();
    void on_comboBox_pageSize_currentIndexChanged(int index);

private:
    // Emits the command when a patient is current, else tells the user why not; true when sent.
    bool command(void (ReportTool::*signal)(), const QString &refusal);
    QString noPatientText() const;
    // After a size the disk did not take: the stored sizes shown and the report drawn with them.
    void showStoredSizes();

    Ui::ReportTool *ui;
    Service *service_;
    Patients *patients_;
    bool ready_ = false;
    QString pageSizeText_;
    QString fontSizeText_;
    QString fontSizeShown_;  // the size in force, as the box shows it
};
