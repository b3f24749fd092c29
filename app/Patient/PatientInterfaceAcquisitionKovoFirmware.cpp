// The Kovo firmware road of the acquisition page: the packages the data server lists, their
// download by UpgradeFetch into the package folder, the offer of a newer version to the selected
// device and the answers to a device's version report and package request.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <quillon/platform/Processes.h>

#include "Global/Global.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/PatientPageFetch.h"
#include "SQLService/Service.h"
#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"
#include "Wifi/TCPClient.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";
constexpr int kPushIntervalMs = 60000;
const char kDownloader[] = "UpgradeFetch";

QString &downloaderFolder()
{
    static QString folder;
    return folder;
}

// A package name from the data server names a file in the package folder and nothing else.
bool plainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String("..")) && name != QLatin1String(".");
}

// The downloader this program starts: the one beside it, not that of another installation.
bool downloaderRunning()
{
    return !quillon::platform::findUserProcesses(kDownloader,
                                                 QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString())
                .empty();
}

QVector<int> versionNumbers(const QString &version)
{
    QVector<int> out;
    for (int n : QTools::versionToList(version))
        out.append(n);
    return out;
}
} // namespace

QString PatientInterfaceAcquisition::packageFolder()
{
    const QString base = Global::dataRoot().isEmpty() ? QDir::currentPath() : Global::dataRoot();
    return base + QStringLiteral("/UpgradeFetch/package/");
}

QByteArray PatientInterfaceAcquisition::infoForLanguage(int language, const QMap<int, QString> &info)
{
    return info.contains(language) ? info.value(language).toUtf8() : QByteArray();
}

bool PatientInterfaceAcquisition::isPackageReady(const KovoVersion &v)
{
    if (!plainFileName(v.filename))
        return false;
    const QString path = packageFolder() + v.filename;
    if (!QTools::fileExists(path))
        return false;
    if (QTools::fileMd5(path).toLower() == v.md5.toLower())
        return true;
    MyLogger::log_qInfo(kSource, "md5 is false", path);
    // A file the downloader is still writing is left alone.
    if (!downloaderRunning())
        QTools::removeFile(path);
    return false;
}

bool PatientInterfaceAcquisition::findPackage(const std::vector<KovoVersion> &listed, const QString &version,
                                              QString &fileName)
{
    for (const KovoVersion &v : listed) {
        if (v.version != version)
            continue;
        if (!plainFileName(v.filename))
            return false;
        fileName = v.filename;
        return isPackageReady(v);
    }
    return false;
}

void PatientInterfaceAcquisition::buildVersionList(const std::vector<KovoVersion> &listed, int language,
                                                   QVector<QVector<int>> &versions, QVector<QByteArray> &notes)
{
    for (const KovoVersion &v : listed) {
        if (!isPackageReady(v))
            continue;
        versions.append(versionNumbers(v.version));
        notes.append(infoForLanguage(language, v.info));
    }
}

void PatientInterfaceAcquisition::setDownloaderFolder(const QString &folder) { downloaderFolder() = folder; }

void PatientInterfaceAcquisition::startUpgradeFetch()
{
    const QString folder = downloaderFolder().isEmpty() ? QCoreApplication::applicationDirPath() : downloaderFolder();
    const QString program = folder + QLatin1Char('/') + QLatin1String(kDownloader);
    const QString workDir = Global::dataRoot().isEmpty() ? QDir::currentPath() : Global::dataRoot();
    int pid = -1;
    if (QFileInfo(program).isExecutable())
        pid = quillon::platform::startDetached(QFile::encodeName(program).toStdString(), {},
                                               QFile::encodeName(workDir).toStdString());
    MyLogger::log_qInfo(kSource, pid > 0 ? "UpgradeFetch started" : "UpgradeFetch could not be started", program);
}

void PatientInterfaceAcquisition::ReceiveKovoVersions(std::vector<KovoVersion> versions)
{
    kovoVersions = versions;
    bool offered = false;
    bool started = false;
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        const KovoVersion &v = *it;
        if (isPackageReady(v)) {
            if (!offered) {
                offered = true;
                PushNewVersion(v);
            }
            MyLogger::log_qInfo(kSource, v.filename + " is exist", "");
        } else if (!started && plainFileName(v.filename)) {
            started = true;
            const QStringList location{v.endpoint, v.bucket, v.filename};
            {
                // The downloader reads the location from its file: it starts once the file holds it.
                SettingSave save(this);
                SettingStore store;
                if (!store.UpdateUpgradeSetting(location))  // the first call may only make the file
                    save.take(store.UpdateUpgradeSetting(location));
                save.answer([this](bool stored) {
                    if (stored)
                        startUpgradeFetch();
                    else
                        MyLogger::log_qWarning(kSource, "UpgradeFetch not started: its location was not stored", "");
                });
            }
            kovoVersion = v;
            if (!pushTimer) {
                pushTimer = new QTimer(this);
                pushTimer->setObjectName(QStringLiteral("pushTimer"));
                connect(pushTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::push_TimerTimeOut);
            }
            if (!pushTimer->isActive())
                pushTimer->start(kPushIntervalMs);
            MyLogger::log_qInfo(kSource, v.filename + " start download", "");
        } else {
            MyLogger::log_qInfo(kSource, v.filename + " next time download", "");
        }
    }
}

void PatientInterfaceAcquisition::PushNewVersion(const KovoVersion &v)
{
    const QString ip = ui->comboBox_wifi->currentText().trimmed();
    if (!kovoLastState.contains(ip) || kovoLastState.value(ip) != DEVICE_READY)
        return;
    const QString current = currVersionMap.value(ip);
    const int language = kovoLanguageMap.value(ip, 0);
    const bool newer = !current.isEmpty() && QTools::compareVersion(v.version, current) == 1;
    MyLogger::log_qInfo(kSource, "currVersion = " + current + "," + v.version, newer ? "higher" : "not higher");
    if (!newer) {
        MyLogger::log_qInfo(kSource, "currVersion =  || KovoVersion.version,currVersion <0", "");
        return;
    }
    const QVector<QVector<int>> versions{versionNumbers(v.version)};
    const QVector<QByteArray> notes{infoForLanguage(language, v.info)};
    MyLogger::log_qInfo(kSource, "tcpClient->Control", "");
    if (tcpClient) {
        TCPClient *manager = tcpClient;
        const QString selected = ui->comboBox_wifi->currentText();
        QMetaObject::invokeMethod(
            manager, [=] { manager->sendFramesTo(selected, TCPCLI_PUSH_VERSION, versions, notes); },
            Qt::QueuedConnection);
    }
    MyLogger::log_qInfo(kSource, "push version = ", v.version);
}

void PatientInterfaceAcquisition::push_TimerTimeOut()
{
    MyLogger::log_qInfo(kSource, "push_TimerTimeOut()", "");
    if (!plainFileName(kovoVersion.filename))
        return;
    const QString path = packageFolder() + kovoVersion.filename;
    // Only a whole package counts as a download.
    if (QTools::fileExists(path) && QTools::fileMd5(path).toLower() == kovoVersion.md5.toLower()) {
        if (service) {
            // Counted on a worker; nothing waits for the answer.
            if (!kovoCountAsk)
                kovoCountAsk = new PatientPageFetch(this);
            const int id = kovoVersion.id;
            kovoCountAsk->run(
                *service, [id](Service &worker, const PatientPageFetch::Superseded &) { worker.addKovoCount(id); },
                {});
        }
        pushTimer->stop();
    }
}

bool PatientInterfaceAcquisition::kovoAsksPending() const
{
    for (const PatientPageFetch *ask : {kovoListAsk, kovoPackageAsk, kovoCountAsk})
        if (ask && ask->loading())
            return true;
    return false;
}
