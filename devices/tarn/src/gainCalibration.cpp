#include "gainCalibration.h"

#include <QCloseEvent>
#include <QDebug>
#include <QMessageBox>
#include <QSettings>

#include "ui_gainCalibration.h"

gainCalibration::gainCalibration(QWidget *parent) : QWidget(parent), ui(new Ui::gainCalibration)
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

void gainCalibration::showFrame(int stage, int total, int value, QImage picture)
{
    stage_ = stage;
    total_ = total;
    ui->lineEdit_Stage->setText(QString("%1/%2").arg(stage).arg(total));
    ui->lineEdit_Current->setText(QString::number(value));
    if (picture.isNull())
        return;
    ui->label_gainImage->setPixmap(QPixmap::fromImage(picture.scaled(
        ui->label_gainImage->width(), ui->label_gainImage->height(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ui->label_gainImage->setAlignment(Qt::AlignCenter);
    if (value < 8001 || value > 11999)
        ui->pushButton_Accept->hide();
    else if (stage <= total)
        ui->pushButton_Accept->show();
}

void gainCalibration::showResult(bool ok)
{
    QMessageBox::about(nullptr, text("GainCalibration"), text(ok ? "Calibration successful" : "Calibration failed"));
}

void gainCalibration::on_pushButton_Start_clicked()
{
    ui->pushButton_Start->hide();
    ui->pushButton_cancel->show();
    emit sig_gainCor(1);
}

void gainCalibration::on_pushButton_Accept_clicked()
{
    ui->pushButton_Accept->hide();
    if (stage_ == total_)
        ui->pushButton_generate->show();
    emit sig_gainCor(4);
}

void gainCalibration::on_pushButton_generate_clicked()
{
    emit sig_gainCor(3);
}

void gainCalibration::on_pushButton_cancel_clicked()
{
    close();
}

void gainCalibration::closeEvent(QCloseEvent *event)
{
    emit sig_gainCor(2);
    QWidget::closeEvent(event);
}
