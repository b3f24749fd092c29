#pragma once
// The adult tooth chart: a tooth button per tooth of the permanent dentition with its number
// label, and the two buttons that switch between the adult and the child chart. A press
// toggles one tooth and is reported with the patient type "Adult" and the tooth id.
// Its signals, the code and location slots and the public methods are those of ToothChartBase.
#include "HVKWidget/toothchartbase.h"

namespace Ui {
class AdultTooth;
}

class AdultTooth : public ToothChartBase {
    Q_OBJECT

public:
    explicit AdultTooth(QWidget *parent = nullptr);
    ~AdultTooth() override;

private slots:
    void on_pushButton_u1_pressed();
    void on_pushButton_u2_pressed();
    void on_pushButton_u3_pressed();
    void on_pushButton_u4_pressed();
    void on_pushButton_u5_pressed();
    void on_pushButton_u6_pressed();
    void on_pushButton_u7_pressed();
    void on_pushButton_u8_pressed();
    void on_pushButton_u9_pressed();
    void on_pushButton_u10_pressed();
    void on_pushButton_u11_pressed();
    void on_pushButton_u12_pressed();
    void on_pushButton_u13_pressed();
    void on_pushButton_u14_pressed();
    void on_pushButton_u15_pressed();
    void on_pushButton_u16_pressed();
    void on_pushButton_d1_pressed();
    void on_pushButton_d2_pressed();
    void on_pushButton_d3_pressed();
    void on_pushButton_d4_pressed();
    void on_pushButton_d5_pressed();
    void on_pushButton_d6_pressed();
    void on_pushButton_d7_pressed();
    void on_pushButton_d8_pressed();
    void on_pushButton_d9_pressed();
    void on_pushButton_d10_pressed();
    void on_pushButton_d11_pressed();
    void on_pushButton_d12_pressed();
    void on_pushButton_d13_pressed();
    void on_pushButton_d14_pressed();
    void on_pushButton_d15_pressed();
    void on_pushButton_d16_pressed();
    void on_toolButton_adult_clicked();
    void on_toolButton_child_clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::AdultTooth *ui;
};
