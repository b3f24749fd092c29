#pragma once
// The busy ring: a gradient ring segment that turns by one degree every millisecond.
#include <QWidget>

class QTimer;
namespace Ui {
class Mask;
}

class Mask : public QWidget
{
    Q_OBJECT

public:
    explicit Mask(QWidget *parent = nullptr);
    ~Mask() override;

    int angle() const { return currentAngle; }

public slots:
    void updaterRotation();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::Mask *ui;
    QTimer *timer;
    int currentAngle = 0;
};
