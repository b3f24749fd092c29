#pragma once
// One picture of a Kovo device's synchronisation: the picture prepared for display, the patient
// data the device recorded with it, the patient to store it for and its shooting time.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

class Patients;
class QStandardItemModel;
namespace Ui {
class Synchronize;
}

class Synchronize : public QDialog
{
    Q_OBJECT

public:
    // text1..text3 and flag are the patient data recorded with the picture (shown when flag is 1).
    Synchronize(cv::Mat picture, QString shootTime, const QStringList *guids, Patients *cache, QString currentGuid,
                QString text1, QString text2, QString text3, int flag, QString source, QWidget *parent = nullptr);
    ~Synchronize() override;

    void emitClicked();
    // The chosen patient as a position in the guid list; -1 for none.
    int getPatientIndex() const { return patientIndex; }
    QString getShootTime() const;
    // The same moment as "yyyy-MM-dd hh:mm:ss", also where the row shows the date alone.
    QString getShootDateTime() const;
    void setPatient(const QStringList *guids, Patients *cache, QString currentGuid);
    // The picture in grey, for "Kovo" also turned, normalised and enhanced like an arrived image.
    cv::Mat initImage(cv::Mat picture, const QString &source);
    void initPatientsList();
    void initPanelTexts(const QString &shootTime, const QString &text1, const QString &text2, const QString &text3,
                        int flag);

signals:
    void SendClicked(QString objectName);

public slots:
    void on_comboBox_patientName_currentIndexChanged(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    Ui::Synchronize *ui;
    const QStringList *guids = nullptr;
    Patients *cache = nullptr;
    QStandardItemModel *model = nullptr;
    QString currentGuid;
    int patientIndex = -1;
};
