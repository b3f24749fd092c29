/*
 * Shows a picture beside a patient list and a shooting time, and reports a mouse press on itself
 * through a signal. The constructor prepares the cover, then fills the texts, the list and the
 * time field; setPatient later refills the list alone. The guid list and the patient cache are
 * borrowed pointers read at each fill, so they must stay alive until replaced. The two time
 * getters depend on which time field was made visible.
 */
#include "HVKWidget/Synchronize.h"

#include <QDebug>
#include <QPixmap>
#include <QStandardItemModel>

#include "HVKWidget/ImageExport.h"
#include "HVKWidget/ShootTimeEdit.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "processing/ArrivalProcessing.h"
#include "processing/matqimage.h"
#include "ui_Synchronize.h"

namespace {
const QString kLogTag = QStringLiteral("Synchronize");
}

Synchronize::Synchronize(cv::Mat picture, QString shootTime, const QStringList *guidList, Patients *patientCache,
                         QString current, QString text1, QString text2, QString text3, int flag, QString source,
                         QWidget *parent)
    : QDialog(parent), ui(new Ui::Synchronize), guids(guidList), cache(patientCache), currentGuid(std::move(current))
{
    ui->setupUi(this);
    cv::Mat prepared = initImage(picture, source);
    // An empty result falls back to the unprocessed picture, so the cover still has something to
    // show.
    if (prepared.empty())
        prepared = picture.clone();
    const QPixmap cover = QPixmap::fromImage(MatQImage::Mat2QImage(prepared));
    if (!cover.isNull())
        ui->label_cover->setPixmap(cover.scaled(ui->label_cover->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->label_cover->setAlignment(Qt::AlignCenter);
    initPanelTexts(shootTime, text1, text2, text3, flag);
}

Synchronize::~Synchronize()
{
    delete ui;
    delete model;
}

cv::Mat Synchronize::initImage(cv::Mat picture, const QString &source)
{
    MyLogger::log_qInfo(kLogTag, "initImage << start", "");
    // Copying a cv::Mat shares its pixels; the clone keeps later processing off the caller's
    // picture.
    cv::Mat result = reduceToGrey(picture).clone();
    if (source == QLatin1String("Kovo")) {
        int level = 0;
        result = prepareKovoImage(result, SettingStore().GetEnhanceSetting(), level);
    }
    MyLogger::log_qInfo(kLogTag, "initImage << end", "");
    return result;
}

void Synchronize::initPatientsList()
{
    MyLogger::log_qInfo(kLogTag, "initPatientsList << start", "");
    const QString language = SettingStore().GetLanguageSetting();
    model->clear();
    model->setColumnCount(1);
    int row = 0;
    int found = -1;
    if (guids && cache) {
        for (const QString &guid : *guids) {
            Patient patient;
            if (!cache->GetPatient(guid, patient))
                continue;
            model->setItem(row, 0, new QStandardItem(ImageExport::personName(language, patient.name, patient.surname)));
            if (guid == currentGuid)
                found = row;
            // Advances only for patients found, so rows have no gaps: of guids A, B, C with B not
            // in the cache, C gets row 1.
            ++row;
        }
    }
    // The preselected patient or none: the box must not fall on its first row by itself.
    ui->comboBox_patientName->setCurrentIndex(found >= 0 && found < model->rowCount() ? found : -1);
    MyLogger::log_qInfo(kLogTag, "initPatientsList << end", "");
}

void Synchronize::initPanelTexts(const QString &shootTime, const QString &text1, const QString &text2,
                                 const QString &text3, int flag)
{
    const QString unknown = tr("unknown");
    QString info;
    // With flag 1, the texts "A", "" and "B" give "A - unknown,B"; another flag ignores all three.
    if (flag == 1) {
        info = (text1.isEmpty() ? unknown : text1) + " - " + (text2.isEmpty() ? unknown : text2);
        if (!text3.isEmpty())
            info += "," + text3;
    } else {
        info = unknown + " - " + unknown;
    }
    ui->label_patientInfo->setText(info);

    delete model;
    // Must exist before initPatientsList, which uses it unchecked.
    model = new QStandardItemModel(this);
    ui->comboBox_patientName->setModel(model);
    patientIndex = -1;
    initPatientsList();

    ui->label_imageTime->setText(shootTime);
    setupShootTimeEdit(ui->dateEdit_Acq, SettingStore().GetLanguageSetting());
    // Exactly one field shows: the editor for an empty time, the label otherwise.
    ui->dateEdit_Acq->setVisible(shootTime.isEmpty());
    ui->label_imageTime->setVisible(!shootTime.isEmpty());
}

void Synchronize::setPatient(const QStringList *guidList, Patients *patientCache, QString current)
{
    guids = guidList;
    cache = patientCache;
    currentGuid = std::move(current);
    patientIndex = -1;
    initPatientsList();
}

QString Synchronize::getShootTime() const
{
    // isVisibleTo ignores whether the dialog itself is shown, so the choice also holds before
    // opening and after closing.
    return ui->dateEdit_Acq->isVisibleTo(this) ? ui->dateEdit_Acq->text() : ui->label_imageTime->text();
}

QString Synchronize::getShootDateTime() const
{
    if (!ui->dateEdit_Acq->isVisibleTo(this))
        return ui->label_imageTime->text();
    // Independent of the display format: a box showing "05/03/2024" gives "2024-03-05" followed by
    // the time it holds.
    return ui->dateEdit_Acq->dateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void Synchronize::on_comboBox_patientName_currentIndexChanged(int index)
{
    patientIndex = index;
    qDebug() << "currentPatientIndex = " << index;
}

void Synchronize::emitClicked()
{
    // The object name is all the receiver gets to tell instances apart.
    emit SendClicked(objectName());
}

void Synchronize::mousePressEvent(QMouseEvent *)
{
    emitClicked();
}
