#include "Updater.h"

#include <quillon/platform/qt/DialogAnswers.h>
#include "UpdateArchive.h"
#include "UpdateList.h"
#include "UpdatingDialog.h"

#include "quillon/platform/NetScope.h"
#include "quillon/platform/Paths.h"
#include "quillon/platform/Processes.h"
#include "quillon/platform/qt/StoredSettings.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEventLoop>
#include <QJsonObject>
#include <QMessageBox>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTimer>
#include <QSettings>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace DialogAnswers = quillon::platform::DialogAnswers;

namespace {

// Set on a reply that its whole-request bound ended.
const char *const TimedOutProperty = "quillonTimedOut";

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// Only plain web addresses are fetched, and under the loopback scope only 127.0.0.0/8.
bool addressAllowed(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https"))
        return false;
    if (quillon::platform::loopbackOnly())
        return quillon::platform::targetAllowed(url.host().toStdString());
    return true;
}

// Stops the user's AI clients that run from the client folder.
void stopRunningClient(const QString &clientFolder)
{
    quillon::platform::stopUserProcesses(quillon::platform::programName("Brevant.exe"), clientFolder.toStdString());
}

}  // namespace

Updater::Updater(const QString &clientFolder, const QString &installedVersion, const UpdaterSettings &settings,
                 QObject *parent)
    : QObject(parent),
      m_network(new QNetworkAccessManager(this)),
      m_installedVersion(installedVersion),
      m_clientFolder(clientFolder),
      m_settings(settings)
{
}

Updater::~Updater() = default;

QNetworkReply *Updater::get(const QString &url)
{
    const QUrl address(url);
    if (!addressAllowed(address))
        return nullptr;
    QNetworkRequest request(address);
    request.setTransferTimeout(m_settings.timeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // The transfer time-out starts again with every byte: the whole request has a bound as well, so
    // a server that sends, but too slowly to finish, is given up.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, [reply] {
        reply->setProperty(TimedOutProperty, true);
        reply->abort();
    });
    limit->start(m_settings.downloadLimitMs);
    return reply;
}

QString Updater::failureText(const QNetworkReply *reply) const
{
    if (reply->property(TimedOutProperty).toBool())
        return tr("the download did not finish within %1 seconds").arg(m_settings.downloadLimitMs / 1000.0);
    return tr("network error -> ") + errorName(reply->error());
}

void Updater::checkUpdate()
{
    // An earlier run may have been ended while it downloaded or unpacked (the main program ends an
    // updater that runs too long): its archive and copy go first.
    removeUpdateStaging(m_clientFolder);
    QNetworkReply *reply = get(m_settings.address + "/aiplugin/ota-list.json");
    if (!reply) {
        showUpdateResult(tr("network error -> ") + errorName(QNetworkReply::ProtocolUnknownError), false);
        return;
    }
    UpdatingDialog dialog(tr("checking update..."));
    dialog.setButtonText(tr("cancel"));
    connect(reply, &QNetworkReply::finished, &dialog, &QDialog::close);
    connect(reply, &QNetworkReply::finished, this, &Updater::onCheckUpdateFinished);
    DialogAnswers::report(dialog.text());
    dialog.exec();
}

void Updater::onCheckUpdateFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        showUpdateResult(tr("can not get the update response"), false);
        return;
    }
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        showUpdateResult(failureText(reply), false);
        return;
    }
    const UpdateListReading reading = readUpdateList(reply->readAll());
    // One box for a list with problems, naming the first of them.
    if (!reading.problems.isEmpty())
        showUpdateResult(listProblemText(reading.problems.first()), false);
    if (!reading.found)
        return;
    const QJsonObject &found = reading.entry;
    const QString version = found.value("ver").toString();
    // Only a later version is offered: a list that names an older one changes nothing.
    if (!isNewerVersion(version, m_installedVersion))
        return;

    QMessageBox question(QMessageBox::Information, tr("update"),
                         tr("Brevant\ncurrent version: %1\nnew version: %2\nrelease date: %3")
                             .arg(m_installedVersion, version, found.value("date").toString()));
    QPushButton *updateButton = question.addButton(tr("update"), QMessageBox::AcceptRole);
    QPushButton *cancelButton = question.addButton(tr("cancel"), QMessageBox::ActionRole);
    question.setDefaultButton(updateButton);
    DialogAnswers::report(question.text());
    DialogAnswers::clickWhenShown(DialogAnswers::answer() == "update" ? updateButton : cancelButton);
    question.exec();
    if (question.clickedButton() != updateButton)
        return;
    downloadUpdate(found.value("url").toString(), version);
}

void Updater::downloadUpdate(const QString &url, const QString &version)
{
    const QString staging = updateStagingFolder(m_clientFolder);
    removeUpdateStaging(m_clientFolder);
    QFile archive(staging + "/archive.zip");
    if (!QDir().mkpath(staging) || !archive.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showUpdateResult(tr("can not create temp file"), false);
        return;
    }
    QNetworkReply *reply = get(url);
    if (!reply) {
        removeUpdateStaging(m_clientFolder);
        showUpdateResult(tr("network error -> ") + errorName(QNetworkReply::ProtocolUnknownError), false);
        return;
    }
    // The body goes to the file as it arrives, never whole into memory, and not past the bound.
    reply->setReadBufferSize(ReadBufferBytes);
    bool tooLarge = false;
    bool writeFailed = false;
    const auto drain = [&] {
        if (tooLarge || writeFailed)
            return;
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_settings.maxArchiveBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(ReadBufferBytes);
            if (archive.size() + block.size() > m_settings.maxArchiveBytes) {
                tooLarge = true;
                reply->abort();
                return;
            }
            if (archive.write(block) != block.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, drain);
    connect(reply, &QIODevice::readyRead, this, drain);
    // The busy box shows how far the download is, and its button, Escape and closing it cancel it.
    UpdatingDialog busy(tr("downloading..."));
    busy.setButtonText(tr("cancel"));
    bool cancelled = false;
    connect(&busy, &QDialog::rejected, reply, [reply, &cancelled] {
        cancelled = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, &busy, [&busy](qint64 received, qint64 total) {
        busy.setText(total > 0 ? tr("downloading... %1%").arg(received * 100 / total)
                               : tr("downloading... %1 KB").arg(received / 1024));
    });
    busy.show();
    DialogAnswers::report(busy.text());
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    disconnect(&busy, &QDialog::rejected, reply, nullptr);
    busy.button()->hide();
    if (cancelled) {
        // The client folder was never touched; the part of the archive goes.
        reply->deleteLater();
        disconnect(reply, nullptr, this, nullptr);
        archive.close();
        removeUpdateStaging(m_clientFolder);
        return;
    }
    drain();
    reply->deleteLater();
    disconnect(reply, nullptr, this, nullptr);
    QString failure;
    if (tooLarge)
        failure = tr("the update zip is larger than %1 bytes").arg(m_settings.maxArchiveBytes);
    else if (writeFailed || !archive.flush())
        failure = tr("can not write the update zip: ") + archive.errorString();
    else if (reply->error() != QNetworkReply::NoError)
        failure = failureText(reply);
    archive.close();
    if (!failure.isEmpty()) {
        removeUpdateStaging(m_clientFolder);
        showUpdateResult(failure, false);
        return;
    }

    // The running client is stopped only once the new files are ready to swap in.
    QString error;
    const bool installed = installUpdateArchive(archive.fileName(), m_clientFolder, version, error,
                                                [this] { stopRunningClient(m_clientFolder); });
    removeUpdateStaging(m_clientFolder);
    if (installed)
        showUpdateResult(tr("update success"), true);
    else
        showUpdateResult(error + tr("you can download the update zip manually: ") + url + tr("to destination: ")
                             + m_clientFolder,
                         false);
    // The client's notice opens again at its next start; a store that fails is logged.
    QString reason;
    if (!quillon::platform::storeSettings([] { return std::make_unique<QSettings>("Tessaly", "ZI_Davuvivid"); },
                                          {{QStringLiteral("NoPrompt"), false}}, &reason))
        qWarning().noquote() << "NoPrompt not stored:" << reason;
}

QString Updater::listProblemText(int problem)
{
    switch (problem) {
    case -1: return tr("can not get the updating data (code: -1)");
    case -2: return tr("can not get the updating data (code: -2)");
    case -3: return tr("can not get the updating data (code: -3)");
    case -4: return tr("can not get the updating data (code: -4)");
    case -5: return tr("can not get the updating data (code: -5)");
    default: return tr("can not get the updating data (code: -6)");
    }
}

void Updater::showUpdateResult(const QString &text, bool success)
{
    UpdatingDialog dialog(tr("updating..."));
    dialog.showResult(success ? tr("update success") : tr("update failed: %1").arg(text), true);
    DialogAnswers::report(dialog.text());
    DialogAnswers::clickWhenShown(dialog.button());
    dialog.exec();
}
