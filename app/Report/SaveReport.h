#pragma once
// The save dialog of the report editor ("Save Report", or "Modify Report" for a stored report):
// the cover, the name (at most 30 characters) and the comment (at most 100). Save hands name and
// comment to the editor, whose result code the dialog shows; closing only hides the dialog.
#include <QPixmap>
#include <QString>
#include <QWidget>

class FramelessHelper;
class PatientPageFetch;
class Service;
namespace Ui {
class SaveReport;
class SaveReportCover;
}

class SaveReportCover : public QWidget
{
    Q_OBJECT
public:
    SaveReportCover(Service *service, QWidget *parent = nullptr);
    ~SaveReportCover() override;

    // The stored report's name and comment are on their way from the data server.
    bool loading() const;

signals:
    void SendReturnInformation(bool ok, QString name, QString comment);
    void SendLoading(bool loading);

public slots:
    void ReceiveGetInformation();
    void ReceiveInitReportCoverToSave(QPixmap cover, QString reportId);
    void on_lineEdit_name_textChanged(const QString &text);
    void on_textEdit_comment_textChanged();

private:
    Ui::SaveReportCover *ui;
    int commentLimit_ = 100;
    Service *service_;
    PatientPageFetch *fetch_ = nullptr;
};

class SaveReport : public QWidget
{
    Q_OBJECT
public:
    SaveReport(Service *service, QPixmap cover, QString reportId, QWidget *parent = nullptr);
    ~SaveReport() override;

signals:
    void SendSaveReportToService(QString name, QString comment);
    void SendGetInformation();
    void SendInitReportCoverToSave(QPixmap cover, QString reportId);

public slots:
    void on_pushButton_close_clicked();
    void on_pushButton_save_clicked();
    void on_pushButton_cancel_clicked();
    void ReceiveReturnInformation(bool ok, QString name, QString comment);
    void ReceiveSaveResult(int code, bool unknown);
    // Said instead of the plain success by the next successful result.
    void ReceiveSaveNote(QString note) { note_ = note; }

protected:
    // Return is Save (outside the comment, which takes it as a new line), Escape is Cancel.
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::SaveReport *ui;
    FramelessHelper *helper_ = nullptr;
    Service *service_;
    SaveReportCover *cover_ = nullptr;
    bool ready_ = false;
    bool waiting_ = false;  // a save was asked for and its result has not come
    QString note_;
};
