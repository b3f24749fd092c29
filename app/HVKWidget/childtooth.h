#pragma once
// The child tooth chart: a tooth button per tooth of the primary dentition with its number
// label, and the two buttons that switch between the adult and the child chart. A press
// toggles one tooth and is reported with the patient type "Child" and the tooth id.
// Its signals, the code and location slots and the public methods are those of ToothChartBase.
#include "HVKWidget/toothchartbase.h"

namespace Ui {
class ChildTooth;
}

class ChildTooth : public ToothChartBase {
    Q_OBJECT

public:
    explicit ChildTooth(QWidget *parent = nullptr);
    ~ChildTooth() override;

private slots:
    void on_pushButton_u2_pressed();
    void on_pushButton_u3_pressed();
    void on_pushButton_u6_pressed();
    void on_pushButton_u7_pressed();
    void on_pushButton_u8_pressed();
    void on_pushButton_u9_pressed();
    void on_pushButton_u10_pressed();
    void on_pushButton_u11_pressed();
    void on_pushButton_u14_pressed();
    void on_pushButton_u15_pressed();
    void on_pushButton_d2_pressed();
    void on_pushButton_d3_pressed();
    void on_pushButton_d6_pressed();
    void on_pushButton_d7_pressed();
    void on_pushButton_d8_pressed();
    void on_pushButton_d9_pressed();
    void on_pushButton_d10_pressed();
    void on_pushButton_d11_pressed();
    void on_pushButton_d14_pressed();
    void on_pushButton_d15_pressed();
    void on_toolButton_adult_clicked();
    void on_toolButton_child_clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::ChildTooth *ui;
};
