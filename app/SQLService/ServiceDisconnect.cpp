#include "SQLService/ServiceDisconnect.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWindow>

#include <quillon/platform/Processes.h>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_ServiceDisconnect.h"

ServiceDisconnect::ServiceDisconnect(QWidget *parent)
    : QDialog(parent), ui(new Ui::ServiceDisconnect), timer_(new QTimer(this))
{
    ui->setupUi(this);
    DialogKeys::setMainButton(this, ui->pushButton_restart);
    ui->label_deal->setText(tr("Please follow the steps below to self-check") + ":\n" + "1. " +
                            tr("Check if the server is operating normally") + "\n" + "2. " + tr("Check the network") +
                            "\n");
    helper_ = FramelessHelper::attachDialog(this, 40, this);
    // While the server is away the main window is withdrawn, so this box is a window of its own:
    // a dialog would be transient for the withdrawn window (and a window manager may hide it
    // with that window). It stays above everything until the server is back.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window | Qt::FramelessWindowHint |
                   Qt::WindowStaysOnTopHint);
    connect(timer_, &QTimer::timeout, this, &ServiceDisconnect::TimerTimeOut);
    secondsLeft = 60;
}

ServiceDisconnect::~ServiceDisconnect() { delete ui; }

void ServiceDisconnect::showLost()
{
    if (windowHandle())
        windowHandle()->setTransientParent(nullptr);
    showNormal();
    raise();
    activateWindow();
}

QString ServiceDisconnect::batchPath(const QString &root) { return root + "/bat/start-server.sh"; }

QString ServiceDisconnect::serverScriptPath(const QString &root, const QString &edition)
{
    const QString parentDir = QFileInfo(root).absolutePath();
    if (edition == QLatin1String("2"))
        return parentDir + "/Moxen-Server/start.sh";
    if (edition == QLatin1String("3"))
        return parentDir + "/Kelvar Medic-Server/start.sh";
    return parentDir + "/Quillon-Server/start.sh";
}

bool ServiceDisconnect::startDetachedScript(const QString &script)
{
    const std::string folder = QFileInfo(script).absolutePath().toStdString();
    return quillon::platform::startDetached("/bin/sh", {script.toStdString()}, folder) > 0;
}

QString ServiceDisconnect::statusText() const { return ui->label->text(); }

bool ServiceDisconnect::restartEnabled() const { return ui->pushButton_restart->isEnabled(); }

bool ServiceDisconnect::counting() const { return timer_->isActive(); }

void ServiceDisconnect::on_pushButton_restart_clicked()
{
    // Only scripts under the data root set at start-up (and the server's launcher beside it)
    // are run, never one of the current folder; the script is the single argument of /bin/sh.
    const QString dataRoot = Global::dataRoot();
    const QString root = dataRoot.isEmpty() ? QString() : QDir(dataRoot).absolutePath();
    const QString batch = root.isEmpty() ? QString() : batchPath(root);
    const QString server = root.isEmpty() ? QString() : serverScriptPath(root, SettingStore().GetOEMSetting());
    // What is missing is named, so that whoever set up the workstation knows what to put where.
    QStringList missing;
    if (root.isEmpty())
        missing << tr("the program's data folder");
    for (const QString &script : {batch, server})
        if (!root.isEmpty() && !QFileInfo(script).isFile())
            missing << QDir::toNativeSeparators(script);
    if (missing.isEmpty() && startDetachedScript(batch)) {
        ui->pushButton_restart->setEnabled(false);
        secondsLeft = 60;
        ui->label->setText(tr("Trying to connect the server") + "(" + "60" + "s)");
        if (!timer_->isActive())
            timer_->start(1000);
        return;
    }
    MyLogger::log_qCritical("ServiceDisconnect", "restart failed", batch);
    const QString why = missing.isEmpty() ? tr("%1 could not be started").arg(QDir::toNativeSeparators(batch))
                                          : tr("Not found: %1").arg(missing.join(QStringLiteral(", ")));
    ShellMessage::information(this, tr("Tips"), tr("Server not found, restart failed") + QStringLiteral("\n") + why);
}

// While the server is away the main window and the login dialog are hidden, so this box is the
// program's only window: its close control never just hides it. The user quits or keeps waiting,
// asked as on every road that ends the program (images not saved counted).
void ServiceDisconnect::on_toolButton_close_clicked()
{
    if (QTools::mayEnd(this, QTools::EndRoad::ServerLost)) {
        hide();
        emit SendQuitProgram();
    }
}

void ServiceDisconnect::reject() { on_toolButton_close_clicked(); }

void ServiceDisconnect::TimerTimeOut()
{
    const int n = secondsLeft;
    secondsLeft = n - 1;
    if (n <= 1) {
        ui->pushButton_restart->setEnabled(true);
        secondsLeft = 60;
        ui->label->setText(tr("The server is not available"));
        timer_->stop();
        return;
    }
    ui->label->setText(tr("Trying to connect the server") + "(" + QString::number(n - 1) + "s)");
}

void ServiceDisconnect::ReceiveServiceDisConnect(bool connected)
{
    if (connected && timer_->isActive()) {
        timer_->stop();
        secondsLeft = 1;
        TimerTimeOut();
    }
}
