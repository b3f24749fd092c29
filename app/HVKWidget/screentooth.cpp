/*
 * Lets the user pick teeth on an adult and a child chart that share one selection. A press in
 * either chart arrives at ReceivePressed, which updates the tooth string and its patient type and
 * emits both. A press on the other chart first clears the old one, so the selection belongs to one
 * patient type at a time. Which chart is visible is decided apart from that, in
 * ReceivePatientTypeClicked.
 */
#include "HVKWidget/screentooth.h"

#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/toothnumbering.h"
#include "Setting/SettingStore.h"
#include "ui_screentooth.h"

#include <QDebug>
#include <QMouseEvent>

ScreenTooth::ScreenTooth(QWidget *parent) : QWidget(parent), ui(new Ui::ScreenTooth)
{
    ToothNumbering::loadPictures();
    ui->setupUi(this);
    // Qt::Dialog makes this a window of its own even with a parent. With no frame the user has no
    // title bar to move it by, so the mouse handlers below do that.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);

    m_adultTooth = new AdultTooth(this);
    connect(this, &ScreenTooth::SendToothCode, m_adultTooth, &AdultTooth::ReceiveToothCode);
    connect(m_adultTooth, &AdultTooth::SendPressed, this, &ScreenTooth::ReceivePressed);
    connect(m_adultTooth, &AdultTooth::SendPatientTypeClicked, this, &ScreenTooth::ReceivePatientTypeClicked);
    connect(this, &ScreenTooth::SendToothLocationAdult, m_adultTooth, &AdultTooth::ReceiveToothLocation);
    ui->horizontalLayout->setContentsMargins(0, 0, 0, 0);
    ui->horizontalLayout->addWidget(m_adultTooth);

    m_childTooth = new ChildTooth(this);
    connect(this, &ScreenTooth::SendToothCode, m_childTooth, &ChildTooth::ReceiveToothCode);
    connect(m_childTooth, &ChildTooth::SendPressed, this, &ScreenTooth::ReceivePressed);
    connect(m_childTooth, &ChildTooth::SendPatientTypeClicked, this, &ScreenTooth::ReceivePatientTypeClicked);
    connect(this, &ScreenTooth::SendToothLocationChild, m_childTooth, &ChildTooth::ReceiveToothLocation);
    ui->horizontalLayout->addWidget(m_childTooth);

    m_adultTooth->show();
    m_childTooth->hide();
    m_patientType.clear();
    m_toothLocation.clear();
    m_pass = true;
}

ScreenTooth::~ScreenTooth()
{
    delete ui;
}

// The tooth code is read from the settings at each showing, so a changed numbering reaches both
// charts the next time the popup opens.
void ScreenTooth::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    SettingStore store;
    const QString code = ToothNumbering::toothCodeOf(store.GetBaseSetting());
    emit SendToothCode(code);
    ui->label->setText(tr("Tooth(") + code + QStringLiteral(")"));
}

void ScreenTooth::ReceivePatientTypeClicked(QString patientType)
{
    if (patientType == QLatin1String("adult")) {
        m_adultTooth->show();
        m_childTooth->hide();
    } else if (patientType == QLatin1String("child")) {
        m_adultTooth->hide();
        m_childTooth->show();
    }
}

// Clearing the old chart runs inside this call. While m_pass is false, a press that chart might
// report back returns at once and cannot alter the half-changed selection.
void ScreenTooth::ReceivePressed(QString patientType, QString toothId)
{
    if (!m_pass)
        return;
    if (m_patientType.isEmpty()) {
        m_patientType = patientType;
        m_toothLocation = toothId;
    } else {
        if (patientType != m_patientType) {
            // A tooth of the other chart starts a new selection there: clear the old chart.
            m_pass = false;
            if (m_patientType == QLatin1String("Adult"))
                emit SendToothLocationAdult(QString());
            else
                emit SendToothLocationChild(QString());
            m_pass = true;
            m_patientType = patientType;
            m_toothLocation.clear();
        }
        m_toothLocation = ToothNumbering::toggle(m_toothLocation, toothId);
    }
    // Both arguments are strings, location first and type second, so a swap would compile
    // unnoticed.
    emit SendToothLocation_patientType(m_toothLocation, m_patientType);
}

void ScreenTooth::on_toolButton_clicked()
{
    qDebug() << "on_toolButton_clicked()";
    // Hiding keeps the object, so the selection is still there at the next showing.
    hide();
}

void ScreenTooth::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_pressX = event->pos().x();
        m_pressY = event->pos().y();
    }
    QWidget::mousePressEvent(event);
}

// Pressed at (10, 5) inside the window and now at (150, 125) on the screen, the window moves to
// (140, 120), which keeps the pressed point under the cursor.
void ScreenTooth::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(event->globalPos() - QPoint(m_pressX, m_pressY));
    QWidget::mouseMoveEvent(event);
}

void ScreenTooth::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
