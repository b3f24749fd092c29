/*
 * Drives the window for making a gain template. Clicks change which buttons are visible and leave
 * as numbers through sig_gainCor: 1 for Start, 4 for Accept, 3 for Generate and 2 when the window
 * closes. Progress comes back through showFrame, showRefusal and showResult. showFrame stores the
 * stage and total that the Accept click later compares, and init stores the language and texts
 * path that text reads, so init has to run before translated labels or messages can be found.
 */
#include "gainCalibration.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QScreen>
#include <QSettings>
#include <algorithm>

#include "ui_gainCalibration.h"
#include "ui_gainCalibrationResult.h"

namespace {

// Puts window's centre on the centre of anchor's window, or of the screen without one.
void centreOn(QWidget *window, QWidget *anchor)
{
    QRect area;
    // A hidden anchor window counts as no anchor, so the screen is used instead.
    if (anchor && anchor->window()->isVisible())
        area = anchor->window()->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With neither a visible anchor nor a primary screen the window stays where it is.
    if (area.isEmpty())
        return;
    // move() places a window by the corner of its frame, so the centring uses the frame too.
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

}  // namespace

gainCalibration::gainCalibration(QWidget *parent) : QWidget(parent, Qt::Window), ui(new Ui::gainCalibration)
{
    ui->setupUi(this);
    ui->lineEdit_Expected->setText("8000-12000");
    ui->pushButton_cancel->hide();
    ui->pushButton_generate->hide();
    ui->pushButton_Accept->hide();
    ui->lineEdit_Expected->setReadOnly(true);
    ui->lineEdit_Current->setReadOnly(true);
    ui->lineEdit_Stage->setReadOnly(true);
    setWindowTitle("GainCalibration");
}

gainCalibration::~gainCalibration()
{
    delete ui;
}

QString gainCalibration::text(const QString &key) const
{
    // A key absent under the language gives an empty string; showResult tests for that and falls
    // back.
    QSettings settings(textIniPath_, QSettings::IniFormat);
    // Stored as UTF-8: each character read is one byte of it.
    return QString::fromUtf8(settings.value(language_ + "/" + key).toString().toLatin1());
}

void gainCalibration::init(QString folder)
{
    language_ = QSettings(folder + "/Config/HVKSetting.ini", QSettings::IniFormat)
                    .value("BaseSetting/Language")
                    .toString();
    textIniPath_ = folder + "/sensorConfig/Sensor/text.ini";
    qDebug() << "void gainCalibration::init(QString path): " << folder;
    qDebug() << "void gainCalibration::init(QString path): " << language_;
    qDebug() << "void gainCalibration::init(QString path): " << textIniPath_;
    ui->pushButton_Start->setText(text("Start"));
    ui->pushButton_cancel->setText(text("Cancel"));
    ui->pushButton_generate->setText(text("Generate"));
    ui->pushButton_Accept->setText(text("Accept"));
    ui->label_Stage->setText(text("Stage"));
    ui->label_ExpectedValued->setText(text("Expected Value"));
    ui->label_CurrentValue->setText(text("Current Value"));
    setWindowTitle(text("GainCalibration"));
}

void gainCalibration::showCentred()
{
    adjustSize();
    // 867 x 719 is a minimum: a form whose own size is larger keeps it. The size is settled before
    // centring, which depends on it.
    resize(size().expandedTo(QSize(867, 719)));
    centreOn(this, parentWidget() ? parentWidget() : QApplication::activeWindow());
    show();
}

void gainCalibration::showFrame(int stage, int total, int value, QImage picture)
{
    stage_ = stage;
    total_ = total;
    // After the last accepted exposure the count stays at the total.
    ui->lineEdit_Stage->setText(QString("%1/%2").arg(std::min(stage, std::max(total, 0))).arg(total));
    ui->lineEdit_Current->setText(QString::number(value));
    // Without a picture the texts change, but the old image and the Accept button stay as they
    // are.
    if (picture.isNull())
        return;
    ui->label_gainImage->setPixmap(QPixmap::fromImage(picture.scaled(
        ui->label_gainImage->width(), ui->label_gainImage->height(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ui->label_gainImage->setAlignment(Qt::AlignCenter);
    // Accept needs 8001 to 11999: 8000 or 12000 hides it. Within that range but past the total,
    // the button keeps the state it had.
    if (value < 8001 || value > 11999)
        ui->pushButton_Accept->hide();
    else if (stage <= total)
        ui->pushButton_Accept->show();
}

void gainCalibration::showRefusal(const QString &reason)
{
    ui->label_message->setText(tr("The exposure was not taken: %1").arg(reason));
}

void gainCalibration::showResult(bool ok, const QString &reason)
{
    // The program's message-box look: a title bar of its own, the notice picture, one button.
    QDialog box(this, Qt::Dialog | Qt::FramelessWindowHint);
    Ui::gainCalibrationResult form;
    form.setupUi(&box);
    QString title = text("GainCalibration");
    if (title.isEmpty())
        title = windowTitle().isEmpty() ? QStringLiteral("GainCalibration") : windowTitle();
    form.label->setText(title);
    box.setWindowTitle(title);
    QString message = text(ok ? "Calibration successful" : "Calibration failed");
    if (message.isEmpty())
        message = ok ? tr("Calibration successful") : tr("Calibration failed");
    if (!ok && !reason.isEmpty())
        message += "\n" + reason;
    form.label_text->setText(message);
    form.label_image->setProperty("notice", true);
    form.pushButton_yes->setText(tr("OK"));
    box.setWindowModality(Qt::WindowModal);
    centreOn(&box, this);
    box.exec();
}

void gainCalibration::on_pushButton_Start_clicked()
{
    ui->pushButton_Start->hide();
    ui->pushButton_cancel->show();
    emit sig_gainCor(1);
}

void gainCalibration::on_pushButton_Accept_clicked()
{
    // Hidden before the signal: a directly connected slot may call showFrame during the emit, and
    // hiding afterwards would undo the button it showed.
    ui->pushButton_Accept->hide();
    ui->label_message->clear();
    // At stage 5 of 5 this click accepts the last exposure, so Generate appears.
    if (stage_ == total_)
        ui->pushButton_generate->show();
    emit sig_gainCor(4);
}

void gainCalibration::on_pushButton_generate_clicked()
{
    // The template is made behind the dialog; its result box follows.
    ui->pushButton_generate->hide();
    emit sig_gainCor(3);
}

void gainCalibration::on_pushButton_cancel_clicked()
{
    // Goes through closeEvent, so Cancel and the title bar's close button both send state 2.
    close();
}

void gainCalibration::closeEvent(QCloseEvent *event)
{
    emit sig_gainCor(2);
    QWidget::closeEvent(event);
}
