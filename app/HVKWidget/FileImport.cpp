/*
 * Shows a picture scaled into a label beside an editable time, and reports any mouse press that
 * reaches the dialog as SendClicked carrying its object name, so whoever creates several of these
 * must give each a distinct name.
 */
#include "HVKWidget/FileImport.h"

#include <QPixmap>

#include "HVKWidget/ShootTimeEdit.h"
#include "Setting/SettingStore.h"
#include "processing/matqimage.h"
#include "ui_FileImport.h"

FileImport::FileImport(cv::Mat image, QWidget *parent) : QDialog(parent), ui(new Ui::FileImport)
{
    ui->setupUi(this);
    const QPixmap cover = QPixmap::fromImage(MatQImage::Mat2QImage(image));
    // A picture that converts to a null pixmap is skipped, leaving the label without a cover.
    if (!cover.isNull())
        ui->label_cover->setPixmap(
            cover.scaled(ui->label_cover->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->label_cover->setAlignment(Qt::AlignCenter);
    setupShootTimeEdit(ui->dateEdit_Acq, SettingStore().GetLanguageSetting());
}

FileImport::~FileImport()
{
    delete ui;
}

void FileImport::emitClicked()
{
    emit SendClicked(objectName());
}

QString FileImport::getShootTime() const
{
    return ui->dateEdit_Acq->text();
}

void FileImport::mousePressEvent(QMouseEvent *)
{
    emitClicked();
}
