#pragma once
// The About box of the program (kind 0) and of the phosphor-plate scanner (kind 1).
#include <QDialog>
#include <QString>

namespace Ui {
class AboutSoftware;
}

class AboutSoftware : public QDialog
{
    Q_OBJECT

public:
    AboutSoftware(int kind, QWidget *parent = nullptr, int deviceCount = 0,
                  QString deviceVersion = QString());
    ~AboutSoftware() override;

    QString text() const;
    QString logoPicture() const { return picture; }

public slots:
    void on_pushButton_close_clicked();

private:
    Ui::AboutSoftware *ui;
    QString picture;
};
