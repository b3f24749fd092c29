#pragma once
// The tooth position popup: a small frameless window with the adult and the child chart
// in which the user picks teeth as a filter for image lists. It keeps one tooth location
// string with its patient type across both charts and reports it after every press.
#include <QString>
#include <QWidget>

class AdultTooth;
class ChildTooth;

namespace Ui {
class ScreenTooth;
}

class ScreenTooth : public QWidget {
    Q_OBJECT

public:
    explicit ScreenTooth(QWidget *parent = nullptr);
    ~ScreenTooth() override;

signals:
    void SendToothCode(QString code);
    void SendToothLocationAdult(QString toothLocation);
    void SendToothLocationChild(QString toothLocation);
    void SendToothLocation_patientType(QString toothLocation, QString patientType);

public slots:
    void ReceivePressed(QString patientType, QString toothId);
    void ReceivePatientTypeClicked(QString patientType);

private slots:
    void on_toolButton_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ui::ScreenTooth *ui;
    AdultTooth *m_adultTooth;
    ChildTooth *m_childTooth;
    QString m_patientType;
    QString m_toothLocation;
    bool m_pass = true;
    bool m_dragging = false;
    int m_pressX = 0;
    int m_pressY = 0;
};
