#include "HotspotTray.h"

#include "TrayOpenWifi.h"
#include "ui_HotspotTray.h"

#include <quillon/platform/qt/DialogAnswers.h>
#include <quillon/platform/qt/SettingsWriter.h>

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QMenu>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>

#include <quillon/platform/Processes.h>

namespace DialogAnswers = quillon::platform::DialogAnswers;

namespace {
// A restart runs four hosted-network commands of at most 30 s each and one pause of 1 s.
constexpr int kRestartEndMs = 130000;
}  // namespace

void MyThread::run()
{
    // The SSID a check made may still be on its way to the settings file the commands read.
    quillon::platform::waitSettingsWrites(quillon::platform::kSettingsWriterEndMs);
    tray::OPENWIFI wifi(m_scanConfig);
    wifi.stopWifi();
    wifi.openWifi();
    QThread::msleep(1000);
    wifi.stopWifi();
    wifi.openWifi();
    emit isDone();
}

static void initTrayResources() { Q_INIT_RESOURCE(hotspottray); }

HotspotTray::HotspotTray(QString scanConfig, QWidget *parent)
    : QWidget(parent), ui(new Ui::HotspotTray), m_decisions(std::move(scanConfig))
{
    initTrayResources();  // the pictures live in a static library
    ui->setupUi(this);
    m_decisions.syncSettings();
    setWindowFlags(Qt::CustomizeWindowHint);

    m_trayIcon = new QSystemTrayIcon(this);
    m_checkTimer = new QTimer(this);
    m_blinkTimer = new QTimer(this);
    m_hideTimer = new QTimer(this);
    m_decisions.markStart();
    m_thread = new MyThread(m_decisions.scanConfig(), this);

    connect(m_checkTimer, &QTimer::timeout, this, &HotspotTray::onCheckTimer);
    connect(m_blinkTimer, &QTimer::timeout, this, &HotspotTray::onBlinkTimer);
    connect(m_hideTimer, &QTimer::timeout, this, &HotspotTray::onHideTimer);
    connect(m_thread, &MyThread::isDone, this, &HotspotTray::onRestartDone);

    m_icon = QIcon(QStringLiteral(":/images/1 (9).png"));
    m_trayIcon->setIcon(m_icon);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &HotspotTray::on_activatedSysTrayIcon);
    m_menu = new QMenu(this);
    m_restartAction = m_menu->addAction(QStringLiteral("Restart"), this, &HotspotTray::on_restartMainAction);
    m_menu->addSeparator();
    m_exitAction = m_menu->addAction(QStringLiteral("Exit"), this, &HotspotTray::on_exitAppAction);
    m_trayIcon->setContextMenu(m_menu);
    m_trayIcon->show();

    m_hideTimer->start(200);
    if (!isMainProgramRunning() && !m_checkTimer->isActive())
        m_checkTimer->start(10000);

    m_quitTimer = new QTimer(this);
    connect(m_quitTimer, &QTimer::timeout, this, &HotspotTray::handleTimeout);
    m_quitTimer->start(3000);
}

HotspotTray::~HotspotTray()
{
    m_blinkTimer->stop();
    const bool stopHotspot = m_checkTimer->isActive();
    m_checkTimer->stop();
    // Returns at once: a running restart and the hotspot's stop end on a pool thread, bounded
    // by the hosted-network commands' time-outs (the application waits for them as it ends).
    MyThread *restart = m_thread;
    restart->disconnect(this);
    restart->setParent(nullptr);
    restart->moveToThread(nullptr);
    QThreadPool::globalInstance()->start([restart, stopHotspot, scanConfig = m_decisions.scanConfig()] {
        if (stopHotspot)
            tray::OPENWIFI(scanConfig).stopWifi();
        if (restart->wait(kRestartEndMs))
            delete restart;
        else
            qWarning() << "HotspotTray: the hotspot restart did not end; it is left";
    });
    delete ui;
}

bool HotspotTray::isMainProgramRunning()
{
    return !quillon::platform::findUserProcesses("Quillon").empty();
}

void HotspotTray::showState(const QString &icon)
{
    ui->label_state->setStyleSheet(QStringLiteral("border:outset; border-image: url(\"%1\");").arg(icon));
    m_icon = QIcon(icon);
    m_trayIcon->setIcon(m_icon);
}

void HotspotTray::onCheckTimer()
{
    const TrayDecisions::Outcome o = m_decisions.onCheck(&quillon::platform::adapterListing);
    switch (o.action) {
    case TrayDecisions::Action::Restart:
        m_thread->start();
        m_checkTimer->stop();
        if (!m_blinkTimer->isActive()) {
            m_trayIcon->setToolTip(o.toolTip);
            m_blinkTimer->start(300);
        }
        return;
    case TrayDecisions::Action::Failed:
    case TrayDecisions::Action::Up:
    case TrayDecisions::Action::NoAdapter:
        m_blinkTimer->stop();
        showState(o.icon);
        m_trayIcon->setToolTip(o.toolTip);
        if (o.action == TrayDecisions::Action::Up)
            ui->label_wifiName->setText(o.toolTip);
        return;
    }
}

void HotspotTray::onRestartDone()
{
    qDebug() << "it is over";
    if (!m_checkTimer->isActive())
        m_checkTimer->start(5000);
}

void HotspotTray::onBlinkTimer()
{
    ++m_blinkCount;
    showState(TrayDecisions::blinkIcon(m_blinkCount));
}

void HotspotTray::onHideTimer()
{
    hide();
    m_hideTimer->stop();
}

void HotspotTray::on_pushButton_restart_clicked()
{
    if (!m_checkTimer->isActive())
        m_checkTimer->start(10000);
}

void HotspotTray::on_pushButton_close_clicked() { hide(); }

void HotspotTray::on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason) {}

void HotspotTray::on_restartMainAction()
{
    m_blinkCount = 0;
    m_thread->start();
}

void HotspotTray::on_exitAppAction() { close(); }

void HotspotTray::handleTimeout()
{
    if (!isMainProgramRunning())
        return;
    m_quitTimer->stop();
    const QString text = QStringLiteral("Quillon has been opened HotspotTray will be closed");
    QMessageBox box(QMessageBox::Information, QStringLiteral("Title"), text, QMessageBox::Ok, this);
    DialogAnswers::report(text);
    DialogAnswers::clickWhenShown(box.button(QMessageBox::Ok));
    box.exec();
    close();
}

void HotspotTray::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}
