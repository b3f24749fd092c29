#pragma once
// A form with one placeholder label, kept for the connection-failure notice.
#include <QWidget>

namespace Ui {
class FailConnection;
}

class FailConnection : public QWidget
{
    Q_OBJECT

public:
    explicit FailConnection(QWidget *parent = nullptr);
    ~FailConnection() override;

private:
    Ui::FailConnection *ui;
};
