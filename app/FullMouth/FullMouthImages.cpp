/*
 * Shows a patient's pictures as a grid of buttons and reports the id of the one clicked.
 * loadImages starts a worker thread that downloads missing zoom pictures into its own patient
 * record while a loading animation covers the dialog. When the worker signals, deleteThread merges
 * the new pictures into the caller's record, passes that on to Patients and builds the grid. A
 * click emits the image id and closes the dialog.
 */
#include "FullMouth/FullMouthImages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

#include "SQLService/PictureCheck.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Tools/MyLogger.h"

namespace {
const char *const kScrollBarStyle =
    "QScrollBar:vertical{width:8px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{background:rgba(165,175,194,0.4);border-radius:4px;min-height:20px;}"
    "QScrollBar::add-line:vertical{image:url(:/patient/images/patient/down.png);height:0px;}"
    "QScrollBar::sub-line:vertical{image:url(:/patient/images/patient/up.png);height:0px;}"
    "QScrollBar:horizontal{height:8px;background:transparent;margin:0px;}"
    "QScrollBar::handle:horizontal{background:rgba(165,175,194,0.4);border-radius:4px;min-width:20px;}"
    "QScrollBar::add-line:horizontal{image:url(:/patient/images/patient/right.png);width:0px;}"
    "QScrollBar::sub-line:horizontal{image:url(:/patient/images/patient/left.png);width:0px;}";
}

// The thread has no parent, so closing the dialog can't destroy it while it is still running.
LoadBigZoomImageThread::LoadBigZoomImageThread(Service *service, const Patient &patient)
    : QThread(nullptr), m_service(service), m_patient(patient)
{
}

void LoadBigZoomImageThread::run()
{
    int count = 0;
    // The loop walks a separate list because UpdateImage changes m_patient on the way.
    const std::list<Image> images = m_patient.images;
    PictureDownloads downloads;  // a server that gave no word once is not asked for each picture
    for (Image image : images) {
        if (image.zoomImageUrl.isEmpty())
            continue;
        // Pictures that are already there count as loaded without another download.
        if (image.zoomImageLoaded) {
            ++count;
            continue;
        }
        const cv::Mat zoom = downloads.download(*m_service, image.zoomImageUrl);
        // A failed download skips this picture and leaves its loaded flag unset; the loop goes on
        // with the next.
        if (zoom.empty())
            continue;
        image.SetZoomMat(zoom);
        image.zoomImageLoaded = true;
        m_patient.UpdateImage(&image);
        ++count;
    }
    // Logs the total and the loaded count: five images of which three have a zoom picture give
    // "5:3".
    MyLogger::log_qInfo("LoadBigZoomImageThread", "loadBigZoomImage result ",
                        QString("%1:%2").arg(m_patient.images.size()).arg(count));
    // Emitted from the worker, so the slot is queued to the dialog's thread. It is queued ahead of
    // the deletion tied to finished, so result() can still be read there.
    emit threadOver();
}

FullMouthImages::FullMouthImages(Service *service, Patients *patients, QWidget *parent)
    : QDialog(parent), m_service(service), m_patients(patients)
{
    setObjectName(QStringLiteral("FullMouthImages"));
    resize(899, 430);
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setHorizontalSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addLayout(horizontalLayout, 0, 0);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
    scrollArea->setWidgetResizable(true);
    // Created without a parent, because setWidget below hands it to the scroll area.
    scrollAreaWidgetContents = new QWidget;
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 899, 422);
    gridLayout_scro = new QGridLayout(scrollAreaWidgetContents);
    gridLayout_scro->setObjectName(QStringLiteral("gridLayout_scro"));
    scrollArea->setWidget(scrollAreaWidgetContents);
    gridLayout->addWidget(scrollArea, 4, 0);
    setWindowTitle(tr("Load images"));

    // The label is in no layout, as it has to lie over the grid; its size is therefore set by hand
    // here, in loadImages and in resizeEvent.
    m_loadingLabel = new QLabel(this);
    m_loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    m_movie = new QMovie(QStringLiteral(":/patient/images/patient/13.gif"), QByteArray(), this);
    m_loadingLabel->setMovie(m_movie);
    m_movie->start();
    m_loadingLabel->setMinimumSize(size());
    m_loadingLabel->setMaximumSize(size());
    m_loadingLabel->hide();
}

FullMouthImages::~FullMouthImages()
{
    // A loader still running finishes on its own copy and deletes itself.
    if (m_thread)
        disconnect(m_thread, nullptr, this, nullptr);
}

// True from loadImages until deleteThread clears the pointer, which happens before the grid is
// built.
bool FullMouthImages::isLoading() const
{
    return !m_thread.isNull();
}

// The patient must not be null, and it must outlive the download, because deleteThread writes
// through the stored pointer.
void FullMouthImages::loadImages(Patient *patient)
{
    m_pPatient = patient;
    m_loadingLabel->setMinimumSize(size());
    m_loadingLabel->setMaximumSize(size());
    m_loadingLabel->resize(size());
    m_loadingLabel->show();
    // The label and the scroll area are siblings, so it has to be raised to cover the pictures.
    m_loadingLabel->raise();
    setWindowTitle(tr("Downloading images"));

    auto *thread = new LoadBigZoomImageThread(m_service, *patient);
    m_thread = thread;
    // Both connections are made before start, so that even a very short run can't finish
    // unnoticed.
    connect(thread, &LoadBigZoomImageThread::threadOver, this, &FullMouthImages::deleteThread);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

void FullMouthImages::deleteThread()
{
    if (m_thread && m_pPatient) {
        // Merge the downloaded zoom pictures into the record the host holds now.
        for (const Image &loaded : m_thread->result().images) {
            if (!loaded.zoomImageLoaded)
                continue;
            // The current image is fetched again because the record may have changed during the
            // download. One that is gone, or has its zoom picture by now, is left alone.
            Image held;
            if (!m_pPatient->GetImage(loaded.id, &held) || held.zoomImageLoaded)
                continue;
            // Just the zoom picture and its flag are carried over, so other changes made to the
            // held image in the meantime survive.
            held.SetZoomMat(loaded.GetZoomMat());
            held.zoomImageLoaded = true;
            m_pPatient->UpdateImage(&held);
        }
    }
    m_thread = nullptr;
    // Passed on after the merge, so that Patients receives the record with its new pictures.
    if (m_pPatient && m_patients)
        m_patients->UpdatePatient(*m_pPatient);
    m_loadingLabel->hide();
    setWindowTitle(tr("Load images"));
    showImages();
}

void FullMouthImages::showImages()
{
    if (!m_pPatient)
        return;
    const std::list<Image> images = m_pPatient->images;
    int row = -1;
    int column = 0;
    int shown = 0;
    for (const Image &image : images) {
        // Skipped before shown is raised, so these images leave no gap in the grid.
        if (image.source == QLatin1String("Full Mouth"))
            continue;
        cv::Mat mat = image.GetZoomMat();
        // Without a zoom picture, for instance after a failed download, the small one stands in.
        if (mat.empty()) {
            mat = image.GetSmallMat();
            MyLogger::log_qInfo("FullMouthImages", "bigZoom is empty ", image.id);
        }
        const QImage picture = serviceendpoints::matToImage(mat);
        auto *button = new QPushButton(scrollAreaWidgetContents);
        button->setFixedSize(200, 200);
        // The object name carries the image id to slots_btn_click, so it must stay exactly the id.
        button->setObjectName(image.id);
        // A picture that can't be converted leaves a button without an icon, which can still be
        // clicked.
        if (!picture.isNull())
            button->setIcon(QPixmap::fromImage(picture).scaled(190, 190, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        button->setIconSize(QSize(190, 190));
        connect(button, &QPushButton::clicked, this, &FullMouthImages::slots_btn_click);
        // Starts a new row at each fourth picture. As row begins at -1, the first lands in row 0;
        // the sixth, with shown at 5, lands in row 1, column 1.
        if (shown % 4 == 0) {
            ++row;
            column = 0;
        }
        gridLayout_scro->addWidget(button, row, column);
        ++column;
        ++shown;
    }
}

void FullMouthImages::slots_btn_click()
{
    // sender() is null when the slot is called directly and not through a signal, so such a call
    // does nothing.
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    m_qstrImageId = button->objectName();
    // The id is stored and sent before closing, so receivers have it by the time the dialog goes
    // away.
    emit clickImageID(m_qstrImageId);
    close();
}

// Keeps the loading label as large as the dialog when it is resized during a download.
void FullMouthImages::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_loadingLabel->setMinimumSize(event->size());
    m_loadingLabel->setMaximumSize(event->size());
}
