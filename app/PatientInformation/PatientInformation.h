#pragma once
// The patient dialog: creates a patient, edits one, or shows all of a patient's data
// read-only. The mode is chosen by the slot the opener invokes right after construction.
// Its server requests (the staff list, the record to edit, the save) run on a worker; the form
// waits for their answers with its controls disabled, and a save on its way keeps the dialog
// open until its outcome is told. A dialog deleted meanwhile drops the answer.
#include <QDate>
#include <QDialog>
#include <QImage>
#include <functional>
#include <vector>

#include "Records/Doctor.h"
#include "Records/Patient.h"

class Patients;
class PatientPageFetch;
class QRegExpValidator;
class QStandardItemModel;
class Service;
namespace Ui {
class PatientInformation;
}

class PatientInformation : public QDialog
{
    Q_OBJECT
public:
    PatientInformation(Service *service, Patients *patients, Doctor currentDoctor, QWidget *parent = nullptr);
    ~PatientInformation() override;

    // Adds a patient of that name without showing the dialog (create mode), on the worker;
    // answered runs once its outcome is handled (added or told why not). A dialog deleted
    // meanwhile drops it.
    void CreateNamedPatient(const QString &name, std::function<void(bool added)> answered);

    // The day the birthday and age count from; a null date means the clock's.
    void setToday(const QDate &today) { today_ = today; }
    QString mode() const { return mode_; }
    // True once the data server answered that the patient being modified no longer exists.
    bool isPatientGone() const { return gone_; }
    // The add's mark, and whether its last request may have reached the server without an
    // answer; an add of another dialog that repeats this one takes both over, so that it finds
    // the patient the lost request made.
    QString saveMark() const { return saveMark_; }
    bool addUnanswered() const { return outcomeUnknown_ && mode_ == QLatin1String("CreatePatient"); }
    void repeatAdd(const QString &mark)
    {
        saveMark_ = mark;
        maybeStored_ = true;
    }
    // A request of the dialog (the staff list, the record, a save) is on its way.
    bool busy() const;
    bool saving() const;

signals:
    void SendAddPatient(QString id);
    void SendModifyPatient(QString id);
    // The patient being modified no longer exists on the data server (deleted elsewhere).
    void SendPatientGone(QString id);

public slots:
    void ReceiveCreatePatientInformation();
    void ReceiveCreateModifyPatient(QString id);
    void ReceiveCreateMoreDetail(QString id);

    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_change_face_clicked();
    void on_dateEdit_birthday_dateChanged(const QDate &date);
    void on_lineEdit_age_textEdited(const QString &text);
    void on_textEdit_comment_textChanged();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QDate today() const { return today_.isNull() ? QDate::currentDate() : today_; }
    void InitInputLimits();
    void InitPatientInformation();
    // Asks the staff list (in modify mode with the record to edit) on the worker.
    void LoadDoctorList(bool withRecord = false);
    void showDoctors(const std::vector<Doctor> &doctors);
    void recordLoaded(int code, const Patient &fresh, bool cached);
    // The form's inputs, and whether they take input (off while the record to edit is asked).
    QList<QWidget *> inputs() const;
    void setInputsEnabled(bool on);
    void updateButtons();
    void LoadHeadPortrait();
    void fillFields(const Patient &p, bool elide);
    void setElided(class QLineEdit *field, const QString &text);
    // What a save sent and got, made on the worker (or at once for a named patient).
    struct SaveAnswer;
    void addPatientToServer();
    void ModifyPatientToServer();
    static SaveAnswer addOn(Service &worker, Patient p, const QString &mark, bool askFirst);
    static SaveAnswer modifyOn(Service &worker, Patient p, const Patient &form, const Patient &shown, bool portrait);
    bool addAnswered(const SaveAnswer &a);
    bool modifyAnswered(const SaveAnswer &a);
    void saveFailed(bool create);
    void readForm(Patient &p) const;
    QString sexText() const;
    QString birthdayText() const;
    QImage shownPortrait() const;
    bool IsPatientChanged(const Patient &p) const;
    void patientGone();
    // The failure box's text: unknown when the save may have reached the server without an
    // answer, unreachable for a server that did not answer otherwise, else failed and what the
    // server answered.
    static QString failureText(const QString &failed, int code, const QString &unreachable, bool unknownOutcome,
                               const QString &unknown);

    Ui::PatientInformation *ui;
    Service *service_;
    Patients *patients_;
    Doctor currentDoctor_;
    QString mode_;
    QString patientGuid_;
    Patient loadedPatient_;
    Patient shownForm_;  // modify mode: the form as it was filled
    Patient initialPatient_;
    QString portraitPath_;
    QString defaultPortraitPath_;
    QString language_;
    bool okEnabled_ = true;
    bool gone_ = false;
    int lastCode_ = 0;  // the last data-server answer of an add or modify
    // The last add or modify may have reached the server without an answer.
    bool outcomeUnknown_ = false;
    // The new patient's own mark, sent with its add; after an add whose answer was lost the next
    // one asks the server for the patient of that mark first (maybeStored_).
    QString saveMark_;
    bool maybeStored_ = false;
    bool confirmOnClose_ = false;
    bool ageSync_ = true;
    int remarksLimit_ = 500;
    std::vector<Doctor> doctors_;
    QStandardItemModel *doctorModel_ = nullptr;
    PatientPageFetch *listAsk_ = nullptr;
    PatientPageFetch *saveAsk_ = nullptr;
    bool loadingRecord_ = false;
    std::function<void(bool added)> namedAnswered_;  // the add of a named patient
    QRegExpValidator *ageValidator_ = nullptr;
    QDate today_;
};
