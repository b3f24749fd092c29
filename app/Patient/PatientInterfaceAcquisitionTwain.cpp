// The acquisition page's TWAIN road: the sources of the TWAIN manager, the collect button's
// start and stop, and the pictures a source delivers.
#include <QDateTime>
#include <QShowEvent>
#include <QStandardItemModel>
#include <opencv2/imgproc.hpp>

#include "Patient/PatientInterfaceAcquisition.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Twain/QTwain.h"
#include "processing/matqimage.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
// Lists the TWAIN sources, starts and ends a TWAIN session and passes on the pictures it delivers.
// The first show of the page asks for the sources, and their arrival fills the combo box and adds
// a TWAIN row to the device list. The twainOpen flag is the state the rest shares: TWAIN_clicked
// sets it once the source has started, CloseTwain clears it, and the closing and failure handlers
// act on it. A delivered picture is turned into a matrix, made grey and handed to GetImage.
const char *const kSource = "PatientInterfaceAcquisition.cpp";
}

void PatientInterfaceAcquisition::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    twain->setParentWidget(this);
    // Showing the page again must not list the sources twice, since onSources appends to the combo
    // box without clearing it. While the manager is not valid the flag stays unset, so a later
    // show tries again.
    if (!twainListed && twain->isValid()) {
        twainListed = true;
        twain->listSources();
    }
}

int PatientInterfaceAcquisition::twainRow() const
{
    // The TWAIN row comes right after the edition's own rows: with two of those its index is 2,
    // and it exists once the model holds at least three rows. Otherwise the answer is -1.
    const int row = AcquisitionRules::deviceRows(editionIndex).size();
    return deviceModel != nullptr && deviceModel->rowCount() > row ? row : -1;
}

void PatientInterfaceAcquisition::onSources(QVector<TW_IDENTITY> sources)
{
    // The product name is a fixed-size character array, so the length is bounded by the array in
    // case no terminating zero is found.
    for (const TW_IDENTITY &id : sources)
        ui->comboBox_twainSource->addItem(
            QIcon(), QString::fromLatin1(id.ProductName, static_cast<int>(qstrnlen(id.ProductName, sizeof id.ProductName))),
            QVariant());
    if (ui->comboBox_twainSource->count() > 0 && twainRow() < 0) {
        auto *item = new QStandardItem(QStringLiteral("TWAIN"));
        item->setEditable(false);
        deviceModel->appendRow(item);
    }
}

void PatientInterfaceAcquisition::on_comboBox_twainSource_currentIndexChanged(int index)
{
    if (twain == nullptr)
        return;
    twain->selectSource(index);
    MyLogger::log_qWarning(kSource, twain->isValid() ? "11111!" : "22222!", "");
}

bool PatientInterfaceAcquisition::TWAIN_clicked()
{
    MyLogger::log_qInfo(kSource, "TWAIN_clicked << start", "");
    if (!patientId.isEmpty()) {
        // A source that cannot be started leaves the road closed and says so.
        if (!dowork(QStringLiteral("twain"))) {
            notice(tr("tips"), tr("No devices are currently available"));
            return false;
        }
        twainOpen = true;
        if (source == "TWAIN")
            ui->pushButton_collection->setText(tr("Close"));
        return true;
    }
    MyLogger::log_qInfo(kSource, "TWAIN_clicked << end", "");
    return false;
}

void PatientInterfaceAcquisition::CloseTwain()
{
    MyLogger::log_qInfo(kSource, "CloseTwain << start", "");
    // The button's text changes only while TWAIN is the chosen device; the flag below is cleared
    // in either case.
    if (source == "TWAIN")
        ui->pushButton_collection->setText(tr("Open"));
    twainOpen = false;
    MyLogger::log_qInfo(kSource, "CloseTwain << end", "");
}

bool PatientInterfaceAcquisition::OpenTwainSource()
{
    if (twain->acquire()) {
        MyLogger::log_qWarning(kSource, "acquire() call  successful!", "");
        return true;
    }
    MyLogger::log_qWarning(kSource, "acquire() call not successful!", "");
    return false;
}

void PatientInterfaceAcquisition::onDibAcquired(QPixmap pixmap)
{
    cv::Mat image = MatQImage::QImage2Mat(pixmap.toImage());
    if (image.data == nullptr || image.total() == 0) {
        notice(tr("Tips"), tr("Abnormal image data,failed to synthesize image"));
        return;
    }
    // The picture's matrix holds blue, green, red (and the unused alpha byte) in this order: it
    // is made grey here by its own colours, before the arrival processing's grey step, which
    // reads four channels as red first.
    if (image.channels() == 4) {
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
        image = grey;
    }
    const float factor = SettingStore().GetMeasurementFactorSetting();
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The picture goes to the patient who is current when it arrives, not the one at the time of
    // the click.
    GetImage(patientId, image, QStringLiteral("TWAIN"), factor, time, false);
}

void PatientInterfaceAcquisition::onTwainDepthNotTaken(int bits)
{
    notice(tr("Tips"), tr("The TWAIN source sent a picture of %1 bits per pixel, which is not taken; set the source "
                          "to 8-bit grey or 24-bit colour")
                           .arg(bits));
}

void PatientInterfaceAcquisition::onTwainSourceClosed()
{
    MyLogger::log_qWarning(kSource, "TWAIN source closed at its request", "");
    if (twainOpen)
        CloseTwain();
}

void PatientInterfaceAcquisition::onTwainTransferFailed(bool cancelled)
{
    MyLogger::log_qWarning(kSource, cancelled ? "TWAIN transfer cancelled" : "TWAIN transfer failed", "");
    // The session is closed before the message, so the button no longer offers to close it while
    // the user reads. A cancelled transfer closes it too, but without a message.
    if (twainOpen)
        CloseTwain();
    if (!cancelled)
        notice(tr("Tips"), tr("The image transfer from the TWAIN source failed"));
}
