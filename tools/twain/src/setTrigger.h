#pragma once
// The trigger panel: the sensor's trigger values and the X-ray source settings they come from.
#include <QButtonGroup>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui {
class setTrigger;
}

class setTrigger : public QWidget
{
    Q_OBJECT
public:
    explicit setTrigger(QWidget *parent = nullptr);
    ~setTrigger() override;

    // Shows the sensor's values: mode 6 and 7, threshold 1 to 8; others show no item.
    void showSensorValues(int mode, int threshold);
    QString type() const { return type_; }
    QString voltage() const { return voltage_; }
    QString current() const { return current_; }
    Ui::setTrigger *form() { return ui_.get(); }

signals:
    void sig_trigger();
    // The write could not store the values (the system's reason); the panel stays, with the stored ones.
    void settingNotSaved(const QString &reason);

private slots:
    void on_pushButton_write_clicked();
    void on_pushButton_close_clicked();
    void typeGroupClicked(int id);
    void voltageGroupClicked(int id);
    void electricGroupClicked(int id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The stored values, or those of the newest write still on its way to the disk.
    void loadSettings();
    void showValues(const QString &mode, const QString &kv, const QString &ma);

    std::unique_ptr<Ui::setTrigger> ui_;
    QButtonGroup typeGroup_, voltageGroup_, electricGroup_;
    QString type_, voltage_, current_;
    QStringList handed_;  // mode, kV, mA of the newest write not yet answered
    int writes_ = 0;      // writes handed over, the newest's number
};
