/*
 * Shows one acquired X-ray picture as a thumbnail, from waiting for the sensor through processing
 * to saving, export and upload. The constructors share construct, which reads the settings; after
 * that the preview either plays a waiting animation or hands a picture to
 * InitPatientCollectionPreview, which has it processed, keeps the results and draws them. The
 * flags gotImage, isSaved and isSaving decide which user actions are allowed at a given moment.
 * Saving and deleting are only requested through signals carrying itemId, while export and PACS
 * upload start here and report when they end.
 */
#include "HVKWidget/patientcollectionpreview.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>

#include "DICOM/PacsJobs.h"
#include "DICOM/QDICOM.h"
#include "Diagnose/SImageStatus.h"
#include "Global/Global.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/PacsUpload.h"
#include "Landing/ShellMessage.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "Tools/PictureWrite.h"
#include "Tools/SafeWrite.h"
#include "brixImage.h"
#include "processing/ArrivalProcessing.h"
#include "ui_patientcollectionpreview.h"

// The animations and the not-saved marker live in a resource file of the static library: naming
// it here links it into every program that has the thumbnail.
static void initAcquisitionResources()
{
    // The macro declares a function at the place of use, so it has to stand outside any namespace;
    // that is why this helper is not in the anonymous namespace below.
    Q_INIT_RESOURCE(acquisition);
}

namespace {
const QString kLogTag = QStringLiteral("PatientCollectionPreview");
const QString kPageLogTag = QStringLiteral("PatientInterfaceAcquisition");
}  // namespace

// For an item whose picture is still to come: the animation runs until resetPreview delivers the
// picture. The members must be set in the initializer list, since construct already reads itemId,
// source and imageTime.
PatientCollectionPreview::PatientCollectionPreview(QString patientId, Patients *patients, const QString &itemId,
                                                   QString imageTime, QString source, QWidget *parent)
    : QWidget(parent), patients(patients), itemId(itemId), source(std::move(source)),
      imageTime(std::move(imageTime)), ui(new Ui::PatientCollectionPreview)
{
    construct(patientId, true);
    startCollectingMovie();
}

// For an item whose picture is already there: no animation is made, and the picture is processed
// and drawn before the constructor returns.
PatientCollectionPreview::PatientCollectionPreview(QString patientId, Patients *patients, const QString &itemId,
                                                   cv::Mat image, QString imageTime, QString source,
                                                   QStringList regions, QWidget *parent, const SensorInit &libraryInit)
    : QWidget(parent), patients(patients), itemId(itemId), source(std::move(source)),
      imageTime(std::move(imageTime)), ui(new Ui::PatientCollectionPreview)
{
    construct(patientId, true);
    InitPatientCollectionPreview(image, regions, libraryInit);
}

// A preview without an item: no id, time or source is passed on, so construct skips the object
// name, the time label and the tooltips that depend on them.
PatientCollectionPreview::PatientCollectionPreview(QString patientId, QWidget *parent)
    : QWidget(parent), ui(new Ui::PatientCollectionPreview)
{
    construct(patientId, false);
}

// The timer and the uploader are children of this widget and are deleted by Qt, so the timer is
// only stopped. The movie and the status have no parent and must be deleted here.
PatientCollectionPreview::~PatientCollectionPreview()
{
    if (exposeTimer)
        exposeTimer->stop();
    delete collectingMovie;
    delete imageStatus;
    delete ui;
}

// Shared setup of the constructors. withId tells whether itemId, source and imageTime were given;
// the settings read here are held in members, so a later change of the storage settings does not
// reach an existing preview through this method.
void PatientCollectionPreview::construct(const QString &id, bool withId)
{
    initAcquisitionResources();
    ui->setupUi(this);
    // Must come after setupUi, which gives the widget its form name and connects the on_..._ slots
    // by object name. Renaming the widget earlier would leave its own context menu slot
    // unconnected.
    if (withId)
        setObjectName(itemId);
    setContextMenuPolicy(Qt::CustomContextMenu);
    patientId = id;
    SettingStore settings;
    language = settings.GetLanguageSetting();
    if (withId) {
        ui->label_imagetime->setText(imageTime);
        // These tooltips appear only when the OEM setting is 3. The one for KPSensor further down
        // is set whatever that setting says.
        if (settings.GetOEMSetting() == QLatin1String("3")) {
            if (source == QLatin1String("Ostra"))
                setToolTip(QStringLiteral("tevo PS"));
            else if (source == QLatin1String("Sensor"))
                setToolTip(QStringLiteral("tevo DS"));
            else if (source == QLatin1String("File Import"))
                setToolTip(tr("File Import"));
        }
    }
    // Only this source gets a countdown: 25 ticks of 1000 ms, so 25 seconds. For the others
    // exposeTimer stays null, and receiveSig_RQDCState uses that to ignore state messages.
    if (source == QLatin1String("KPSensor")) {
        setToolTip(tr("Sensor"));
        exposeCountdown = 25;
        exposeTimer = new QTimer(this);
        exposeTimer->setInterval(1000);
        connect(exposeTimer, &QTimer::timeout, this, &PatientCollectionPreview::expose_TimerTimeOut);
    }

    // The first three entries of each list are address, port and AE title.
    const PacsTarget pacs =
        PacsTarget::fromSettings(settings.GetDICOMStorageHostSetting(), settings.GetDICOMLocalHostSetting(), {});
    storageHost = pacs.storageHost;
    storagePort = pacs.storagePort;
    storageAETitle = pacs.storageAETitle;
    localHost = pacs.localHost;
    localPort = pacs.localPort;
    localAETitle = pacs.localAETitle;
    // Entry 1 of the base setting is the data folder, used by saveDebugPng; entry 0, the picture
    // folder, is read in InitPatientCollectionPreview. A missing or empty entry falls back to the
    // data root in both places.
    const QStringList base = settings.GetBaseSetting();
    if (base.size() > 1)
        dataPath = base.at(1);
    if (dataPath.isEmpty())
        dataPath = QTools::getDataRoot();

    delete imageStatus;
    imageStatus = new SImageStatus;
    imageStatus->contrast = 50;
    imageStatus->luminance = 50;
    ui->label_failIcon->hide();
    ui->label_dose->hide();
    setBorderSelected(false);
    setPreviewLook(QString());
}

// Picks the waiting animation by source; an unlisted source gets none and leaves the label as it
// is. KPSensor gets a movie without a file, because its label shows the countdown text instead. A
// later setText or setPixmap on the label takes the movie's place.
void PatientCollectionPreview::startCollectingMovie()
{
    if (source == QLatin1String("Sensor"))
        collectingMovie = new QMovie(QStringLiteral(":/images/MovingGraph/sensor_lower.gif"));
    else if (source == QLatin1String("Kovo"))
        collectingMovie = new QMovie(QStringLiteral(":/images/MovingGraph/kovo_lower.gif"));
    else if (source == QLatin1String("Ostra"))
        collectingMovie = new QMovie(QStringLiteral(":/images/MovingGraph/ostra_lower.gif"));
    else if (source == QLatin1String("KPSensor"))
        collectingMovie = new QMovie();
    else
        return;
    ui->label_preview->setMovie(collectingMovie);
    ui->label_preview->setAlignment(Qt::AlignCenter);
    collectingMovie->start();
}

// A style sheet rule that depends on a dynamic property is evaluated when the widget is polished,
// so changing the property alone would not alter the border. Unpolish and polish force the new
// look.
void PatientCollectionPreview::setBorderSelected(bool selected)
{
    ui->widget->setProperty("selected", selected);
    ui->widget->style()->unpolish(ui->widget);
    ui->widget->style()->polish(ui->widget);
}

// Works like setBorderSelected, for the picture label. The looks used are "expose", "collecting"
// and the empty string for the plain one.
void PatientCollectionPreview::setPreviewLook(const QString &look)
{
    ui->label_preview->setProperty("look", look);
    ui->label_preview->style()->unpolish(ui->label_preview);
    ui->label_preview->style()->polish(ui->label_preview);
}

// Marks this preview and announces its id. It does not touch other previews, so whoever keeps a
// single selection has to call setUnselected on the former one.
void PatientCollectionPreview::setSelected()
{
    setBorderSelected(true);
    emit Sendclicked(itemId);
}

void PatientCollectionPreview::setUnselected()
{
    setBorderSelected(false);
}

void PatientCollectionPreview::mousePressEvent(QMouseEvent *)
{
    setSelected();
}

// Opening needs a picture that has both arrived and been stored. The checks run in that order so
// that the tip names the first thing still lacking; the signal carries the server's id, not
// itemId.
void PatientCollectionPreview::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The viewer opens stored images only.
    if (!gotImage)
        showTip(tr("Collecting image, please try again later"));
    else if (serverImageId.isEmpty())
        showTip(tr("Please save this picture first"));
    else
        emit Senddoubleclicked(serverImageId);
}

// Changes only what is drawn: img and initImg keep their pixels, so exportClicked still writes
// initImg and not the picture passed here.
void PatientCollectionPreview::updateImage(cv::Mat image)
{
    setBorderSelected(false);
    showProcessedImage(image);
}

// Gives an existing preview its picture, whether the first or a replacement. The new source must
// be stored before the processing starts, since that is chosen by source.
void PatientCollectionPreview::resetPreview(cv::Mat image, QStringList newRegions, float factor, QString newSource,
                                            const SensorInit &libraryInit)
{
    setPreviewLook(QString());
    measurementFactor = factor;
    source = std::move(newSource);
    InitPatientCollectionPreview(image, newRegions, libraryInit);
}

// Turns the held picture, so calls add up: 90 and then 90 again gives 180 degrees. The thumbnail
// is not redrawn; the caller can pass the result to updateImage. The returned matrix shares its
// pixels with initImg, so writing into it changes what is exported.
cv::Mat PatientCollectionPreview::rotateImage(int degrees)
{
    initImg = brix_rotate(initImg, degrees);
    return initImg;
}

// Besides the marker, the flag controls the menu and the question asked on deletion: once saved,
// Save and Export are no longer offered and deletion goes ahead without asking.
void PatientCollectionPreview::setSaved(bool saved)
{
    isSaved = saved;
    if (saved) {
        ui->label_failIcon->hide();
        return;
    }
    const QPixmap marker(QStringLiteral(":/patient/images/patient/three.png"));
    ui->label_failIcon->setPixmap(marker.scaled(marker.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->label_failIcon->setAlignment(Qt::AlignCenter);
    ui->label_failIcon->show();
}

// Takes "+" or "-"; any other text leaves the count unchanged.
void PatientCollectionPreview::changeSaveFailures(const QString &op)
{
    if (op == QLatin1String("+"))
        ++saveFailures;
    else if (op == QLatin1String("-"))
        --saveFailures;
}

// Works out the rotation anew from the held regions and stores it, replacing the value the
// processing may have set. The leading :: is needed to reach the free function, as the plain name
// would find this method.
int PatientCollectionPreview::regionRotation()
{
    rotation = ::regionRotation(regions);
    return rotation;
}

cv::Mat PatientCollectionPreview::makeDoseBar(int level, int width, int height)
{
    return ::makeDoseBar(level, width, height);
}

// Takes a raw picture through processing to the screen. source must be set beforehand. The results
// replace the held ones, so the method can run again for a new picture in the same preview.
void PatientCollectionPreview::InitPatientCollectionPreview(cv::Mat image, QStringList newRegions,
                                                            const SensorInit &libraryInit)
{
    MyLogger::log_qInfo(kLogTag, "InitPatientCollectionPreview start", source);
    SettingStore settings;
    const QStringList base = settings.GetBaseSetting();
    imagePath = base.isEmpty() ? QString() : base.at(0);
    if (imagePath.isEmpty())
        imagePath = QTools::getDataRoot();
    regions = newRegions;
    // From here on the item counts as having a picture: the menu opens, and deleting it unsaved
    // asks first. This holds for an empty matrix as well.
    gotImage = true;

    ArrivalSettings arrival;
    arrival.source = source;
    arrival.regions = regions;
    arrival.enhance = settings.GetEnhanceSetting();
    arrival.correction = settings.GetImageCorrectionSetting();
    arrival.kpFirstPasses = kpFirstPasses;
    arrival.kpSecondPasses = kpSecondPasses;
    arrival.emptyOstraPicture = QTools::getDataRoot() + QStringLiteral("/images/Ostra/empty.png");
    arrival.libraryInit = libraryInit;
    // Only the log entry depends on the row count here. The path of the empty picture is handed
    // over in arrival for every source.
    if (source == QLatin1String("Ostra") && image.rows <= 10)
        MyLogger::log_qInfo(kLogTag, "img.rows <= 10,/images/Ostra/empty.png", image.rows);

    // The held level goes in and the resulting level replaces it below, so a second run starts
    // from the level of the first, including any clamping done by initDiagnosePreview.
    const ArrivalResult result = processArrival(image, arrival, nLuminance, ostraDecoder);
    img = result.img;
    initImg = result.initImg;
    // Width over height: 1200 columns and 1600 rows give 0.75. A picture without rows gets 1.0,
    // which avoids dividing by zero.
    aspectRatio = img.rows > 0 ? double(img.cols) / double(img.rows) : 1.0;
    nLuminance = result.level;
    // A negative rotation means the processing gave none, and the earlier value stays.
    if (result.rotation >= 0)
        rotation = result.rotation;
    // Without a correction that was read, luminance, contrast and gamma keep their earlier values.
    if (result.correctionRead) {
        luminance = result.correction.luminance;
        contrast = result.correction.contrast;
        gamma = result.correction.gamma;
    }
    imageStatus->hd = result.hd;
    imageStatus->prehandle = result.prehandle;

    showProcessedImage(initImg);
    // Any value but "0" turns the extra file on, an empty setting included.
    if (settings.GetSavePngSetting() != QLatin1String("0"))
        saveDebugPng(initImg);
    MyLogger::log_qInfo(kLogTag, "InitPatientCollectionPreview end", source);
}

// Draws a picture without keeping it. It is scaled to fit wholly inside the label with its
// proportions kept: 1600 by 1200 in a label of 100 by 100 becomes 100 by 75.
void PatientCollectionPreview::showProcessedImage(cv::Mat image)
{
    initDiagnosePreview();
    // Scaled as a picture over the matrix's pixels, then made a pixmap: the full-size picture is
    // neither copied nor converted twice.
    const QImage picture = MatQImage::view(image);
    ui->label_preview->setPixmap(QPixmap::fromImage(picture.scaled(
        ui->label_preview->width(), ui->label_preview->height(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ui->label_preview->setAlignment(Qt::AlignCenter);
}

// Shows the exposure level as a narrow bar beside the picture, for three sources only; for the
// others the bar is hidden and nLuminance is left alone.
void PatientCollectionPreview::initDiagnosePreview()
{
    MyLogger::log_qInfo(kLogTag, "initDiagnosePreview start", QString::number(nLuminance));
    if (source != QLatin1String("Kovo") && source != QLatin1String("Sensor") && source != QLatin1String("Ostra")) {
        ui->label_dose->hide();
        return;
    }
    // The level is held between 2 and 99: 0 and 1 become 2, while 100 and 150 become 99. The
    // member itself is changed, so later readers see the clamped value.
    if (nLuminance <= 1)
        nLuminance = 2;
    else if (nLuminance >= 100)
        nLuminance = 99;
    ui->label_dose->show();
    // The bar is made at least 51 pixels high, even when the label is lower: a height of 50 or
    // less becomes 51.
    int height = ui->label_dose->height();
    if (height <= 50)
        height = 51;
    const cv::Mat bar = makeDoseBar(nLuminance, 3, height);
    if (bar.empty()) {
        ui->label_dose->hide();
        return;
    }
    ui->label_dose->setPixmap(QPixmap::fromImage(MatQImage::Mat2QImage(bar)));
    ui->label_dose->setAlignment(Qt::AlignCenter);
}

// Writes the processed picture as a 16-bit PNG under a fixed name in the data folder, so previews
// sharing that folder write to the same path. Neither function passed on captures this, so they do
// not depend on the preview still existing.
void PatientCollectionPreview::saveDebugPng(cv::Mat image)
{
    if (image.empty())
        return;
    const QString path = dataPath + QStringLiteral("/tessaly.png");
    // Made and written on the picture writer: a slow disk never holds the acquisition.
    PictureWrite::run(
        nullptr,
        [path, picture = image.clone()](QString *reason) {
            cv::Mat wide;
            picture.convertTo(wide, CV_16U, 1, 0);
            // Stretches the values to the full 16-bit range, which makes a dim picture visible.
            // With pixels from 1000 to 3000, a pixel of 2000 becomes (2000 - 1000) * 65536 / 2000
            // = 32768; the brightest would be 65536 and is saturated to 65535.
            cv::normalize(wide, wide, 0, 65536, cv::NORM_MINMAX);
            std::vector<uchar> png;
            // Compression 0 trades a larger file for quick encoding. A failed encoding leaves the
            // reason untouched, so the warning then carries no cause from here.
            if (!cv::imencode(".png", wide, png, {cv::IMWRITE_PNG_COMPRESSION, 0}))
                return false;
            return SafeWrite::bytes(path, QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size())),
                                    reason);
        },
        [path](bool written, const QString &reason) {
            if (!written)
                MyLogger::log_qWarning(kLogTag, "the processed picture was not written: " + path, reason);
        });
}

void PatientCollectionPreview::showTip(const QString &text)
{
    ShellMessage::information(this, tr("Tips"), text);
}

// Offers Save and Export only for a picture that has arrived and is not yet saved; otherwise no
// menu appears.
void PatientCollectionPreview::on_PatientCollectionPreview_customContextMenuRequested(const QPoint &)
{
    if (isSaved || !gotImage)
        return;
    // The menu lives on the stack and owns its actions. exec blocks until it closes, so the chosen
    // slot runs while the menu still exists.
    QMenu menu(this);
    QAction *save = menu.addAction(tr("Save"));
    save->setStatusTip(tr("Save"));
    connect(save, &QAction::triggered, this, &PatientCollectionPreview::saveClicked);
    QAction *exportAction = menu.addAction(tr("Export"));
    exportAction->setStatusTip(tr("Export"));
    connect(exportAction, &QAction::triggered, this, &PatientCollectionPreview::exportClicked);
    menu.exec(QCursor::pos());
}

void PatientCollectionPreview::saveClicked()
{
    if (isSaving || isSaved || !gotImage)
        return;
    // The receiver answers through accepted before emit returns, which takes a direct connection.
    // With no answer the request counts as accepted and no tip is shown.
    bool accepted = true;
    emit SenditemSave(itemId, accepted);
    if (!accepted)
        showTip(tr("Sorry,An image is being saved. Please try again later"));
}

// The widget never deletes itself; it only sends its id once nothing stands in the way. A running
// save blocks deletion, an unsaved picture needs a confirmation, and an item still waiting for its
// picture or already saved goes at once.
void PatientCollectionPreview::on_pushButton_delete_clicked()
{
    if (isSaving) {
        MyLogger::log_qInfo(kPageLogTag, "on_pushButton_delete_clicked << start,isSaving = true", "");
        showTip(tr("The image is being saved and cannot be deleted"));
        MyLogger::log_qInfo(kPageLogTag, "on_pushButton_delete_clicked << end", "");
        return;
    }
    if (!isSaved && gotImage) {
        MyLogger::log_qInfo(kPageLogTag, "on_pushButton_delete_clicked << start,!isSaved && gotImage = true", "");
        const auto answer = ShellMessage::show(
            this, QMessageBox::Question, tr("Tips"),
            tr("The image is not saved. The image will be lost after deletion. Continue to delete"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No) {
            MyLogger::log_qInfo(kPageLogTag, "on_pushButton_delete_clicked << end", "");
            return;
        }
    }
    emit SenditemClose(itemId);
    MyLogger::log_qInfo(kPageLogTag, "on_pushButton_delete_clicked << end", "");
}

// Follows the sensor's state for this item: 4 starts the visible countdown and 5 ends it and shows
// that the picture is being collected. Messages for other ids, or for a preview without a timer,
// are ignored.
void PatientCollectionPreview::receiveSig_RQDCState(int state, QString id)
{
    if (id != itemId || !exposeTimer)
        return;
    if (state == 4) {
        exposeTimer->start(1000);
        ui->label_preview->setText(tr("expose") + QLatin1Char('\n') + QString::number(exposeCountdown));
        setPreviewLook(QStringLiteral("expose"));
    } else if (state == 5) {
        exposeTimer->stop();
        ui->label_preview->setText(tr("Collecting"));
        setPreviewLook(QStringLiteral("collecting"));
    }
}

// Runs once a second. From 25 the label goes 24, 23 and so on to 1; the next tick reaches 0 and
// stops the timer, with the 1 left standing until another state or the picture replaces it.
void PatientCollectionPreview::expose_TimerTimeOut()
{
    --exposeCountdown;
    if (exposeCountdown > 0)
        ui->label_preview->setText(tr("expose") + QLatin1Char('\n') + QString::number(exposeCountdown));
    else
        exposeTimer->stop();
}

// Asks for a file and has initImg written there, including turns made by rotateImage. The method
// returns before the file is written; the outcome is told in the callback.
void PatientCollectionPreview::exportClicked()
{
    MyLogger::log_qInfo(kLogTag, "exportClicked << start", "");
    Patient patient;
    // The patient the picture is stored for, which need not be the one shown now.
    const QString owner = patientId.isEmpty() && patients ? patients->GetCurrentPatientGuid() : patientId;
    // The lookup may fail for want of an item id, a patient list or a matching record. The patient
    // is then reset to an empty one, the proposed name is just the time, and no service is passed
    // to the writer.
    const bool found = !itemId.isEmpty() && patients && patients->GetPatient(owner, &patient);
    if (!found)
        patient = Patient();
    const QDateTime now = QDateTime::currentDateTime();
    const QString name =
        found ? ImageExport::proposedName(language, patient, now) : now.toString(QStringLiteral("yyyyMMddhhmmss"));
    const QString format = ImageExport::storedFormat().toLower();
    const QString chosen = ImageExport::askSaveFile(this, tr("Save Image"), imagePath + "/" + name + "." + format,
                                                    ImageExport::saveFilter(), "*." + format);
    if (chosen.isEmpty()) {
        MyLogger::log_qInfo(kLogTag, "exportClicked << end", "");
        return;
    }
    // Everything before the last slash is the folder: "/a/b/c.png" gives "/a/b". It is proposed at
    // the next export from this preview, until a newly arrived picture resets the folder from the
    // settings.
    const QString folder = chosen.left(chosen.lastIndexOf('/'));
    if (folder != imagePath)
        imagePath = folder;
    ImageExport::rememberFormat(chosen);
    Image image;
    // Empty as long as the picture has not been stored on the server.
    image.id = serverImageId;
    image.imageTime = imageTime;
    image.measurementFactor = measurementFactor;
    // Written on the worker (a DICOM file asks the data server for the clinic); told when written.
    // The worker first asks the server whether it still holds the patient and the stored image.
    ImageExport::writeImageOnWorker(
        this, initImg, chosen, patient, image, ImageExport::Existing::Replace,
        [this](bool saved, const QString &reason) {
            ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                               saved ? tr("Image saved successfully") : tr("Failed to save image") + "\n" + reason);
        },
        found ? service : nullptr);
    MyLogger::log_qInfo(kLogTag, "exportClicked << end", "");
}

// Gathers the addresses read by construct. The time limit is not among them; UploadToPACS adds it
// for each call.
PacsTarget PatientCollectionPreview::pacsTarget() const
{
    PacsTarget target;
    target.storageHost = storageHost;
    target.storagePort = storagePort;
    target.storageAETitle = storageAETitle;
    target.localHost = localHost;
    target.localPort = localPort;
    target.localAETitle = localAETitle;
    return target;
}

bool PatientCollectionPreview::heldByPacs(const PacsCopy &copy) const
{
    return PacsUpload::storedBefore(PacsUpload::identity(copy, pacsTarget()));
}

bool PatientCollectionPreview::storedAs(const PacsCopy &copy, Patient *patient, QString *study) const
{
    return PacsUpload::storedAs(copy.image, pacsTarget(), patient, study);
}

// Returns true when the upload should be skipped, not merely when the image is stored: true needs
// an earlier upload and an answer other than Yes. A new image, or a Yes to sending it again, gives
// false.
bool PatientCollectionPreview::isUploadedToPACS(const PacsCopy &copy)
{
    if (!heldByPacs(copy))
        return false;
    return ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                              tr("The image has been uploaded successfully, do you want to upload it again"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes;
}

// Both name and id are required, and blanks alone do not count. UploadToPACS applies the same test
// to its copy, so an entry can be checked before an upload is tried.
bool PatientCollectionPreview::namesAPatient(const DICOMData &data)
{
    const Patient patient = patientOfEntry(data);
    return !patient.name.trimmed().isEmpty() && !patient.guid.trimmed().isEmpty();
}

// Sends one copy and reports through sendIsSavePACS: at once with false when the upload cannot
// start, otherwise when uploadOver arrives. A code of 0 or more is success.
void PatientCollectionPreview::UploadToPACS(const PacsCopy &copy, int seconds)
{
    // The uploader is made and connected once and then reused. Connecting on every call would send
    // the outcome several times after the second upload.
    if (!pacs_) {
        pacs_ = new PacsUpload(this);
        // The page tells the outcome of its chain.
        pacs_->setQuiet(true);
        connect(pacs_, &PacsUpload::uploadOver, this, [this](int code) {
            MyLogger::log_qInfo(kLogTag, "saveImageToPACSOver end ", SaveImageToPACS::uploadErrorText(code));
            isSaving = false;
            emit sendIsSavePACS(code >= 0, itemId);
        });
    }
    PacsTarget target = pacsTarget();
    target.seconds = seconds;
    pacs_->setTarget(target);
    const bool named = !copy.patient.name.trimmed().isEmpty() && !copy.patient.guid.trimmed().isEmpty();
    // Set before the upload starts, so that an outcome arriving early is not overwritten
    // afterwards. While it is set, saveClicked does nothing and the delete button refuses.
    isSaving = true;
    // A copy without a patient name or id never reaches the uploader, because the first condition
    // already decides.
    if (!named || pacs_->upload([&copy](PacsCopy *made, QString *) {
            *made = copy;
            return true;
        }) != PacsUpload::Started) {
        isSaving = false;
        emit sendIsSavePACS(false, itemId);
        return;
    }
    qDebug() << "PatientCollectionPreview::executeCmd";
}

// Empty before the first upload, when no uploader exists yet.
QString PatientCollectionPreview::pacsFailure() const
{
    return pacs_ ? pacs_->failureText() : QString();
}

Patient PatientCollectionPreview::patientOfEntry(const DICOMData &data)
{
    // A worklist entry that named its character set is UTF-8.
    const auto text = [&data](const std::string &member) { return QDICOM::recordText(data, member); };
    Patient patient;
    patient.guid = text(data.patientID);
    patient.name = text(data.patientName);
    const QString sex = text(data.patientSex);
    // A capital F or the Chinese character for woman anywhere in the text gives "1"; all else
    // gives "0", so "M", "O" and an empty field are treated alike.
    patient.sex = sex.contains(QLatin1Char('F')) || sex.contains(QChar(0x5973)) ? QStringLiteral("1")
                                                                                 : QStringLiteral("0");
    patient.birthday = text(data.patientBirthDate);
    patient.accessionNumber = text(data.accessionNumber);
    // The entry's patient ID fills both fields, so guid and idCard are equal for a patient made
    // here.
    patient.idCard = patient.guid;
    patient.age = text(data.patientAge);
    patient.doctor = text(data.referringPhysicianName);
    return patient;
}
