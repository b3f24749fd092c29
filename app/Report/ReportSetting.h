#pragma once
// The report settings dialog: image information line, header items and footer items of the
// report pages ([ReportSetting] ImageInformation, Header, Footer). The controls' object names
// carry the stored values.
#include <QDialog>
#include <QString>

namespace Ui {
class ReportSetting;
}

class ReportSetting : public QDialog
{
    Q_OBJECT
public:
    explicit ReportSetting(QWidget *parent = nullptr);
    ~ReportSetting() override;

signals:
    void SendRefresh();

public slots:
    void ReceiveInitReportSetting();
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::ReportSetting *ui;
    QString imageInformation_;
    QString header_;
    QString footer_;
};
