#pragma once
// The small bar along the top of a diagnosis image view: the image's teeth, maximise / restore
// (on the page-wide flag of the model) and close. It turns presses into flags for its view.
#include <QString>
#include <QWidget>

class DiagnoseInfo;
class Patient;

namespace Ui {
class DiagnoseViewTool;
}

class DiagnoseViewTool : public QWidget
{
    Q_OBJECT

public:
    DiagnoseViewTool(const QString &imageId, DiagnoseInfo *model, Patient *patient, QWidget *parent = nullptr);
    ~DiagnoseViewTool() override;

    // "Maximize" or "Recover" sets the maximise button's look; other texts change nothing.
    void setStatus(const QString &status);
    void showBar();
    void hideBar();
    void setToothLabels(const QString &showFlag, const QString &patientType, const QString &toothLocation);
    // The bar says that the image was deleted on another workstation.
    // patientGone: the image's patient is no longer on the server.
    void showDeleted(bool deleted, bool patientGone = false);
    bool deletedShown() const;

signals:
    void toolClick(QString flag);

public slots:
    void on_pushButton_close_clicked();
    void on_pushButton_information_clicked();

private:
    // true: the "restore" look (a view is maximised); false: the "maximise" look.
    void showMaximised(bool maximised);

    Ui::DiagnoseViewTool *ui;
    bool isClick = false;
    DiagnoseInfo *model;
    Patient *patient;
    QString imageId;
};
