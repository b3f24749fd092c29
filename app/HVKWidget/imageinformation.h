#pragma once
// The image details dialog: the teeth an image shows (adult or child chart), its X-ray
// parameters, rating, instructions and comment, read-only details of the image, the patient,
// the shot and the file; and moving the image to another patient. The changes are saved on a
// worker: the dialog goes on meanwhile and stays open, its buttons waiting, until the answer.
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

#include "Records/Image.h"
#include "Records/Patient.h"

class AdultTooth;
class ChildTooth;
class FramelessHelper;
class Patients;
class PatientPageFetch;
class QAction;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class Service;

class ImageInformation : public QDialog
{
    Q_OBJECT

public:
    ImageInformation(Service *service, Patients *patients, QString patientGuid, QString imageId,
                     QWidget *parent = nullptr);
    ~ImageInformation() override;

    // Makes the "Find a patient" dialog: (client, cache, cached guids, current guid, parent).
    // The dialog must have the signal SendChangePatient(Patient); it is run with exec() and
    // deleted afterwards.
    using PatientFinder = std::function<QDialog *(Service *, Patients *, std::vector<QString> *, QString, QWidget *)>;
    static void setPatientFinder(PatientFinder finder);

    // State for the pages and tests that look at the dialog.
    QString heldPatientType() const { return m_patientType; }
    QString heldToothLocation() const { return m_toothLocation; }
    bool isChanged() const { return m_bChanged; }
    bool isMovePending() const { return m_bMovePending; }
    // A save is on its way to the server.
    bool isSaving() const;
    int textLimit() const { return m_textLimit; }
    QString analysisText() const;
    AdultTooth *adultChart() const { return m_adult; }
    ChildTooth *childChart() const { return m_child; }

    // "Patient" display name by language.
    static QString displayName(const Patient &patient, const QString &language);
    // The location after pressing a tooth: deselects a selected one, else appends it.
    static QString toggleTooth(const QString &location, const QString &toothId);

signals:
    void SendToothCode(QString code);
    void SendToothLocationAdult(QString location);
    void SendToothLocationChild(QString location);
    void SendUpdataPat();
    void SendUpdateToothLocation(QString imageId, QString patientType, QString toothLocation);
    void SendUpdateImageList();

public slots:
    void ReceivePressed(QString patientType, QString toothId);
    void on_toolButton_clicked();
    void on_treeWidget_itemPressed(QTreeWidgetItem *item, int column);
    void on_toolButton_good_clicked();
    void on_toolButton_Acceptable_clicked();
    void on_toolButton_UnAcceptable_clicked();
    void on_toolButton_giveup_clicked();
    void on_textEdit_Instructions_textChanged();
    void on_textEdit_annotation_textChanged();
    void on_doubleSpinBox_Voltage_valueChanged(double value);
    void on_doubleSpinBox_Electric_valueChanged(QString value);
    void on_doubleSpinBox_exposureTime_valueChanged(QString value);
    void on_doubleSpinBox_dose_valueChanged(QString value);
    void on_toolButton_save_clicked();
    void ReceivePatientTypeClicked(QString type);
    void on_toolButton_choosePatient_clicked();
    void ReceiveChangePatient(Patient patient);
    void on_toolButton_choosePatient_triggered(QAction *action);

private slots:
    // A background download of an original picture ended.
    void pictureArrived(QString url, QImage picture);

public slots:
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    enum Rating { Excellent, Acceptable, UnAcceptable };

    void setupForm();
    bool InitImageInformation();
    void failOpen(const QString &text);
    void showToothCode();
    struct Commit;
    // Sends the changes and the move; the dialog ends (accepted or not) when the server took them.
    void commit(bool accepting);
    void committed(const Commit &sent, bool accepting);
    void updateButtons();
    void markChanged();
    void pressRating(Rating rating);
    void setRatingLook(Rating rating, bool selected);
    void limitText(QTextEdit *edit);
    QString detailsText(QTreeWidgetItem *item);
    QString sourceName(const QString &source) const;
    QString pictureDescription();

    Service *m_service;
    Patients *m_patients;
    QString m_patientGuid;
    QString m_imageId;
    Patient m_patient;
    Image m_image;
    Patient m_targetPatient;
    QString m_patientType;
    QString m_toothLocation;
    bool m_bEcho = true;
    bool m_ratings[3] = {false, false, false};
    bool m_bChanged = false;
    bool m_bMovePending = false;
    QString m_language;
    QString m_edition;
    int m_textLimit = 500;
    bool m_pictureKnown = false;   // m_pictureLines is final
    bool m_pictureFailed = false;  // the download ended without a picture
    QString m_pictureLines;
    QString m_pictureUrl;  // of the download the size waits for
    QTreeWidgetItem *m_detailsItem = nullptr;  // the item whose text is shown

    PatientPageFetch *m_saveAsk = nullptr;
    FramelessHelper *m_frameless = nullptr;
    AdultTooth *m_adult = nullptr;
    ChildTooth *m_child = nullptr;
    QTreeWidgetItem *m_itemGeneral = nullptr;
    QTreeWidgetItem *m_itemPatient = nullptr;
    QTreeWidgetItem *m_itemShot = nullptr;
    QTreeWidgetItem *m_itemAttributes = nullptr;

    QLabel *label_title;
    QToolButton *toolButton;
    QLineEdit *lineEdit_patient;
    QToolButton *toolButton_choosePatient;
    QLabel *label_type;
    QWidget *horizontalLayoutWidget;
    QWidget *m_xrayBlock[13];
    QDoubleSpinBox *doubleSpinBox_Voltage;
    QDoubleSpinBox *doubleSpinBox_Electric;
    QDoubleSpinBox *doubleSpinBox_exposureTime;
    QDoubleSpinBox *doubleSpinBox_dose;
    QToolButton *toolButton_good;
    QToolButton *toolButton_Acceptable;
    QToolButton *toolButton_UnAcceptable;
    QTextEdit *textEdit_Instructions;
    QTextEdit *textEdit_annotation;
    QTreeWidget *treeWidget;
    QTextEdit *textEdit_details;
    QToolButton *toolButton_save;
    QToolButton *toolButton_giveup;
};
