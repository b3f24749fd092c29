#include "Diagnose/DiagnoseInterfacePreview.h"

#include <QDir>
#include <QLabel>
#include <QMovie>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnosePictures.h"
#include "Diagnose/DiagnoseInterfacePreChoice.h"
#include "Diagnose/DiagnosePreview.h"
#include "Diagnose/Export.h"
#include "HVKWidget/ImageExport.h"
#include "HVKWidget/screentooth.h"
#include "Landing/ShellMessage.h"
#include "Mask/BatchRun.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/PictureCheck.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_DiagnoseInterfacePreview.h"

namespace {
const char *const kTag = "DiagnoseInterfacePreview";
const QString kFiller = QStringLiteral("addWidget");
}  // namespace

bool PreviewFilter::isInDateRange(const QString &time, const QString &start, const QString &end)
{
    const QString day =
        QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss")).toString(QStringLiteral("yyyy-MM-dd"));
    if (day.isEmpty())
        return true;
    const QByteArray d = day.toLocal8Bit();
    return !(d < start.trimmed().toLocal8Bit()) && !(d > end.trimmed().toLocal8Bit());
}

QStringList PreviewFilter::choose(const std::list<Image> &images, const QString &a, const QString &b)
{
    QStringList out;
    for (const Image &image : images) {
        bool take;
        if (a == QLatin1String("No Tooth"))
            take = image.toothLocation.isEmpty();
        else if (a == QLatin1String("All Images"))
            take = true;
        else if (a == QLatin1String("imageAnalysis"))
            take = image.imageAnalysis == b;
        else if (a == QLatin1String("source"))
            take = b.isEmpty() || image.source == b;
        else
            take = isInDateRange(image.imageTime, a, b);
        if (take)
            out << image.id;
    }
    return out;
}

QStringList PreviewFilter::withTeeth(const std::list<Image> &images, const QString &location,
                                     const QString &patientType)
{
    const QStringList wanted = location.split('_', Qt::SkipEmptyParts);
    QStringList out;
    for (const Image &image : images) {
        if (wanted.isEmpty()) {
            out << image.id;
            continue;
        }
        if (image.patientType != patientType || image.toothLocation.isEmpty())
            continue;
        const QStringList teeth = image.toothLocation.split('_', Qt::SkipEmptyParts);
        if (std::all_of(wanted.begin(), wanted.end(), [&](const QString &t) { return teeth.contains(t); }))
            out << image.id;
    }
    return out;
}

DiagnoseInterfacePreview::DiagnoseInterfacePreview(DiagnoseInfo *model, Service *service, QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseInterfacePreview), model(model), service(service)
{
    registerDiagnosePictures();
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    ui->pushButton_mulChoice->setText(tr("Multiple Choice"));
    ui->pushButton_mulExport->setText(tr("Export"));
    ui->pushButton_mulExport->setToolTip(tr("Export Images"));
    ui->pushButton_mulAdd->setText(tr("Add"));
    ui->pushButton_mulAdd->setToolTip(tr("Add Images"));
    ui->pushButton_mulDelete->setText(tr("Delete"));
    ui->pushButton_mulDelete->setToolTip(tr("Delete Images"));
    const QStringList filters{tr("All images"),          tr("Date Range "), tr("Shot Types"),
                              tr("Toothless Distribution"), tr("Tooth Form"), tr("Image Analysis")};
    for (int i = 0; i < filters.size() && i < ui->comboBox_filter->count(); ++i)
        ui->comboBox_filter->setItemText(i, filters.at(i));

    loadingLabel = new QLabel(ui->scrollAreaWidgetContents);
    loadingLabel->setFixedSize(190, 130);
    loadingLabel->setAlignment(Qt::AlignCenter);
    auto *movie = new QMovie(QStringLiteral(":/patient/images/patient/13.gif"), QByteArray(), loadingLabel);
    loadingLabel->setMovie(movie);
    movie->start();
    ui->verticalLayout->insertWidget(0, loadingLabel);
    loadingLabel->hide();

    toothPopup = new ScreenTooth(ui->pushButton_date);
    connect(toothPopup, &ScreenTooth::SendToothLocation_patientType, this,
            &DiagnoseInterfacePreview::testScreenToothSolt);
    chooser = new DiagnoseInterfacePreChoice(model);
    connect(chooser, &DiagnoseInterfacePreChoice::SendData, this, &DiagnoseInterfacePreview::choiceDataSolt);

    exitMultipleChoice();

    SettingStore settings;
    language = settings.GetLanguageSetting();
    const QStringList base = settings.GetBaseSetting();
    selectPath = base.isEmpty() ? QString() : base.first();
    if (selectPath.isEmpty())
        selectPath = QTools::getDataRoot().isEmpty() ? QDir::currentPath() : QTools::getDataRoot();
}

DiagnoseInterfacePreview::~DiagnoseInterfacePreview()
{
    delete chooser;
    delete confirmBox;
    delete ui;
}

QList<DiagnosePreview *> DiagnoseInterfacePreview::previews() const
{
    QList<DiagnosePreview *> out;
    for (int i = 0; i < ui->verticalLayout->count(); ++i) {
        auto *p = qobject_cast<DiagnosePreview *>(ui->verticalLayout->itemAt(i)->widget());
        if (p && !p->objectName().isEmpty())
            out << p;
    }
    return out;
}

DiagnosePreview *DiagnoseInterfacePreview::preview(const QString &imageId) const
{
    if (imageId.isEmpty())
        return nullptr;
    for (DiagnosePreview *p : previews()) {
        if (p->objectName() == imageId)
            return p;
    }
    return nullptr;
}

void DiagnoseInterfacePreview::initInterfacePreview(Patient *p)
{
    MyLogger::log_qInfo(kTag, "initInterfacePreview << start pat->guid = ", p ? p->guid : QString());
    patient = p;
    const QString guid = p ? p->guid : QString();
    if (guid != patientGuid)
        opened.clear();
    patientGuid = guid;
    syncPreviews();
    chooser->setPatient(p);
    emit SendMultiple_choice(0);
    exitMultipleChoice();
    for (DiagnosePreview *preview : previews()) {
        preview->allowNewLoad();
        preview->reloadPicture();
    }
    MyLogger::log_qInfo(kTag, "initInterfacePreview << endl pat->guid = ", guid);
}

void DiagnoseInterfacePreview::syncPreviews()
{
    QStringList ids;
    if (patient) {
        for (const Image &image : patient->images)
            ids << image.id;
    }
    for (DiagnosePreview *p : previews()) {
        if (!ids.contains(p->objectName()))
            previewClickedDelete(p->objectName());
    }
    QStringList missing;
    for (const QString &id : ids) {
        if (!preview(id))
            missing << id;
    }
    if (!missing.isEmpty())
        addPreviews(missing);
}

void DiagnoseInterfacePreview::addPreviews(const QStringList &ids)
{
    // One memory for these thumbnails' downloads: a server that gave no word is not waited on for each.
    const auto downloads = std::make_shared<PictureDownloads>();
    for (int i = ids.size() - 1; i >= 0; --i) {
        const QString &id = ids.at(i);
        Image image;
        if (preview(id) || !patient || !patient->GetImage(id, image) || image.source == QLatin1String("Full Mouth"))
            continue;
        auto *p = new DiagnosePreview(model, id, patient, service, user, ui->scrollAreaWidgetContents, downloads);
        ui->verticalLayout->insertWidget(1, p);
        connect(p, &DiagnosePreview::previewCommand, this, &DiagnoseInterfacePreview::fromPreviewCommand);
        connect(this, &DiagnoseInterfacePreview::SendMultiple_choice, p, &DiagnosePreview::ReceiveMultiple_choice);
        connect(p, &DiagnosePreview::SendChoiceId, this, &DiagnoseInterfacePreview::ReceiveChoiceId);
        connect(p, &DiagnosePreview::SendUpdatePatient, this, &DiagnoseInterfacePreview::SendUpdatePatient);
    }
    for (QLabel *filler : ui->scrollAreaWidgetContents->findChildren<QLabel *>(kFiller, Qt::FindDirectChildrenOnly))
        delete filler;
    auto *filler = new QLabel(ui->scrollAreaWidgetContents);
    filler->setObjectName(kFiller);
    ui->verticalLayout->addWidget(filler);
}

void DiagnoseInterfacePreview::fromPreviewCommand(PreviewSendCommand command, QString imageId)
{
    currentId = imageId;
    if (!idle)
        return;
    idle = false;
    if (command == PREVIEW_OPEN) {
        if (!opened.contains(imageId))
            opened << imageId;
        if (DiagnosePreview *p = preview(imageId))
            p->clickState();
    } else if (command == PREVIEW_CLOSE) {
        closePreviewImage(imageId);
    } else if (command == PREVIEW_DELETE) {
        chosen.removeAll(imageId);
        emit interfacePreviewCommand(PREVIEW_CLOSE);
    } else if (command == PREVIEW_REMOVED) {
        chosen.removeAll(imageId);
        closePreviewImage(imageId);
        emit interfacePreviewCommand(PREVIEW_CLOSE);
    }
    updateAddButton();
    emit interfacePreviewCommand(command);
    idle = true;
}

bool DiagnoseInterfacePreview::openImageIfNotOpened(PreviewSendCommand command, const QString &imageId)
{
    if (opened.contains(imageId))
        return false;
    fromPreviewCommand(command, imageId);
    return true;
}

void DiagnoseInterfacePreview::closePreviewImage(const QString &imageId)
{
    if (!opened.contains(imageId))
        return;
    opened.removeAll(imageId);
    if (DiagnosePreview *p = preview(imageId))
        p->clearClickState();
    updateAddButton();
}

void DiagnoseInterfacePreview::previewClickedDelete(const QString &imageId)
{
    MyLogger::log_qInfo(kTag, "previewClickedDelete << start imageId = ", imageId);
    if (DiagnosePreview *p = preview(imageId)) {
        // The thumbnail may be the sender of the command being handled: it goes once that returns.
        ui->verticalLayout->removeWidget(p);
        p->hide();
        p->setObjectName(QString());
        p->deleteLater();
    }
    const bool wasOpened = opened.contains(imageId);
    if (wasOpened) {
        chosen.removeAll(imageId);
        currentId = imageId;
        if (idle) {
            idle = false;
            closePreviewImage(imageId);
            updateAddButton();
            emit interfacePreviewCommand(PREVIEW_CLOSE);
            idle = true;
        }
    }
    Image image;
    if (patient && (wasOpened || patient->GetImage(imageId, image)))
        patient->RemoveImage(imageId);
    MyLogger::log_qInfo(kTag, "previewClickedDelete << endl imageId = ", imageId);
}

void DiagnoseInterfacePreview::setPreviewImage(const QString &imageId)
{
    MyLogger::log_qInfo(kTag, "setPreviewImage << start imageId = ", imageId);
    if (DiagnosePreview *p = preview(imageId))
        p->setPreview();
    MyLogger::log_qInfo(kTag, "setPreviewImage << endl imageId = ", imageId);
}

void DiagnoseInterfacePreview::clearOpenedImages()
{
    opened.clear();
    updateAddButton();
}

void DiagnoseInterfacePreview::setUser(const Doctor &doctor)
{
    user = doctor;
    for (DiagnosePreview *p : previews())
        p->user = doctor;
}

void DiagnoseInterfacePreview::updateToothLocation(const QString &imageId, const QString &patientType,
                                                   const QString &toothLocation)
{
    if (DiagnosePreview *p = preview(imageId))
        p->setToothLabels(SettingStore().GetToothShowOnImageSetting(), patientType, toothLocation);
}

void DiagnoseInterfacePreview::updateToothShow()
{
    const QString show = SettingStore().GetToothShowOnImageSetting();
    for (DiagnosePreview *p : previews())
        p->refreshToothLabels(show);
}

void DiagnoseInterfacePreview::showAcquiring(bool on)
{
    loadingLabel->setVisible(on);
    if (QMovie *movie = loadingLabel->movie()) {
        if (on)
            movie->start();
        else
            movie->stop();
    }
}

bool DiagnoseInterfacePreview::acquiringShown() const { return !loadingLabel->isHidden(); }

void DiagnoseInterfacePreview::placePopup(QWidget *popup)
{
    const QPoint at(ui->comboBox_filter->x(), ui->comboBox_filter->y() - popup->height());
    popup->move(ui->pushButton_date->mapToGlobal(at));
}

void DiagnoseInterfacePreview::on_comboBox_filter_currentIndexChanged(int index)
{
    switch (index) {
    case 0:
        choiceDataSolt(QStringLiteral("All Images"), QString());
        break;
    case 1:
    case 2:
    case 5:
        chooser->showPage(index == 1 ? QStringLiteral("date")
                                     : (index == 2 ? QStringLiteral("source") : QStringLiteral("analysis")));
        chooser->show();
        placePopup(chooser);
        chooser->activateWindow();
        break;
    case 3:
        choiceDataSolt(QStringLiteral("No Tooth"), QString());
        break;
    case 4:
        toothPopup->show();
        placePopup(toothPopup);
        break;
    default:
        break;
    }
}

void DiagnoseInterfacePreview::on_pushButton_date_clicked()
{
    on_comboBox_filter_currentIndexChanged(ui->comboBox_filter->currentIndex());
}

void DiagnoseInterfacePreview::choiceDataSolt(QString a, QString b)
{
    showPreviews(patient ? PreviewFilter::choose(patient->images, a, b) : QStringList());
}

void DiagnoseInterfacePreview::testScreenToothSolt(QString preLocation, QString prePatientType)
{
    showPreviews(patient ? PreviewFilter::withTeeth(patient->images, preLocation, prePatientType) : QStringList());
}

void DiagnoseInterfacePreview::showPreviews(const QStringList &ids)
{
    for (DiagnosePreview *p : previews())
        p->setVisible(ids.contains(p->objectName()));
}

void DiagnoseInterfacePreview::on_pushButton_mulChoice_clicked()
{
    if (multipleChoice) {
        emit SendMultiple_choice(0);
        exitMultipleChoice();
        return;
    }
    ui->checkBox_select->show();
    emit SendMultiple_choice(1);
    ui->widget_choice->show();
    multipleChoice = true;
    chosen.clear();
    ui->checkBox_select->setEnabled(!previews().isEmpty());
}

void DiagnoseInterfacePreview::exitMultipleChoice()
{
    ui->checkBox_select->hide();
    ui->widget_choice->hide();
    multipleChoice = false;
    chosen.clear();
    updateAddButton();
    ui->pushButton_mulDelete->setEnabled(false);
    ui->pushButton_mulExport->setEnabled(false);
    ui->checkBox_select->setEnabled(false);
    selectAllGuard = false;
    ui->checkBox_select->setChecked(false);
    selectAllGuard = true;
}

void DiagnoseInterfacePreview::on_checkBox_select_stateChanged(int state)
{
    const QList<DiagnosePreview *> all = previews();
    if (!selectAllGuard || !multipleChoice || all.isEmpty())
        return;
    chosen.clear();
    if (state > 0) {
        emit SendMultiple_choice(2);
        for (DiagnosePreview *p : all)
            chosen << p->objectName();
    } else {
        emit SendMultiple_choice(1);
    }
    updateMultipleButtons(!chosen.isEmpty(), false, true);
}

void DiagnoseInterfacePreview::ReceiveChoiceId(QString itemId, bool state)
{
    chosen.removeOne(itemId);
    if (state)
        chosen << itemId;
    updateMultipleButtons(!chosen.isEmpty(), false, true);
}

void DiagnoseInterfacePreview::updateMultipleButtons(bool enable, bool includeCheckBox, bool refreshAdd)
{
    if (refreshAdd)
        updateAddButton();
    ui->pushButton_mulDelete->setEnabled(enable);
    ui->pushButton_mulExport->setEnabled(enable);
    if (includeCheckBox)
        ui->checkBox_select->setEnabled(enable);
    selectAllGuard = false;
    ui->checkBox_select->setChecked(enable && chosen.size() == previews().size());
    selectAllGuard = true;
}

void DiagnoseInterfacePreview::updateAddButton()
{
    const bool closedChosen =
        std::any_of(chosen.begin(), chosen.end(), [this](const QString &id) { return !opened.contains(id); });
    ui->pushButton_mulAdd->setEnabled(!chosen.isEmpty() && (opened.isEmpty() || closedChosen));
    if (previews().isEmpty())
        updateMultipleButtons(false, true, false);
}

BatchRun *DiagnoseInterfacePreview::newBatch(const QString &text)
{
    BatchRun *run = batch.begin(this, text);
    connect(run, &BatchRun::progressed, this, &DiagnoseInterfacePreview::SendSetprogressBarValue);
    emit SendSetText(text);
    return run;
}

Service DiagnoseInterfacePreview::workerService() const
{
    return service ? service->forWorker() : Service(static_cast<QWidget *>(nullptr));
}

void DiagnoseInterfacePreview::keepOriginal(const QString &imageId, const cv::Mat &original)
{
    Image image;
    if (original.empty() || !patient || !patient->GetImage(imageId, image) || !image.GetOriginalMat().empty())
        return;
    image.SetOriginalMat(original);
    patient->UpdateImage(&image);
}

void DiagnoseInterfacePreview::on_pushButton_mulAdd_clicked()
{
    if (batch.running() || !patient)
        return;
    QStringList ids;
    for (const QString &id : chosen) {
        if (!opened.contains(id))
            ids << id;
    }
    if (ids.isEmpty())
        return;
    BatchRun *run = newBatch(tr("Adding images..."));
    Service worker = workerService();
    // A download road the server failed once is not tried for the other pictures.
    const auto downloads = std::make_shared<PictureCheck>();
    auto failed = std::make_shared<int>(0);
    for (const QString &id : ids) {
        Image image;
        patient->GetImage(id, image);
        const QString url = image.GetOriginalMat().empty() ? image.originalImageUrl : QString();
        auto original = std::make_shared<cv::Mat>();
        run->add(
            [worker, url, original, downloads]() mutable {
                if (!url.isEmpty())
                    *original = downloads->download(worker, url);
                return QVariant();
            },
            [this, id, original, failed](const QVariant &) {
                keepOriginal(id, *original);
                Image now;
                // Without its picture the image is not opened here: the page would ask the server
                // again while the window waits.
                if (patient && patient->GetImage(id, now) && !now.GetOriginalMat().empty())
                    fromPreviewCommand(PREVIEW_OPEN, id);
                else
                    ++*failed;
                return true;
            });
    }
    connect(run, &BatchRun::finished, this, [this, failed](bool cancelled) {
        if (*failed > 0 && !cancelled)
            ShellMessage::information(this, tr("Tips"),
                                      tr("Failed to load") + " " + QString::number(*failed) + " " + tr("images"));
    });
    run->start();
}

void DiagnoseInterfacePreview::on_pushButton_mulDelete_clicked()
{
    if (batch.running())
        return;
    delete confirmBox;
    confirmBox = new CustomizeQMessageBox(this, tr("Delete Images"), tr("Are you sure to delete ?"), 1,
                                          QStringLiteral("DiagnosePreview"), TCPCliSendCommand(1));
    confirmBox->setDefaultButton(QMessageBox::No);
    connect(confirmBox, &CustomizeQMessageBox::SendResult, this, &DiagnoseInterfacePreview::ReceiveResult);
    confirmBox->exec();
    updateMultipleButtons(!chosen.isEmpty(), false, true);
}

void DiagnoseInterfacePreview::ReceiveResult(QString result, QString, TCPCliSendCommand)
{
    if (result != QLatin1String("Yes") || batch.running())
        return;
    if (confirmBox)
        confirmBox->hide();
    if (!model || chosen.isEmpty())
        return;
    const QStringList ids = chosen;
    BatchRun *run = newBatch(tr("Deleting images..."));
    Service worker = workerService();
    // The server is asked first whether it answers at all; without it nothing is deleted.
    run->add([worker]() mutable { return QVariant(worker.isConnected()); },
             [this](const QVariant &connected) { return model->reportServer(connected.toBool()); });
    for (const QString &id : ids) {
        run->add([worker, id]() mutable { return QVariant(worker.deleteImage(id)); },
                 [this, id](const QVariant &code) {
                     if (code.toInt() == 1000)
                         fromPreviewCommand(PREVIEW_REMOVED, id);
                     return true;
                 });
    }
    connect(run, &BatchRun::finished, this, [this, ids, run](bool cancelled) {
        // A refused server check (the model told the user) deletes nothing and says nothing more.
        if (run->stepsDone() <= 1 && !cancelled)
            return;
        // Deleted images left the chosen list one by one; those still there stay chosen (and ticked).
        updateMultipleButtons(!chosen.isEmpty(), false, true);
        // The page removes an image from the record once the server deleted it; what is left failed.
        int failed = 0;
        int tried = 0;
        for (int i = 0; i < ids.size() && i + 1 < run->stepsDone(); ++i) {
            ++tried;
            Image image;
            if (patient && patient->GetImage(ids.at(i), image))
                ++failed;
        }
        if (cancelled && failed == 0)
            return;
        if (failed == 0 && tried == ids.size())
            ShellMessage::information(this, tr("Tips"), tr("Delete Succeed ! "));
        else if (failed > 0)
            ShellMessage::information(this, tr("Tips"),
                                      tr("Failed to delete") + " " + QString::number(failed) + " " + tr("images"));
    });
    run->start();
}

void DiagnoseInterfacePreview::on_pushButton_mulExport_clicked()
{
    if (!patient || batch.running())
        return;
    const QString name = ImageExport::proposedName(language, *patient);
    if (selectPath.isEmpty())
        selectPath = QTools::getDataRoot().isEmpty() ? QDir::currentPath() : QTools::getDataRoot();
    Export dialog(selectPath, name, this);
    connect(&dialog, &Export::SendExportChoice, this, &DiagnoseInterfacePreview::ReceiveExportChoice);
    dialog.exec();
}

void DiagnoseInterfacePreview::ReceiveExportChoice(QString exportPath, QString fileName, QString format)
{
    if (chosen.isEmpty() || !patient || batch.running())
        return;
    const QStringList ids = chosen;
    const QString folder = exportPath.trimmed();
    selectPath = folder.left(folder.lastIndexOf('/'));
    const QString suffix = format.toLower();
    BatchRun *run = newBatch(tr("Exporting images..."));
    Service worker = workerService();
    // The server is asked once for the patient, and not at all after it left a check unanswered.
    const auto check = std::make_shared<PictureCheck>(service ? service->changeNotices()->deletionCounts()
                                                              : std::shared_ptr<const NoticeCounts>());
    const Patient owner = *patient;
    // Files are numbered by the images written whole so far; only the worker counts. Each image
    // not written hands back the line that names it and the reason.
    auto exported = std::make_shared<int>(0);
    auto failures = std::make_shared<QStringList>();
    for (const QString &id : ids) {
        Image image;
        patient->GetImage(id, image);
        auto original = std::make_shared<cv::Mat>();
        run->add(
            [worker, owner, image, original, exported, folder, fileName, suffix, check]() mutable {
                // Made here, not on the GUI thread: a slow disk does not hold the window.
                QDir().mkpath(folder);
                QString failure;
                ImageExport::writeNumbered(worker, image, owner, folder + "/" + fileName, suffix, exported.get(),
                                           original.get(), &failure, check.get());
                return QVariant(failure);
            },
            [this, id, original, failures](const QVariant &failure) {
                keepOriginal(id, *original);
                if (!failure.toString().isEmpty())
                    *failures << failure.toString();
                return true;
            });
    }
    connect(run, &BatchRun::finished, this, [this, ids, exported, failures](bool cancelled) {
        if (cancelled)
            return;
        if (*exported == ids.size())
            ShellMessage::information(this, tr("Tips"), tr("Export successfully"));
        else
            ShellMessage::information(this, tr("Tips"),
                                      tr("Failed to export") + " " + QString::number(ids.size() - *exported) + " " +
                                          tr("images") + ImageExport::failureLines(*failures));
    });
    run->start();
}
