/*
 * Collects a folder, a file name and a format, and hands them on in one signal when OK is pressed.
 * The fields start from the constructor's arguments and the stored image format, which is also
 * kept to tell later whether the user changed it. OK checks the folder, then the name, emits
 * SendExportChoice, stores a changed format and closes. Close and cancel emit nothing.
 */
#include "Diagnose/Export.h"

#include <QDir>
#include <QFileDialog>

#include "Landing/ShellMessage.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/FramelessHelper.h"
#include "ui_Export.h"

namespace {
Export::DirectoryAsker &directoryAsker()
{
    // One chooser serves all dialogs of the process; it is created empty on first use.
    static Export::DirectoryAsker asker;
    return asker;
}
}  // namespace

Export::Export(QString exportPath, QString fileName, QWidget *parent) : QDialog(parent), ui(new Ui::Export)
{
    ui->setupUi(this);
    // The window list and the frame show the title the form shows.
    setWindowTitle(ui->label_title->text());
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
    helper_ = FramelessHelper::attachDialog(this, 40, this);
    ui->lintEdit_export_path->setText(exportPath.trimmed());
    initialName_ = fileName.trimmed();
    ui->lintEdit_fullname->setText(initialName_);
    defaultFormat_ = SettingStore().GetImageFormatSetting();
    const QStringList formats{"PNG", "JPG", "JPEG", "BMP"};
    const int index = formats.indexOf(defaultFormat_);
    // The position in the list is used as the row of the combo box, so the form's first four
    // entries must keep this order. A stored "JPG" selects row 1; a format outside the list, such
    // as "DCM", selects row 4.
    ui->comboBox_format->setCurrentIndex(index < 0 ? 4 : index);
}

Export::~Export()
{
    delete ui;
}

void Export::setDirectoryAsker(DirectoryAsker asker)
{
    directoryAsker() = std::move(asker);
}

void Export::on_toolButton_close_clicked()
{
    close();
}

void Export::on_toolButton_cancel_clicked()
{
    close();
}

void Export::on_pushButton_export_path_clicked()
{
    const QString caption = tr("choose export path Directory");
    const QString start = ui->lintEdit_export_path->text().trimmed();
    QString chosen = directoryAsker() ? directoryAsker()(this, caption, start)
                                      : QFileDialog::getExistingDirectory(this, caption, start,
                                                                          QFileDialog::ShowDirsOnly);
    chosen = QDir::toNativeSeparators(chosen);
    // A cancelled choice leaves the folder typed before in place.
    if (!chosen.isEmpty())
        ui->lintEdit_export_path->setText(chosen.trimmed());
}

void Export::on_toolButton_ok_clicked()
{
    const QString folder = ui->lintEdit_export_path->text().trimmed();
    if (folder.isEmpty()) {
        // Text made only of spaces counts as empty and is wiped; the dialog stays open for another
        // try.
        ui->lintEdit_export_path->clear();
        ShellMessage::warning(this, tr("Tips"), tr("Please enter the export path"));
        return;
    }
    const QString name = ui->lintEdit_fullname->text().trimmed();
    if (name.isEmpty()) {
        ui->lintEdit_fullname->clear();
        ShellMessage::warning(this, tr("Tips"), tr("Please enter the file name"));
        return;
    }
    QString format = ui->comboBox_format->currentText();
    if (format == QLatin1String("DICOM"))
        format = QStringLiteral("DCM");
    // With folder "D:/out", proposed name "A1" and typed name "B2" this sends "D:/out/A1" and
    // "B2": the first argument keeps the proposed name even when the user typed another.
    emit SendExportChoice(folder + "/" + initialName_, name, format);
    if (format != defaultFormat_) {
        SettingSave save(this);  // told, should the disk refuse it, once its writer is done
        save.take(SettingStore().UpdateImageFormatSetting(format));
    }
    close();
}
