#pragma once
// The X-ray source dialog: generator type, tube voltage and tube current, stored on OK.
#include <QDialog>
#include <QString>

namespace Ui {
class XRaySource;
}
class FramelessHelper;
class QButtonGroup;

class XRaySource : public QDialog
{
    Q_OBJECT
public:
    explicit XRaySource(QWidget *parent = nullptr);
    ~XRaySource() override;

    // Stored voltage text to the nearest offered step: "60" to "80"; no number gives "70".
    static QString snapVoltage(const QString &stored);
    // Stored current text to the offered steps "0.2" to "3.0"; no number gives "2.0".
    static QString snapElectric(const QString &stored);

    // OK's save is on its way: closing the dialog meanwhile keeps it, and the change is still sent
    // once the source is down (answered() follows either way).
    bool saving() const { return saving_; }
    void reject() override;

signals:
    void SendxRaySourceChange();
    void answered();

private slots:
    void typeGroupClicked(int id);
    void voltageGroupClicked(int id);
    void electricGroupClicked(int id);
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

private:
    void loadSettings();

    Ui::XRaySource *ui;
    FramelessHelper *mover = nullptr;
    bool saving_ = false;
    bool closedWhileSaving_ = false;
    QButtonGroup *typeGroup = nullptr;
    QButtonGroup *voltageGroup = nullptr;
    QButtonGroup *electricGroup = nullptr;
    QString type = QStringLiteral("DC");
    QString voltage = QStringLiteral("70");
    QString electric = QStringLiteral("2.0");
    QString expose;
    QString dose;
};
