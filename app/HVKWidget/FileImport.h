#pragma once
// One entry of the image import list: the picture about to be imported and its editable
// acquisition date and time.
#include <QDialog>
#include <QString>
#include <opencv2/core.hpp>

namespace Ui {
class FileImport;
}

class FileImport : public QDialog
{
    Q_OBJECT

public:
    explicit FileImport(cv::Mat image, QWidget *parent = nullptr);
    ~FileImport() override;

    void emitClicked();
    // The shooting time as the edit shows it.
    QString getShootTime() const;

signals:
    void SendClicked(QString objectName);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    Ui::FileImport *ui;
};
