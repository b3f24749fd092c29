#pragma once
// The dialog that gives each picture of a batch (a Kovo device's stored pictures or imported
// files) its patient and acquisition time before the page saves them.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>
#include <vector>

#include "Records/Patient.h"
#include "SQLService/Service.h"

class AcqImageState;
class FramelessHelper;
class PatientPageFetch;
class Patients;
class QLabel;
class Service;
class Synchronize;
namespace Ui {
class kovoSynchronization;
}

// The patient data a picture carries itself (read from a DICOM file); flag 1 when present.
struct ImagePatientData {
    QString id;
    QString name;
    QString birthDate;
    int flag = 0;
};

class kovoSynchronization : public QDialog
{
    Q_OBJECT

public:
    kovoSynchronization(QString title, Service *service, std::vector<cv::Mat> images, std::vector<float> factors,
                        std::vector<QString> times, std::vector<QString> sources, std::vector<ImagePatientData> owners,
                        QString currentPatientId, QWidget *parent = nullptr);
    ~kovoSynchronization() override;

    QString title() const;
    const QList<Synchronize *> &rows() const { return synchronizations; }
    QStringList candidates() const { return patientIds; }
    QString selectedRow() const { return selected; }
    // The open patient was deleted on the data server: no row starts with a patient.
    bool openPatientGone() const { return openGone; }
    // The patients to choose from are still on their way (the rows offer none meanwhile).
    bool candidatesLoading() const;
    const std::vector<cv::Mat> &pictures() const { return images; }

signals:
    void SendPatientIdsList(std::vector<cv::Mat> images, std::vector<float> factors, std::vector<QString> times,
                            std::vector<QString> sources, QStringList patientIds);
    void SendSetText(QString text);
    void SendSetprogressBarValue(int value);
    void sendCreatPatient(QString &id, int mode);

public slots:
    void on_pushButton_close_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_open_clicked();
    void ReceiveClicked(QString name);
    void on_pushButton_addPatient_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    // Escape and a close asked by the window system go through the question as the buttons do.
    void reject() override;

private:
    // What the server gave for the candidates: the most recent patients and, when they do not
    // hold the open patient, that patient read by its id.
    struct Candidates {
        int code = 0;
        Service::PatientPage page;
        int openCode = 0;
        Patient open;
    };
    // Asks for the candidates on a worker; the dialog is up and shows it is loading meanwhile.
    void InitPatientsId();
    void candidatesArrived(const Candidates &answer);
    // Makes the open patient a candidate when the list did not bring it: as read by its id, or,
    // with the server out of reach, the program's own record of it.
    void offerOpenPatient(const Candidates &answer);
    void tellOpenGone();
    void showLoading(bool on);
    void initSynchronizations();
    void progress(const QString &what);
    void closeAsked();
    // Set once closing is settled, so that the close does not ask again.
    bool closing = false;
    static void markRow(QWidget *row, bool chosen);

    Ui::kovoSynchronization *ui;
    FramelessHelper *helper = nullptr;
    Service *service = nullptr;
    Patients *cache = nullptr;
    QStringList patientIds;
    std::vector<cv::Mat> images;
    std::vector<float> factors;
    std::vector<QString> times;
    std::vector<QString> sources;
    std::vector<ImagePatientData> owners;
    QString currentPatientId;
    QList<Synchronize *> synchronizations;
    QString selected;
    bool creationIdle = true;
    bool listRead = false;         // the candidates came from the server
    bool openGone = false;  // the server holds the open patient no more
    bool goneTold = false;
    QPointer<AcqImageState> progressWindow;
    PatientPageFetch *fetch = nullptr;
    QLabel *loadingLabel = nullptr;
};
