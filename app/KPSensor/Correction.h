#pragma once
// The KP detector's calibration dialog: two flat-field exposures in calibration mode, then the
// correction file is generated and loaded. Calibration mode lasts as long as the dialog.
#include <QDialog>

namespace Ui {
class Correction;
}
class FramelessHelper;
class QLabel;
class QTimer;
class RQDSensor;

class Correction : public QDialog
{
    Q_OBJECT
public:
    Correction(RQDSensor *detector, int exposureSeconds, QWidget *parent = nullptr);
    ~Correction() override;

    // Milliseconds of one countdown tick (1000); tests shorten it.
    void setCountdownTickMs(int ms);

public slots:
    void on_pushButton_start_clicked();
    void expose_TimerTimeOut();
    void on_pushButton_close_clicked();
    void receiveSig_RQDCState(int sensorState);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void stopCountdown();
    void updateRemaining();

    Ui::Correction *ui;
    FramelessHelper *mover = nullptr;
    RQDSensor *detector = nullptr;
    int exposureSeconds = 0;
    int generateRetries = 20;
    int retryPauseMs = 40;
    int remainingExposures = 2;
    int countdown = 0;
    int tickMs = 1000;
    QTimer *countdownTimer = nullptr;
    QLabel *imageSlot = nullptr;
};
