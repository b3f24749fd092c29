#pragma once
// The slot image picker of the full-mouth host: the patient's images (without the composite
// pictures of series) as picture buttons, four per row; the zoom pictures not yet held are
// downloaded first on a worker thread.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QThread>

#include "Records/Patient.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMovie;
class QScrollArea;
class Patients;
class Service;

// Downloads the missing zoom pictures of a patient's images. It works on its own copy of the
// patient record, so the host's record may change meanwhile; the picker merges the result.
class LoadBigZoomImageThread : public QThread
{
    Q_OBJECT

public:
    LoadBigZoomImageThread(Service *service, const Patient &patient);

    // Valid once threadOver was emitted.
    const Patient &result() const { return m_patient; }

signals:
    void threadOver();

protected:
    void run() override;

private:
    Service *m_service;
    Patient m_patient;
};

class FullMouthImages : public QDialog
{
    Q_OBJECT

public:
    FullMouthImages(Service *service, Patients *patients, QWidget *parent = nullptr);
    ~FullMouthImages() override;

    void loadImages(Patient *patient);
    QString chosenImageId() const { return m_qstrImageId; }
    bool isLoading() const;

signals:
    void clickImageID(QString imageID);

public slots:
    void slots_btn_click();
    void deleteThread();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showImages();

    Service *m_service;
    Patients *m_patients;
    Patient *m_pPatient = nullptr;
    QString m_qstrImageId;
    QLabel *m_loadingLabel;
    QMovie *m_movie;
    QPointer<LoadBigZoomImageThread> m_thread;

    QGridLayout *gridLayout;
    QHBoxLayout *horizontalLayout;
    QScrollArea *scrollArea;
    QWidget *scrollAreaWidgetContents;
    QGridLayout *gridLayout_scro;
};
