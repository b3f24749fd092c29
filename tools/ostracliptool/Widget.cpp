/*
 * Two buttons drive the window, and both take their input from its text fields. Changing the
 * threshold checks the text, hands it to the settings writer and, once the file has answered,
 * reloads the field from the file. Reading a scan sends the file's bytes down two separate paths,
 * the outside decoder and the tool's own clipping, and both end in display(), which forwards to
 * one replaceable routine. The threshold used for reading is the field's current text, stored or
 * not.
 */
#include "Widget.h"

#include "ClipVariant.h"
#include "ui_Widget.h"

#include "Zephra.h"
#include "ostra/Clip.h"
#include "ostra/RawScanFile.h"

#include <QDebug>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <quillon/platform/qt/SettingsWriter.h>
#include <quillon/platform/qt/StoredSettings.h>
#include <quillon/platform/qt/WindowShowing.h>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

namespace {
const QString kThresholdKey = QStringLiteral("ImageProcessing/thresholdGray");
}

Widget::Widget(const QString &folder, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::Widget>()), programFolder(folder), displayRoutine(&Widget::showInWindow)
{
    // setupUi creates the fields filled below and connects the two on_ slots by object name, so
    // renaming a button in the form or a slot here breaks the connection without a compile error.
    ui->setupUi(this);
    ui->lineEdit->setText(programFolder.isEmpty() ? QStringLiteral("OstraSrcImage/")
                                                  : programFolder + QStringLiteral("/OstraSrcImage/"));
    loadThreshold();
}

Widget::~Widget() = default;

QString Widget::settingsPath() const
{
    const QString relative = QStringLiteral("Config/HVKOstraSetting.ini");
    return programFolder.isEmpty() ? relative : programFolder + QLatin1Char('/') + relative;
}

void Widget::setDisplay(Display display)
{
    displayRoutine = std::move(display);
}

void Widget::showInWindow(const std::string &name, const cv::Mat &image, int factor)
{
    // An empty image or a factor of zero or less would fail in the division or the resize below.
    if (image.empty() || factor <= 0)
        return;
    cv::Mat shown;
    // A stage smaller than the factor still shows as one pixel.
    cv::resize(image, shown, cv::Size(std::max(1, image.cols / factor), std::max(1, image.rows / factor)), 0, 0,
               cv::INTER_LINEAR);
    cv::imshow(name, shown);
    // HighGUI draws only while its events are processed, so without this short wait the window
    // could stay blank.
    cv::waitKey(1);
}

void Widget::display(const std::string &name, const cv::Mat &image, int factor)
{
    if (displayRoutine && !image.empty())
        displayRoutine(name, image, factor);
}

void Widget::loadThreshold()
{
    // 50 stands only while there is no file. A file without the key gives an empty text, which
    // replaces the 50.
    ui->lineEdit_th->setText(QStringLiteral("50"));
    if (QFile::exists(settingsPath())) {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        ui->lineEdit_th->setText(settings.value(kThresholdKey).toString());
    }
}

void Widget::on_pushButton_changePara_clicked()
{
    qDebug() << "on_pushButton_changePara_clicked = " << programFolder;
    const QString written = ui->lineEdit_th->text();
    // Only a threshold the clipping can use is stored.
    bool number = false;
    const int value = written.trimmed().toInt(&number);
    if (!number || !ostra::thresholdUsable(value)) {
        // The field goes back to the stored value before the box opens; the message can still
        // quote the refused text because written was copied first.
        loadThreshold();
        QMessageBox::information(this, QStringLiteral("Title"),
                                 QStringLiteral("The grey threshold must be a whole number from %1 to %2; \"%3\" was "
                                                "not saved")
                                     .arg(ostra::kThresholdMin)
                                     .arg(ostra::kThresholdMax)
                                     .arg(written),
                                 QMessageBox::Ok);
        return;
    }
    // Stored on the settings writer: a slow disk never holds the window; the button is busy until
    // the file has answered, and so is the field, which then shows what the file holds.
    ui->pushButton_changePara->setEnabled(false);
    ui->lineEdit_th->setEnabled(false);
    quillon::platform::storeIniSettingsAside(
        this, settingsPath(), {{kThresholdKey, written}},
        [this, written, showing = quillon::platform::thisShowing(this)](bool stored, const QString &reason) {
            if (!stored)
                qWarning().noquote() << "thresholdGray not stored:" << settingsPath() << "-" << reason;
            if (!showing())
                return;  // closed meanwhile: nobody is told
            ui->pushButton_changePara->setEnabled(true);
            ui->lineEdit_th->setEnabled(true);
            // Reloading on failure too puts the old value back in the field, so the text typed in
            // does not pass for a stored one.
            loadThreshold();
            if (!stored) {
                QMessageBox::information(this, QStringLiteral("Title"),
                                         QStringLiteral("The setting could not be saved: ") + reason, QMessageBox::Ok);
            } else if (ui->lineEdit_th->text() == written) {
                // A store that succeeded but reads back as another text gets no box.
                QMessageBox::information(this, QStringLiteral("Title"), QStringLiteral("change ok"), QMessageBox::Ok);
            }
        });
}

void Widget::on_pushButton_readBinFile_clicked()
{
    const QString path = ui->lineEdit->text();
    if (path.isEmpty())
        return;
    // Text that is no number, an empty field included, gives 0 here.
    const int threshold = ui->lineEdit_th->text().toInt();

    ostra::RawScanFile file = ostra::readRawScanFile(path);
    qDebug() << "magic" << QString::asprintf("%04X", file.magic) << "version"
             << QString::asprintf("%04X", file.version) << QString::asprintf("%d", file.version);
    if (file.bytes.isEmpty())
        qDebug() << "no scan data in" << path;

    // The outside decoder's view.
    cv::Mat zephra = file.bytes.isEmpty() ? cv::Mat() : DecodeOstraData(file.bytes.data(), file.bytes.size());
    if (!zephra.empty()) {
        int level = 0;
        zephra = cliptool::brix_InitOstraImg(zephra, level);
        // Half size for viewing, so 1000 x 1200 becomes 500 x 600; a side of one pixel stays at 1
        // instead of becoming 0.
        cv::resize(zephra, zephra, cv::Size(std::max(1, zephra.cols / 2), std::max(1, zephra.rows / 2)), 0, 0,
                   cv::INTER_LINEAR);
        display("hcg", zephra, 1);
    }

    // The tool's own decoding and clipping, stage by stage.
    const cv::Mat clipped = cliptool::decodeAndClip(
        file.bytes, threshold, [this](const std::string &name, const cv::Mat &image, int factor) {
            display(name, image, factor);
        });
    if (!clipped.empty())
        display("elamout", cliptool::normalise(clipped), 2);
}
