#pragma once
// The window through which a user makes a new gain template; every user step leaves as a state
// code through sig_gainCor.
#include <QImage>
#include <QString>
#include <QWidget>

namespace Ui {
class gainCalibration;
}

class gainCalibration : public QWidget
{
    Q_OBJECT
public:
    explicit gainCalibration(QWidget *parent = nullptr);
    ~gainCalibration() override;

    void init(QString folder);
    void showFrame(int stage, int total, int value, QImage picture);
    // Shown centred on the parent's window (or the screen), at the form's size.
    void showCentred();
    // The result box, modal on the dialog, with the module's reason after a failure.
    void showResult(bool ok, const QString &reason = QString());
    // An accepted exposure the module did not keep, and why.
    void showRefusal(const QString &reason);

    Ui::gainCalibration *form() const { return ui; }
    // A text of the texts file for the current language, decoded as UTF-8.
    QString text(const QString &key) const;

signals:
    void sig_gainCor(int state);

private slots:
    void on_pushButton_Start_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_generate_clicked();
    void on_pushButton_Accept_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::gainCalibration *ui;
    int stage_ = 0;
    int total_ = 0;
    QString language_;
    QString textIniPath_;
};
