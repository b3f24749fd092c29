#pragma once
// The first-run dialog asking for the X-ray source's type, voltage and current.
#include <QButtonGroup>
#include <QDialog>
#include <memory>

namespace Ui {
class DialogXRaySource;
}

class DialogXRaySource : public QDialog
{
    Q_OBJECT
public:
    explicit DialogXRaySource(QWidget *parent = nullptr);
    ~DialogXRaySource() override;

    Ui::DialogXRaySource *form() { return ui_.get(); }
    // A save of OK still waits for the file's answer (also one of a showing closed since).
    bool saving() const { return saving_ > 0; }

signals:
    void closeUIXRay();
    // A save's answer came; saving() tells whether another still waits.
    void saveAnswered();
    // OK could not store the values (the system's reason); the dialog stays, with the stored ones.
    void settingNotSaved(const QString &reason);

private slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

protected:
    void done(int result) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadSettings();
    void saveSettings();

    std::unique_ptr<Ui::DialogXRaySource> ui_;
    QButtonGroup type_, voltage_, current_;
    int saving_ = 0;
};
