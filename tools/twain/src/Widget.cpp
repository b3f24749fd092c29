#include "Widget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMovie>
#include <opencv2/imgcodecs.hpp>

#include "CVS.h"
#include "DialogXRaySource.h"
#include "Kovo.h"
#include "TwainSettings.h"
#include "TwainStyle.h"
#include "UDPSocket.h"
#include "brixImage.h"
#include "quillon/platform/Processes.h"
#include "quillon/platform/qt/WindowShowing.h"
#include "quillon/platform/WholeFile.h"
#include "quillon/platform/qt/WebPages.h"
#include "setTrigger.h"
#include "ui_Widget.h"

QString twainAdminCode()
{
    return QStringLiteral(TWAIN_ADMIN_CODE);
}

QUrl twainDownloadPage()
{
    return QUrl(QStringLiteral(TWAIN_DOWNLOAD_PAGE));
}

namespace {

QIcon iconWithHover(const QString &normal, const QString &hover)
{
    QIcon icon(":/images/" + normal);
    if (!hover.isEmpty())
        icon.addFile(":/images/" + hover, QSize(), QIcon::Active);
    return icon;
}

}  // namespace

Widget::Widget(QWidget *parent) : QWidget(parent), ui_(new Ui::Widget)
{
    TwainStyle::initResources();
    ui_->setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint);
    setFixedSize(640, 480);
    asker_ = [](const QString &title, const QString &text, QMessageBox::StandardButtons buttons) {
        return QMessageBox::information(nullptr, title, text, buttons);
    };
    mainProgramRuns_ = [] { return !quillon::platform::findUserProcesses("Quillon").empty(); };

    udp_ = new UDPSocket();
    trigger_ = new setTrigger();
    connect(trigger_, &setTrigger::sig_trigger, this, &Widget::setTriggerPar);
    connect(trigger_, &setTrigger::settingNotSaved, this, &Widget::tellNotSaved);
    trigger_->hide();
    ui_->pushButton_open_sensor->hide();

    processingGroup_.addButton(ui_->radioButton_init, 0);
    processingGroup_.addButton(ui_->radioButton_hd, 1);
    processingGroup_.addButton(ui_->radioButton_ultraHD, 2);
    searching_ = new QMovie(":/images/8.gif", QByteArray(), this);
    acquiring_ = new QMovie(":/images/12.gif", QByteArray(), this);
    ui_->radioButton_init->hide();

    if (twain::readSetting("SENSOR/admin") != twainAdminCode()) {
        ui_->pushButton_softMode->hide();
        ui_->pushButton_softModeImg->hide();
    }
    loadImageSettings();

    xray_ = new DialogXRaySource();
    xray_->setModal(true);
    connect(xray_, &DialogXRaySource::closeUIXRay, this, &Widget::closeXRaySource);
    connect(xray_, &DialogXRaySource::settingNotSaved, this, &Widget::tellNotSaved);
    if (twain::readSetting("X-Ray/First") == "false")
        xray_->show();
    else
        startSession();

    connect(&checkTimer_, &QTimer::timeout, this, &Widget::proTimeout);
    checkTimer_.start(500);
}

Widget::~Widget()
{
    shutdown();
    delete xray_;
}

void Widget::loadImageSettings()
{
    udp_->start(QThread::InheritPriority);
    setWindowTitle("TWAIN Sensor");
    processedPath_ = twain::readSetting("IMAHE/ImageProPth");
    originalPath_ = twain::readSetting("IMAHE/ImageOrgPth");
    scanPath_ = twain::readSetting("IMAHE/ImageScanPth");
    saveOriginal_ = twain::settingInt("IMAHE/IsSaveOrg");
    saveProcessed_ = twain::settingInt("IMAHE/IsSavePro");
    processingType_ = twain::settingInt("IMAHE/ProType");
    autoSave_ = twain::settingInt("IMAHE/AutoSave") != 0;
    ui_->radioButton->setChecked(autoSave_);
    ui_->pushButton_image_save->setEnabled(false);
    (processingType_ == 0 ? ui_->radioButton_init : processingType_ == 1 ? ui_->radioButton_hd : ui_->radioButton_ultraHD)
        ->setChecked(true);
    for (const QString &folder : {processedPath_, originalPath_}) {
        if (folder.isEmpty())
            continue;
        const QString mapped = twain::mappedPath(folder);
        if (!QFileInfo(mapped).isDir())
            QDir().mkpath(mapped);
    }
}

void Widget::startSession()
{
    kovo_ = new Kovo();
    kovo_->sensorInit().setAsker(asker_);
    connect(kovo_, &Kovo::sig_KovoState, this, &Widget::slot_KovoState);
    connect(kovo_, &Kovo::sig_triggerWritten, this, &Widget::triggerWritten);
    kovo_->startConnecting();
    setConnectedLook(false);
}

void Widget::closeXRaySource()
{
    // The sensor's trigger is written from the stored source: a save of the dialog still on its
    // way (OK, then the dialog closed) is waited for.
    if (xray_->saving()) {
        connect(xray_, &DialogXRaySource::saveAnswered, this, &Widget::closeXRaySource, Qt::UniqueConnection);
        return;
    }
    disconnect(xray_, &DialogXRaySource::saveAnswered, this, &Widget::closeXRaySource);
    if (!kovo_ && !closed_)
        startSession();
}

void Widget::showWithHover(const char *button, const QString &normal, const QString &hover, bool enabled)
{
    auto *b = findChild<QPushButton *>(button);
    b->setIcon(iconWithHover(normal, hover));
    b->setEnabled(enabled);
}

void Widget::setConnectedLook(bool connected)
{
    ui_->pushButton_setTrigger->setEnabled(connected);
    if (connected) {
        ui_->pushButton_setTrigger->setIcon(iconWithHover("Setting.png", "Setting_hover.png"));
        ui_->label_sevice_state->setPixmap(QPixmap(":/images/7.png"));
        ui_->label_sevice_state->show();
        searching_->stop();
        ui_->label_movie->hide();
        return;
    }
    ui_->pushButton_setTrigger->setIcon(iconWithHover("Setting_hover.png", QString()));
    ui_->label_sevice_state->setPixmap(QPixmap(":/images/6.png"));
    ui_->label_sevice_state->hide();
    showWithHover("pushButton_image_save", "Save_check.png", QString(), false);
    showWithHover("pushButton_roateLeft90", "17.png", QString(), false);
    showWithHover("pushButton_filpVertical", "11.png", QString(), false);
    showWithHover("pushButton_rotateRight90", "15.png", QString(), false);
    showWithHover("pushButton_filpHorizontal", "19.png", QString(), false);
    acquiring_->stop();
    ui_->label_movie->setMovie(searching_);
    searching_->start();
    ui_->label_movie->show();
}

void Widget::slot_KovoState(int state)
{
    switch (state) {
    case 0:
        qDebug() << "SENSOR_DISCONNECT";
        setConnectedLook(false);
        break;
    case 1:
        qDebug() << "SENSOR_CONNECT";
        setConnectedLook(true);
        refreshTriggerPanel();
        break;
    case 2: {
        if (!kovo_)
            break;
        const cv::Mat image = kovo_->getImage().clone();
        if (image.empty())
            break;
        processImage(image);
        acquiring_->stop();
        showWithHover("pushButton_image_save", "Save.png", "Save_check.png", true);
        showWithHover("pushButton_roateLeft90", "16.png", "17.png", true);
        showWithHover("pushButton_filpVertical", "10.png", "11.png", true);
        showWithHover("pushButton_rotateRight90", "14.png", "15.png", true);
        showWithHover("pushButton_filpHorizontal", "18.png", "19.png", true);
        ui_->radioButton_init->setEnabled(true);
        ui_->label_sevice_state->setPixmap(QPixmap(":/images/7.png"));
        ui_->label_sevice_state->show();
        ui_->label_movie->hide();
        break;
    }
    case 3:
        qDebug() << "SENSOR_Imageing";
        ui_->label_movie->setMovie(acquiring_);
        acquiring_->start();
        ui_->label_movie->show();
        ui_->label_sevice_state->hide();
        break;
    case 7:
        setConnectedLook(false);
        break;
    case 12:
        qDebug() << "SENSOR_Create_Fail";
        break;
    case 5: qDebug() << "SENSOR_OPenLib_Fail"; break;
    case 6: qDebug() << "SENSOR_GetWorkDirPath_Fail"; break;
    case 8: qDebug() << "SENSOR_Reset_Fail"; break;
    case 9: qDebug() << "SENSOR_WriteUserROM_Fail"; break;
    case 10: qDebug() << "SENSOR_SetCorrectOption_Fail"; break;
    case 11: qDebug() << "SENSOR_Reset_Success"; break;
    case 13: qDebug() << "SENSOR_Cmd_Connect_Fail"; break;
    case 14: qDebug() << "SENSOR_Init_Fail"; break;
    default: break;
    }
}

void Widget::refreshTriggerPanel()
{
    if (!kovo_)
        return;
    kovo_->readTrigger();
    const KovoData data = kovo_->getData();
    trigger_->showSensorValues(data.triggerMode.toInt(), data.triggerThreshold.toInt());
    qDebug() << " ***************** ";
}

void Widget::on_pushButton_open_sensor_clicked()
{
    ui_->pushButton_open_sensor->setEnabled(false);
    if (!kovo_)
        return;
    kovo_->startConnecting();
}

void Widget::on_radioButton_clicked()
{
    // The switch waits for the file's answer, then shows what is stored.
    ui_->radioButton->setEnabled(false);
    twain::writeSettingsAside(this, {{"IMAHE/AutoSave", autoSave_ ? "0" : "1"}},
                              [this, showing = quillon::platform::thisShowing(this)](bool stored, const QString &reason) {
                                  if (!showing())
                                      return;  // closed meanwhile: the program ends
                                  ui_->radioButton->setEnabled(true);
                                  autoSave_ = twain::settingInt("IMAHE/AutoSave") != 0;
                                  ui_->radioButton->setChecked(autoSave_);
                                  if (!stored)
                                      tellNotSaved(reason);
                              });
}

void Widget::setProcessingType(int type)
{
    // The choice waits for the file's answer; the picture is processed with what is stored.
    const auto choosable = [this](bool enabled) {
        ui_->radioButton_init->setEnabled(enabled);
        ui_->radioButton_hd->setEnabled(enabled);
        ui_->radioButton_ultraHD->setEnabled(enabled);
    };
    choosable(false);
    twain::writeSettingsAside(this, {{"IMAHE/ProType", QString::number(type)}},
                              [this, type, choosable, showing = quillon::platform::thisShowing(this)](
                                  bool stored, const QString &reason) {
                                  if (!showing())
                                      return;  // closed meanwhile: the program ends
                                  choosable(true);
                                  processingType_ = stored ? type : twain::settingInt("IMAHE/ProType");
                                  if (!stored)
                                      (processingType_ == 0   ? ui_->radioButton_init
                                       : processingType_ == 1 ? ui_->radioButton_hd
                                                              : ui_->radioButton_ultraHD)
                                          ->setChecked(true);
                                  applyProcessing();
                                  if (!stored)
                                      tellNotSaved(reason);
                              });
}

void Widget::tellNotSaved(const QString &reason)
{
    ask("Prompt", twain::notSavedText(reason));
}

void Widget::on_radioButton_init_clicked()
{
    setProcessingType(0);
}

void Widget::on_radioButton_hd_clicked()
{
    setProcessingType(1);
}

void Widget::on_radioButton_ultraHD_clicked()
{
    setProcessingType(2);
}

cv::Mat Widget::makeLevelBar(int level, int columns, int rows)
{
    if (level < 1)
        level = 1;
    else if (level > 100)
        level = 99;
    // Blue-green-red, as the display conversion expects.
    const cv::Scalar red(37, 45, 186), orange(0, 149, 254), green(64, 201, 39);
    const cv::Scalar colour = level <= 20 ? red : level <= 40 ? orange : level <= 60 ? green : level <= 80 ? orange : red;
    cv::Mat bar(rows, columns, CV_8UC3, cv::Scalar(40, 40, 40));
    const int height = rows * level / 100;
    bar.rowRange(rows - height, rows).setTo(colour);
    return bar;
}

void Widget::processImage(cv::Mat image)
{
    int level = 0;
    initial_ = brix_InitSensorImg(image, level);
    shown_ = initial_;
    const QImage bar = CVS::cvMatToQImage(makeLevelBar(level, 10, 200));
    ui_->label_luminance->setScaledContents(true);
    ui_->label_luminance->setPixmap(
        QPixmap::fromImage(bar.scaled(ui_->label_luminance->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ui_->label_luminance->show();
    applyProcessing();
    if (!autoSave_)
        ui_->pushButton_image_save->setEnabled(true);
    else if (!shown_.empty())
        saveAndAnnounce();
}

void Widget::applyProcessing()
{
    if (shown_.empty())
        return;
    if (processingType_ == 0)
        shown_ = initial_;
    else if (processingType_ == 1)
        shown_ = brix_Fine(initial_);
    else
        shown_ = brix_HD(initial_);
    showImage(shown_);
}

void Widget::showImage(cv::Mat image)
{
    const QImage converted = CVS::cvMatToQImage(image);
    ui_->label_image->setAlignment(Qt::AlignCenter);
    if (converted.isNull()) {
        ui_->label_image->clear();
        return;
    }
    ui_->label_image->setPixmap(QPixmap::fromImage(
        converted.scaled(ui_->label_image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ui_->label_image->show();
}

void Widget::on_pushButton_filpHorizontal_clicked()
{
    shown_ = brix_flip(shown_, 1);
    showImage(shown_);
}

void Widget::on_pushButton_filpVertical_clicked()
{
    shown_ = brix_flip(shown_, 0);
    showImage(shown_);
}

void Widget::on_pushButton_roateLeft90_clicked()
{
    shown_ = brix_rotate(shown_, 90);
    showImage(shown_);
}

void Widget::on_pushButton_rotateRight90_clicked()
{
    shown_ = brix_rotate(shown_, 270);
    showImage(shown_);
}

void Widget::saveAndAnnounce()
{
    const std::string path = twain::mappedPath(scanPath_).toUtf8().toStdString();
    // Encoded in memory and put down whole: the data source never reads a scan cut short.
    bool written = false;
    try {
        std::vector<uchar> bytes;
        const std::string suffix = QFileInfo(QString::fromStdString(path)).suffix().toStdString();
        std::string reason;
        written = !scanPath_.isEmpty() && cv::imencode("." + suffix, shown_, bytes) &&
                  quillon::platform::writeWholeFile(path, bytes.data(), bytes.size(), &reason);
        if (!written)
            qWarning() << "scan file not written:" << reason.c_str();
    } catch (const cv::Exception &e) {
        qWarning() << "scan file not written:" << e.what();
    }
    // The data source is told only about a file that was written.
    if (!written) {
        ask("Prompt", "Failed to save the image");
        return;
    }
    udp_->UDPSendDataScan();
}

void Widget::on_pushButton_image_save_clicked()
{
    if (!shown_.empty())
        saveAndAnnounce();
}

QMessageBox::StandardButton Widget::ask(const QString &title, const QString &text)
{
    return asker_(title, text, QMessageBox::Ok);
}

void Widget::setTriggerPar()
{
    // The writes wait for the sensor between its exposures, behind the window: their box follows.
    if (kovo_)
        kovo_->writeTriggerBehind();
}

void Widget::triggerWritten(bool written)
{
    if (!kovo_)
        return;
    if (written) {
        ask("Prompt", "Modify the success!");
    } else {
        ask("Prompt", "Modify the failure!");
        kovo_->readTrigger();
    }
    refreshTriggerPanel();
}

void Widget::on_pushButton_setTrigger_clicked()
{
    refreshTriggerPanel();
    trigger_->show();
}

void Widget::on_pushButton_updata_clicked()
{
    quillon::platform::openWebPage(twainDownloadPage());
}

void Widget::on_pushButton_close_clicked()
{
    close();
}

void Widget::on_pushButton_softMode_clicked()
{
    if (kovo_)
        kovo_->sensorSetSoftModeBehind();
}

void Widget::on_pushButton_softModeImg_clicked()
{
    if (kovo_)
        kovo_->acquireSoftImageBehind();
}

void Widget::proTimeout()
{
    if (!mainProgramRuns_())
        return;
    checkTimer_.stop();
    ask("Title", "Quillon has been opened TWAIN will be closed");
    close();
}

void Widget::closeEvent(QCloseEvent *event)
{
    event->accept();
    shutdown();
}

void Widget::shutdown()
{
    if (closed_)
        return;
    closed_ = true;
    qDebug() << "closeEvent";
    qDebug() << "closeEvent Start";
    udp_->UDPSendDataClose();
    udp_->closeSocket();
    udp_->wait();
    checkTimer_.stop();
    delete kovo_;
    kovo_ = nullptr;
    delete udp_;
    udp_ = nullptr;
    delete trigger_;
    trigger_ = nullptr;
    qDebug() << "closeEvent End";
}
