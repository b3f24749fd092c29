#include "SQLService/ServiceDisconnect.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <memory>
#include <unistd.h>

#include "Global/Global.h"
#include "Landing/ShellMessage.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "ui_ServiceDisconnect.h"

namespace {

// The script's process, leading a session (and group) of its own.
class RestartScriptProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override { ::setsid(); }
};

// A script still running as the box goes (the program ending) is left to its end, with what it
// started: only the bound of a box still waiting for it ends its group.
void releaseRestartScripts(QObject *owner)
{
    for (QProcess *process : owner->findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(process, nullptr, nullptr, nullptr);  // told no one
        if (process->state() == QProcess::NotRunning)
            continue;
        process->setProperty("released", true);
        process->setParent(nullptr);
        // Reaped when it ends while the program still runs; never destroyed at the program's end
        // (that would kill it), and held where a leak check finds it.
        static auto *const left = new QSet<QProcess *>;
        left->insert(process);
        QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process, [process] {
            left->remove(process);
            process->deleteLater();
        });
    }
}

// The script's output goes to a file, not to the program: a server the script starts in the
// background keeps writing there after the box and the program went. A file an earlier run's server
// may still write to is moved aside (it keeps writing there), so this run's file holds its own words.
QString restartOutputPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quillon";
    QDir().mkpath(folder);
    const QString path = folder + "/restart-script.log";
    QFile::remove(path + ".1");
    QFile::rename(path, path + ".1");
    return path;
}

// The last part of what the script wrote, for its last words.
QByteArray outputTail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    constexpr qint64 kKept = 4096;
    if (file.size() > kKept)
        file.seek(file.size() - kKept);
    return file.read(kKept);
}

}  // namespace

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

ServiceDisconnect::~ServiceDisconnect()
{
    releaseRestartScripts(this);
    delete ui;
}

void ServiceDisconnect::showLost()
{
    if (windowHandle())
        windowHandle()->setTransientParent(nullptr);
    showNormal();
    raise();
    activateWindow();
    // A box already open stays where it is read and answered.
    CustomizeQMessageBox::liftOpenBoxes();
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

void ServiceDisconnect::runScript(const QString &script, int boundMs, QObject *owner,
                                  std::function<void(const QString &)> done)
{
    auto *process = new RestartScriptProcess(owner);
    process->setWorkingDirectory(QFileInfo(script).absolutePath());
    const QString outputPath = restartOutputPath();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(outputPath, QIODevice::Truncate);
    process->setStandardInputFile(QProcess::nullDevice());
    auto overran = std::make_shared<bool>(false);
    auto told = std::make_shared<bool>(false);
    const QString name = QDir::toNativeSeparators(script);
    const auto tell = [process, done, told](const QString &why) {
        if (*told)
            return;
        *told = true;
        process->deleteLater();
        if (done)
            done(why);
    };
    const auto signalGroup = [process](int signal) {
        // While it is an unreaped child its id, leading its group, is ours alone.
        if (process->state() != QProcess::NotRunning && process->processId() > 0 &&
            !process->property("released").toBool())
            ::kill(-pid_t(process->processId()), signal);
    };
    auto *bound = new QTimer(process);
    bound->setSingleShot(true);
    QObject::connect(bound, &QTimer::timeout, process, [signalGroup, overran, process] {
        *overran = true;
        signalGroup(SIGTERM);
        QTimer::singleShot(2000, process, [signalGroup] { signalGroup(SIGKILL); });
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [tell, name](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            tell(ServiceDisconnect::tr("%1 could not be started").arg(name));
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [tell, name, outputPath, overran, boundMs](int code, QProcess::ExitStatus status) {
                         // The script's last words say why, where it has any.
                         const QList<QByteArray> lines = outputTail(outputPath).trimmed().split('\n');
                         const QString last = QString::fromLocal8Bit(lines.last().trimmed()).left(300);
                         const QString said = last.isEmpty() ? QString() : QStringLiteral(": ") + last;
                         if (*overran)
                             tell(ServiceDisconnect::tr("%1 did not end within %2 s and was stopped")
                                      .arg(name)
                                      .arg((boundMs + 999) / 1000));
                         else if (status != QProcess::NormalExit)
                             tell(ServiceDisconnect::tr("%1 ended abnormally").arg(name) + said);
                         else if (code != 0)
                             tell(ServiceDisconnect::tr("%1 ended with exit code %2").arg(name).arg(code) + said);
                         else
                             tell(QString());
                     });
    process->start(QStringLiteral("/bin/sh"), {script});
    if (process->state() != QProcess::NotRunning)
        bound->start(boundMs);
}

QString ServiceDisconnect::statusText() const { return ui->label->text(); }

bool ServiceDisconnect::restartEnabled() const { return ui->pushButton_restart->isEnabled(); }

bool ServiceDisconnect::counting() const { return timer_->isActive(); }

bool ServiceDisconnect::scriptRunning() const { return scriptRunning_; }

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
    if (!missing.isEmpty()) {
        MyLogger::log_qCritical("ServiceDisconnect", "restart failed", batch);
        ShellMessage::information(this, tr("Tips"), tr("Server not found, restart failed") + QStringLiteral("\n") +
                                                         tr("Not found: %1").arg(missing.join(QStringLiteral(", "))));
        return;
    }
    // The countdown runs with the script: the server may answer before the script ends.
    ui->pushButton_restart->setEnabled(false);
    secondsLeft = 60;
    ui->label->setText(tr("Trying to connect the server") + "(" + "60" + "s)");
    if (!timer_->isActive())
        timer_->start(1000);
    scriptRunning_ = true;
    runScript(batch, scriptBoundMs, this, [this, batch](const QString &why) { scriptEnded(batch, why); });
}

void ServiceDisconnect::scriptEnded(const QString &batch, const QString &why)
{
    scriptRunning_ = false;
    if (why.isEmpty()) {
        MyLogger::log_qInfo("ServiceDisconnect", "restart script ended with 0", batch);
        return;
    }
    MyLogger::log_qCritical("ServiceDisconnect", "restart failed", why);
    timer_->stop();
    secondsLeft = 60;
    ui->pushButton_restart->setEnabled(true);
    ui->label->setText(tr("The server is not available"));
    // The server came back meanwhile and the box went: nothing to tell (a script finding the
    // server's port taken by the server itself).
    if (!isVisible())
        return;
    ShellMessage::tell(this, QMessageBox::Information, tr("Tips"),
                       tr("Server not found, restart failed") + QStringLiteral("\n") + why);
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
