#pragma once
// The correction test tool's window: Connect, Disconnect and the trigger write, one debug line
// per sensor state, and the image window "ss".
#include <QLabel>
#include <QWidget>
#include <memory>

#include "TarnControlMode.h"

namespace Ui {
class Widget;
}

class Widget : public QWidget
{
    Q_OBJECT
public:
    explicit Widget(const QString &rootFolder, QWidget *parent = nullptr);
    ~Widget() override;

    TarnControlMode *controlMode() { return control_; }
    QLabel *imageWindow() { return imageWindow_.get(); }
    Ui::Widget *form() { return ui_.get(); }

public slots:
    void on_pushButton_con_clicked();
    void on_pushButton_discon_clicked();
    void on_pushButton_set_clicked();
    void slot_TarnStateThread(int state);

private:
    void showImage();

    std::unique_ptr<Ui::Widget> ui_;
    QString rootFolder_;
    TarnReading reading_;
    TarnControlMode *control_;
    std::unique_ptr<QLabel> imageWindow_;
};
