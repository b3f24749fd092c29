#include "Diagnose/DiagnoseInterfacePreChoice.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QEvent>
#include <utility>

#include "Records/Image.h"
#include "Records/Patient.h"
#include "Setting/SettingStore.h"
#include "ui_DiagnoseInterfacePreChoice.h"

namespace {
const QString kDay = QStringLiteral("yyyy-MM-dd");

// A stored time as "yyyy-MM-dd", empty when it cannot be read.
QString dayOf(const QString &time, const QString &format)
{
    return QDateTime::fromString(time.trimmed(), format).toString(kDay);
}

bool before(const QString &a, const QString &b)
{
    return a.trimmed().toLocal8Bit() < b.trimmed().toLocal8Bit();
}
}  // namespace

DiagnoseInterfacePreChoice::DiagnoseInterfacePreChoice(DiagnoseInfo *, QWidget *parent)
    : QWidget(parent), ui(new Ui::DiagnoseInterfacePreChoice)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    ui->pushButton_TWAIN->hide();

    ui->label->setText(tr("Start："));
    ui->label_2->setText(tr("End："));
    ui->pushButton_noAnalysis->setText(tr("noAnal"));
    ui->pushButton_excellent->setText(tr("excell"));
    ui->pushButton_acceptable->setText(tr("accept"));
    ui->pushButton_unacceptable->setText(tr("unaccept"));
    ui->pushButton_fileImport->setText(tr("File Import"));

    ui->dateEditStart->setCalendarPopup(true);
    startCalendar = new QCalendarWidget(ui->dateEditStart);
    connect(ui->dateEditStart, &HVKQDateEdit::clicked, this, &DiagnoseInterfacePreChoice::ReceiveClickedStart);
    connect(startCalendar, &QCalendarWidget::clicked, this, &DiagnoseInterfacePreChoice::setDataSlotStart);
    ui->dateEditStart->setCalendarWidget(startCalendar);
    ui->dateEditEnd->setCalendarPopup(true);
    endCalendar = new QCalendarWidget(ui->dateEditEnd);
    connect(ui->dateEditEnd, &HVKQDateEdit::clicked, this, &DiagnoseInterfacePreChoice::ReceiveClickedEnd);
    connect(endCalendar, &QCalendarWidget::clicked, this, &DiagnoseInterfacePreChoice::setDataSlotEnd);
    ui->dateEditEnd->setCalendarWidget(endCalendar);

    SettingStore settings;
    const QString language = settings.GetLanguageSetting();
    QLocale locale(QLocale::English);
    QString format = kDay;
    if (language == QLatin1String("CH")) {
        locale = QLocale(QLocale::Chinese);
    } else if (language == QLatin1String("PTY") || language == QLatin1String("FR") ||
               language == QLatin1String("EN")) {
        locale = QLocale(language == QLatin1String("PTY") ? QLocale::Portuguese
                                                           : (language == QLatin1String("FR") ? QLocale::French
                                                                                              : QLocale::English));
        format = QStringLiteral("dd/MM/yyyy");
        ui->pushButton_Kovo4K->hide();
    }
    for (QDateEdit *edit : {static_cast<QDateEdit *>(ui->dateEditStart), static_cast<QDateEdit *>(ui->dateEditEnd)}) {
        edit->setDisplayFormat(format);
        edit->calendarWidget()->setLocale(locale);
    }

    const QString edition = settings.GetOEMSetting();
    if (edition == QLatin1String("2")) {
        ui->pushButton_Kovo4K->setText(QStringLiteral("Moxen Scanner"));
        ui->pushButton_Kovo4K->hide();
        ui->pushButton_sersor->setText(QStringLiteral("Moxen Sensor"));
        ui->pushButton_sersor->show();
        ui->pushButton_ostra->setText(QStringLiteral("Ostra"));
    } else if (edition == QLatin1String("3")) {
        ui->pushButton_Kovo4K->setText(QStringLiteral("Kovo"));
        ui->pushButton_sersor->setText(tr("tevo DS"));
        ui->pushButton_ostra->setText(tr("tevo PS"));
    } else {
        ui->pushButton_Kovo4K->setText(QStringLiteral("Kovo"));
        ui->pushButton_sersor->setText(tr("Sensor"));
        ui->pushButton_ostra->setText(QStringLiteral("Ostra"));
    }
    ui->pushButton_ostra->show();
}

DiagnoseInterfacePreChoice::~DiagnoseInterfacePreChoice()
{
    delete ui;
}

QPair<QString, QString> DiagnoseInterfacePreChoice::proposedRange(const Patient &patient, const QDate &today)
{
    QString start = dayOf(patient.newDate, QStringLiteral("yyyy-MM-dd hh:m:ss"));
    QString end = today.toString(kDay);
    if (before(end, start))
        std::swap(start, end);
    for (const Image &image : patient.images) {
        const QString day = dayOf(image.imageTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (day.isEmpty())
            continue;  // an image without a readable time leaves the proposal alone
        if (start.isEmpty() || before(day, start))
            start = day;
        if (before(end, day))
            end = day;
    }
    if (start.isEmpty())
        start = end;
    return {start, end};
}

void DiagnoseInterfacePreChoice::setPatient(Patient *p)
{
    patient = p;
    if (!hasPatient()) {
        ui->dateEditStart->setDate(QDate::currentDate());
        ui->dateEditEnd->setDate(QDate::currentDate());
        return;
    }
    const QPair<QString, QString> range = proposedRange(*patient, QDate::currentDate());
    ui->dateEditStart->setDate(QDate::fromString(range.first, kDay));
    ui->dateEditEnd->setDate(QDate::fromString(range.second, kDay));
}

void DiagnoseInterfacePreChoice::showPage(const QString &name)
{
    if (name == QLatin1String("date"))
        ui->stackedWidget->setCurrentWidget(ui->page_date);
    else if (name == QLatin1String("source"))
        ui->stackedWidget->setCurrentWidget(ui->page_source);
    else if (name == QLatin1String("analysis"))
        ui->stackedWidget->setCurrentWidget(ui->page_analysis);
}

bool DiagnoseInterfacePreChoice::hasPatient() const
{
    return patient && !patient->guid.isEmpty();
}

void DiagnoseInterfacePreChoice::coupleLimits()
{
    if (!hasPatient())
        return;
    if (ui->dateEditEnd->date().isValid())
        ui->dateEditStart->setMaximumDate(ui->dateEditEnd->date());
    if (ui->dateEditStart->date().isValid())
        ui->dateEditEnd->setMinimumDate(ui->dateEditStart->date());
}

void DiagnoseInterfacePreChoice::sendRange()
{
    if (hasPatient())
        emit SendData(ui->dateEditStart->date().toString(kDay), ui->dateEditEnd->date().toString(kDay));
}

void DiagnoseInterfacePreChoice::ReceiveClickedStart()
{
    coupleLimits();
}

void DiagnoseInterfacePreChoice::ReceiveClickedEnd()
{
    coupleLimits();
}

void DiagnoseInterfacePreChoice::setDataSlotStart()
{
    sendRange();
}

void DiagnoseInterfacePreChoice::setDataSlotEnd()
{
    sendRange();
}

void DiagnoseInterfacePreChoice::on_pushButton_noAnalysis_clicked()
{
    emit SendData(QStringLiteral("imageAnalysis"), QStringLiteral("No Analysis"));
}

void DiagnoseInterfacePreChoice::on_pushButton_excellent_clicked()
{
    emit SendData(QStringLiteral("imageAnalysis"), QStringLiteral("Excellent"));
}

void DiagnoseInterfacePreChoice::on_pushButton_acceptable_clicked()
{
    emit SendData(QStringLiteral("imageAnalysis"), QStringLiteral("Acceptable"));
}

void DiagnoseInterfacePreChoice::on_pushButton_unacceptable_clicked()
{
    emit SendData(QStringLiteral("imageAnalysis"), QStringLiteral("UnAcceptable"));
}

void DiagnoseInterfacePreChoice::on_pushButton_TWAIN_clicked()
{
    emit SendData(QStringLiteral("source"), QStringLiteral("TWAIN"));
}

void DiagnoseInterfacePreChoice::on_pushButton_Kovo4K_clicked()
{
    emit SendData(QStringLiteral("source"), QStringLiteral("Kovo"));
}

void DiagnoseInterfacePreChoice::on_pushButton_sersor_clicked()
{
    emit SendData(QStringLiteral("source"), QStringLiteral("Sensor"));
}

void DiagnoseInterfacePreChoice::on_pushButton_fileImport_clicked()
{
    emit SendData(QStringLiteral("source"), QStringLiteral("File Import"));
}

void DiagnoseInterfacePreChoice::on_pushButton_ostra_clicked()
{
    emit SendData(QStringLiteral("source"), QStringLiteral("Ostra"));
}

bool DiagnoseInterfacePreChoice::event(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && QApplication::activeWindow() != this)
        close();
    return QWidget::event(event);
}
